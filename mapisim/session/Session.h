// Logon and sessions: MAPILogonEx, IMAPISession and the store table.
#pragma once

#include "core/SimMAPI.h"

#include <string>

namespace mapisim {

// The failure of the last MAPI function that has no object to ask (MAPILogonEx, MAPIAdminProfiles):
// its HRESULT and a text naming the function and what failed. MAPISimGetLastFunctionError reads it;
// MAPISimReset clears it.
void SetFunctionError(HRESULT hr, std::wstring text);
HRESULT FunctionError(std::wstring& text);
void ClearFunctionError();

}  // namespace mapisim
