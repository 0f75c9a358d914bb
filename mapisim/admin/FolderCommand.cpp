// folder: the messages of one folder of a mailbox, as a person checks what sending and the server's
// rules did: recipients by type, the message flags, the follow-up flag and how the message came.
#include "admin/Console.h"
#include "admin/MailArguments.h"
#include "admin/MailCommands.h"
#include "store/EntryIds.h"

#include <algorithm>

namespace mapisim::admin {
namespace {

constexpr LONG kFlagRequestLid = 0x8530, kReminderSetLid = 0x8503;  // PidLidFlagRequest, PidLidReminderSet
constexpr ULONG kDelegatedByRule = PROP_TAG(PT_BOOLEAN, 0x3FE3);    // PR_DELEGATED_BY_RULE

const SPropValue* NamedValue(const MailboxContent& content, const PropBag& props, const GUID& set, LONG lid,
                             ULONG type) {
  const ULONG id = NamedPropertyId(content, set, MNID_ID, lid, L"");
  return id ? props.ValueOf(PROP_TAG(type, id)) : nullptr;
}

bool BoolOf(const PropBag& props, ULONG tag) {
  const SPropValue* value = props.ValueOf(tag);
  return value && value->Value.b;
}

// The folder at `path` below the IPM subtree ("Inbox\Projects"; "\" or "/" between names, any case).
Outcome FindFolder(const StoreConfig& store, const MailboxContent& content, const std::wstring& path,
                   uint32_t& folder) {
  const SPropValue* subtree = content.storeProps.ValueOf(PR_IPM_SUBTREE_ENTRYID);
  ObjectKind kind{};
  if (!subtree || !ParseObjectEntryId(store, subtree->Value.bin.lpb, subtree->Value.bin.cb, kind, folder))
    return {MAPI_E_NOT_FOUND, L"the store '" + store.displayName + L"' has no IPM subtree"};
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    const std::wstring name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    const MailboxObject* child = content.ChildNamed(folder, name);
    if (!child) return {MAPI_E_NOT_FOUND, L"the store '" + store.displayName + L"' has no folder '" + path + L"'"};
    folder = child->number;
  }
  return {};
}

// "unread unsent", "read submitted delegated-by-rule", ...
std::wstring StateWords(const PropBag& props) {
  const LONG flags = LongOf(props, PR_MESSAGE_FLAGS, 0);
  std::wstring words = (flags & MSGFLAG_READ) ? L"read" : L"unread";
  if (flags & MSGFLAG_UNSENT) words += L" unsent";
  if (flags & MSGFLAG_SUBMIT) words += L" submitted";
  if (BoolOf(props, kDelegatedByRule)) words += L" delegated-by-rule";
  if (BoolOf(props, PR_AUTO_FORWARDED)) words += L" auto-forwarded";
  return words;
}

const wchar_t* IconName(LONG icon) {
  static const wchar_t* const kNames[] = {L"none", L"purple", L"orange", L"green", L"yellow", L"blue", L"red"};
  return icon >= 0 && icon <= 6 ? kNames[icon] : L"unknown";
}

// "Flag: flagged, icon 6 (red), "Reply", reminder set" (MS-OXOFLAG 2.2.1); empty without a flag.
std::wstring FlagLine(const MailboxContent& content, const PropBag& props) {
  const LONG status = LongOf(props, PR_FLAG_STATUS, 0);
  if (status == 0) return {};
  std::wstring line = L"Flag: ";
  line += status == 1 ? L"complete" : status == 2 ? L"flagged" : L"status " + std::to_wstring(status);
  if (const SPropValue* icon = props.ValueOf(PR_FOLLOWUP_ICON))
    line += L", icon " + std::to_wstring(icon->Value.l) + L" (" + IconName(icon->Value.l) + L")";
  if (const SPropValue* request = NamedValue(content, props, kCommonSet, kFlagRequestLid, PT_UNICODE))
    line += L", \"" + std::wstring(request->Value.lpszW) + L"\"";
  if (const SPropValue* reminder = NamedValue(content, props, kCommonSet, kReminderSetLid, PT_BOOLEAN);
      reminder && reminder->Value.b)
    line += L", reminder set";
  return line;
}

std::wstring CategoriesLine(const MailboxContent& content, const PropBag& props) {
  const ULONG id = NamedPropertyId(content, kPublicStringsSet, MNID_STRING, 0, L"Keywords");
  const SPropValue* keywords = id ? props.ValueOf(PROP_TAG(PT_MV_UNICODE, id)) : nullptr;
  if (!keywords || keywords->Value.MVszW.cValues == 0) return {};
  std::wstring line = L"Categories: ";
  for (ULONG i = 0; i < keywords->Value.MVszW.cValues; ++i)
    line += (i ? L"; " : L"") + std::wstring(keywords->Value.MVszW.lppszW[i]);
  return line;
}

// "From: Sam Whitfield on behalf of Kim Ortega"; empty for a message without a sender (a draft).
std::wstring FromLine(const PropBag& props) {
  const std::wstring sender = AnyTextOf(props, PR_SENDER_NAME_W);
  const std::wstring represented = AnyTextOf(props, PR_SENT_REPRESENTING_NAME_W);
  if (sender.empty()) return {};
  return L"From: " + sender + (represented.empty() || represented == sender ? L"" : L" on behalf of " + represented);
}

}  // namespace

Outcome ReadFolder(const StoreConfig& store, const std::wstring& path, std::shared_ptr<const MailboxContent>& content,
                   uint32_t& folder) {
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::Open(store.dataDirectory, store.fileName, mailbox); !opened.Ok()) return opened;
  content = mailbox->Content();
  return FindFolder(store, *content, path, folder);
}

void PrintMessage(const MailboxContent& content, const MailboxObject& message) {
  const PropBag& props = message.props;
  PrintOut(L"  \"" + AnyTextOf(props, PR_SUBJECT_W) + L"\"  " + AnyTextOf(props, PR_MESSAGE_CLASS_W) + L"  " +
           StateWords(props));
  std::vector<std::wstring> lines{FromLine(props)};
  for (const PropBag& recipient : message.recipients) lines.push_back(RecipientLine(recipient));
  lines.push_back(CategoriesLine(content, props));
  lines.push_back(FlagLine(content, props));
  for (const std::wstring& line : lines)
    if (!line.empty()) PrintOut(L"      " + line);
}

int RunFolder(const std::vector<std::wstring>& args) {
  const wchar_t* usage = L"folder (PROFILE | --user ALIAS) [PATH] [--data DIR]";
  auto parsed = ParseMailArguments(args, {L"--user"});
  const size_t named = parsed && parsed->options.contains(L"--user") ? 0 : 1;
  if (!parsed || parsed->positional.size() < named || parsed->positional.size() > named + 1) return Usage(usage);
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
  const std::wstring path = parsed->positional.empty() ? L"Inbox" : parsed->positional.front();
  std::shared_ptr<const MailboxContent> content;
  uint32_t folder = 0;
  if (const Outcome read = ReadFolder(store, path, content, folder); !read.Ok()) return Failed(read);
  const auto messages = content->Messages(folder, false);
  PrintOut(path + L" of " + store.displayName + L": " + std::to_wstring(messages.size()) + L" message(s)");
  for (const MailboxObject* message : messages) PrintMessage(*content, *message);
  return 0;
}

}  // namespace mapisim::admin
