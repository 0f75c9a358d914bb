// What the mail commands share: their arguments, the mailbox they name, their error lines and the
// text of stored values.
#pragma once

#include "session/Fixtures.h"
#include "props/PropBag.h"
#include "session/StoreConfig.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mapisim::admin {

struct MailArguments {
  std::wstring dataDirectory;  // as given with --data; empty: the default
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;

  std::wstring Option(const std::wstring& name, const std::wstring& missing = {}) const;
};

// `valued`: the options the command takes, each with a value (--data is always one of them).
std::optional<MailArguments> ParseMailArguments(const std::vector<std::wstring>& args,
                                                const std::vector<std::wstring>& valued);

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

}  // namespace mapisim::admin
