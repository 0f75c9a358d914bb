#include "core/MailClient.h"

#include "core/Text.h"

#include <string>
#include <vector>

namespace mapisim {
namespace {

// The first string of a REG_SZ or REG_MULTI_SZ value; empty when absent or of another type. The DLL
// is 64-bit, so it reads the 64-bit view the admin tool writes.
std::wstring FirstString(const wchar_t* name) {
  DWORD size = 0;
  constexpr DWORD kStrings = RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kMailClientKey, name, kStrings, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kMailClientKey, name, kStrings, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
    return {};
  return buffer.data();
}

bool DefaultLanguageInstalled() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  return RegGetValueW(HKEY_LOCAL_MACHINE, kMailClientKey, kDefaultLanguageValue, RRF_RT_REG_DWORD, nullptr, &value,
                      &size) == ERROR_SUCCESS &&
         value != 0;
}

bool SameText(const std::wstring& recorded, const char* asked) {
  return !recorded.empty() &&
         CompareStringOrdinal(recorded.c_str(), -1, WidenAnsi(asked).c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool ComponentRegistered(const char* component, const char* qualifier) {
  if (!component || !SameText(FirstString(kComponentIdValue), component)) return false;
  if (!qualifier) return DefaultLanguageInstalled();
  return SameText(FirstString(kApplicationLcidValue), qualifier) || SameText(FirstString(kOfficeLcidValue), qualifier);
}

}  // namespace mapisim
