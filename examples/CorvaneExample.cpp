// Corvane example 22: prints the Inbox permissions, the Inbox rules and the Out-of-Office state of
// an Exchange mailbox, and can add or remove its own rule and switch Out of Office on or off.
//
// Options: --profile=<name>, --add-rule, --remove-rule, --oof-on[=<reply text>], --oof-off.
#include "Corvane.Folder.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "ExampleReports.h"
#include "ExampleUtils.h"

#include <exception>
#include <memory>
#include <string>

using namespace Corvane;
using namespace Corvane::Example;

namespace {

// Any command opens the mailbox for writing.
bool ChangesTheMailbox() {
  for (const wchar_t* command : {L"add-rule", L"remove-rule", L"oof-on", L"oof-off"})
    if (HasSwitch(command)) return true;
  return false;
}

// False when the run ends early, without the closing pause.
bool Run() {
  WriteTitle(L"Corvane example 22: permissions, rules and Out of Office");
  RequireMapiEnvironment();
  // Freeing the session releases the store and the Inbox, also when a step raises.
  auto session = std::make_unique<TMAPISession>(TInitFlags(), true);
  const std::wstring profile = OptionValue(L"profile", L"");
  if (!profile.empty()) {
    session->GetLogOnInfo().SetProfileName(profile);
    session->GetLogOnInfo().SetNewSession(true);
  }
  session->LogOn(TLogonFlags());
  session->GetMsgStores().SetReadOnly(!ChangesTheMailbox());
  TMAPIStore* store = session->GetMsgStores().GetExchangePrivateStore();
  if (store == nullptr) {
    WriteLine(L"The profile \"" + session->GetProfileName() + L"\" has no Exchange mailbox. Permissions, rules and");
    WriteLine(L"Out of Office live on an Exchange server; run with --profile=<an Exchange profile>.");
    return false;
  }
  const std::wstring name = store->GetDisplayName();
  WriteLine(L"Mailbox: " + name + (store->GetIsOnline() ? L"" : L"  (cached mode)"));
  TMAPIFolder& inbox = store->GetIPMFolder(Shared::oFolderInbox);
  if (HasSwitch(L"add-rule")) AddExampleRule(inbox);
  if (HasSwitch(L"remove-rule")) RemoveExampleRules(inbox);
  if (HasSwitch(L"oof-on")) SwitchOofOn(*store, inbox, OptionValue(L"oof-on", kDefaultOofReply));
  if (HasSwitch(L"oof-off")) SwitchOofOff(*store);
  WriteSection(L"Permissions of the Inbox");
  ReportPermissions(inbox);
  WriteSection(L"Rules of the Inbox");
  ReportRules(inbox);
  WriteSection(L"Out of Office");
  ReportOof(*store);
  return true;
}

}  // namespace

int main() {
  SetConsoleProgram(true);
  bool pause = true;
  try {
    pause = Run();
  } catch (const std::exception& e) {
    WriteLine(ExceptionLine(e));
  }
  if (pause) PauseIfDebugged();
  return 0;
}
