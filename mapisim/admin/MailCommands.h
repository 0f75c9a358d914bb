// Mail commands: deliver a message to a mailbox as the server does (its Inbox rules run), send one
// from a profile's mailbox as a client does, and list what a folder holds, so that a person can watch
// server-side rules and sending work.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// deliver (PROFILE | --user ALIAS) --subject TEXT [--from NAME] [--address ADDRESS] [--body TEXT]
// [--attach FILE]... [--data DIR]
int RunDeliver(const std::vector<std::wstring>& args);
// inbox PROFILE [--data DIR]: each message, then one line per recipient
int RunInbox(const std::vector<std::wstring>& args);
// folder (PROFILE | --user ALIAS) [PATH] [--data DIR]: each message of the folder with its recipients,
// flags, follow-up flag and markers
int RunFolder(const std::vector<std::wstring>& args);
// send PROFILE --to "A;B" [--cc ..] [--bcc ..] --subject TEXT [--body TEXT] [--data DIR]: submitted
// through IMessage::SubmitMessage; one line per recipient
int RunSend(const std::vector<std::wstring>& args);

// message (PROFILE | --user ALIAS) [PATH] --subject TEXT [--data DIR]: the message as `folder` shows it,
// then a line per attachment (number, method, name, data size, hidden, rendering position, content id)
int RunMessage(const std::vector<std::wstring>& args);
// save-attachment (PROFILE | --user ALIAS) [PATH] --subject TEXT --num N --out FILE [--data DIR]: the
// bytes of a by-value or OLE 1 attachment, or an OLE 2 object's compound file, replace FILE
int RunSaveAttachment(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
