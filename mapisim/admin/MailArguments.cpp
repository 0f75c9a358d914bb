#include "admin/MailArguments.h"

#include "admin/Console.h"
#include "core/Text.h"
#include "exchange/Delivery.h"

#include <algorithm>

namespace mapisim::admin {
namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

std::wstring MailArguments::Option(const std::wstring& name, const std::wstring& missing) const {
  const auto found = options.find(name);
  return found == options.end() ? missing : found->second;
}

std::optional<MailArguments> ParseMailArguments(const std::vector<std::wstring>& args,
                                                const std::vector<std::wstring>& valued,
                                                const std::vector<std::wstring>& repeatable) {
  MailArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (!a.starts_with(L"--")) {
      parsed.positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    if (a == L"--data")
      parsed.dataDirectory = args[++i];
    else if (std::find(repeatable.begin(), repeatable.end(), a) != repeatable.end())
      parsed.lists[a].push_back(args[++i]);
    else if (std::find(valued.begin(), valued.end(), a) != valued.end())
      parsed.options[a] = args[++i];
    else
      return std::nullopt;
  }
  return parsed;
}

int Usage(const wchar_t* usage) {
  PrintErr(std::wstring(L"mapisim-admin: usage: ") + usage);
  return 1;
}

int Failed(const Outcome& outcome) {
  PrintErr(L"mapisim-admin: " + outcome.message + L" (" + Hex(static_cast<uint32_t>(outcome.hr)) + L")");
  return 1;
}

const MailboxUser* FindUser(const std::wstring& name) {
  for (const MailboxUser& user : OrganisationUsers())
    if (SameText(name, user.alias) || SameText(name, user.smtpAddress) || SameText(name, user.displayName))
      return &user;
  return nullptr;
}

Outcome TargetMailbox(MailArguments& arguments, StoreConfig& store) {
  const std::wstring directory = ResolveDataDirectory(arguments.dataDirectory);
  if (!arguments.options.contains(L"--user")) {
    const std::wstring profile = arguments.positional.front();
    arguments.positional.erase(arguments.positional.begin());
    return ProfileMailbox(directory, profile, store);
  }
  const std::wstring alias = arguments.Option(L"--user");
  const MailboxUser* user = FindUser(alias);
  if (!user) {
    std::wstring known;
    for (const MailboxUser& each : OrganisationUsers()) known += (known.empty() ? L"" : L", ") + each.alias;
    return {MAPI_E_NOT_FOUND, L"no user of the organisation is called '" + alias + L"' (users: " + known + L")"};
  }
  store = MailboxStore(directory, *user);
  // Every mailbox of the organisation exists on the server: its file is made on first use.
  return EnsureStoreFile(store, false);
}

std::wstring AnyTextOf(const PropBag& bag, ULONG wideTag) {
  if (const SPropValue* value = bag.ValueOf(wideTag)) return value->Value.lpszW;
  const SPropValue* narrow = bag.ValueOf(CHANGE_PROP_TYPE(wideTag, PT_STRING8));
  return narrow ? FromCodePage(narrow->Value.lpszA, CP_ACP) : std::wstring();
}

LONG LongOf(const PropBag& bag, ULONG tag, LONG missing) {
  const SPropValue* value = bag.ValueOf(tag);
  return value ? value->Value.l : missing;
}

std::wstring RecipientLine(const PropBag& recipient) {
  const LONG type = LongOf(recipient, PR_RECIPIENT_TYPE, 0);
  const std::wstring kind = (type & 0x0F) == MAPI_TO    ? L"To"
                            : (type & 0x0F) == MAPI_CC  ? L"Cc"
                            : (type & 0x0F) == MAPI_BCC ? L"Bcc"
                                                        : L"Type " + std::to_wstring(type);
  const std::wstring address = AnyTextOf(recipient, PR_EMAIL_ADDRESS_W);
  return kind + L": " + AnyTextOf(recipient, PR_DISPLAY_NAME_W) + (address.empty() ? L"" : L" <" + address + L">");
}

}  // namespace mapisim::admin
