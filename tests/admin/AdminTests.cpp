// mapisim-admin run as a process: the registry states it sets and clears, the profiles it keeps in a
// data directory, and its usage errors.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "RegistryValue.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <algorithm>
#include <string>
#include <thread>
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
      {{L"office-bitness", L"x86", L"--version", L"15.0", L"--view", L"32"},
       office,
       L"Bitness",
       KEY_WOW64_32KEY,
       L"x86"},
      {{L"office-bitness", L"--clear", L"--version", L"15.0", L"--view", L"32"},
       office,
       L"Bitness",
       KEY_WOW64_32KEY,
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
      {L"create-profile"},
      {L"create-profile", L"A", L"B"},
      {L"create-profile", L"A", L"--kind"},
      {L"create-profile", L"A", L"--colour", L"red"},
      {L"delete-profile"},
      {L"delete-profile", L"A", L"--default"},
      {L"default-profile"},
      {L"profiles", L"extra"},
      {L"profiles", L"--data"},
      {L"seed-demo", L"Demo"},
      {L"seed-demo", L"--default"},
      {L"create-profile", L"A", L"--if-no-profiles"},
      {L"folder"},
      {L"folder", L"--user"},
      {L"send", L"A", L"--subject"},
      {L"send", L"--to", L"kortega", L"--subject", L"S"},
      {L"deliver", L"--user", L"kortega"},
  };
  for (const auto& arguments : bad) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(Admin(arguments).ExitCode, 1u);
  }
}

namespace {

std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

std::vector<std::wstring> WithData(std::vector<std::wstring> AArguments, const TTempDirectory& ADir) {
  AArguments.push_back(L"--data");
  AArguments.push_back(ADir.Path());
  return AArguments;
}

}  // namespace

TEST(Admin, ProfileCommands) {
  TTempDirectory dir;
  const std::string header = "Data directory: " + Narrow(dir.Path()) + "\r\n";
  struct TStep {
    std::vector<std::wstring> Arguments;
    DWORD ExitCode;
    std::string Output;  // the whole of stdout
  };
  const TStep steps[] = {
      {{L"profiles"}, 0, header + "No profiles.\r\n"},
      {{L"create-profile", L"Work"}, 0, "Created profile 'Work' (exchange-online).\r\n"},
      {{L"create-profile", L"Home", L"--kind", L"pst-only", L"--default"},
       0,
       "Created profile 'Home' (pst-only), the default.\r\n"},
      {{L"create-profile", L"home"}, 1, ""},
      {{L"create-profile", L"Lab", L"--kind", L"mainframe"}, 1, ""},
      {{L"create-profile", L"Fake\n* Lab (demo)"}, 1, ""},
      {{L"profiles"}, 0, header + "  Work (exchange-online)\r\n* Home (pst-only)\r\n"},
      {{L"default-profile", L"WORK"}, 0, "Default profile: 'WORK'.\r\n"},
      {{L"default-profile", L"Nobody"}, 1, ""},
      {{L"profiles"}, 0, header + "* Work (exchange-online)\r\n  Home (pst-only)\r\n"},
      {{L"delete-profile", L"Work"}, 0, "Deleted profile 'Work'.\r\n"},
      {{L"delete-profile", L"Work"}, 1, ""},
      {{L"profiles"}, 0, header + "  Home (pst-only)\r\n"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.Arguments));
    const TRun run = Admin(WithData(step.Arguments, dir));
    EXPECT_EQ(run.ExitCode, step.ExitCode) << run.Output;
    EXPECT_EQ(run.Output, step.Output);
  }
  // The profiles' store files were made with them (and outlive a deleted profile).
  for (const wchar_t* file : {L"mailbox-rhale.mbx", L"public-folders.mbx", L"mailbox-kortega.mbx", L"personal-100.pst"})
    EXPECT_NE(::GetFileAttributesW(dir.File(file).c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(file);
}

TEST(Admin, SeedDemo) {
  TTempDirectory dir;
  const std::string created = "Created profile 'MAPISim Demo' (demo), the default.\r\n";
  struct TStep {
    std::vector<std::wstring> Arguments;
    std::string Output;
  };
  const TStep steps[] = {
      {{L"seed-demo", L"--if-no-profiles"}, created},
      {{L"seed-demo"}, "Profile 'MAPISim Demo' exists; nothing changed.\r\n"},
      {{L"delete-profile", L"MAPISim Demo"}, "Deleted profile 'MAPISim Demo'.\r\n"},
      {{L"create-profile", L"Work"}, "Created profile 'Work' (exchange-online).\r\n"},
      {{L"seed-demo", L"--if-no-profiles"}, "The data directory has profiles; nothing changed.\r\n"},
      {{L"seed-demo"}, created},
      {{L"profiles"},
       "Data directory: " + Narrow(dir.Path()) + "\r\n  Work (exchange-online)\r\n* MAPISim Demo (demo)\r\n"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.Arguments));
    const TRun run = Admin(WithData(step.Arguments, dir));
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    EXPECT_EQ(run.Output, step.Output);
  }
}

// A lost mailbox file fails every command on it; only seed-demo (on purpose) makes it again.
TEST(Admin, SeedDemoMakesAMissingStoreFileAgain) {
  TTempDirectory dir;
  ASSERT_EQ(Admin(WithData({L"seed-demo"}, dir)).ExitCode, 0u);
  const std::wstring mailbox = dir.File(L"mailbox-rhale.mbx");
  const TRun demo = Admin(WithData({L"inbox", L"MAPISim Demo"}, dir));
  ASSERT_EQ(demo.ExitCode, 0u);
  ASSERT_TRUE(::DeleteFileW(mailbox.c_str()));
  for (const auto& command : {std::vector<std::wstring>{L"inbox", L"MAPISim Demo"},
                              std::vector<std::wstring>{L"deliver", L"MAPISim Demo", L"--subject", L"Lost?"},
                              std::vector<std::wstring>{L"seed-demo", L"--if-no-profiles"}}) {
    SCOPED_TRACE(testing::PrintToString(command));
    const TRun run = Admin(WithData(command, dir));
    EXPECT_EQ(run.ExitCode, command[0] == L"seed-demo" ? 0u : 1u) << run.Output;
    EXPECT_EQ(::GetFileAttributesW(mailbox.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  const TRun seeded = Admin(WithData({L"seed-demo"}, dir));
  EXPECT_EQ(seeded.ExitCode, 0u);
  EXPECT_EQ(seeded.Output, "Profile 'MAPISim Demo' exists; made its missing store files again: mailbox-rhale.mbx.\r\n");
  const TRun again = Admin(WithData({L"inbox", L"MAPISim Demo"}, dir));
  EXPECT_EQ(again.ExitCode, 0u);
  EXPECT_EQ(again.Output, demo.Output);
}

// Output that cannot be written (here to a handle opened for reading only) fails the run, whatever
// the command did.
TEST(Admin, FailsWhenItsOutputCannotBeWritten) {
  TTempDirectory dir;
  WriteFileBytes(dir.File(L"out.txt"), "");
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  const THandle output(::CreateFileW(dir.File(L"out.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
  const std::wstring program = BuiltFile(CORVANE_ADMIN_EXE);
  for (const auto& arguments : {std::vector<std::wstring>{L"--help"}, WithData({L"profiles"}, dir),
                                WithData({L"create-profile", L"Work"}, dir)}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process));
    const THandle processHandle(process.hProcess);
    const THandle threadHandle(process.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 1u);
  }
  EXPECT_EQ(ReadFileBytes(dir.File(L"out.txt")), "");
}

TEST(Admin, ParallelProcessesCreateProfiles) {
  TTempDirectory dir;
  constexpr int kProcesses = 6;
  std::vector<TRun> runs(kProcesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i)
    threads.emplace_back([&, i] {
      runs[i] = Admin(WithData({L"create-profile", L"Parallel " + std::to_wstring(i)}, dir));
    });
  for (std::thread& t : threads) t.join();
  for (const TRun& run : runs) EXPECT_EQ(run.ExitCode, 0u) << run.Output;

  const TRun listed = Admin(WithData({L"profiles"}, dir));
  ASSERT_EQ(listed.ExitCode, 0u);
  for (int i = 0; i < kProcesses; ++i) {
    const std::string line = "  Parallel " + std::to_string(i) + " (exchange-online)\r\n";
    EXPECT_NE(listed.Output.find(line), std::string::npos) << listed.Output;
  }
  EXPECT_EQ(std::count(listed.Output.begin(), listed.Output.end(), '\n'), kProcesses + 1) << listed.Output;
}

TEST(Admin, CorruptProfilesFileIsReported) {
  TTempDirectory dir;
  ASSERT_EQ(Admin(WithData({L"create-profile", L"Work"}, dir)).ExitCode, 0u);
  const std::wstring path = dir.File(L"profiles.dat");
  std::string bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  bytes.back() ^= 0x01;
  WriteFileBytes(path, bytes);
  const std::vector<std::wstring> commands[] = {
      {L"profiles"}, {L"create-profile", L"Home"}, {L"delete-profile", L"Work"}, {L"default-profile", L"Work"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(testing::PrintToString(command));
    const TRun run = Admin(WithData(command, dir));
    EXPECT_EQ(run.ExitCode, 1u) << run.Output;
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

// watch is a client of the simulator beside it: what another process delivers meanwhile is printed
// with the names the mailbox gives it. The delivery waits until watch has surely registered.
TEST(Admin, WatchPrintsWhatAnotherProcessDelivers) {
  TTempDirectory dir;
  ASSERT_EQ(Admin(WithData({L"create-profile", L"Work"}, dir)).ExitCode, 0u);
  TRun watched;
  std::thread watch([&] { watched = Admin(WithData({L"watch", L"Work", L"--seconds", L"12"}, dir)); });
  ::Sleep(6000);
  const TRun delivered = Admin(WithData({L"deliver", L"Work", L"--subject", L"Watched"}, dir));
  watch.join();
  EXPECT_EQ(delivered.ExitCode, 0u) << delivered.Output;
  EXPECT_EQ(watched.ExitCode, 0u) << watched.Output;
  EXPECT_NE(watched.Output.find("Watching Mailbox - Robin Hale (profile 'Work'); Ctrl+C stops.\r\n"), std::string::npos)
      << watched.Output;
  EXPECT_NE(watched.Output.find("new mail: message \"Watched\" (IPM.Note) in folder \"Inbox\"\r\n"), std::string::npos)
      << watched.Output;
  EXPECT_EQ(Admin({L"watch"}).ExitCode, 1u);
}
