// The simulator's control API (MAPISimControl.h) for benchmarks, looked up by name in the loaded
// mapisim.dll: the functions, the calls of one method counted from the call log, and a row walk
// timed and counted.
#pragma once

#include "MAPISimControl.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

template <class TFunction>
TFunction SimFunction(const char* AName) {
  const HMODULE module = ::GetModuleHandleW(L"mapisim.dll");
  return module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(module, AName))) : nullptr;
}

}  // namespace Bench

#define SIM_FN(name) (Bench::SimFunction<PFN_##name>(#name))

namespace Bench {

// Adds the calls of each of AMethods ("IMAPITable::QueryRows") in the call log to the count at the
// same index in ACounts, and clears the log. False when the log was full, so that calls may have
// been lost.
inline bool TakeCalls(const std::vector<std::wstring>& AMethods, std::vector<uint64_t>& ACounts) {
  ACounts.resize(AMethods.size());
  const uint32_t count = SIM_FN(MAPISimCallLogCount)();
  for (uint32_t i = 0; i < count; ++i) {
    MAPISimCall call{};
    call.cbSize = sizeof(call);
    if (FAILED(SIM_FN(MAPISimCallLogEntry)(i, &call))) continue;
    for (size_t k = 0; k < AMethods.size(); ++k)
      if (AMethods[k] == call.method) ++ACounts[k];
  }
  SIM_FN(MAPISimCallLogClear)();
  return count < MAPISIM_CALL_LOG_CAPACITY;
}

// A walk over a table: each call reads up to n rows and answers how many it read (0 at the end).
using TWalk = std::function<int(int)>;

struct TWalkResult {
  double Seconds = 0;
  std::vector<uint64_t> Calls;  // per counted method
  int Rows = 0;
  bool Complete = true;  // the call log never overflowed
};

// Times one walk of ANewWalk, then counts the calls of AMethods in another, reading the call log
// every AStep rows (every row also logs its allocations: the calls of one reading must stay under
// the log's capacity). An untimed walk comes first: the process's heaps grow to the walk's working
// size once, as in a process that has run for a while, so that the timing shows the walk's own work.
inline TWalkResult MeasureWalk(const std::function<TWalk()>& ANewWalk, const std::vector<std::wstring>& AMethods,
                               int AStep) {
  TWalkResult result;
  result.Calls.resize(AMethods.size());
  for (TWalk walk = ANewWalk(); walk(AStep) != 0;) {
  }
  {
    TWalk walk = ANewWalk();
    const auto start = std::chrono::steady_clock::now();
    while (walk(AStep) != 0) {
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SIM_FN(MAPISimCallLogClear)();
  TWalk walk = ANewWalk();
  for (;;) {
    const int rows = walk(AStep);
    result.Complete = TakeCalls(AMethods, result.Calls) && result.Complete;
    result.Rows += rows;
    if (rows == 0) break;
  }
  return result;
}

}  // namespace Bench
