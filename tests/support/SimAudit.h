// Test access to the simulator's control API (MAPISimControl.h) in the loaded mapisim.dll, looked
// up by name. Includes no MAPI header, so it goes with the library's headers and with the SDK's.
// When the simulator is not loaded in the process, the helpers find nothing and change nothing.
#pragma once

#include "MAPISimControl.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneTest {

// The simulator module of this process, or NULL when it is not loaded.
HMODULE SimModule();

// A control-API function of the loaded simulator, or nullptr. Use through MAPISIM_FN.
template <class TFunction>
TFunction SimFunction(const char* AName) {
  const HMODULE module = SimModule();
  return module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(module, AName))) : nullptr;
}

// MAPISIM_FN(MAPISimInitCount) is the loaded simulator's MAPISimInitCount, typed, or nullptr.
#define MAPISIM_FN(name) (::CorvaneTest::SimFunction<PFN_##name>(#name))

// MAPISimReset: clears the call log, pending faults and modes. Every test starts with it (TestMain).
void SimReset();

// The audit; all zero when the simulator is not loaded.
MAPISimAudit SimReadAudit();
std::wstring SimAuditReport();
bool SimAuditClean(const MAPISimAudit& AAudit);

// The protocol problems recorded since the last reset, one per line ("" when none).
std::wstring SimProtocolReport();
// The same, then forgotten (MAPISimReset), for a test that sends a faulty request on purpose and
// checks that it was recorded.
std::wstring SimTakeProtocolReport();
// The section each recorded problem names ("MS-OXCDATA 2.12.4.1"), in the order they were recorded;
// then forgotten like SimTakeProtocolReport.
std::vector<std::wstring> SimTakeProtocolSections();

struct TSimCall {
  std::wstring Method;
  uint32_t Flags = 0;
  HRESULT Result = S_OK;
  std::wstring Detail;
};
// The call log, oldest first.
std::vector<TSimCall> SimCallLog();
void SimCallLogClear();

}  // namespace CorvaneTest
