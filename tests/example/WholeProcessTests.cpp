// Faults and audits for whole processes: MAPISIM_FAULTS fails the named call of the example run as
// a process, a malformed value stops MAPI from starting, and MAPISIM_AUDIT leaves the audit of a
// clean run, a leaky one and one that never uninitialises, which `mapisim-admin audit` prints.
#include "ExampleSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CorvaneTest;

namespace {

const std::string kTitle = "Corvane example 22: permissions, rules and Out of Office\r\n";

TRun Admin(const std::vector<std::wstring>& AArguments) { return RunProgram(BuiltFile(CORVANE_ADMIN_EXE), AArguments); }

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// The example fails where the fault is and says so; its audit names the fault taken.
TEST(WholeProcess, FaultsFailTheNamedCallOfTheExample) {
  const struct {
    const wchar_t* faults;
    const char* before;  // printed before the error
    const char* error;
    const char* audit;
  } cases[] = {
      {L"IMsgStore::OpenEntry=0x80070005", "Mailbox: Mailbox - Robin Hale\r\nEMAPIError: ",
       "MAPI_E_NO_ACCESS ($80070005)", "fault: IMsgStore::OpenEntry#1=0x80070005 taken\r\n"},
      {L"IMAPITable::QueryRows#99=0x80004005;IExchangeModifyTable::GetTable#2=0x80040115",
       "--- Rules of the Inbox ---\r\nEMAPIError: ", "MAPI_E_NETWORK_ERROR ($80040115)",
       "fault: IMAPITable::QueryRows#99=0x80004005 not reached\r\n"
       "fault: IExchangeModifyTable::GetTable#2=0x80040115 taken\r\n"},
  };
  for (const auto& c : cases) {
    const TExampleSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    const TRun run = sandbox.Example({}, {std::wstring(L"MAPISIM_FAULTS=") + c.faults});
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Output.rfind(kTitle, 0), 0u) << run.Output;
    EXPECT_TRUE(Contains(run.Output, c.before)) << run.Output;
    EXPECT_TRUE(Contains(run.Output, c.error)) << run.Output;
    const std::string audit = ReadFileBytes(sandbox.AuditFile());
    EXPECT_TRUE(Contains(audit, c.audit)) << audit;
    EXPECT_TRUE(Contains(audit, "\r\nresult: clean\r\n")) << audit;
  }
}

TEST(WholeProcess, MalformedFaultsStopMapiFromStarting) {
  const TExampleSandbox sandbox;
  ASSERT_TRUE(sandbox.Ready());
  const TRun run =
      sandbox.Example({}, {L"MAPISIM_FAULTS=IMsgStore::OpenEntry=0x80070005;IMAPITable::QueryRows#0=0x1"}, true);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(Contains(run.Output,
                       "mapisim: MAPISIM_FAULTS is malformed at entry 2 \"IMAPITable::QueryRows#0=0x1\": the call "
                       "number after '#' is not a whole number from 1 to 4294967295; every MAPIInitialize fails "
                       "until it is corrected\r\n"))
      << run.Output;
  EXPECT_TRUE(Contains(run.Output, "EMAPIError: ")) << run.Output;
  EXPECT_TRUE(Contains(run.Output, "MAPI_E_INVALID_PARAMETER")) << run.Output;
  EXPECT_FALSE(Contains(run.Output, "Mailbox:")) << run.Output;
}

// The audit of a clean run, a leaky one and one that ends without MAPIUninitialize, as the file
// holds it and as the admin tool prints it (exit code 2 when it lists problems).
TEST(WholeProcess, AuditFileOfEachKindOfRun) {
  const struct {
    const wchar_t* mode;
    const char* written;
    const char* result;
    DWORD adminExitCode;
    const char* adminLine;
  } cases[] = {
      {L"clean", "at the last MAPIUninitialize", "clean", 0, ", written at the last MAPIUninitialize: clean\r\n"},
      {L"leak", "at the last MAPIUninitialize", "problems", 2, "  live MAPI blocks: 1\r\n"},
      {L"no-uninit", "at process exit", "problems", 2, "  MAPIInitialize calls without MAPIUninitialize: 1\r\n"},
  };
  for (const auto& c : cases) {
    TTempDirectory directory;
    const std::wstring file = directory.File(L"audit.txt");
    // An older, longer audit is replaced, not overwritten in place.
    WriteFileBytes(file, std::string(4096, 'x'));
    const TRun probe =
        RunProgramWith(BuiltFile(CORVANE_PROBE_EXE), {c.mode}, TChildOptions{false, {}, {L"MAPISIM_AUDIT=" + file}});
    EXPECT_EQ(probe.Output, "MAPIInitialize: 0x00000000\r\n");
    EXPECT_EQ(probe.ExitCode, 0u);
    const std::string audit = ReadFileBytes(file);
    EXPECT_EQ(audit.rfind("mapisim audit 1\r\nprogram: ", 0), 0u) << audit;
    EXPECT_TRUE(Contains(audit, "mapi-probe.exe\r\nprocess: ")) << audit;
    EXPECT_TRUE(Contains(audit, std::string("\r\nwritten: ") + c.written + "\r\nresult: " + c.result + "\r\n"))
        << audit;
    EXPECT_EQ(Contains(audit, "\r\nresult: clean\r\nclean\r\n"), c.adminExitCode == 0) << audit;
    const TRun admin = Admin({L"audit", file});
    EXPECT_EQ(admin.ExitCode, c.adminExitCode) << admin.Output;
    EXPECT_EQ(admin.Output.rfind("Audit of ", 0), 0u) << admin.Output;
    EXPECT_TRUE(Contains(admin.Output, c.adminLine)) << admin.Output;
    EXPECT_EQ(FileNames(directory.Path()), std::vector<std::wstring>{L"audit.txt"});
  }
}

TEST(WholeProcess, AuditOfTheExampleIsClean) {
  const TExampleSandbox sandbox;
  ASSERT_TRUE(sandbox.Ready());
  ASSERT_EQ(sandbox.Example({L"--add-rule"}).ExitCode, 0u);
  const TRun admin = Admin({L"audit", sandbox.AuditFile()});
  EXPECT_EQ(admin.ExitCode, 0u) << admin.Output;
  EXPECT_TRUE(Contains(admin.Output, "corvane-example.exe (process ")) << admin.Output;
  EXPECT_TRUE(Contains(admin.Output, "), written at the last MAPIUninitialize: clean\r\n")) << admin.Output;
}

TEST(WholeProcess, AdminRefusesWhatIsNoAudit) {
  TTempDirectory directory;
  WriteFileBytes(directory.File(L"other.txt"), "mapisim call log: 0 calls, the last 0 kept\r\n");
  const struct {
    std::vector<std::wstring> arguments;
    const char* error;
  } cases[] = {
      {{L"audit", directory.File(L"other.txt")},
       "other.txt is not an audit file of mapisim: it does not start with \"mapisim audit 1\"\r\n"},
      {{L"audit", directory.File(L"missing.txt")}, "mapisim-admin: cannot open "},
      {{L"audit"}, "mapisim-admin: usage: audit FILE\r\n"},
  };
  for (const auto& c : cases) {
    const TRun admin = RunProgramWith(BuiltFile(CORVANE_ADMIN_EXE), c.arguments, TChildOptions{false, {}, {}, true});
    EXPECT_EQ(admin.ExitCode, 1u);
    EXPECT_TRUE(Contains(admin.Output, c.error)) << admin.Output;
  }
}

}  // namespace
