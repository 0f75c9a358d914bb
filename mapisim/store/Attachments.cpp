#include "store/Attachments.h"

#include "core/CallLog.h"
#include "core/ComObject.h"
#include "core/ComRef.h"
#include "core/Text.h"
#include "props/NamedProps.h"
#include "store/Computed.h"
#include "store/MsgStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mapisim {
namespace {

inline constexpr IID kIID_ILockBytes = {0x0000000A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr ULONG kDataId = PROP_ID(PR_ATTACH_DATA_OBJ);  // PR_ATTACH_DATA_BIN and _OBJ share it

// The record key of an attachment: unique within its message, the same in the table and the object.
std::vector<BYTE> AttachmentRecordKey(uint32_t number) {
  std::vector<BYTE> key = {'A', 'T', 'C', 'H', 0, 0, 0, 0};
  std::memcpy(key.data() + 4, &number, sizeof number);
  return key;
}

ULONG MethodOf(const PropBag& props) {
  const SPropValue* method = props.ValueOf(PR_ATTACH_METHOD);
  return method ? static_cast<ULONG>(method->Value.l) : NO_ATTACHMENT;
}

bool IsByReference(ULONG method) {
  return method == ATTACH_BY_REFERENCE || method == ATTACH_BY_REF_RESOLVE || method == ATTACH_BY_REF_ONLY;
}

std::wstring PathOf(const PropBag& props) {
  for (const ULONG id : {PROP_ID(PR_ATTACH_LONG_PATHNAME_W), PROP_ID(PR_ATTACH_PATHNAME_W)}) {
    const PropBag::Entry* entry = props.Find(id);
    if (!entry) continue;
    const SPropValue& v = entry->value.Value();
    if (PROP_TYPE(v.ulPropTag) == PT_UNICODE) return v.Value.lpszW;
    if (PROP_TYPE(v.ulPropTag) == PT_STRING8) return ConvertWidth(v, PT_UNICODE, CP_ACP).Value().Value.lpszW;
  }
  return {};
}

class AttachCore;

// ILockBytes over an OLE 2 attachment's compound file: the storage reads and writes these bytes;
// Flush (IStorage::Commit calls it) and the last Release of a changed one make them the attachment's
// PR_ATTACH_DATA_OBJ. Read-only when the attachment was opened so.
class LockBytes final : public ComObject<ILockBytes, kIID_ILockBytes> {
 public:
  LockBytes(std::vector<BYTE> bytes, IUnknown& attach, AttachCore* writeTo)
      : ComObject(L"ILockBytes"),
        m_bytes(std::move(bytes)),
        m_attach(ComRef<IUnknown>::Share(&attach)),
        m_writeTo(writeTo) {}
  ~LockBytes() override { Flush(); }

  STDMETHODIMP ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override {
    std::lock_guard lock(m_mutex);
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    const uint64_t at = std::min<uint64_t>(offset.QuadPart, m_bytes.size());
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(cb, m_bytes.size() - at));
    if (n) std::memcpy(pv, m_bytes.data() + at, n);
    if (read) *read = n;
    return S_OK;
  }
  STDMETHODIMP WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override {
    std::lock_guard lock(m_mutex);
    if (written) *written = 0;
    if (!m_writeTo) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    const uint64_t end = offset.QuadPart + cb;
    if (end > 0x7FFFFFFF) return STG_E_MEDIUMFULL;  // a property value's limit
    if (end > m_bytes.size()) m_bytes.resize(end);
    if (cb) std::memcpy(m_bytes.data() + offset.QuadPart, pv, cb);
    m_dirty = true;
    if (written) *written = cb;
    return S_OK;
  }
  STDMETHODIMP Flush() override;
  STDMETHODIMP SetSize(ULARGE_INTEGER cb) override {
    std::lock_guard lock(m_mutex);
    if (!m_writeTo) return STG_E_ACCESSDENIED;
    if (cb.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
    m_bytes.resize(cb.QuadPart);
    m_dirty = true;
    return S_OK;
  }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(m_mutex);
    *stat = STATSTG{};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = m_bytes.size();
    stat->grfMode = m_writeTo ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }

 private:
  std::mutex m_mutex;
  std::vector<BYTE> m_bytes;
  ComRef<IUnknown> m_attach;  // keeps m_writeTo alive
  AttachCore* m_writeTo;
  bool m_dirty = false;
};

class AttachCore : public PropCore {
 public:
  AttachCore(IUnknown& owner, SessionPtr session, IUnknown& message, AttachmentHost& host,
             const StoredAttachment& attachment, bool modify)
      : PropCore(owner, Identity{session->side->Names(), MAPI_ATTACH, !modify}),
        m_owner(owner),
        m_session(std::move(session)),
        m_message(ComRef<IUnknown>::Share(&message)),
        m_host(host),
        m_number(attachment.number) {
    for (const auto& [id, entry] : attachment.props.Entries()) Bag().Put(entry.tag, entry.value.Detached());
  }
  using PropCore::Errors;

  uint32_t Number() const { return m_number; }
  // By reference without data of its own: its data lies in a file the store does not keep.
  bool DataIsElsewhere() const { return IsByReference(MethodOf(Bag())) && !Bag().Find(kDataId); }
  std::wstring PathName() const { return PathOf(Bag()); }

 protected:
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    computed.Erase(PROP_ID(PR_ENTRYID));  // attachments are reached through their message only
    AddAttachmentComputed(StoredAttachment{m_number, Bag()}, computed);
  }

  HRESULT Commit(ULONG) override { return m_host.SaveAttachment(m_number, Bag()).hr; }

  // PR_ATTACH_DATA_OBJ as IMessage (an embedded message) or IStorage (an OLE 2 object).
  HRESULT OpenOther(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* out) override {
    const bool message = IsEqualIID(*iid, kIID_IMessage);
    if (PROP_ID(tag) != kDataId || (!message && !IsEqualIID(*iid, kIID_IStorage)))
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    const bool create = (flags & MAPI_CREATE) != 0;
    bool write = (flags & MAPI_MODIFY) != 0;
    if (write && !Writable()) {
      if (!(flags & MAPI_BEST_ACCESS) || create) return MAPI_E_NO_ACCESS;
      write = false;
    }
    const BYTE* bytes = nullptr;
    size_t cb = 0;
    if (!create) {
      const PropBag::Entry* entry = Bag().Find(kDataId);
      if (!entry || PROP_TYPE(entry->tag) != PT_OBJECT) return MAPI_E_NOT_FOUND;
      // The method says what the object is (MS-OXCMSG 2.2.2.8).
      if (MethodOf(Bag()) != (message ? ATTACH_EMBEDDED_MSG : ATTACH_OLE)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
      bytes = entry->value.Value().Value.bin.lpb;
      cb = entry->value.Value().Value.bin.cb;
    }
    return message ? OpenEmbedded(bytes, cb, create, write, out) : OpenStorage(bytes, cb, create, write, out);
  }

 private:
  HRESULT OpenEmbedded(const BYTE* bytes, size_t cb, bool create, bool write, LPUNKNOWN* out) {
    MailboxObject content;
    content.kind = ObjectKind::Message;
    if (!create && !DecodeEmbeddedMessage(bytes, cb, content)) return MAPI_E_CORRUPT_DATA;
    // Saving the embedded message makes it this attachment's data (MS-OXCMSG 3.2.5.3).
    EmbeddedSave save = [this](const MailboxObject& saved) {
      std::vector<BYTE> encoded;
      if (const HRESULT hr = EncodeEmbeddedMessage(saved, encoded); FAILED(hr)) return hr;
      return CommitStream(PR_ATTACH_DATA_OBJ, encoded);
    };
    IMessage* embedded = nullptr;
    const HRESULT hr = NewEmbeddedMessageObject(m_session, std::move(content), m_owner, save, write, &embedded);
    *out = embedded;
    return hr;
  }

  HRESULT OpenStorage(const BYTE* bytes, size_t cb, bool create, bool write, LPUNKNOWN* out) {
    std::vector<BYTE> content;
    if (bytes) content.assign(bytes, bytes + cb);
    ComRef<ILockBytes> lockBytes =
        ComRef<ILockBytes>::Adopt(new LockBytes(std::move(content), m_owner, write ? this : nullptr));
    IStorage* storage = nullptr;
    const DWORD share = STGM_SHARE_EXCLUSIVE | (write ? STGM_READWRITE | STGM_TRANSACTED : STGM_READ);
    const HRESULT hr = create ? StgCreateDocfileOnILockBytes(lockBytes.get(), share | STGM_CREATE, 0, &storage)
                              : StgOpenStorageOnILockBytes(lockBytes.get(), nullptr, share, nullptr, 0, &storage);
    if (FAILED(hr)) return hr;
    *out = storage;
    return S_OK;
  }

  IUnknown& m_owner;
  SessionPtr m_session;
  ComRef<IUnknown> m_message;  // keeps m_host alive
  AttachmentHost& m_host;
  const uint32_t m_number;
};

STDMETHODIMP LockBytes::Flush() {
  std::lock_guard lock(m_mutex);
  if (!m_dirty) return S_OK;
  const HRESULT hr = m_writeTo->CommitStream(PR_ATTACH_DATA_OBJ, m_bytes);
  if (SUCCEEDED(hr)) m_dirty = false;
  return hr;
}

class Attach final : public PropObject<IAttach, AttachCore> {
 public:
  Attach(SessionPtr session, IUnknown& message, AttachmentHost& host, const StoredAttachment& attachment, bool modify)
      : PropObject(L"IAttach", kIID_IAttachment, std::move(session), message, host, attachment, modify) {}

  // The data of an attachment by reference is a file the store does not keep (MS-OXCMSG 2.2.2.9).
  STDMETHODIMP OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                            LPUNKNOWN* lppUnk) override {
    if (PROP_ID(ulPropTag) != kDataId || (ulFlags & MAPI_CREATE) || !TheCore().DataIsElsewhere())
      return PropObject::OpenProperty(ulPropTag, lpiid, ulInterfaceOptions, ulFlags, lppUnk);
    MethodCall call(TheCore().Errors(), L"IMAPIProp::OpenProperty", ulFlags, L"tag=" + Hex(ulPropTag));
    if (lppUnk) *lppUnk = nullptr;
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NOT_FOUND, L"attachment " + std::to_wstring(TheCore().Number()) +
                                             L" is attached by reference: its data is the file '" +
                                             TheCore().PathName() + L"', which the store does not keep");
  }
};

}  // namespace

HRESULT NewAttachObject(const SessionPtr& session, IUnknown& message, AttachmentHost& host,
                        const StoredAttachment& attachment, bool modify, IAttach** attach) {
  *attach = new Attach(session, message, host, attachment, modify);
  return S_OK;
}

void AddAttachmentComputed(const StoredAttachment& attachment, PropBag& out) {
  size_t size = 0;
  for (const auto& [id, entry] : attachment.props.Entries()) size += entry.value.Size();
  PutLong(out, PR_ATTACH_NUM, attachment.number);
  PutLong(out, PR_ATTACH_SIZE, static_cast<ULONG>(std::min<size_t>(size, 0x7FFFFFFF)));
  PutLong(out, PR_OBJECT_TYPE, MAPI_ATTACH);
  PutBinary(out, PR_RECORD_KEY, AttachmentRecordKey(attachment.number));
}

size_t AttachmentsSize(const std::vector<StoredAttachment>& attachments) {
  size_t size = 0;
  for (const StoredAttachment& attachment : attachments)
    for (const auto& [id, entry] : attachment.props.Entries()) size += entry.value.Size();
  return size;
}

std::vector<PropBag> AttachmentRows(const std::vector<StoredAttachment>& attachments) {
  std::vector<PropBag> rows;
  for (const StoredAttachment& attachment : attachments) {
    PropBag& row = rows.emplace_back();
    // The data stays out of the rows: a table answers it as a missing column, and every change of
    // the table then copies no attachment's bytes.
    for (const auto& [id, entry] : attachment.props.Entries())
      if (id != kDataId) row.Put(entry.tag, entry.value);
    AddAttachmentComputed(attachment, row);
  }
  return rows;
}

// The columns MAPI's reference names for attachment tables, and the method.
AttachmentTables::AttachmentTables()
    : LiveRowTables(PR_ATTACH_NUM,
                    {PR_ATTACH_NUM, PR_INSTANCE_KEY, PR_RECORD_KEY, PR_RENDERING_POSITION, PR_ATTACH_METHOD,
                     PR_DISPLAY_NAME_A, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_SIZE},
                    {PR_ATTACH_NUM, PR_INSTANCE_KEY, PR_RECORD_KEY, PR_RENDERING_POSITION, PR_ATTACH_METHOD,
                     PR_DISPLAY_NAME_W, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_SIZE}) {}

}  // namespace mapisim
