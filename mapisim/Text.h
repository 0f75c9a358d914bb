// Small text helpers for the call log and the audit report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace mapisim {

// "0x" and at least `digits` upper-case hex digits.
std::wstring Hex(uint64_t value, int digits = 8);
std::wstring PointerText(const void* p);
// An ANSI (CP_ACP) string as UTF-16; "(null)" for NULL.
std::wstring WidenAnsi(const char* text);
// A string argument whose width depends on MAPI_UNICODE; "(null)" for NULL.
std::wstring ArgText(const void* text, bool wide);

}  // namespace mapisim
