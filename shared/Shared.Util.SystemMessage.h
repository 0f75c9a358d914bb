// The system's text for an error code.
#pragma once

#include <cstdint>
#include <string>

namespace Shared {

// FormatMessage's text for ACode (a Win32 error or an HRESULT) without the line break and blanks it
// ends with; empty when the system has none.
std::wstring SystemMessage(uint32_t ACode);

}  // namespace Shared
