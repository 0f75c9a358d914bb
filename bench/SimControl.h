// The simulator's control API (MAPISimControl.h) for benchmarks, looked up by name in the loaded
// mapisim.dll: the functions, and the calls of one method counted from the call log.
#pragma once

#include "MAPISimControl.h"

#include <windows.h>

#include <cstdint>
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

}  // namespace Bench
