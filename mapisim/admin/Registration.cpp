#include "admin/Registration.h"

#include "admin/Console.h"
#include "admin/Registry.h"
#include "core/MailClient.h"

#include <windows.h>

#include <sstream>

namespace mapisim::admin {
namespace {

constexpr wchar_t kMailKey[] = L"Software\\Clients\\Mail";
constexpr wchar_t kDllPathValue[] = L"DLLPathEx";
constexpr wchar_t kUsage[] = L"register [--path DLL] [--qualifiers application,office,default|none]";

// The qualifiers FGetComponentPath is to answer.
struct Qualifiers {
  bool application = true;
  bool office = true;
  bool defaultLanguage = true;
};

bool ParseQualifiers(const std::wstring& list, Qualifiers& chosen) {
  chosen = {false, false, false};
  if (list == L"none") return true;
  std::wistringstream items(list);
  std::wstring item;
  bool any = false;
  while (std::getline(items, item, L',')) {
    if (item == L"application")
      chosen.application = true;
    else if (item == L"office")
      chosen.office = true;
    else if (item == L"default")
      chosen.defaultLanguage = true;
    else
      return false;
    any = true;
  }
  return any;
}

// Records the component and the chosen qualifiers; a qualifier not chosen is removed.
LSTATUS WriteComponent(HKEY client, const Qualifiers& chosen) {
  if (LSTATUS s = SetString(client, kComponentIdValue, kMapiComponentId); s != ERROR_SUCCESS) return s;
  const auto qualifier = [&](bool recorded, const wchar_t* name, const wchar_t* value) {
    if (recorded) return SetMultiString(client, name, value);
    const LSTATUS s = RegDeleteValueW(client, name);
    return s == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : s;
  };
  if (LSTATUS s = qualifier(chosen.application, kApplicationLcidValue, kApplicationQualifier); s != ERROR_SUCCESS)
    return s;
  if (LSTATUS s = qualifier(chosen.office, kOfficeLcidValue, kOfficeQualifier); s != ERROR_SUCCESS) return s;
  return SetDword(client, kDefaultLanguageValue, chosen.defaultLanguage ? 1 : 0);
}

std::wstring ThisProgramsDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD cch = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (cch == 0) return path;
  std::wstring full(cch, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), cch, full.data(), nullptr);
  full.resize(n);
  return full;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Fail(const std::wstring& what, LSTATUS status) {
  PrintErr(L"mapisim-admin: " + what + L": " + ErrorText(static_cast<unsigned long>(status)));
  return 1;
}

}  // namespace

int RunRegister(const std::vector<std::wstring>& args) {
  std::wstring dll = ThisProgramsDirectory() + L"mapisim.dll";
  Qualifiers qualifiers;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == L"--path" && i + 1 < args.size()) {
      dll = args[++i];
    } else if (args[i] == L"--qualifiers" && i + 1 < args.size() && ParseQualifiers(args[i + 1], qualifiers)) {
      ++i;
    } else {
      PrintErr(L"mapisim-admin: register: unexpected argument '" + args[i] + L"' (usage: " + kUsage + L")");
      return 1;
    }
  }
  dll = FullPath(dll);
  if (!IsFile(dll)) {
    PrintErr(L"mapisim-admin: register: no simulator DLL at " + dll);
    return 1;
  }

  RegKey client;
  if (LSTATUS s = CreateKey(kMailClientKey, KEY_WOW64_64KEY, client); s != ERROR_SUCCESS)
    return Fail(L"cannot create HKLM\\" + std::wstring(kMailClientKey), s);
  if (LSTATUS s = SetString(client.get(), kDllPathValue, dll); s != ERROR_SUCCESS)
    return Fail(L"cannot write DLLPathEx", s);
  if (LSTATUS s = WriteComponent(client.get(), qualifiers); s != ERROR_SUCCESS)
    return Fail(L"cannot write the component's qualifiers", s);
  RegKey mail;
  if (LSTATUS s = CreateKey(kMailKey, KEY_WOW64_64KEY, mail); s != ERROR_SUCCESS)
    return Fail(L"cannot create HKLM\\" + std::wstring(kMailKey), s);
  if (LSTATUS s = SetString(mail.get(), nullptr, kMailClientName); s != ERROR_SUCCESS)
    return Fail(L"cannot set the default mail client", s);

  PrintOut(L"Registered MAPISim as the default mail client: " + dll);
  return 0;
}

int RunUnregister(const std::vector<std::wstring>& args) {
  if (!args.empty()) {
    PrintErr(L"mapisim-admin: unregister: unexpected argument '" + args[0] + L"'");
    return 1;
  }
  const LSTATUS deleted = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMailClientKey, KEY_WOW64_64KEY, 0);
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
    return Fail(L"cannot remove HKLM\\" + std::wstring(kMailClientKey), deleted);

  bool wasDefault = false;
  RegKey mail;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMailKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, mail.put()) ==
      ERROR_SUCCESS) {
    wchar_t current[256] = {};
    DWORD cb = sizeof(current) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(mail.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(current), &cb) == ERROR_SUCCESS &&
        type == REG_SZ && CompareStringOrdinal(current, -1, kMailClientName, -1, TRUE) == CSTR_EQUAL) {
      if (LSTATUS s = RegDeleteValueW(mail.get(), nullptr); s != ERROR_SUCCESS)
        return Fail(L"cannot clear the default mail client", s);
      wasDefault = true;
    }
  }

  if (deleted == ERROR_FILE_NOT_FOUND && !wasDefault) {
    PrintOut(L"MAPISim was not registered; nothing to do.");
  } else {
    PrintOut(wasDefault ? L"Unregistered MAPISim; no default mail client is set now."
                        : L"Unregistered MAPISim; the default mail client names another program and stays.");
  }
  return 0;
}

}  // namespace mapisim::admin
