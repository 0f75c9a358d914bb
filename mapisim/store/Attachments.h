// A message's attachments (IMessage::GetAttachmentTable, OpenAttach, CreateAttach, DeleteAttach;
// MS-OXCMSG 2.2.2 and 3.2.5): IAttach as a working copy of one attachment whose SaveChanges lands in
// the message's working copy, its data objects (an embedded message, an OLE 2 storage), the
// attachment tables, and attachments carried into another store.
#pragma once

#include "props/NamedProps.h"
#include "store/MailboxSide.h"
#include "store/Recipients.h"
#include "store/Transfer.h"

#include <functional>
#include <vector>

namespace mapisim {

inline constexpr IID kIID_IAttachment = {0x00020308, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// What an IAttach needs of the message working copy it belongs to.
class AttachmentHost {
 public:
  virtual ~AttachmentHost() = default;
  // IAttach::SaveChanges: the values become those of the working copy's attachment `number` (added
  // when it is new). MAPI_E_OBJECT_DELETED when DeleteAttach removed it meanwhile.
  virtual Outcome SaveAttachment(uint32_t number, const PropBag& props) = 0;
};

// A new IAttach on the values of attachment `number`; it keeps `message`, the object holding `host`,
// alive.
HRESULT NewAttachObject(const SessionPtr& session, IUnknown& message, AttachmentHost& host,
                        const StoredAttachment& attachment, bool modify, IAttach** attach);

// An IMessage over an embedded message's content (Message.cpp): its SaveChanges hands the content
// to `save`; it keeps `attach`, the IAttach holding it, alive.
using EmbeddedSave = std::function<HRESULT(const MailboxObject&)>;
HRESULT NewEmbeddedMessageObject(const SessionPtr& session, MailboxObject content, IUnknown& attach, EmbeddedSave save,
                                 bool modify, IMessage** message);

// PR_ATTACH_NUM, PR_ATTACH_SIZE, PR_RECORD_KEY and PR_OBJECT_TYPE of an attachment.
void AddAttachmentComputed(const StoredAttachment& attachment, PropBag& out);
// The bytes the attachments take (their part of PR_MESSAGE_SIZE).
size_t AttachmentsSize(const std::vector<StoredAttachment>& attachments);
// The attachments as table rows: stored values (object values left out) and the computed ones.
std::vector<PropBag> AttachmentRows(const std::vector<StoredAttachment>& attachments);

// The attachment tables open on one working copy, keyed by PR_ATTACH_NUM.
class AttachmentTables : public LiveRowTables {
 public:
  AttachmentTables();
};

}  // namespace mapisim
