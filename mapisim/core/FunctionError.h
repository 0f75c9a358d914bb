// The failure of the last MAPI function that has no object to ask (MAPIInitialize, MAPILogonEx,
// MAPIAdminProfiles, ...): its HRESULT and a text naming the function and what failed.
// MAPISimGetLastFunctionError reads it; MAPISimReset clears it. With MAPISIM_TRACE set, each failure
// is also appended to that file (WholeProcess.h).
#pragma once

#include <windows.h>

#include <string>

namespace mapisim {

void SetFunctionError(HRESULT hr, std::wstring text);
HRESULT FunctionError(std::wstring& text);
void ClearFunctionError();

}  // namespace mapisim
