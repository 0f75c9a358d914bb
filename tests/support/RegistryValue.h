// Test helpers that change the prefix's registry for the length of a test and put back exactly
// what was there before (the value, or its absence).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace CorvaneTest {

class TRegistryValue {
 public:
  // AName empty = the key's default value. AView: 0, KEY_WOW64_64KEY or KEY_WOW64_32KEY.
  TRegistryValue(HKEY ARoot, std::wstring AKey, std::wstring AName, REGSAM AView = 0)
      : FRoot(ARoot), FKey(std::move(AKey)), FName(std::move(AName)), FView(AView) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(FRoot, FKey.c_str(), 0, KEY_READ | FView, &key) == ERROR_SUCCESS) {
      DWORD type = 0, size = 0;
      if (::RegQueryValueExW(key, ValueName(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        if (::RegQueryValueExW(key, ValueName(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
          FSaved = TSaved{type, std::move(data)};
      }
      ::RegCloseKey(key);
    }
  }
  TRegistryValue(const TRegistryValue&) = delete;
  TRegistryValue& operator=(const TRegistryValue&) = delete;
  ~TRegistryValue() {
    if (FSaved)
      Write(FSaved->Type, FSaved->Data.data(), static_cast<DWORD>(FSaved->Data.size()));
    else
      Delete();
  }

  bool SetString(const std::wstring& AValue, DWORD AType = REG_SZ) {
    return Write(AType, reinterpret_cast<const BYTE*>(AValue.c_str()),
                 static_cast<DWORD>((AValue.size() + 1) * sizeof(wchar_t)));
  }
  bool SetDword(DWORD AValue) { return Write(REG_DWORD, reinterpret_cast<const BYTE*>(&AValue), sizeof(AValue)); }
  bool Delete() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(FRoot, FKey.c_str(), 0, KEY_SET_VALUE | FView, &key) != ERROR_SUCCESS) return true;
    const LONG result = ::RegDeleteValueW(key, ValueName());
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
  }

 private:
  struct TSaved {
    DWORD Type;
    std::vector<BYTE> Data;
  };
  const wchar_t* ValueName() const { return FName.empty() ? nullptr : FName.c_str(); }
  bool Write(DWORD AType, const BYTE* AData, DWORD ASize) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(FRoot, FKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | FView, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const LONG result = ::RegSetValueExW(key, ValueName(), 0, AType, AData, ASize);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
  }

  HKEY FRoot;
  std::wstring FKey;
  std::wstring FName;
  REGSAM FView;
  std::optional<TSaved> FSaved;
};

// The path of the simulator DLL as its admin tool registered it.
inline std::wstring RegisteredSimulatorPath() {
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = sizeof(buffer);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail\\MAPISim", L"DLLPathEx", RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

}  // namespace CorvaneTest
