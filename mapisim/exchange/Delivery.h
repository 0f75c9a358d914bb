// Delivery of a message into a mailbox's Inbox, as the server does it: the message arrives unread and
// the Inbox's server-side rules run on it (conditions through the restriction evaluator; OP_TAG,
// OP_MARK_AS_READ, OP_DELETE, OP_MOVE and OP_COPY within the store; OP_FORWARD, OP_DELEGATE, OP_REPLY,
// OP_BOUNCE and, while Out of Office is on, OP_OOF_REPLY send mail); a rule in error leaves a deferred
// error message. The whole delivery is one change of the store's file; the mail the rules send leaves
// after it (DeliverAndSend).
#pragma once

#include "store/Mailbox.h"
#include "session/StoreConfig.h"

#include <string>
#include <vector>

namespace mapisim {

// The display name of the folder under a store's root that takes deferred error messages.
inline constexpr wchar_t kDeferredActionFolder[] = L"Deferred Action";

// The senders an Out-of-Office rule answered, kept with the rule (the server's own property).
inline constexpr ULONG kTagOofHistory = PROP_TAG(PT_MV_UNICODE, 0x67F0);

// A message a rule sends: `message` with its recipient rows, going to the rows of `to` (a forward's
// rows are its recipients; a delegated copy keeps the original's and a report names the failed one).
struct RuleMail {
  MailboxObject message;
  std::vector<PropBag> to;
};

struct IncomingMessage {
  std::wstring subject;
  std::wstring senderName;
  std::wstring senderAddress;
  std::wstring body;
  std::vector<StoredAttachment> attachments;  // numbered from 0
};

struct DeliveryResult {
  uint32_t message = 0;  // where it ended; 0 when a rule deleted it
  uint32_t folder = 0;
  std::vector<std::wstring> log;   // what the rules did, one line each
  std::vector<RuleMail> outgoing;  // what the rules send, in the order they ran
};

// The default store of a profile; MAPI_E_NOT_FOUND for an unknown profile or one without a store.
Outcome ProfileMailbox(const std::wstring& dataDirectory, const std::wstring& profile, StoreConfig& config);

// Delivers `incoming` to the store's Inbox and sends what its rules send; `result.log` tells both.
Outcome DeliverToInbox(const StoreConfig& config, const IncomingMessage& incoming, DeliveryResult& result);

// Delivers `message` (its values and recipient rows as they travelled) into the Inbox of `content`:
// unread, with the delivery time of now; the Inbox's rules run on it and what they send is put in
// `result.outgoing`.
Outcome DeliverObject(const StoreConfig& config, MailboxContent& content, MailboxObject message,
                      DeliveryResult& result);

}  // namespace mapisim
