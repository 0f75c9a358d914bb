// IMessage (MS-OXCMSG): a private working copy of a stored message. SaveChanges commits it; other
// holders see the stored state when they open the message again.
#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/Text.h"
#include "exchange/SubmitChecks.h"
#include "exchange/Submission.h"
#include "store/Attachments.h"
#include "store/EntryIds.h"
#include "store/MsgStore.h"
#include "store/ReadFlag.h"
#include "store/Recipients.h"
#include "tables/Table.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace mapisim {
namespace {

// Keeps a private working copy of one message in two parts. PropCore's Bag() holds the property
// values, and m_object holds the structure: recipients, attachments, row and attachment counters,
// parent folder and number. Snapshot() merges the two parts. Commit writes the merged copy into
// the mailbox through side->Change and then reloads m_object, so later calls see the stored number
// and state.
class MessageCore : public PropCore, public AttachmentHost {
 public:
  // `number` 0: a new message in `folder`.
  MessageCore(IUnknown& owner, SessionPtr session, uint32_t number, uint32_t folder, bool associated, bool modify)
      : PropCore(owner, Identity{session->side->Names(), MAPI_MESSAGE, !modify}),
        m_owner(owner),
        m_session(std::move(session)) {
    // If Find returns null, m_object stays default-constructed and the Bag stays empty, so the
    // object opens with no values and number 0.
    if (number) {
      if (const MailboxObject* stored = m_session->side->Content()->Find(number)) m_object = *stored;
      // An open message keeps its values whatever later happens to the file they were read from.
      for (const auto& [id, entry] : m_object.props.Entries()) Bag().Put(entry.tag, entry.value.Detached());
    } else {
      // A new message keeps number 0 until its first Commit, which adds it under this parent
      // folder; until then AddComputed hides PR_ENTRYID.
      m_object.parent = folder;
      StartNew(associated);
    }
  }
  // An embedded message (`content` without values: a new one); SaveChanges hands it to `save`.
  MessageCore(IUnknown& owner, SessionPtr session, MailboxObject content, IUnknown& attach, EmbeddedSave save,
              bool modify)
      : PropCore(owner, Identity{session->side->Names(), MAPI_MESSAGE, !modify}),
        m_owner(owner),
        m_session(std::move(session)),
        m_object(std::move(content)),
        m_embeddedIn(ComRef<IUnknown>::Share(&attach)),
        m_embeddedSave(std::move(save)) {
    // An embedded message arriving with no values is treated as new and gets the defaults of a
    // non-associated message.
    if (m_object.props.Entries().empty()) {
      StartNew(false);
      return;
    }
    for (const auto& [id, entry] : m_object.props.Entries()) Bag().Put(entry.tag, entry.value.Detached());
  }
  using PropCore::Errors;

  // The table is built over m_object.recipients, the working copy, so rows changed by
  // ModifyRecipients show before any SaveChanges.
  HRESULT RecipientTable(ULONG flags, LPMAPITABLE* table) {
    MethodCall call(Errors(), L"IMessage::GetRecipientTable", flags, {});
    if (table) *table = nullptr;
    if (call.Fault()) return call.Result();
    // MAPI_DEFERRED_ERRORS is stripped first, so CheckTableRequest judges only the flags that
    // change the table; any answer other than S_OK is returned as it stands.
    if (const HRESULT hr = CheckTableRequest(call, flags & ~MAPI_DEFERRED_ERRORS, table); hr != S_OK) return hr;
    // m_recipientsMutex guards all of m_object, not only the recipients, which is why the
    // attachment methods take it too.
    std::lock_guard lock(m_recipientsMutex);
    *table = m_recipientTables.Open(m_object.recipients, (flags & MAPI_UNICODE) != 0);
    return call.Ok();
  }

  // Flags 0 pass the kind checks, since a zero kind has no bits set; what the rows then become is
  // decided by ModifyRecipientRows.
  HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) {
    MethodCall call(Errors(), L"IMessage::ModifyRecipients", flags, RecipientListDetail(flags, mods));
    if (call.Fault()) return call.Result();
    if (flags & ~kModifyRecipientKinds) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    const ULONG kind = flags & kModifyRecipientKinds;
    // kind & (kind - 1) is nonzero only when two or more bits are set: MODRECIP_ADD |
    // MODRECIP_REMOVE clears its lowest bit and keeps the other, so it is refused.
    if (kind & (kind - 1))
      return call.Answer(MAPI_E_INVALID_PARAMETER,
                         L"MODRECIP_ADD, MODRECIP_MODIFY and MODRECIP_REMOVE exclude each other");
    if (!mods) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no recipient list");
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    std::lock_guard lock(m_recipientsMutex);
    // The copy taken before the change lets Follow compare the old and new rows and update tables
    // that are already open.
    const std::vector<PropBag> before = m_object.recipients;
    if (const Outcome outcome = ModifyRecipientRows(flags, *mods, m_object.recipients, m_object.nextRowId);
        !outcome.Ok())
      return call.Answer(outcome.hr, outcome.message);
    // Follow runs only after ModifyRecipientRows succeeded.
    m_recipientTables.Follow(before, m_object.recipients);
    return call.Ok();
  }

  HRESULT AttachmentTable(ULONG flags, LPMAPITABLE* table) {
    MethodCall call(Errors(), L"IMessage::GetAttachmentTable", flags, {});
    if (table) *table = nullptr;
    if (call.Fault()) return call.Result();
    if (const HRESULT hr = CheckTableRequest(call, flags & ~MAPI_DEFERRED_ERRORS, table); hr != S_OK) return hr;
    std::lock_guard lock(m_recipientsMutex);
    *table = m_attachmentTables.Open(AttachmentRows(m_object.attachments), (flags & MAPI_UNICODE) != 0);
    return call.Ok();
  }

  // Flags 0 open the attachment read-only, MAPI_MODIFY for changes, MAPI_BEST_ACCESS as the message allows.
  HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) {
    MethodCall call(Errors(), L"IMessage::OpenAttach", flags, L"num=" + std::to_wstring(number));
    if (attach) *attach = nullptr;
    if (call.Fault()) return call.Result();
    if (!attach) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
    if (flags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    if (iid && !IsEqualIID(*iid, kIID_IAttachment))
      return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED, L"attachments are opened as IAttach only");
    // MAPI_MODIFY on its own fails on a read-only message. Adding MAPI_BEST_ACCESS downgrades the
    // request instead: MAPI_MODIFY | MAPI_BEST_ACCESS on a read-only message gives modify false
    // and a read-only attachment.
    if ((flags & MAPI_MODIFY) && !(flags & MAPI_BEST_ACCESS) && !Writable())
      return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    const bool modify = (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) && Writable();
    std::lock_guard lock(m_recipientsMutex);
    const auto found = std::find_if(m_object.attachments.begin(), m_object.attachments.end(),
                                    [number](const StoredAttachment& a) { return a.number == number; });
    if (found == m_object.attachments.end())
      return call.Answer(MAPI_E_NOT_FOUND, L"the message has no attachment " + std::to_wstring(number));
    // The attachment object gets *this as its AttachmentHost, so its SaveChanges comes back
    // through SaveAttachment.
    NewAttachObject(m_session, m_owner, *this, *found, modify, attach);
    call.Detail(modify ? L"read-write" : L"read-only");
    return call.Ok();
  }

  // The new attachment's number is taken at once and never given again; the attachment joins the
  // message with its own SaveChanges (MS-OXCMSG 3.2.5.3).
  HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) {
    MethodCall call(Errors(), L"IMessage::CreateAttach", flags, {});
    if (number) *number = 0;
    if (attach) *attach = nullptr;
    if (call.Fault()) return call.Result();
    if (!number || !attach) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
    if (flags & ~MAPI_DEFERRED_ERRORS) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    if (iid && !IsEqualIID(*iid, kIID_IAttachment))
      return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED, L"attachments are created as IAttach only");
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    std::lock_guard lock(m_recipientsMutex);
    // The post-increment reserves the number. With nextAttachNum 3 the attachment gets 3 and the
    // counter becomes 4, so a later CreateAttach or CopySubObjects cannot reuse 3 even if this
    // attachment is never saved.
    const StoredAttachment created{m_object.nextAttachNum++, {}};
    // m_pending is what lets SaveAttachment accept a number that is not yet in
    // m_object.attachments.
    m_pending.insert(created.number);
    NewAttachObject(m_session, m_owner, *this, created, true, attach);
    *number = created.number;
    call.Detail(L"-> " + std::to_wstring(created.number));
    return call.Ok();
  }

  // Open handles of the attachment stay usable; their SaveChanges answers MAPI_E_OBJECT_DELETED.
  HRESULT DeleteAttach(ULONG number, ULONG flags) {
    MethodCall call(Errors(), L"IMessage::DeleteAttach", flags, L"num=" + std::to_wstring(number));
    if (call.Fault()) return call.Result();
    if (flags & ~ATTACH_DIALOG) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    // Taking LockValues before m_recipientsMutex keeps the lock order that ReplaceAttachments
    // requires.
    const auto values = LockValues();  // ReplaceAttachments sets PR_MESSAGE_FLAGS
    std::lock_guard lock(m_recipientsMutex);
    // The change is built on a copy so that ReplaceAttachments can pass the old and new rows to
    // the open tables.
    std::vector<StoredAttachment> after = m_object.attachments;
    const auto found =
        std::find_if(after.begin(), after.end(), [number](const StoredAttachment& a) { return a.number == number; });
    if (found == after.end())
      return call.Answer(MAPI_E_NOT_FOUND, L"the message has no attachment " + std::to_wstring(number));
    after.erase(found);
    ReplaceAttachments(std::move(after));
    return call.Ok();
  }

  // Saves the values of an attachment opened from this message into the working copy; the
  // message's own SaveChanges is still needed to store them.
  Outcome SaveAttachment(uint32_t number, const PropBag& props) override {
    if (!Writable()) return {MAPI_E_NO_ACCESS, L"the message takes no more changes"};
    const auto values = LockValues();  // ReplaceAttachments sets PR_MESSAGE_FLAGS
    std::lock_guard lock(m_recipientsMutex);
    std::vector<StoredAttachment> after = m_object.attachments;
    // Searching for the first number that is greater than or equal to the target keeps the list
    // ascending. With numbers 1 and 4, saving pending attachment 3 stops at 4 and inserts before
    // it, giving 1, 3, 4.
    const auto found =
        std::find_if(after.begin(), after.end(), [number](const StoredAttachment& a) { return a.number >= number; });
    if (found != after.end() && found->number == number) {
      found->props = props;
    } else if (m_pending.erase(number)) {
      after.insert(found, StoredAttachment{number, props});
    } else {
      return {MAPI_E_OBJECT_DELETED, L"the attachment was deleted"};
    }
    ReplaceAttachments(std::move(after));
    return {};
  }

  // MS-OXOMSG 3.2.5.1: the message is saved as sent (submit time, the store owner as sender, no
  // MSGFLAG_UNSENT) and transmitted at once; SubmitMessage returns when every copy is delivered or
  // reported undeliverable. The object takes no more changes afterwards. A refusal changes nothing.
  HRESULT SubmitMessage(ULONG flags) {
    MethodCall call(Errors(), L"IMessage::SubmitMessage", flags, {});
    if (call.Fault()) return call.Result();
    if (flags & ~FORCE_SUBMIT) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    // Checked before Writable, so a second submit gets the protocol report rather than only the
    // read-only refusal.
    if (m_submitted) {
      // MAPI reference, IMessage::SubmitMessage: after it returns, only Release is allowed.
      ReportProtocolProblem(L"MAPI IMessage::SubmitMessage",
                            L"The message was submitted through this object already; it only takes Release now.");
      return call.Answer(MAPI_E_NO_ACCESS, L"the message was submitted already");
    }
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    // An embedded message has an m_embeddedSave and no folder of its own, so it is refused here.
    if (m_embeddedSave) return call.Answer(MAPI_E_NO_SUPPORT, L"an embedded message cannot be submitted");
    // Snapshot includes unsaved values and recipients, so the checks and the sent copy see exactly
    // what the caller built.
    MailboxObject current = Snapshot();
    if (current.associated) return call.Answer(MAPI_E_NO_SUPPORT, L"a folder-associated message cannot be submitted");
    if (current.recipients.empty()) return call.Answer(MAPI_E_NO_RECIPIENTS, L"the message has no recipients");
    uint32_t sentFolder = 0;
    std::wstring why;
    if (const HRESULT hr =
            SentMailFolder(m_session->config, *m_session->side->Content(), current.props, sentFolder, why);
        FAILED(hr))
      return call.Answer(hr, why);
    AuditSubmittedMessage(current.props);
    PropBag sent = current.props;
    if (!PutSender(m_session->config, sent))
      return call.Answer(MAPI_E_NO_SUPPORT, L"the store '" + m_session->config.displayName +
                                                L"' belongs to no user of the organisation and has no transport");
    const SPropValue* messageFlags = sent.ValueOf(PR_MESSAGE_FLAGS);
    // A missing PR_MESSAGE_FLAGS counts as 0; only MSGFLAG_UNSENT is cleared, and every other bit
    // is kept.
    const LONG cleared = (messageFlags ? messageFlags->Value.l : 0) & ~static_cast<LONG>(MSGFLAG_UNSENT);
    sent.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, cleared));
    sent.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
    // The sent values replace the Bag only for this save. On failure the earlier Bag is put back,
    // which is how a refusal leaves the message unchanged.
    const PropBag before = Bag();
    Bag() = sent;
    // KEEP_OPEN_READONLY keeps the object open while the MAPI contract ends its write access.
    if (const HRESULT hr = SaveChanges(KEEP_OPEN_READONLY); FAILED(hr)) {
      Bag() = before;
      return call.Answer(hr, L"the message could not be saved");
    }
    // Set as soon as the save succeeds, so a later call is refused even if the transmission below
    // fails.
    m_submitted = true;
    std::vector<std::wstring> log;
    // m_object.number was refreshed by Commit, so for a new message this is the number the mailbox
    // just assigned.
    const Outcome outcome = TransmitSubmitted(m_session->config, m_session->side->Model(),
                                              m_session->side->Names()->Names(), m_object.number, log);
    for (const std::wstring& line : log) call.Detail(line);
    if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    return call.Ok();
  }

  // The read state is the stored message's: it changes at once, without SaveChanges, also for a
  // message opened read-only; this copy follows it. A message never saved changes only here.
  HRESULT SetReadFlag(ULONG flags) {
    MethodCall call(Errors(), L"IMessage::SetReadFlag", flags, {});
    if (call.Fault()) return call.Result();
    std::wstring why;
    if (const HRESULT refused = CheckReadFlags(flags, why); FAILED(refused)) return call.Answer(refused, why);
    // Only a stored message has a stored read state. The stored copy changes first, and a deleted
    // message fails before anything local is touched.
    if (m_object.number) {
      const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
        MailboxObject* stored = content.Find(m_object.number);
        if (!stored) return {MAPI_E_OBJECT_DELETED, L"the message was deleted"};
        ApplyReadRequest(stored->props, flags);
        return {};
      });
      if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
      std::lock_guard lock(m_recipientsMutex);
      // m_object.props is kept in step so that a later Snapshot or Commit does not carry back the
      // old flags.
      ApplyReadRequest(m_object.props, flags);
    }
    // The Bag always changes, so a message never saved still reports the new state.
    ApplyReadRequest(Bag(), flags);
    return call.Ok();
  }

 protected:
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    // Computed values come from Snapshot, so MSGFLAG_HASATTACH and the recipient and attachment
    // state reflect unsaved changes.
    MailboxObject current = Snapshot();
    AddMessageComputed(*m_session, current, computed);
    const bool modify = Writable();
    // A writable copy reports MAPI_ACCESS_READ | MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE; a
    // read-only one reports MAPI_ACCESS_READ alone.
    computed.Put(PR_ACCESS, StoredValue::Long(
                                PR_ACCESS, MAPI_ACCESS_READ | (modify ? MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE : 0)));
    computed.Put(PR_ACCESS_LEVEL, StoredValue::Long(PR_ACCESS_LEVEL, modify ? MAPI_MODIFY : 0));
    if (!m_object.number) computed.Erase(PROP_ID(PR_ENTRYID));       // until the first SaveChanges
    if (m_embeddedSave) computed.Erase(PROP_ID(PR_PARENT_ENTRYID));  // it lies in an attachment, not a folder
  }

  // An embedded message never reaches the mailbox here: its merged copy goes to m_embeddedSave,
  // the attachment's save.
  HRESULT Commit(ULONG) override {
    MailboxObject object = Snapshot();
    if (m_embeddedSave) return m_embeddedSave(object);
    uint32_t number = object.number;
    const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
      const MailboxObject* folder = content.Find(object.parent);
      // The parent folder must still exist, both for a first save and for every later one.
      if (!folder || folder->kind != ObjectKind::Folder) return {MAPI_E_OBJECT_DELETED, L"the folder was deleted"};
      if (!number) {
        // Add assigns the number; it is captured so that the reload below finds the new object.
        number = content.Add(object);
        return {};
      }
      MailboxObject* stored = content.Find(number);
      if (!stored) return {MAPI_E_OBJECT_DELETED, L"the message was deleted"};
      // Only the values, recipients, attachments and their counters are overwritten; kind, parent
      // and the associated state stay as stored.
      stored->props = object.props;
      stored->recipients = object.recipients;
      stored->nextRowId = object.nextRowId;
      stored->attachments = object.attachments;
      stored->nextAttachNum = object.nextAttachNum;
      stored->modified = NowFileTime();
      return {};
    });
    if (!outcome.Ok()) return outcome.hr;
    std::lock_guard lock(m_recipientsMutex);
    // Reloading makes m_object the stored state, including the new number. If Find fails, the
    // previous m_object is kept.
    if (const MailboxObject* stored = m_session->side->Content()->Find(number)) m_object = *stored;
    return S_OK;
  }

  // CopyTo: the recipients replace the destination's, the attachments join its own under new numbers
  // (MS-OXCPRPT 3.2.5.8), each unless its property is excluded; named ids keep their names.
  SCODE CopySubObjects(PropCore& target, const std::function<bool(ULONG)>& excluded, ULONG flags) override {
    // A target that is not a message has no recipients or attachments to receive, so nothing is
    // copied and the call succeeds.
    auto* dest = dynamic_cast<MessageCore*>(&target);
    if (!dest) return S_OK;
    // scoped_lock takes both mutexes without deadlocking when two messages copy into each other on
    // separate threads.
    std::scoped_lock both(m_recipientsMutex, dest->m_recipientsMutex);
    // Attachments copied between different mailbox sides go through AttachmentsForStore, so their
    // named property ids are mapped into the target's names.
    const bool otherStore = m_session->side != dest->m_session->side;
    if (!excluded(PROP_ID(PR_MESSAGE_RECIPIENTS)) &&
        !((flags & MAPI_NOREPLACE) && !dest->m_object.recipients.empty())) {
      const std::vector<PropBag> before = dest->m_object.recipients;
      dest->m_object.recipients = m_object.recipients;
      // Taking the larger counter keeps row ids handed out by the target later from colliding with
      // the copied rows.
      dest->m_object.nextRowId = std::max(dest->m_object.nextRowId, m_object.nextRowId);
      dest->m_recipientTables.Follow(before, dest->m_object.recipients);
      // With MAPI_MOVE the source loses its recipients, and its own open tables are told that
      // every row is gone.
      if (flags & MAPI_MOVE) {
        m_recipientTables.Follow(m_object.recipients, {});
        m_object.recipients.clear();
      }
    }
    if (!excluded(PROP_ID(PR_MESSAGE_ATTACHMENTS)) && !m_object.attachments.empty()) {
      std::vector<StoredAttachment> added =
          otherStore ? AttachmentsForStore(m_object.attachments, m_session->side->Names()->Names(),
                                           dest->m_session->side->Names()->Assigner())
                     : m_object.attachments;
      std::vector<StoredAttachment> after = dest->m_object.attachments;
      for (StoredAttachment& attachment : added) {
        // The copies are numbered from the target's counter. With the target's nextAttachNum at 5,
        // two copied attachments become 5 and 6, and the counter ends at 7.
        attachment.number = dest->m_object.nextAttachNum++;
        after.push_back(std::move(attachment));
      }
      dest->ReplaceAttachments(std::move(after));
      // On a move the source's attachments are emptied, which also clears its MSGFLAG_HASATTACH.
      if (flags & MAPI_MOVE) ReplaceAttachments({});
    }
    return S_OK;
  }

 private:
  // A new message is read and unsent, of class IPM.Note (MS-OXCMSG 3.2.5.2).
  void StartNew(bool associated) {
    m_object.kind = ObjectKind::Message;
    m_object.associated = associated;
    // MSGFLAG_ASSOCIATED is added only for a folder-associated message, and m_object.associated
    // records the same choice for Commit and SubmitMessage.
    const ULONG flags = MSGFLAG_READ | MSGFLAG_UNSENT | (associated ? MSGFLAG_ASSOCIATED : 0);
    Bag().Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, static_cast<LONG>(flags)));
    Bag().Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  }

  // The working copy's attachments become `after` (the caller holds LockValues() and then
  // m_recipientsMutex, the order of IMAPIProp calls that reach Commit or AddComputed): open tables
  // follow, and MSGFLAG_HASATTACH says whether there are any (MS-OXCMSG 2.2.1.6).
  void ReplaceAttachments(std::vector<StoredAttachment> after) {
    // Tables are told the row change before m_object changes, while both the old and new lists are
    // still at hand.
    m_attachmentTables.Follow(AttachmentRows(m_object.attachments), AttachmentRows(after));
    m_object.attachments = std::move(after);
    MarkAttachments(Bag(), !m_object.attachments.empty());
  }

  // Writes PR_MESSAGE_FLAGS only when it is missing or its MSGFLAG_HASATTACH bit changes. A
  // missing value with has false is stored as 0.
  static void MarkAttachments(PropBag& props, bool has) {
    const SPropValue* flags = props.ValueOf(PR_MESSAGE_FLAGS);
    const LONG before = flags ? flags->Value.l : 0;
    const LONG after = has ? before | MSGFLAG_HASATTACH : before & ~static_cast<LONG>(MSGFLAG_HASATTACH);
    if (!flags || after != before) props.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, after));
  }

  // The working copy as it stands: the stored object with this object's values and recipients.
  MailboxObject Snapshot() const {
    // The lock keeps ModifyRecipients and the attachment methods from changing m_object while it
    // is being copied.
    std::lock_guard lock(m_recipientsMutex);
    MailboxObject current = m_object;
    current.props = Bag();
    // HASATTACH is derived from the attachments again, so the merged copy is right whatever the
    // Bag holds.
    MarkAttachments(current.props, !current.attachments.empty());
    return current;
  }

  // ApplyReadFlags decides the new PR_MESSAGE_FLAGS from the current value, with 0 when it is
  // missing.
  static void ApplyReadRequest(PropBag& props, ULONG flags) {
    const SPropValue* current = props.ValueOf(PR_MESSAGE_FLAGS);
    props.Put(PR_MESSAGE_FLAGS,
              StoredValue::Long(PR_MESSAGE_FLAGS, ApplyReadFlags(current ? current->Value.l : 0, flags)));
    // PR_READ_RECEIPT_REQUESTED is set to FALSE only when the flags withdraw the receipt and the
    // property exists; the value is left unchanged if Make fails.
    if (!WithdrawsReceiptRequest(flags) || !props.ValueOf(PR_READ_RECEIPT_REQUESTED)) return;
    SPropValue withdrawn{};
    withdrawn.ulPropTag = PR_READ_RECEIPT_REQUESTED;
    withdrawn.Value.b = FALSE;
    StoredValue value;
    if (StoredValue::Make(withdrawn, value) == S_OK) props.Put(PR_READ_RECEIPT_REQUESTED, std::move(value));
  }

  // The COM object that owns this core; it is handed to each attachment object together with the
  // session.
  IUnknown& m_owner;
  SessionPtr m_session;
  // The stored structure: parent folder, number, recipients, attachments and counters, read and
  // written under m_recipientsMutex.
  MailboxObject m_object;
  bool m_submitted = false;              // SubmitMessage saved the message as sent
  ComRef<IUnknown> m_embeddedIn;         // an embedded message's attachment, kept alive
  EmbeddedSave m_embeddedSave;           // an embedded message's SaveChanges
  mutable std::mutex m_recipientsMutex;  // guards m_object against ModifyRecipients on another thread
  RecipientTables m_recipientTables;
  AttachmentTables m_attachmentTables;
  std::set<uint32_t> m_pending;  // created attachments not saved yet
};

// The COM face of a message: every IMessage method forwards to MessageCore, and PropObject
// supplies the IMAPIProp methods.
class Message final : public PropObject<IMessage, MessageCore> {
 public:
  Message(SessionPtr session, uint32_t number, uint32_t folder, bool associated, bool modify)
      : PropObject(L"IMessage", kIID_IMessage, std::move(session), number, folder, associated, modify) {}

  Message(SessionPtr session, MailboxObject content, IUnknown& attach, EmbeddedSave save, bool modify)
      : PropObject(L"IMessage", kIID_IMessage, std::move(session), std::move(content), attach, std::move(save),
                   modify) {}

  STDMETHODIMP GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return TheCore().AttachmentTable(ulFlags, lppTable);
  }
  STDMETHODIMP OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) override {
    return TheCore().OpenAttach(ulAttachmentNum, lpInterface, ulFlags, lppAttach);
  }
  STDMETHODIMP CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) override {
    return TheCore().CreateAttach(lpInterface, ulFlags, lpulAttachmentNum, lppAttach);
  }
  // No progress or dialog is shown: ulUIParam and lpProgress are not used.
  STDMETHODIMP DeleteAttach(ULONG ulAttachmentNum, ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    // ATTACH_DIALOG passes through only as an allowed flag.
    return TheCore().DeleteAttach(ulAttachmentNum, ulFlags);
  }
  STDMETHODIMP GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return TheCore().RecipientTable(ulFlags, lppTable);
  }
  STDMETHODIMP ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) override {
    return TheCore().ModifyRecipients(ulFlags, lpMods);
  }
  STDMETHODIMP SubmitMessage(ULONG ulFlags) override { return TheCore().SubmitMessage(ulFlags); }
  STDMETHODIMP SetReadFlag(ULONG ulFlags) override { return TheCore().SetReadFlag(ulFlags); }
};

}  // namespace

// Opens a stored message; folder 0 is passed because the stored object supplies its own parent.
HRESULT NewMessageObject(const SessionPtr& session, uint32_t number, bool modify, IMessage** message) {
  *message = new Message(session, number, 0, false, modify);
  return S_OK;
}

// The embedded message keeps `attach` alive through m_embeddedIn for as long as the message
// exists.
HRESULT NewEmbeddedMessageObject(const SessionPtr& session, MailboxObject content, IUnknown& attach, EmbeddedSave save,
                                 bool modify, IMessage** message) {
  *message = new Message(session, std::move(content), attach, std::move(save), modify);
  return S_OK;
}

// A new message is always writable and starts with number 0.
HRESULT CreateMessageObject(const SessionPtr& session, uint32_t folder, bool associated, IMessage** message) {
  *message = new Message(session, 0, folder, associated, true);
  return S_OK;
}

}  // namespace mapisim
