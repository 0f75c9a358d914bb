// The example program run as a process on the simulator's fixture profiles, in a data directory of
// the test's own: its reports and commands line by line, each change seen by the next run, and how
// it ends on profiles it cannot report on.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "SimAudit.h"
#include "TempDirectory.h"

#include "Corvane.Exchange.Rules.h"
#include "Corvane.Folder.h"
#include "Corvane.PropUtils.h"
#include "Corvane.Restriction.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "ExampleReports.h"
#include "ExtendedMAPI.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace CorvaneTest;
using namespace Corvane::MAPI;

namespace {

const std::string kTitle =
    "Corvane example 22: permissions, rules and Out of Office\r\n"
    "========================================================\r\n";
const std::string kMailbox = "Mailbox: Mailbox - Robin Hale\r\n";
const std::string kPermissions =
    "\r\n--- Permissions of the Inbox ---\r\n"
    "  Default                        $00000000  (none)\r\n"
    "  Anonymous                      $00000000  (none)\r\n"
    "  Kim Ortega                     $0000041B  ReadAny Create EditOwned DeleteOwned Visible \r\n";
const std::string kRulesHeader = "\r\n--- Rules of the Inbox ---\r\n";
const std::string kExampleRule =
    "  #100 Corvane example 22             provider \"Corvane.Examples\", enabled\r\n"
    "      -> set property $00170003\r\n";
const std::string kOofRule =
    "  #0                                provider \"MSFT:TDX OOF Rules\", enabled, only when out of office, for every "
    "message\r\n"
    "      -> Out-of-Office reply\r\n";
const std::string kOofHeader = "\r\n--- Out of Office ---\r\n";

// The example's children find the data directory through LOCALAPPDATA, as on a real machine; this
// process reaches the same directory through the control API.
class ExampleOnFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    Corvane::EnsureMAPILoaded();
    wchar_t saved[MAX_PATH] = {};
    FHadLocalAppData = ::GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH) > 0;
    FSavedLocalAppData = saved;
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", FData.Path().c_str()));
    ASSERT_EQ(MAPISIM_FN(MAPISimSetDataDirectory)(FData.File(L"MAPISim").c_str()), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"MAPISim Demo", L"demo", TRUE), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Personal", L"pst-only", FALSE), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Cached", L"exchange-cached", FALSE), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Old Outlook", L"exchange-cached-legacy", FALSE), S_OK);
  }
  void TearDown() override {
    MAPISIM_FN(MAPISimSetDataDirectory)(L"");
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", FHadLocalAppData ? FSavedLocalAppData.c_str() : nullptr);
  }

  static TRun Example(const std::vector<std::wstring>& AArguments = {}) {
    return RunProgram(BuiltFile(CORVANE_EXAMPLE_EXE), AArguments);
  }
  // Under this process as its debugger, with Enter waiting on its input.
  static TRun ExampleDebugged(const std::vector<std::wstring>& AArguments) {
    return RunProgram(BuiltFile(CORVANE_EXAMPLE_EXE), AArguments, true, "\r\n");
  }
  // With nobody reading its output: only the exit code tells.
  static DWORD ExampleIntoClosedPipe(const std::vector<std::wstring>& AArguments) {
    return RunProgram(BuiltFile(CORVANE_EXAMPLE_EXE), AArguments, false, {}, true).ExitCode;
  }
  static std::string Report(const std::string& ARules, const std::string& AOof) {
    return kTitle + kMailbox + kPermissions + kRulesHeader + ARules + kOofHeader + AOof;
  }

 private:
  TTempDirectory FData;
  bool FHadLocalAppData = false;
  std::wstring FSavedLocalAppData;
};

TEST_F(ExampleOnFixtures, ReportsTheDemoMailbox) {
  for (const std::vector<std::wstring>& arguments : {std::vector<std::wstring>{}, {L"--profile=MAPISim Demo"}}) {
    const TRun run = Example(arguments);
    EXPECT_EQ(run.Output, Report("", "  off\r\n"));
    EXPECT_EQ(run.ExitCode, 0u);
  }
}

TEST_F(ExampleOnFixtures, CommandsChangeTheMailboxForTheNextRun) {
  const std::string added = "Added the rule \"Corvane example 22\".\r\n";
  TRun run = Example({L"--add-rule"});
  EXPECT_EQ(run.Output,
            kTitle + kMailbox + added + kPermissions + kRulesHeader + kExampleRule + kOofHeader + "  off\r\n");
  run = Example({L"--ADD-RULE"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + added + kPermissions + kRulesHeader + kExampleRule + kExampleRule +
                            kOofHeader + "  off\r\n");

  EXPECT_EQ(Example().Output, Report(kExampleRule + kExampleRule, "  off\r\n"));

  // The rule works on mail the server delivers.
  const auto deliver = MAPISIM_FN(MAPISimDeliverMessage);
  ASSERT_EQ(deliver(L"MAPISim Demo", L"Numbers [corvane EXAMPLE] attached", L"Pat", L"pat@example.org"), S_OK);
  ASSERT_EQ(deliver(L"MAPISim Demo", L"Lunch?", L"Pat", L"pat@example.org"), S_OK);
  const TRun inbox = RunProgram(BuiltFile(CORVANE_ADMIN_EXE), {L"inbox", L"MAPISim Demo"});
  EXPECT_NE(inbox.Output.find("unread  high    Numbers [corvane EXAMPLE] attached  (from Pat)"), std::string::npos)
      << inbox.Output;
  EXPECT_NE(inbox.Output.find("unread  normal  Lunch?  (from Pat)"), std::string::npos) << inbox.Output;

  run = Example({L"--remove-rule"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Removed 2 rule(s) of this example.\r\n" + kPermissions + kRulesHeader +
                            kOofHeader + "  off\r\n");

  run = Example({L"--oof-on=Away"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Out of Office is ON with the reply \"Away\".\r\n" + kPermissions +
                            kRulesHeader + kOofRule + kOofHeader + "  ON\r\n");
  EXPECT_EQ(Example().Output, Report(kOofRule, "  ON\r\n"));
  run = Example({L"--oof-off"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Out of Office is OFF.\r\n" + kPermissions + kRulesHeader + kOofRule +
                            kOofHeader + "  off\r\n");
  EXPECT_EQ(run.ExitCode, 0u);
}

TEST_F(ExampleOnFixtures, CachedMailboxLines) {
  // Opened online by the store table: no suffix. A provider that cannot open online: the cache.
  EXPECT_EQ(Example({L"--profile=Cached"}).Output.substr(kTitle.size(), kMailbox.size()), kMailbox);
  const std::string cached = "Mailbox: Mailbox - Robin Hale  (cached mode)\r\n";
  EXPECT_EQ(Example({L"--profile=Old Outlook"}).Output.substr(kTitle.size(), cached.size()), cached);
}

TEST_F(ExampleOnFixtures, ProfilesItCannotReportOn) {
  TRun run = Example({L"--profile=Personal"});
  EXPECT_EQ(run.Output, kTitle +
                            "The profile \"Personal\" has no Exchange mailbox. Permissions, rules and\r\n"
                            "Out of Office live on an Exchange server; run with --profile=<an Exchange profile>.\r\n");
  EXPECT_EQ(run.ExitCode, 0u);

  run = Example({L"--profile=Nobody"});
  EXPECT_EQ(run.Output.rfind(kTitle + "EMAPIError: ", 0), 0u) << run.Output;
  EXPECT_NE(run.Output.find("MAPI_E_LOGON_FAILED"), std::string::npos) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u);
}

// A mailbox file damaged between two runs: the next run's logon fails with a readable error and the
// file is kept as it was.
TEST_F(ExampleOnFixtures, ADamagedMailboxFileFailsTheNextRunAndIsKept) {
  ASSERT_EQ(Example({L"--add-rule"}).ExitCode, 0u);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(MAPISIM_FN(MAPISimGetStoreFile)(L"MAPISim Demo", 0, path, MAX_PATH), 0u);
  std::string bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 64u);
  bytes[bytes.size() / 2] ^= 0x5A;
  WriteFileBytes(path, bytes);

  const TRun run = Example();
  EXPECT_EQ(run.Output.rfind(kTitle + "EMAPIError: ", 0), 0u) << run.Output;
  EXPECT_NE(run.Output.find("MAPI_E_CORRUPT_DATA"), std::string::npos) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

// Runs AWork on the demo mailbox's Inbox in this process, in a session of its own.
void WithDemoInbox(const std::function<void(Corvane::TMAPIFolder&)>& AWork) {
  using namespace Corvane;
  TMAPISession session(TInitFlags(), true);
  session.LogOn(TLogonFlags());
  session.GetMsgStores().SetReadOnly(false);
  TMAPIStore* store = session.GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(store, nullptr);
  AWork(store->GetIPMFolder(Shared::oFolderInbox));
}

// The bodies of the reply templates the Out-of-Office rules of the Inbox point at, in rule order.
std::vector<std::wstring> OofReplies() {
  std::vector<std::wstring> replies;
  WithDemoInbox([&](Corvane::TMAPIFolder& AInbox) {
    Corvane::TMAPIRulesTable rules(AInbox);
    for (const Corvane::TMAPIRule& rule : rules.Entries())
      for (const Corvane::TMAPIRuleAction& action : rule.Actions)
        if (action.ActionType == OP_OOF_REPLY)
          replies.push_back(
              Corvane::ReadPropString(AInbox.OpenMessage(action.ReplyEntryId)->GetMAPIObject(), PR_BODY_W));
  });
  return replies;
}

// Only the exact provider text marks the example's rules: another letter case is somebody else's.
TEST_F(ExampleOnFixtures, RemoveRuleKeepsAProviderInAnotherCase) {
  WithDemoInbox([](Corvane::TMAPIFolder& AInbox) {
    Corvane::TMAPIRulesTable rules(AInbox);
    Corvane::TMAPIRule rule;
    rule.Name = L"Look-alike";
    rule.Provider = L"corvane.EXAMPLES";
    rule.Sequence = 7;
    rule.State = ST_ENABLED;
    rule.Actions = {Corvane::TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{0})};
    rules.Add(rule);
  });
  const std::string lookAlike =
      "  #7 Look-alike                     provider \"corvane.EXAMPLES\", enabled, for every message\r\n"
      "      -> set property $00170003\r\n";
  const TRun run = Example({L"--remove-rule"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Removed 0 rule(s) of this example.\r\n" + kPermissions + kRulesHeader +
                            lookAlike + kOofHeader + "  off\r\n");
  EXPECT_EQ(run.ExitCode, 0u);
}

// --oof-on alone installs the default reply; --oof-on= an empty one. Each run adds its own rule.
TEST_F(ExampleOnFixtures, OofOnReplyTexts) {
  TRun run = Example({L"--oof-on"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Out of Office is ON with the reply \"I am out of the office.\".\r\n" +
                            kPermissions + kRulesHeader + kOofRule + kOofHeader + "  ON\r\n");
  run = Example({L"--oof-on="});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Out of Office is ON with the reply \"\".\r\n" + kPermissions +
                            kRulesHeader + kOofRule + kOofRule + kOofHeader + "  ON\r\n");
  EXPECT_EQ(OofReplies(), (std::vector<std::wstring>{L"I am out of the office.", L""}));
}

// Commands run in a fixed order whatever the command line's: add, remove, Out of Office on, off.
TEST_F(ExampleOnFixtures, SeveralCommandsInOneRun) {
  const TRun run = Example({L"--oof-off", L"--remove-rule", L"--oof-on=Back soon", L"--add-rule"});
  EXPECT_EQ(run.Output, kTitle + kMailbox + "Added the rule \"Corvane example 22\".\r\n" +
                            "Removed 1 rule(s) of this example.\r\n" +
                            "Out of Office is ON with the reply \"Back soon\".\r\n" + "Out of Office is OFF.\r\n" +
                            kPermissions + kRulesHeader + kOofRule + kOofHeader + "  off\r\n");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(OofReplies(), std::vector<std::wstring>{L"Back soon"});
}

// A failed logon is reported, and under a debugger the program still waits for Enter.
TEST_F(ExampleOnFixtures, PausesUnderADebuggerAfterAFailedLogon) {
  const TRun run = ExampleDebugged({L"--profile=Nobody"});
  EXPECT_EQ(run.Output.rfind(kTitle + "EMAPIError: ", 0), 0u) << run.Output;
  const std::string pause = "\r\n\r\nPress Enter to close...";
  ASSERT_GE(run.Output.size(), pause.size());
  EXPECT_EQ(run.Output.substr(run.Output.size() - pause.size()), pause) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u);
}

// Output nobody reads changes nothing: the commands run, the exit code stays 0.
TEST_F(ExampleOnFixtures, OutputIntoAClosedPipe) {
  EXPECT_EQ(ExampleIntoClosedPipe({L"--add-rule"}), 0u);
  EXPECT_EQ(ExampleIntoClosedPipe({L"--oof-on=Gone"}), 0u);
  EXPECT_EQ(ExampleIntoClosedPipe({L"--profile=Nobody"}), 0u);  // the handler's line is lost as well
  EXPECT_EQ(Example().Output, Report(kExampleRule + kOofRule, "  ON\r\n"));
}

// The calls each report makes, counted in the simulator's call log: interface methods (each a round
// trip to a real server) and in all. A call made twice without need shows up here.
TEST_F(ExampleOnFixtures, MapiCallsPerReport) {
  using namespace Corvane;
  TMAPISession session(TInitFlags(), true);
  session.LogOn(TLogonFlags());
  TMAPIStore* store = session.GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(store, nullptr);
  TMAPIFolder& inbox = store->GetIPMFolder(Shared::oFolderInbox);
  // The report lines go nowhere.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ::SetStdHandle(STD_OUTPUT_HANDLE, nowhere);
  const auto count = [](const std::function<void()>& AReport) {
    SimCallLogClear();
    AReport();
    std::map<std::wstring, int> methods;
    for (const auto& call : SimCallLog())
      if (call.Method.find(L"::") != std::wstring::npos) ++methods[call.Method];
    int total = 0;
    for (const auto& [method, n] : methods) total += n;
    return std::make_pair(total, methods);
  };
  const auto permissions = count([&] { Corvane::Example::ReportPermissions(inbox); });
  const auto rules = count([&] { Corvane::Example::ReportRules(inbox); });
  const auto oof = count([&] { Corvane::Example::ReportOof(*store); });
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::CloseHandle(nowhere);
  for (const auto& [name, counted] : {std::make_pair("permissions", permissions), std::make_pair("rules", rules),
                                      std::make_pair("Out of Office", oof)}) {
    std::cout << name << ": " << counted.first << " interface calls";
    for (const auto& [method, n] : counted.second)
      std::cout << ", " << std::string(method.begin(), method.end()) << " " << n;
    std::cout << "\n";
  }
  // OpenProperty, GetTable, SetColumns, GetRowCount, and QueryRows until the counted rows came, none
  // for an empty table (the demo Inbox has three permission entries and no rules); the permissions
  // read the folder's class once (free/busy rights only on a calendar); Out of Office is one GetProps.
  const std::map<std::wstring, int> tableCalls = {{L"IExchangeModifyTable::GetTable", 1},
                                                  {L"IMAPIProp::OpenProperty", 1},
                                                  {L"IMAPITable::GetRowCount", 1},
                                                  {L"IMAPITable::QueryRows", 1},
                                                  {L"IMAPITable::SetColumns", 1}};
  std::map<std::wstring, int> permissionCalls = tableCalls;
  permissionCalls[L"IMAPIProp::GetProps"] = 1;
  EXPECT_EQ(permissions.second, permissionCalls);
  std::map<std::wstring, int> emptyTableCalls = tableCalls;
  emptyTableCalls.erase(L"IMAPITable::QueryRows");
  EXPECT_EQ(rules.second, emptyTableCalls);
  EXPECT_EQ(oof.second, (std::map<std::wstring, int>{{L"IMAPIProp::GetProps", 1}}));
}

}  // namespace
