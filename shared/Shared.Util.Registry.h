// TRegistryKey: a registry key opened for reading and closed with the object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Shared {

class TRegistryKey {
 public:
  // KEY_READ, plus a view flag (KEY_WOW64_64KEY, KEY_WOW64_32KEY) where the caller needs one. A key
  // that does not open reads as empty.
  TRegistryKey(HKEY ARoot, const std::wstring& APath, REGSAM AAccess = KEY_READ);
  TRegistryKey(const TRegistryKey&) = delete;
  TRegistryKey& operator=(const TRegistryKey&) = delete;
  ~TRegistryKey();

  explicit operator bool() const { return FKey != nullptr; }

  // The first string of a value of type AType as stored (REG_SZ also takes REG_EXPAND_SZ, not
  // expanded); empty when the key or the value is missing or of another type. An empty AName is
  // the key's default value.
  std::wstring ReadString(const wchar_t* AName, DWORD AType = REG_SZ) const;
  // A REG_BINARY value; empty when it is not there.
  std::vector<uint8_t> ReadBinary(const wchar_t* AName) const;

 private:
  HKEY FKey = nullptr;
};

}  // namespace Shared
