// The MAPI surface as the simulator sees it: the toolchain's MAPI headers, the Exchange parts they
// lack, and the exports the toolchain does not declare.
#pragma once

#include <windows.h>

#include <mapix.h>
#include <mapiutil.h>
#include <mapiform.h>
#include <imessage.h>

#include "ExchangeDefs.h"

extern "C" {
// Answers the full path of the MAPI implementation; MAPI's stub libraries call it to find us.
BOOL WINAPI FGetComponentPath(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                              BOOL fInstall);
HRESULT WINAPI HrGetGALFromEmsmdbUID(LPMAPISESSION lpMAPISession, LPADRBOOK lpAddrBook, LPMAPIUID lpEmsmdbUID,
                                     ULONG* lpcbeid, LPENTRYID* lppeid);
}
