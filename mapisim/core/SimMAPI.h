// The MAPI surface as the simulator sees it: the toolchain's MAPI headers, the Exchange parts they
// lack, and the exports the toolchain does not declare.
#pragma once

#include <windows.h>

#include <mapix.h>
#include <mapiutil.h>
#include <mapiform.h>
#include <imessage.h>

#include "core/ExchangeDefs.h"

// MAPI names the toolchain's headers lack (Outlook's mapidefs.h / mapiguid.h).
#define STORE_HTML_OK ((ULONG)0x00010000)
#define STORE_ANSI_OK ((ULONG)0x00020000)
#define STORE_UNICODE_OK ((ULONG)0x00040000)

namespace mapisim {
// The GUIDs of mapiguid.h the simulator uses, defined once (SimGuids.cpp).
extern const GUID kIID_IMAPIProp;
extern const GUID kPS_MAPI;
extern const GUID kPS_INTERNET_HEADERS;  // {00020386-0000-0000-C000-000000000046}
}  // namespace mapisim

extern "C" {
// Answers the full path of the MAPI implementation; MAPI's stub libraries call it to find us.
BOOL WINAPI FGetComponentPath(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                              BOOL fInstall);
HRESULT WINAPI HrGetGALFromEmsmdbUID(LPMAPISESSION lpMAPISession, LPADRBOOK lpAddrBook, LPMAPIUID lpEmsmdbUID,
                                     ULONG* lpcbeid, LPENTRYID* lppeid);
}
