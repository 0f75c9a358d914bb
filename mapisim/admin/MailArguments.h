// What the mail commands share: their arguments, the mailbox they name, their error lines and the
// text of stored values.
#pragma once

#include "session/Fixtures.h"
#include "props/PropBag.h"
#include "session/StoreConfig.h"
#include "store/Mailbox.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mapisim::admin {

struct MailArguments {
  std::wstring dataDirectory;  // as given with --data; empty: the default
  std::map<std::wstring, std::wstring> options;
  std::map<std::wstring, std::vector<std::wstring>> lists;  // options that may be given more than once
  std::vector<std::wstring> positional;

  std::wstring Option(const std::wstring& name, const std::wstring& missing = {}) const;
};

// `valued`: the options the command takes, each with a value (--data is always one of them);
// `repeatable`: those of them that may be given more than once.
std::optional<MailArguments> ParseMailArguments(const std::vector<std::wstring>& args,
                                                const std::vector<std::wstring>& valued,
                                                const std::vector<std::wstring>& repeatable = {});

int Usage(const wchar_t* usage);
int Failed(const Outcome& outcome);

// The organisation user with that alias, SMTP address or display name (ignoring case), or NULL.
const MailboxUser* FindUser(const std::wstring& name);
// The mailbox a command names: the profile's (the one positional argument taken from `arguments`) or,
// with --user ALIAS, that organisation user's (its file made when the server never wrote it).
Outcome TargetMailbox(MailArguments& arguments, StoreConfig& store);

// A text property stored in either width; empty when missing.
std::wstring AnyTextOf(const PropBag& bag, ULONG wideTag);
LONG LongOf(const PropBag& bag, ULONG tag, LONG missing);
// "To: Kim Ortega <kim.ortega@corvane.example>" (the type's number when it is none of the three).
std::wstring RecipientLine(const PropBag& recipient);

// The mailbox's content and the folder at `path` below its IPM subtree ("Inbox\Projects"; "\" or "/"
// between names, any case).
Outcome ReadFolder(const StoreConfig& store, const std::wstring& path, std::shared_ptr<const MailboxContent>& content,
                   uint32_t& folder);
// The file at `path` as attachment `number`, by value: its bytes, name, extension and MIME type.
Outcome FileAttachment(const std::wstring& path, uint32_t number, StoredAttachment& attachment);
// A message as `folder` lists it: subject, class and state, then sender, recipients, categories and flag.
void PrintMessage(const MailboxContent& content, const MailboxObject& message);

}  // namespace mapisim::admin
