// mapisim-admin: administration of the MAPI simulator from the command line.
#include "admin/AuditCommand.h"
#include "admin/Console.h"
#include "admin/MailCommands.h"
#include "admin/ProfileCommands.h"
#include "admin/Registration.h"
#include "admin/RegistryStates.h"
#include "admin/WatchCommand.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

using namespace mapisim::admin;

namespace {

struct Command {
  const wchar_t* name;
  const wchar_t* usage;
  const wchar_t* summary;
  int (*run)(const std::vector<std::wstring>& args);
};

constexpr Command kCommands[] = {
    {L"register", L"register [--path DLL] [--qualifiers application,office,default|none]",
     L"make the simulator the default mail client (default DLL: mapisim.dll next to this program); --qualifiers: "
     L"the installer qualifiers FGetComponentPath finds it by (default: all three)",
     RunRegister},
    {L"unregister", L"unregister", L"remove the simulator's registration", RunUnregister},
    {L"status", L"status", L"show the registry facts a MAPI client judges its environment by", RunStatus},
    {L"default-client", L"default-client NAME | --none", L"set or clear the default mail client", RunDefaultClient},
    {L"client-dll", L"client-dll NAME (PATH | --clear) [--value DLLPathEx|DLLPath]",
     L"set or clear the MAPI library path registered for a mail client", RunClientDll},
    {L"office-bitness", L"office-bitness (x86 | x64 | --clear) [--version 16.0|15.0|14.0] [--view 64|32]",
     L"set or clear the width Office records for Outlook", RunOfficeBitness},
    {L"profiles", L"profiles [--data DIR]", L"list the profiles (* marks the default)", RunProfiles},
    {L"create-profile", L"create-profile NAME [--kind KIND] [--default] [--data DIR]",
     L"create a profile and its store files; KIND: exchange-online (the default), exchange-cached, "
     L"exchange-cached-legacy, pst-only, "
     L"pst-ansi, empty, demo",
     RunCreateProfile},
    {L"seed-demo", L"seed-demo [--if-no-profiles] [--data DIR]",
     L"create the demo profile \"MAPISim Demo\" (an Exchange mailbox with demo content) as the default; when it "
     L"exists, make its missing store files again (--if-no-profiles: do nothing when any profile exists)",
     RunSeedDemo},
    {L"delete-profile", L"delete-profile NAME [--data DIR]", L"delete a profile", RunDeleteProfile},
    {L"default-profile", L"default-profile NAME [--data DIR]", L"make a profile the default", RunDefaultProfile},
    {L"deliver",
     L"deliver (PROFILE | --user ALIAS) --subject TEXT [--from NAME] [--address ADDRESS] [--body TEXT] "
     L"[--attach FILE]... [--data DIR]",
     L"deliver a message to the Inbox of the profile's mailbox or of an organisation user's (ALIAS: rhale, kortega, "
     L"swhitfield), running the Inbox's server-side rules; each --attach FILE becomes an attachment by value (name, "
     L"extension and MIME type from the file's name)",
     RunDeliver},
    {L"send", L"send PROFILE --to \"A;B\" [--cc \"C;D\"] [--bcc \"E\"] --subject TEXT [--body TEXT] [--data DIR]",
     L"send a message from the profile's mailbox as a client does (IMessage::SubmitMessage); each recipient is an "
     L"organisation user (alias, SMTP address or name) or an e-mail address; prints what became of each",
     RunSend},
    {L"inbox", L"inbox PROFILE [--data DIR]",
     L"list the messages in the Inbox of the profile's mailbox, each with its recipients", RunInbox},
    {L"folder", L"folder (PROFILE | --user ALIAS) [PATH] [--data DIR]",
     L"list the messages of a folder (PATH below the IPM subtree, parts separated by \\, default Inbox) with their "
     L"class, read/unsent/submitted flags, recipients by type, categories, follow-up flag and rule markers",
     RunFolder},
    {L"message", L"message (PROFILE | --user ALIAS) [PATH] --subject TEXT [--data DIR]",
     L"show the first message of the folder (default Inbox) with that subject as folder does, then a line per "
     L"attachment: number, method, name, data size, hidden, rendering position, content id",
     RunMessage},
    {L"save-attachment",
     L"save-attachment (PROFILE | --user ALIAS) [PATH] --subject TEXT --num N --out FILE [--data DIR]",
     L"write attachment N of that message to FILE: the data of a by-value or OLE 1 attachment, an OLE 2 object as "
     L"its compound file (written beside FILE, then put in its place)",
     RunSaveAttachment},
    {L"watch", L"watch PROFILE [--seconds N] [--data DIR]",
     L"print the notifications of the profile's mailbox and session as they arrive, until stopped (Ctrl+C) "
     L"or N seconds have passed",
     RunWatch},
    {L"audit", L"audit FILE",
     L"print the audit a process left in FILE (MAPISIM_AUDIT); exit code 2 when it lists problems", RunAudit},
};

void PrintUsage(void (*print)(const std::wstring&)) {
  print(L"Usage: mapisim-admin COMMAND [ARGUMENTS]");
  print(L"Commands:");
  for (const Command& command : kCommands) print(L"  " + std::wstring(command.usage) + L"\n      " + command.summary);
  print(L"  --help\n      show this text");
  print(L"Profiles live in the data directory, %LOCALAPPDATA%\\MAPISim unless --data DIR names another.");
}

std::vector<std::wstring> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  LocalFree(argv);
  return args;
}

int Run() {
  std::vector<std::wstring> args = Arguments();
  if (args.empty()) {
    PrintUsage(PrintErr);
    return 1;
  }
  if (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"help") {
    PrintUsage(PrintOut);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (args[0] == command.name) return command.run(std::vector<std::wstring>(args.begin() + 1, args.end()));
  }
  PrintErr(L"mapisim-admin: unknown command '" + args[0] + L"'");
  PrintUsage(PrintErr);
  return 1;
}

}  // namespace

// A run whose output could not be written fails, whatever its command did: a caller must not take
// an answer it never received for success.
int main() {
  const int code = Run();
  if (!OutputFailed()) return code;
  PrintErr(L"mapisim-admin: the output could not be written");
  return code != 0 ? code : 1;
}
