// Messages carried into another store (copies, moves, delivery): named property ids are taken over
// under the receiving store's ids, in attachments and embedded messages too.
#pragma once

#include "props/NamedProps.h"
#include "store/Mailbox.h"

#include <vector>

namespace mapisim {

// A message as another store keeps it: values whose named id has no name are left out.
MailboxObject MessageForStore(const MailboxObject& message, const NameMap& from, const NameAssigner& to);
std::vector<StoredAttachment> AttachmentsForStore(const std::vector<StoredAttachment>& attachments, const NameMap& from,
                                                  const NameAssigner& to);

}  // namespace mapisim
