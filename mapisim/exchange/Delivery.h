// Delivery of a message into a mailbox's Inbox, as the server does it: the message arrives unread and
// the Inbox's server-side rules run on it (conditions through the restriction evaluator; OP_TAG,
// OP_MARK_AS_READ, OP_DELETE, OP_MOVE and OP_COPY within the store, OP_OOF_REPLY while Out of Office
// is on); a rule in error leaves a deferred error message. The whole delivery is one change of the
// store's file.
#pragma once

#include "store/Mailbox.h"
#include "session/StoreConfig.h"

#include <string>
#include <vector>

namespace mapisim {

// The display name of the folder under a store's root that takes deferred error messages.
inline constexpr wchar_t kDeferredActionFolder[] = L"Deferred Action";

struct IncomingMessage {
  std::wstring subject;
  std::wstring senderName;
  std::wstring senderAddress;
  std::wstring body;
};

struct DeliveryResult {
  uint32_t message = 0;  // where it ended; 0 when a rule deleted it
  uint32_t folder = 0;
  std::vector<std::wstring> log;  // what the rules did, one line each
};

// The default store of a profile; MAPI_E_NOT_FOUND for an unknown profile or one without a store.
Outcome ProfileMailbox(const std::wstring& dataDirectory, const std::wstring& profile, StoreConfig& config);

Outcome DeliverToInbox(const StoreConfig& config, const IncomingMessage& incoming, DeliveryResult& result);

// The same on content being changed (for callers already inside Mailbox::Change).
Outcome DeliverInto(const StoreConfig& config, MailboxContent& content, const IncomingMessage& incoming,
                    DeliveryResult& result);

// Delivers `message` (its values and recipient rows as they travelled) into the Inbox of `content`:
// unread, with the delivery time of now; the Inbox's rules run on it.
Outcome DeliverObject(const StoreConfig& config, MailboxContent& content, MailboxObject message,
                      DeliveryResult& result);

}  // namespace mapisim
