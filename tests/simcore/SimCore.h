// Shared by the simulator core's tests: the toolchain's MAPI headers (this suite tests the
// simulator from its own side of the boundary), the exports they lack, and audit helpers.
#pragma once

#include <windows.h>

#include <mapix.h>
#include <mapiutil.h>
#include <mapiform.h>
#include <imessage.h>

#include "MAPISimControl.h"
#include "SimMapi.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
BOOL WINAPI FGetComponentPath(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                              BOOL fInstall);
HRESULT WINAPI HrGetGALFromEmsmdbUID(LPMAPISESSION lpMAPISession, LPADRBOOK lpAddrBook, LPMAPIUID lpEmsmdbUID,
                                     ULONG* lpcbeid, LPENTRYID* lppeid);
}

namespace SimCore {

using SimTest::Audit;

inline std::wstring AuditReport() {
  std::wstring text(MAPISimGetAuditReport(nullptr, 0), L'\0');
  MAPISimGetAuditReport(text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();
  return text;
}

inline MAPISimCall CallAt(uint32_t AIndex) {
  MAPISimCall call{};
  call.cbSize = sizeof(call);
  EXPECT_EQ(MAPISimCallLogEntry(AIndex, &call), S_OK) << "no call log entry " << AIndex;
  return call;
}

// The most recent entry of the call log.
inline MAPISimCall LastCall() {
  const uint32_t count = MAPISimCallLogCount();
  EXPECT_GT(count, 0u);
  return CallAt(count ? count - 1 : 0);
}

// The most recent entry of the call log for AMethod.
inline MAPISimCall LastCallOf(const wchar_t* AMethod) {
  for (uint32_t i = MAPISimCallLogCount(); i-- > 0;) {
    const MAPISimCall call = CallAt(i);
    if (std::wstring(call.method) == AMethod) return call;
  }
  ADD_FAILURE() << "no call of " << AMethod << " in the call log";
  return MAPISimCall{};
}

inline bool Contains(const std::wstring& AText, const std::wstring& APart) {
  return AText.find(APart) != std::wstring::npos;
}

}  // namespace SimCore
