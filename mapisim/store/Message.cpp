// IMessage (MS-OXCMSG): a private working copy of a stored message. SaveChanges commits it; other
// holders see the stored state when they open the message again.
#include "core/CallLog.h"
#include "core/Text.h"
#include "exchange/Submission.h"
#include "store/EntryIds.h"
#include "store/MsgStore.h"
#include "store/ReadFlag.h"
#include "store/Recipients.h"
#include "tables/Table.h"

#include <mutex>

namespace mapisim {
namespace {

class MessageCore : public PropCore {
 public:
  // `number` 0: a new message in `folder`.
  MessageCore(IUnknown& owner, SessionPtr session, uint32_t number, uint32_t folder, bool associated, bool modify)
      : PropCore(owner, Identity{session->side->Names(), MAPI_MESSAGE, !modify}), m_session(std::move(session)) {
    if (number) {
      if (const MailboxObject* stored = m_session->side->Content()->Find(number)) m_object = *stored;
      // An open message keeps its values whatever later happens to the file they were read from.
      for (const auto& [id, entry] : m_object.props.Entries()) Bag().Put(entry.tag, entry.value.Detached());
    } else {
      m_object.kind = ObjectKind::Message;
      m_object.parent = folder;
      m_object.associated = associated;
      // A new message is read and unsent, of class IPM.Note (MS-OXCMSG 3.2.5.2).
      const ULONG flags = MSGFLAG_READ | MSGFLAG_UNSENT | (associated ? MSGFLAG_ASSOCIATED : 0);
      Bag().Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, static_cast<LONG>(flags)));
      Bag().Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
    }
  }
  using PropCore::Errors;

  HRESULT RecipientTable(ULONG flags, LPMAPITABLE* table) {
    MethodCall call(Errors(), L"IMessage::GetRecipientTable", flags, {});
    if (table) *table = nullptr;
    if (call.Fault()) return call.Result();
    if (const HRESULT hr = CheckTableRequest(call, flags & ~MAPI_DEFERRED_ERRORS, table); hr != S_OK) return hr;
    std::lock_guard lock(m_recipientsMutex);
    *table = m_recipientTables.Open(m_object.recipients, (flags & MAPI_UNICODE) != 0);
    return call.Ok();
  }

  HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) {
    MethodCall call(Errors(), L"IMessage::ModifyRecipients", flags, RecipientListDetail(flags, mods));
    if (call.Fault()) return call.Result();
    if (flags & ~kModifyRecipientKinds) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    const ULONG kind = flags & kModifyRecipientKinds;
    if (kind & (kind - 1))
      return call.Answer(MAPI_E_INVALID_PARAMETER,
                         L"MODRECIP_ADD, MODRECIP_MODIFY and MODRECIP_REMOVE exclude each other");
    if (!mods) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no recipient list");
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    std::lock_guard lock(m_recipientsMutex);
    const std::vector<PropBag> before = m_object.recipients;
    if (const Outcome outcome = ModifyRecipientRows(flags, *mods, m_object.recipients, m_object.nextRowId);
        !outcome.Ok())
      return call.Answer(outcome.hr, outcome.message);
    m_recipientTables.Follow(before, m_object.recipients);
    return call.Ok();
  }

  // MS-OXOMSG 3.2.5.1: the message is saved as sent (submit time, the store owner as sender, no
  // MSGFLAG_UNSENT) and transmitted at once; SubmitMessage returns when every copy is delivered. The
  // object takes no more changes afterwards. A refusal changes nothing.
  HRESULT SubmitMessage(ULONG flags) {
    MethodCall call(Errors(), L"IMessage::SubmitMessage", flags, {});
    if (call.Fault()) return call.Result();
    if (flags & ~FORCE_SUBMIT) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
    if (!Writable()) return call.Answer(MAPI_E_NO_ACCESS, L"the message was opened read-only");
    MailboxObject current = Snapshot();
    if (current.associated) return call.Answer(MAPI_E_NO_SUPPORT, L"a folder-associated message cannot be submitted");
    if (current.recipients.empty()) return call.Answer(MAPI_E_NO_RECIPIENTS, L"the message has no recipients");
    uint32_t sentFolder = 0;
    std::wstring why;
    if (const HRESULT hr =
            SentMailFolder(m_session->config, *m_session->side->Content(), current.props, sentFolder, why);
        FAILED(hr))
      return call.Answer(hr, why);
    PropBag sent = current.props;
    if (!PutSender(m_session->config, sent))
      return call.Answer(MAPI_E_NO_SUPPORT, L"the store '" + m_session->config.displayName +
                                                L"' belongs to no user of the organisation and has no transport");
    const SPropValue* messageFlags = sent.ValueOf(PR_MESSAGE_FLAGS);
    const LONG cleared = (messageFlags ? messageFlags->Value.l : 0) & ~static_cast<LONG>(MSGFLAG_UNSENT);
    sent.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, cleared));
    sent.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
    const PropBag before = Bag();
    Bag() = sent;
    if (const HRESULT hr = SaveChanges(KEEP_OPEN_READONLY); FAILED(hr)) {
      Bag() = before;
      return call.Answer(hr, L"the message could not be saved");
    }
    std::vector<std::wstring> log;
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
    if (m_object.number) {
      const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
        MailboxObject* stored = content.Find(m_object.number);
        if (!stored) return {MAPI_E_OBJECT_DELETED, L"the message was deleted"};
        ApplyReadRequest(stored->props, flags);
        return {};
      });
      if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
      std::lock_guard lock(m_recipientsMutex);
      ApplyReadRequest(m_object.props, flags);
    }
    ApplyReadRequest(Bag(), flags);
    return call.Ok();
  }

 protected:
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    MailboxObject current = Snapshot();
    AddMessageComputed(*m_session, current, computed);
    const bool modify = Writable();
    computed.Put(PR_ACCESS, StoredValue::Long(
                                PR_ACCESS, MAPI_ACCESS_READ | (modify ? MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE : 0)));
    computed.Put(PR_ACCESS_LEVEL, StoredValue::Long(PR_ACCESS_LEVEL, modify ? MAPI_MODIFY : 0));
    if (!m_object.number) computed.Erase(PROP_ID(PR_ENTRYID));  // until the first SaveChanges
  }

  HRESULT Commit(ULONG) override {
    MailboxObject object = Snapshot();
    uint32_t number = object.number;
    const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
      const MailboxObject* folder = content.Find(object.parent);
      if (!folder || folder->kind != ObjectKind::Folder) return {MAPI_E_OBJECT_DELETED, L"the folder was deleted"};
      if (!number) {
        number = content.Add(object);
        return {};
      }
      MailboxObject* stored = content.Find(number);
      if (!stored) return {MAPI_E_OBJECT_DELETED, L"the message was deleted"};
      stored->props = object.props;
      stored->recipients = object.recipients;
      stored->nextRowId = object.nextRowId;
      stored->modified = NowFileTime();
      return {};
    });
    if (!outcome.Ok()) return outcome.hr;
    std::lock_guard lock(m_recipientsMutex);
    if (const MailboxObject* stored = m_session->side->Content()->Find(number)) m_object = *stored;
    return S_OK;
  }

 private:
  // The working copy as it stands: the stored object with this object's values and recipients.
  MailboxObject Snapshot() const {
    std::lock_guard lock(m_recipientsMutex);
    MailboxObject current = m_object;
    current.props = Bag();
    return current;
  }

  static void ApplyReadRequest(PropBag& props, ULONG flags) {
    const SPropValue* current = props.ValueOf(PR_MESSAGE_FLAGS);
    props.Put(PR_MESSAGE_FLAGS,
              StoredValue::Long(PR_MESSAGE_FLAGS, ApplyReadFlags(current ? current->Value.l : 0, flags)));
    if (!WithdrawsReceiptRequest(flags) || !props.ValueOf(PR_READ_RECEIPT_REQUESTED)) return;
    SPropValue withdrawn{};
    withdrawn.ulPropTag = PR_READ_RECEIPT_REQUESTED;
    withdrawn.Value.b = FALSE;
    StoredValue value;
    if (StoredValue::Make(withdrawn, value) == S_OK) props.Put(PR_READ_RECEIPT_REQUESTED, std::move(value));
  }

  SessionPtr m_session;
  MailboxObject m_object;
  mutable std::mutex m_recipientsMutex;  // guards m_object against ModifyRecipients on another thread
  RecipientTables m_recipientTables;
};

class Message final : public PropObject<IMessage, MessageCore> {
 public:
  Message(SessionPtr session, uint32_t number, uint32_t folder, bool associated, bool modify)
      : PropObject(L"IMessage", kIID_IMessage, std::move(session), number, folder, associated, modify) {}

  // Attachments come with their own area.
  STDMETHODIMP GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IMessage::GetAttachmentTable", ulFlags);
  }
  STDMETHODIMP OpenAttach(ULONG, LPCIID, ULONG ulFlags, LPATTACH* lppAttach) override {
    if (lppAttach) *lppAttach = nullptr;
    return Unsupported(L"IMessage::OpenAttach", ulFlags);
  }
  STDMETHODIMP CreateAttach(LPCIID, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) override {
    if (lpulAttachmentNum) *lpulAttachmentNum = 0;
    if (lppAttach) *lppAttach = nullptr;
    return Unsupported(L"IMessage::CreateAttach", ulFlags);
  }
  STDMETHODIMP DeleteAttach(ULONG, ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    return Unsupported(L"IMessage::DeleteAttach", ulFlags);
  }
  STDMETHODIMP GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return TheCore().RecipientTable(ulFlags, lppTable);
  }
  STDMETHODIMP ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) override {
    return TheCore().ModifyRecipients(ulFlags, lpMods);
  }
  STDMETHODIMP SubmitMessage(ULONG ulFlags) override { return TheCore().SubmitMessage(ulFlags); }
  STDMETHODIMP SetReadFlag(ULONG ulFlags) override { return TheCore().SetReadFlag(ulFlags); }

 private:
  HRESULT Unsupported(const wchar_t* method, ULONG flags) {
    MethodCall call(TheCore().Errors(), method, flags, {});
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, std::wstring(method) + L" is not supported yet");
  }
};

}  // namespace

HRESULT NewMessageObject(const SessionPtr& session, uint32_t number, bool modify, IMessage** message) {
  *message = new Message(session, number, 0, false, modify);
  return S_OK;
}

HRESULT CreateMessageObject(const SessionPtr& session, uint32_t folder, bool associated, IMessage** message) {
  *message = new Message(session, 0, folder, associated, true);
  return S_OK;
}

}  // namespace mapisim
