// The registry operations of the admin tool: HKLM keys in a chosen view, string values.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace mapisim::admin {

// An open registry key, closed on scope exit.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* put() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// AView: KEY_WOW64_64KEY or KEY_WOW64_32KEY.
LSTATUS CreateKey(const std::wstring& path, REGSAM view, RegKey& key);
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value);
// A REG_MULTI_SZ value of one string.
LSTATUS SetMultiString(HKEY key, const wchar_t* name, const std::wstring& value);
LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value);
// The string value, or nothing when the key or value is missing or not a string.
std::optional<std::wstring> ReadString(const std::wstring& path, const wchar_t* name, REGSAM view);
// Deletes a value; a missing key or value counts as deleted.
LSTATUS DeleteValue(const std::wstring& path, const wchar_t* name, REGSAM view);

}  // namespace mapisim::admin
