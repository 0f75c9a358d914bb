#include "admin/MailCommands.h"

#include "admin/Console.h"
#include "admin/MailArguments.h"
#include "exchange/Delivery.h"

namespace mapisim::admin {
namespace {

std::wstring TextOf(const PropBag& bag, ULONG tag) {
  const SPropValue* value = bag.ValueOf(tag);
  return value ? std::wstring(value->Value.lpszW) : std::wstring();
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
  const wchar_t* usage =
      L"deliver (PROFILE | --user ALIAS) --subject TEXT [--from NAME] [--address ADDRESS] [--body TEXT] "
      L"[--attach FILE]... [--data DIR]";
  auto parsed = ParseMailArguments(args, {L"--subject", L"--from", L"--address", L"--body", L"--user"}, {L"--attach"});
  if (!parsed || parsed->positional.size() != (parsed->options.contains(L"--user") ? 0u : 1u) ||
      !parsed->options.contains(L"--subject"))
    return Usage(usage);
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
  IncomingMessage message;
  message.subject = parsed->Option(L"--subject");
  message.senderName = parsed->Option(L"--from", L"Pat Sender");
  message.senderAddress = parsed->Option(L"--address", L"pat.sender@example.org");
  message.body = parsed->Option(L"--body");
  for (const std::wstring& file : parsed->lists[L"--attach"]) {
    StoredAttachment& attachment = message.attachments.emplace_back();
    const uint32_t number = static_cast<uint32_t>(message.attachments.size() - 1);
    if (const Outcome read = FileAttachment(file, number, attachment); !read.Ok()) return Failed(read);
  }
  DeliveryResult result;
  if (const Outcome delivered = DeliverToInbox(store, message, result); !delivered.Ok()) return Failed(delivered);
  PrintOut(L"Delivered \"" + message.subject + L"\" to " + store.displayName + L".");
  for (const std::wstring& line : result.log) PrintOut(line);
  return 0;
}

int RunInbox(const std::vector<std::wstring>& args) {
  auto parsed = ParseMailArguments(args, {});
  if (!parsed || parsed->positional.size() != 1) return Usage(L"inbox PROFILE [--data DIR]");
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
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
