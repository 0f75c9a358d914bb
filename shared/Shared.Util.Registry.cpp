#include "Shared.Util.Registry.h"

namespace Shared {

TRegistryKey::TRegistryKey(HKEY ARoot, const std::wstring& APath, REGSAM AAccess) {
  if (::RegOpenKeyExW(ARoot, APath.c_str(), 0, AAccess, &FKey) != ERROR_SUCCESS) FKey = nullptr;
}

TRegistryKey::~TRegistryKey() {
  if (FKey != nullptr) ::RegCloseKey(FKey);
}

std::wstring TRegistryKey::ReadString(const wchar_t* AName, DWORD AType) const {
  if (FKey == nullptr) return {};
  const wchar_t* name = *AName != L'\0' ? AName : nullptr;
  DWORD type = 0;
  DWORD size = 0;
  const auto fits = [&] { return type == AType || (AType == REG_SZ && type == REG_EXPAND_SZ); };
  if (::RegQueryValueExW(FKey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !fits()) return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(FKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      !fits())
    return {};
  return std::wstring(buffer.data());  // up to the first terminator
}

std::vector<uint8_t> TRegistryKey::ReadBinary(const wchar_t* AName) const {
  if (FKey == nullptr) return {};
  DWORD size = 0;
  if (::RegGetValueW(FKey, nullptr, AName, RRF_RT_REG_BINARY, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<uint8_t> data(size);
  if (::RegGetValueW(FKey, nullptr, AName, RRF_RT_REG_BINARY, nullptr, data.data(), &size) != ERROR_SUCCESS) return {};
  data.resize(size);
  return data;
}

}  // namespace Shared
