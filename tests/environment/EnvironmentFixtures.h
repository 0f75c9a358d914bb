// Registry and file states for the environment tests: keys a test creates and removes again,
// the registry places the detection reads, and library images Wine refuses in known ways.
#pragma once

#include "PEImage.h"
#include "RegistryValue.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace CorvaneTest {

inline const std::wstring MailKey = L"SOFTWARE\\Clients\\Mail";
inline const std::wstring OutlookClientKey = MailKey + L"\\Microsoft Outlook";
inline const std::wstring OfficeKey = L"SOFTWARE\\Microsoft\\Office";
inline const std::wstring ClickToRunKey = OfficeKey + L"\\ClickToRun\\Configuration";
inline const std::wstring AppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// A key that may not exist yet (AParent empty: directly under ARoot): when the test ends it is
// deleted with everything under it, unless it was there before. Values the test changes in keys
// that stay are put back by TRegistryValue.
class TRegistryKeyScope {
 public:
  TRegistryKeyScope(HKEY ARoot, std::wstring AParent, std::wstring AName, REGSAM AView = 0)
      : FRoot(ARoot), FParent(std::move(AParent)), FName(std::move(AName)), FView(AView) {
    HKEY key = nullptr;
    const std::wstring path = FParent.empty() ? FName : FParent + L"\\" + FName;
    FExisted = ::RegOpenKeyExW(FRoot, path.c_str(), 0, KEY_READ | FView, &key) == ERROR_SUCCESS;
    if (FExisted) ::RegCloseKey(key);
  }
  TRegistryKeyScope(const TRegistryKeyScope&) = delete;
  TRegistryKeyScope& operator=(const TRegistryKeyScope&) = delete;
  ~TRegistryKeyScope() {
    HKEY parent = nullptr;
    if (FExisted || ::RegOpenKeyExW(FRoot, FParent.c_str(), 0, KEY_ALL_ACCESS | FView, &parent) != ERROR_SUCCESS)
      return;
    ::RegDeleteTreeW(parent, FName.c_str());
    ::RegCloseKey(parent);
  }

 private:
  HKEY FRoot;
  std::wstring FParent;
  std::wstring FName;
  REGSAM FView;
  bool FExisted = false;
};

// Registry changes that last as long as the object: values first set, then restored in reverse.
class TRegistryState {
 public:
  // A key (under its parent) to remove at the end if the test creates it.
  TRegistryState& Scope(HKEY ARoot, const std::wstring& AParent, const std::wstring& AName, REGSAM AView = 0) {
    FScopes.push_back(std::make_unique<TRegistryKeyScope>(ARoot, AParent, AName, AView));
    return *this;
  }
  bool Set(HKEY ARoot, const std::wstring& AKey, const std::wstring& AName, const std::wstring& AValue,
           REGSAM AView = 0) {
    FValues.push_back(std::make_unique<TRegistryValue>(ARoot, AKey, AName, AView));
    return FValues.back()->SetString(AValue);
  }
  bool Remove(HKEY ARoot, const std::wstring& AKey, const std::wstring& AName, REGSAM AView = 0) {
    FValues.push_back(std::make_unique<TRegistryValue>(ARoot, AKey, AName, AView));
    return FValues.back()->Delete();
  }
  // The newest change is undone first, so a value changed twice ends as it was; the keys go last.
  ~TRegistryState() {
    while (!FValues.empty()) FValues.pop_back();
  }

 private:
  std::vector<std::unique_ptr<TRegistryKeyScope>> FScopes;
  std::vector<std::unique_ptr<TRegistryValue>> FValues;
};

// Replaces every "{name}" in AText with AValue.
inline std::wstring Fill(std::wstring AText, const std::wstring& AName, const std::wstring& AValue) {
  const std::wstring mark = L"{" + AName + L"}";
  for (size_t at = AText.find(mark); at != std::wstring::npos; at = AText.find(mark, at + AValue.size()))
    AText.replace(at, mark.size(), AValue);
  return AText;
}

}  // namespace CorvaneTest
