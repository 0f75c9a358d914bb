#include "admin/RegistryStates.h"

#include "admin/Console.h"
#include "admin/Registry.h"

#include <windows.h>

#include <optional>

namespace mapisim::admin {
namespace {

const std::wstring kMailKey = L"Software\\Clients\\Mail";
constexpr const wchar_t* kOfficeVersions[] = {L"16.0", L"15.0", L"14.0"};

struct View {
  const wchar_t* name;
  REGSAM flag;
};
constexpr View kViews[] = {{L"64", KEY_WOW64_64KEY}, {L"32", KEY_WOW64_32KEY}};

std::wstring OfficeOutlookKey(const std::wstring& version) {
  return L"SOFTWARE\\Microsoft\\Office\\" + version + L"\\Outlook";
}

int Usage(const std::wstring& usage) {
  PrintErr(L"mapisim-admin: usage: " + usage);
  return 1;
}

int Fail(const std::wstring& what, LSTATUS status) {
  PrintErr(L"mapisim-admin: " + what + L": " + ErrorText(static_cast<unsigned long>(status)));
  return 1;
}

int WriteValue(const std::wstring& key, const wchar_t* name, const std::wstring& value, REGSAM view) {
  RegKey opened;
  if (LSTATUS s = CreateKey(key, view, opened); s != ERROR_SUCCESS) return Fail(L"cannot create HKLM\\" + key, s);
  if (LSTATUS s = SetString(opened.get(), name, value); s != ERROR_SUCCESS)
    return Fail(L"cannot write HKLM\\" + key, s);
  return 0;
}

int ClearValue(const std::wstring& key, const wchar_t* name, REGSAM view) {
  if (LSTATUS s = DeleteValue(key, name, view); s != ERROR_SUCCESS) return Fail(L"cannot clear HKLM\\" + key, s);
  return 0;
}

std::wstring Shown(const std::optional<std::wstring>& value) { return value ? L"\"" + *value + L"\"" : L"(none)"; }

// Reads "--option VALUE" pairs after the positional arguments; false on anything unexpected.
bool ReadOption(const std::vector<std::wstring>& args, size_t& i, const wchar_t* option, std::wstring& value) {
  if (args[i] != option || i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}

}  // namespace

int RunStatus(const std::vector<std::wstring>& args) {
  if (!args.empty()) return Usage(L"status");
  const auto client = ReadString(kMailKey, nullptr, KEY_WOW64_64KEY);
  PrintOut(L"Default mail client: " + Shown(client));
  if (client && !client->empty()) {
    const std::wstring clientKey = kMailKey + L"\\" + *client;
    PrintOut(L"  DLLPathEx: " + Shown(ReadString(clientKey, L"DLLPathEx", KEY_WOW64_64KEY)));
    PrintOut(L"  DLLPath:   " + Shown(ReadString(clientKey, L"DLLPath", KEY_WOW64_64KEY)));
  }
  PrintOut(L"Microsoft Outlook DLLPathEx: " +
           Shown(ReadString(kMailKey + L"\\Microsoft Outlook", L"DLLPathEx", KEY_WOW64_64KEY)));
  for (const View& view : kViews)
    for (const wchar_t* version : kOfficeVersions)
      if (auto bitness = ReadString(OfficeOutlookKey(version), L"Bitness", view.flag))
        PrintOut(L"Office " + std::wstring(version) + L" Outlook Bitness (" + view.name + L"-bit view): " +
                 Shown(bitness));
  return 0;
}

int RunDefaultClient(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return Usage(L"default-client NAME | --none");
  if (args[0] == L"--none") {
    if (int failed = ClearValue(kMailKey, nullptr, KEY_WOW64_64KEY)) return failed;
    PrintOut(L"No default mail client is set now.");
    return 0;
  }
  if (int failed = WriteValue(kMailKey, nullptr, args[0], KEY_WOW64_64KEY)) return failed;
  PrintOut(L"The default mail client is now \"" + args[0] + L"\".");
  return 0;
}

int RunClientDll(const std::vector<std::wstring>& args) {
  const std::wstring usage = L"client-dll NAME (PATH | --clear) [--value DLLPathEx|DLLPath]";
  if (args.size() < 2) return Usage(usage);
  std::wstring valueName = L"DLLPathEx";
  for (size_t i = 2; i < args.size(); ++i)
    if (!ReadOption(args, i, L"--value", valueName)) return Usage(usage);
  if (valueName != L"DLLPathEx" && valueName != L"DLLPath") return Usage(usage);

  const std::wstring clientKey = kMailKey + L"\\" + args[0];
  if (args[1] == L"--clear") {
    if (int failed = ClearValue(clientKey, valueName.c_str(), KEY_WOW64_64KEY)) return failed;
    PrintOut(L"Cleared " + valueName + L" of \"" + args[0] + L"\".");
    return 0;
  }
  if (int failed = WriteValue(clientKey, valueName.c_str(), args[1], KEY_WOW64_64KEY)) return failed;
  PrintOut(L"\"" + args[0] + L"\" " + valueName + L" = " + args[1]);
  return 0;
}

int RunOfficeBitness(const std::vector<std::wstring>& args) {
  const std::wstring usage = L"office-bitness (x86 | x64 | --clear) [--version 16.0|15.0|14.0] [--view 64|32]";
  if (args.empty()) return Usage(usage);
  std::wstring version = L"16.0";
  std::wstring viewName = L"64";
  for (size_t i = 1; i < args.size(); ++i)
    if (!ReadOption(args, i, L"--version", version) && !ReadOption(args, i, L"--view", viewName)) return Usage(usage);

  const View* view = nullptr;
  for (const View& candidate : kViews)
    if (viewName == candidate.name) view = &candidate;
  bool knownVersion = false;
  for (const wchar_t* candidate : kOfficeVersions) knownVersion = knownVersion || version == candidate;
  if (view == nullptr || !knownVersion) return Usage(usage);

  const std::wstring key = OfficeOutlookKey(version);
  const std::wstring where = L"Office " + version + L" (" + viewName + L"-bit view)";
  if (args[0] == L"--clear") {
    if (int failed = ClearValue(key, L"Bitness", view->flag)) return failed;
    PrintOut(L"Cleared the Outlook Bitness of " + where + L".");
    return 0;
  }
  if (args[0] != L"x86" && args[0] != L"x64") return Usage(usage);
  if (int failed = WriteValue(key, L"Bitness", args[0], view->flag)) return failed;
  PrintOut(where + L" Outlook Bitness = " + args[0]);
  return 0;
}

}  // namespace mapisim::admin
