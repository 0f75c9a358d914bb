// Small text helpers for the call log and the audit report, and code-page conversions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mapisim {

// "0x" and at least `digits` upper-case hex digits.
std::wstring Hex(uint64_t value, int digits = 8);
std::wstring PointerText(const void* p);
// An ANSI (CP_ACP) string as UTF-16; "(null)" for NULL.
std::wstring WidenAnsi(const char* text);
// A string argument whose width depends on MAPI_UNICODE; "(null)" for NULL.
std::wstring ArgText(const void* text, bool wide);

// Text between UTF-16 and the 8-bit code page `codePage`; unmappable characters become the code
// page's default character, as a non-Unicode store stores them.
std::string ToCodePage(std::wstring_view text, UINT codePage);
std::wstring FromCodePage(std::string_view bytes, UINT codePage);

}  // namespace mapisim
