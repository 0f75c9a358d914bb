// File-name helpers: the name and extension parts of a path, and names that are safe to create on
// Windows (no reserved characters, no device names).
#pragma once

#include <string>

namespace Shared {

// The part after the last "\", "/" or ":".
std::wstring ExtractFileName(const std::wstring& APath);
// The extension of the file-name part with its dot ("" when the name has no dot).
std::wstring ExtractFileExt(const std::wstring& APath);

// Reserved characters and control characters become "_", the text is trimmed, cut to AMaxLength
// characters when that is 1 or more (never between the halves of a surrogate pair), and trailing
// spaces and dots are removed. Empty gives AFallback; a device name gets a "_" in front.
std::wstring SafeFileName(const std::wstring& AText, const std::wstring& AFallback, int AMaxLength);

// The part before the first "." (trailing white space removed) is CON, PRN, AUX, NUL, COM0-9 or
// LPT0-9 (also with a superscript one, two or three as the digit), in any case.
bool IsReservedDeviceName(const std::wstring& AName);

}  // namespace Shared
