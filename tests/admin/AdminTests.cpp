// mapisim-admin run as a process: the registry states it sets and clears, and its usage errors.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "RegistryValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace CorvaneTest;

namespace {

const wchar_t MailKey[] = L"Software\\Clients\\Mail";

TRun Admin(const std::vector<std::wstring>& AArguments) { return RunProgram(BuiltFile(CORVANE_ADMIN_EXE), AArguments); }

std::optional<std::wstring> ReadString(const std::wstring& AKey, const wchar_t* AName, REGSAM AView) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, AKey.c_str(), 0, KEY_QUERY_VALUE | AView, &key) != ERROR_SUCCESS)
    return std::nullopt;
  wchar_t buffer[512] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result = ::RegQueryValueExW(key, AName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::wstring(buffer);
}

}  // namespace

TEST(Admin, SetsAndClearsTheRegistryStates) {
  const std::wstring client = L"Corvane Test Client";
  const std::wstring clientKey = std::wstring(MailKey) + L"\\" + client;
  const std::wstring office = L"SOFTWARE\\Microsoft\\Office\\15.0\\Outlook";
  // Put back whatever these steps change.
  TRegistryValue defaultClient(HKEY_LOCAL_MACHINE, MailKey, L"");
  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, clientKey, L"DLLPathEx");
  TRegistryValue dllPath(HKEY_LOCAL_MACHINE, clientKey, L"DLLPath");
  TRegistryValue bitness32(HKEY_LOCAL_MACHINE, office, L"Bitness", KEY_WOW64_32KEY);

  struct TStep {
    std::vector<std::wstring> Arguments;
    std::wstring Key;
    const wchar_t* Value;
    REGSAM View;
    std::optional<std::wstring> Expected;
  };
  const TStep steps[] = {
      {{L"default-client", client}, MailKey, nullptr, 0, client},
      {{L"client-dll", client, L"C:\\Office\\olmapi32.dll"}, clientKey, L"DLLPathEx", 0, L"C:\\Office\\olmapi32.dll"},
      {{L"client-dll", client, L"mapi32.dll", L"--value", L"DLLPath"}, clientKey, L"DLLPath", 0, L"mapi32.dll"},
      {{L"client-dll", client, L"--clear"}, clientKey, L"DLLPathEx", 0, std::nullopt},
      {{L"office-bitness", L"x86", L"--version", L"15.0", L"--view", L"32"}, office, L"Bitness", KEY_WOW64_32KEY,
       L"x86"},
      {{L"office-bitness", L"--clear", L"--version", L"15.0", L"--view", L"32"}, office, L"Bitness", KEY_WOW64_32KEY,
       std::nullopt},
      {{L"default-client", L"--none"}, MailKey, nullptr, 0, std::nullopt},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.Arguments));
    const TRun run = Admin(step.Arguments);
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    EXPECT_EQ(ReadString(step.Key, step.Value, step.View), step.Expected);
  }
  // The 15.0 key of the 64-bit view was never touched.
  EXPECT_EQ(ReadString(office, L"Bitness", KEY_WOW64_64KEY), std::nullopt);
}

TEST(Admin, StatusShowsTheRegisteredSimulator) {
  const std::wstring simulator = RegisteredSimulatorPath();
  ASSERT_FALSE(simulator.empty()) << "the prefix has no registered simulator";
  const TRun run = Admin({L"status"});
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_NE(run.Output.find("Default mail client: \"MAPISim\""), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("DLLPathEx: \""), std::string::npos) << run.Output;
}

TEST(Admin, RejectsBadUsage) {
  const std::vector<std::wstring> bad[] = {
      {},
      {L"no-such-command"},
      {L"default-client"},
      {L"client-dll", L"X"},
      {L"client-dll", L"X", L"C:\\a.dll", L"--value", L"Other"},
      {L"office-bitness", L"arm64"},
      {L"office-bitness", L"x64", L"--view", L"48"},
      {L"office-bitness", L"x64", L"--version", L"12.0"},
      {L"register", L"--path", L"Z:\\no\\such\\mapisim.dll"},
  };
  for (const auto& arguments : bad) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(Admin(arguments).ExitCode, 1u);
  }
}
