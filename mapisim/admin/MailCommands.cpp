#include "admin/MailCommands.h"

#include "admin/Console.h"
#include "exchange/Delivery.h"
#include "core/Text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace mapisim::admin {
namespace {

struct Parsed {
  std::wstring dataDirectory;
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positional;
};

// `valued`: the options this command takes, each with a value.
std::optional<Parsed> Parse(const std::vector<std::wstring>& args, const std::vector<std::wstring>& valued) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (!a.starts_with(L"--")) {
      parsed.positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    if (a == L"--data")
      parsed.dataDirectory = args[++i];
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

std::wstring TextOf(const PropBag& bag, ULONG tag) {
  const SPropValue* value = bag.ValueOf(tag);
  return value ? std::wstring(value->Value.lpszW) : std::wstring();
}

LONG LongOf(const PropBag& bag, ULONG tag, LONG missing) {
  const SPropValue* value = bag.ValueOf(tag);
  return value ? value->Value.l : missing;
}

// A text property stored in either width.
std::wstring AnyTextOf(const PropBag& bag, ULONG wideTag) {
  if (const SPropValue* value = bag.ValueOf(wideTag)) return value->Value.lpszW;
  const SPropValue* narrow = bag.ValueOf(CHANGE_PROP_TYPE(wideTag, PT_STRING8));
  return narrow ? FromCodePage(narrow->Value.lpszA, CP_ACP) : std::wstring();
}

// "To: Kim Ortega <kortega@corvane.example>" (the type's number when it is none of the three).
std::wstring RecipientLine(const PropBag& recipient) {
  const LONG type = LongOf(recipient, PR_RECIPIENT_TYPE, 0);
  const std::wstring kind = (type & 0x0F) == MAPI_TO    ? L"To"
                            : (type & 0x0F) == MAPI_CC  ? L"Cc"
                            : (type & 0x0F) == MAPI_BCC ? L"Bcc"
                                                        : L"Type " + std::to_wstring(type);
  const std::wstring address = AnyTextOf(recipient, PR_EMAIL_ADDRESS_W);
  return kind + L": " + AnyTextOf(recipient, PR_DISPLAY_NAME_W) + (address.empty() ? L"" : L" <" + address + L">");
}

const wchar_t* ImportanceText(LONG importance) {
  switch (importance) {
    case IMPORTANCE_LOW: return L"low   ";
    case IMPORTANCE_HIGH: return L"high  ";
    default: return L"normal";
  }
}

}  // namespace

int RunDeliver(const std::vector<std::wstring>& args) {
  const wchar_t* usage = L"deliver PROFILE --subject TEXT [--from NAME] [--address ADDRESS] [--body TEXT] [--data DIR]";
  const auto parsed = Parse(args, {L"--subject", L"--from", L"--address", L"--body"});
  if (!parsed || parsed->positional.size() != 1 || !parsed->options.contains(L"--subject")) return Usage(usage);
  const std::wstring directory = ResolveDataDirectory(parsed->dataDirectory);
  StoreConfig store;
  if (const Outcome found = ProfileMailbox(directory, parsed->positional[0], store); !found.Ok()) return Failed(found);
  IncomingMessage message;
  message.subject = parsed->options.at(L"--subject");
  message.senderName = parsed->options.contains(L"--from") ? parsed->options.at(L"--from") : L"Pat Sender";
  message.senderAddress =
      parsed->options.contains(L"--address") ? parsed->options.at(L"--address") : L"pat.sender@example.org";
  message.body = parsed->options.contains(L"--body") ? parsed->options.at(L"--body") : std::wstring();
  DeliveryResult result;
  if (const Outcome delivered = DeliverToInbox(store, message, result); !delivered.Ok()) return Failed(delivered);
  PrintOut(L"Delivered \"" + message.subject + L"\" to " + store.displayName + L".");
  for (const std::wstring& line : result.log) PrintOut(line);
  return 0;
}

int RunInbox(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, {});
  if (!parsed || parsed->positional.size() != 1) return Usage(L"inbox PROFILE [--data DIR]");
  const std::wstring directory = ResolveDataDirectory(parsed->dataDirectory);
  StoreConfig store;
  if (const Outcome found = ProfileMailbox(directory, parsed->positional[0], store); !found.Ok()) return Failed(found);
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::Open(store.dataDirectory, store.fileName, mailbox); !opened.Ok())
    return Failed(opened);
  const std::shared_ptr<const MailboxContent> content = mailbox->Content();
  const auto messages = content->Messages(content->receiveFolder, false);
  PrintOut(L"Inbox of " + store.displayName + L": " + std::to_wstring(messages.size()) + L" message(s)");
  for (const MailboxObject* message : messages) {
    const bool read = (LongOf(message->props, PR_MESSAGE_FLAGS, 0) & MSGFLAG_READ) != 0;
    PrintOut(std::wstring(read ? L"  read    " : L"  unread  ") +
             ImportanceText(LongOf(message->props, PR_IMPORTANCE, IMPORTANCE_NORMAL)) + L"  " +
             TextOf(message->props, PR_SUBJECT_W) + L"  (from " + TextOf(message->props, PR_SENDER_NAME_W) + L")");
    for (const PropBag& recipient : message->recipients) PrintOut(L"          " + RecipientLine(recipient));
  }
  return 0;
}

}  // namespace mapisim::admin
