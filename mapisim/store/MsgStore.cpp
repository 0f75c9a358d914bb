// IMsgStore (MS-OXCSTOR, the MAPI reference) over a mailbox.
#include "store/MsgStore.h"

#include "core/Connection.h"
#include "core/Audit.h"
#include "core/CallLog.h"
#include "store/EntryIds.h"
#include "core/Memory.h"
#include "core/Modes.h"
#include "core/Text.h"
#include "props/NamedProps.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#ifndef MDB_ONLINE
// Used only when the included headers do not define MDB_ONLINE.
#define MDB_ONLINE ((ULONG)0x00000100)
#endif

namespace mapisim {
namespace {

// An Exchange address-book entry id of the mailbox owner (MS-OXCDATA 2.2.5.2): flags, the EMS
// provider UID, version 1, type DT_MAILUSER, the legacy DN.
std::vector<BYTE> OwnerEntryId(const std::wstring& legacyDN) {
  static constexpr BYTE kEmsAb[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                      0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
  // Four zero flag bytes come first, so the 16-byte provider UID starts at offset 4, the eight
  // version and type bytes at 20, and the DN at 28.
  std::vector<BYTE> id(4, 0);
  id.insert(id.end(), kEmsAb, kEmsAb + 16);
  const BYTE fixed[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  id.insert(id.end(), fixed, fixed + 8);
  // Each character of the DN becomes one byte, and any character of 0x80 or above becomes '?'.
  // Adding the terminator, "/o=X" ends the id at 28 + 4 + 1 = 33 bytes.
  for (wchar_t c : legacyDN) id.push_back(static_cast<BYTE>(c < 0x80 ? c : '?'));
  id.push_back(0);
  return id;
}

// MS-OXCSTOR 2.2.1.2.1: the message class a client names is ASCII 32-126, at most 254 characters
// (255 with the terminating NULL), without a period at either end and without adjacent periods.
template <class Char>
std::wstring MessageClassProblem(const Char* text) {
  // The check stops at the first problem found: length, then characters, then periods at the ends,
  // then adjacent periods.
  std::basic_string_view<Char> name(text);
  // 254 characters pass and 255 fail.
  if (name.size() > 254) return L"is longer than 254 characters";
  // Each character is read as unsigned, so a narrow char with its high bit set counts as 128-255
  // rather than negative and is reported.
  for (const Char c : name)
    if (const auto code = static_cast<std::make_unsigned_t<Char>>(c); code < 32 || code > 126)
      return L"holds the character " + Hex(code, 2) + L", outside 32-126";
  if (!name.empty() && (name.front() == '.' || name.back() == '.')) return L"begins or ends with a period";
  // "IPM..Note" stops at i = 4, where a period follows another.
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] == '.' && name[i - 1] == '.') return L"holds adjacent periods";
  return {};
}

// The width of the class comes from MAPI_UNICODE. A null class is not checked, and a problem is
// only reported, never refused.
void AuditMessageClass(const void* text, ULONG flags) {
  if (!text) return;
  const std::wstring problem = (flags & MAPI_UNICODE) ? MessageClassProblem(static_cast<const wchar_t*>(text))
                                                      : MessageClassProblem(static_cast<const char*>(text));
  if (!problem.empty()) ReportProtocolProblem(L"MS-OXCSTOR 2.2.1.2.1", L"The message class " + problem + L".");
}

}  // namespace

namespace {

// Serves the store's own properties. The Bag starts as a copy of the mailbox's storeProps, and
// m_opened records what this handle last read or wrote, as the baseline for Commit.
class StoreCore : public PropCore {
 public:
  StoreCore(IUnknown& owner, SessionPtr session)
      : PropCore(owner, Identity{session->side->Names(), MAPI_STORE, !session->writable}),
        m_session(std::move(session)) {
    m_opened = m_session->side->Content()->storeProps;
    for (const auto& [id, entry] : m_opened.Entries()) Bag().Put(entry.tag, entry.value);
  }
  const SessionPtr& Session() const { return m_session; }
  using PropCore::Errors;

 protected:
  // PR_RECORD_KEY, PR_STORE_RECORD_KEY and PR_MAPPING_SIGNATURE all carry the same 16-byte store
  // UID.
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    const StoreConfig& config = m_session->config;
    PutBinary(computed, PR_ENTRYID, StoreEntryId(config));
    const MAPIUID uid = ObjectUidOfStore(config);
    PutBinary(computed, PR_RECORD_KEY, std::vector<BYTE>(uid.ab, uid.ab + 16));
    PutBinary(computed, PR_STORE_RECORD_KEY, std::vector<BYTE>(uid.ab, uid.ab + 16));
    PutBinary(computed, PR_MAPPING_SIGNATURE, std::vector<BYTE>(uid.ab, uid.ab + 16));
    computed.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, config.displayName));
    PutBool(computed, PR_DEFAULT_STORE, config.isDefault);
    const MAPIUID& provider = MdbProviderOf(config.kind);
    PutBinary(computed, PR_MDB_PROVIDER, std::vector<BYTE>(provider.ab, provider.ab + 16));
    PutLong(computed, PR_STORE_SUPPORT_MASK, StoreSupportMask(config.kind));
    PutBinary(computed, PR_SERVICE_UID, std::vector<BYTE>(config.serviceUid.ab, config.serviceUid.ab + 16));
    if (IsExchangeKind(config.kind)) {
      PutBool(computed, PR_STORE_OFFLINE, m_session->offline);
      PutBinary(computed, PR_EMSMDB_SECTION_UID,
                std::vector<BYTE>(config.emsmdbSectionUid.ab, config.emsmdbSectionUid.ab + 16));
      // The mailbox owner's name and entry id are given for Exchange stores other than public
      // folders.
      if (config.kind != StoreKind::ExchangePublic) {
        computed.Put(PR_MAILBOX_OWNER_NAME_W, StoredValue::Unicode(PR_MAILBOX_OWNER_NAME_W, config.ownerName));
        PutBinary(computed, PR_MAILBOX_OWNER_ENTRYID, OwnerEntryId(config.ownerLegacyDN));
      }
    }
  }
  // The store's own stored properties (the standard folder ids, later PR_OOF_STATE) go to the file.
  HRESULT Commit(ULONG) override {
    const PropBag& now = Bag();
    const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
      ApplyChanges(m_opened, now, content.storeProps);
      return {};
    });
    // The baseline moves to the current values only when the change is stored, so a failed commit
    // leaves it at the last stored state.
    if (outcome.Ok()) m_opened = now;
    return outcome.hr;
  }

 private:
  SessionPtr m_session;
  PropBag m_opened;  // the stored properties as this handle last read or wrote them
};

// A store object that is also an IExchangeManageStoreEx. Both bases declare IUnknown, so
// QueryInterface, AddRef and Release are forwarded to PropObject to give one reference count.
class MsgStore final : public PropObject<IMsgStore, StoreCore>, public IExchangeManageStoreEx {
 public:
  explicit MsgStore(SessionPtr session) : PropObject(L"IMsgStore", kIID_IMsgStore, std::move(session)) {}

  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override { return PropObject::QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return PropObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PropObject::Release(); }
  // IExchangeManageStore(Ex) belong to Exchange stores.
  void* OtherInterface(REFIID riid) override {
    const StoreConfig& config = TheCore().Session()->config;
    const bool exchange = IsExchangeKind(config.kind);
    // IExchangeManageStore is offered on every Exchange kind; the Ex interface needs
    // config.manageStoreEx as well. Both answers are the same pointer.
    if ((exchange && IsEqualIID(riid, IID_IExchangeManageStore)) ||
        (exchange && config.manageStoreEx && IsEqualIID(riid, kIID_IExchangeManageStoreEx)))
      return static_cast<IExchangeManageStoreEx*>(this);
    return PropObject::OtherInterface(riid);
  }

  // PR_OOF_STATE belongs to Exchange mailboxes and takes effect at once, without SaveChanges.
  STDMETHODIMP SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override {
    const SPropValue* oof = nullptr;
    // If the array names PR_OOF_STATE more than once, the last entry wins.
    for (ULONG i = 0; lpPropArray && i < cValues; ++i)
      if (lpPropArray[i].ulPropTag == PR_OOF_STATE) oof = &lpPropArray[i];
    const SessionPtr& session = TheCore().Session();
    const StoreKind kind = session->config.kind;
    // On a writable store of any kind other than ExchangePrivate, PR_OOF_STATE is refused before
    // any value is set: delegates get MAPI_E_NO_ACCESS and everyone else gets MAPI_E_NO_SUPPORT.
    if (oof && session->writable && kind != StoreKind::ExchangePrivate) {
      MethodCall call(TheCore().Errors(), L"IMAPIProp::SetProps", 0, L"values=" + std::to_wstring(cValues));
      if (lppProblems) *lppProblems = nullptr;
      if (call.Fault()) return call.Result();
      // The Out-of-Office state is the mailbox owner's (MS-OXOOF); a delegate's logon may not change it.
      if (kind == StoreKind::ExchangeDelegate)
        return call.Answer(MAPI_E_NO_ACCESS, L"PR_OOF_STATE is the mailbox owner's; a delegate cannot set it");
      return call.Answer(MAPI_E_NO_SUPPORT, L"PR_OOF_STATE exists on Exchange mailboxes only");
    }
    // The ordinary SetProps runs first; only if it succeeds is PR_OOF_STATE written straight into
    // the mailbox's storeProps.
    const HRESULT hr = PropObject::SetProps(cValues, lpPropArray, lppProblems);
    if (FAILED(hr) || !oof) return hr;
    StoredValue value;
    StoredValue::Make(*oof, value);
    const Outcome outcome = session->side->Change([&](MailboxContent& content) -> Outcome {
      content.storeProps.Put(PR_OOF_STATE, value);
      return {};
    });
    if (!outcome.Ok()) {
      // A problem array from the ordinary SetProps is freed and cleared so that the caller does
      // not receive it along with the error.
      if (lppProblems && *lppProblems) {
        FreeBuffer(*lppProblems);
        *lppProblems = nullptr;
      }
      MethodCall call(TheCore().Errors(), L"IMAPIProp::SetProps", 0, L"PR_OOF_STATE");
      return call.Answer(outcome.hr, outcome.message);
    }
    return hr;
  }

  // Every connection this object still holds is removed from the mailbox side, so no sink is
  // called after the store is gone.
  ~MsgStore() override {
    // Connections left open are leaks (the audit keeps counting them); the sinks are let go.
    for (const ULONG connection : m_connections) TheCore().Session()->side->RemoveAdvise(connection);
  }

  STDMETHODIMP Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                      ULONG* lpulConnection) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::Advise", ulEventMask, L"cb=" + std::to_wstring(cbEntryID));
    ULONG_PTR* published = PublishedConnection(lpulConnection);
    if (published) *published = 0;
    if (call.Fault()) return call.Result();
    if (!lpAdviseSink || !published || (cbEntryID && !lpEntryID))
      return call.Answer(MAPI_E_INVALID_PARAMETER, L"no sink, connection pointer or entry id");
    // The events the MAPI reference lists for IMsgStore::Advise (this store raises no extended ones).
    constexpr ULONG kSupported = fnevNewMail | fnevObjectCreated | fnevObjectDeleted | fnevObjectModified |
                                 fnevObjectMoved | fnevObjectCopied | fnevCriticalError | fnevSearchComplete |
                                 fnevExtended;
    // A zero mask or any bit outside kSupported is refused.
    if (!ulEventMask || (ulEventMask & ~kSupported)) return call.Answer(MAPI_E_INVALID_PARAMETER, L"bad event mask");
    const SessionPtr& session = TheCore().Session();
    const auto* id = reinterpret_cast<const BYTE*>(lpEntryID);
    std::vector<BYTE> filter;
    // No entry id, or the store's own id, leaves the filter empty, which watches the whole store.
    // An object id must parse, and its raw bytes become the filter.
    if (cbEntryID && !IsEntryIdOfStore(session->config, id, cbEntryID)) {
      ObjectKind kind{};
      uint32_t number = 0;
      if (!ParseObjectEntryId(session->config, id, cbEntryID, kind, number))
        return call.Answer(MAPI_E_INVALID_ENTRYID, L"the entry id does not name an object of this store");
      filter.assign(id, id + cbEntryID);
    }
    const ULONG connection = session->side->AddAdvise(session->config, std::move(filter), ulEventMask, lpAdviseSink);
    // The connection is recorded so that Unadvise can check ownership and the destructor can
    // release it.
    m_connections.push_back(connection);
    AuditAdviseOpened(L"IMsgStore advise");
    *published = connection;
    return call.Ok();
  }
  STDMETHODIMP Unadvise(ULONG ulConnection) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::Unadvise", 0, L"connection=" + std::to_wstring(ulConnection));
    if (call.Fault()) return call.Result();
    const auto it = std::find(m_connections.begin(), m_connections.end(), ulConnection);
    // Only connections made through this store object can be removed here.
    if (it == m_connections.end()) return call.Answer(MAPI_E_NOT_FOUND, L"no such connection of this store");
    m_connections.erase(it);
    TheCore().Session()->side->RemoveAdvise(ulConnection);
    AuditAdviseClosed(L"IMsgStore advise");
    return call.Ok();
  }

  STDMETHODIMP CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG ulFlags,
                               ULONG* lpulResult) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::CompareEntryIDs", ulFlags, {});
    if (call.Fault()) return call.Result();
    if (!lpulResult || !id1 || !id2) return call.Answer(MAPI_E_INVALID_PARAMETER, L"missing entry ids or result");
    *lpulResult = FALSE;
    const StoreConfig& config = TheCore().Session()->config;
    const auto* a = reinterpret_cast<const BYTE*>(id1);
    const auto* b = reinterpret_cast<const BYTE*>(id2);
    const bool storeA = IsEntryIdOfStore(config, a, cb1);
    const bool storeB = IsEntryIdOfStore(config, b, cb2);
    ObjectKind kindA{}, kindB{};
    uint32_t numberA = 0, numberB = 0;
    // An entry id is tried as an object id only when it is not the store's own id; one that is
    // neither is refused.
    const bool objectA = !storeA && ParseObjectEntryId(config, a, cb1, kindA, numberA);
    const bool objectB = !storeB && ParseObjectEntryId(config, b, cb2, kindB, numberB);
    if ((!storeA && !objectA) || (!storeB && !objectB))
      return call.Answer(MAPI_E_UNKNOWN_ENTRYID, L"an entry id does not belong to this store");
    *lpulResult = (storeA && storeB) || (objectA && objectB && kindA == kindB && numberA == numberB);
    return call.Ok();
  }

  STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, ULONG* lpulObjType,
                         LPUNKNOWN* lppUnk) override {
    return OpenEntryCall(TheCore().Errors(), L"IMsgStore::OpenEntry", TheCore().Session(), cbEntryID, lpEntryID,
                         ulFlags, lpulObjType, lppUnk);
  }

  // SetReceiveFolder and the other stubs below log the call and answer MAPI_E_NO_SUPPORT through
  // Unsupported.
  STDMETHODIMP SetReceiveFolder(LPTSTR, ULONG ulFlags, ULONG, LPENTRYID) override {
    return Unsupported(L"IMsgStore::SetReceiveFolder", ulFlags);
  }

  STDMETHODIMP GetReceiveFolder(LPTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
                                LPTSTR* lppszExplicitClass) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::GetReceiveFolder", ulFlags, {});
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    if (lppszExplicitClass) *lppszExplicitClass = nullptr;
    if (call.Fault()) return call.Result();
    if (!lpcbEntryID || !lppEntryID) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
    if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    // In the ansiOnly mode, a MAPI_UNICODE request is refused with MAPI_E_BAD_CHARWIDTH.
    if (CurrentModes().ansiOnly && (ulFlags & MAPI_UNICODE))
      return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
    // The class is only audited: every class maps to the same receiveFolder.
    AuditMessageClass(lpszMessageClass, ulFlags);
    const SessionPtr& session = TheCore().Session();
    const uint32_t inbox = session->side->Content()->receiveFolder;
    // Public folders receive no mail; Exchange answers MAPI_E_NO_SUPPORT there.
    if (!inbox) return call.Answer(MAPI_E_NO_SUPPORT, L"this store has no receive folder");
    const std::vector<BYTE> id = ObjectEntryId(session->config, ObjectKind::Folder, inbox);
    void* block = nullptr;
    if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc))
      return call.Answer(sc, L"no memory for the entry id");
    std::memcpy(block, id.data(), id.size());
    if (lppszExplicitClass) {
      // Every class goes to the Inbox: the explicit class is the default one, "".
      void* text = nullptr;
      // If the class cannot be allocated, the entry id block is freed so that nothing leaks.
      if (const SCODE sc = AllocateBuffer(sizeof(wchar_t), &text); FAILED(sc)) {
        FreeBuffer(block);
        return call.Answer(sc, L"no memory for the class");
      }
      // One zeroed wchar_t is an empty string in either width.
      std::memset(text, 0, sizeof(wchar_t));
      *lppszExplicitClass = static_cast<LPTSTR>(text);
    }
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return call.Ok();
  }

  STDMETHODIMP GetReceiveFolderTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IMsgStore::GetReceiveFolderTable", ulFlags);
  }
  STDMETHODIMP StoreLogoff(ULONG* lpulFlags) override {
    // The flags are read only when the pointer is non-null; a null pointer is then refused below.
    MethodCall call(TheCore().Errors(), L"IMsgStore::StoreLogoff", lpulFlags ? *lpulFlags : 0, {});
    if (call.Fault()) return call.Result();
    if (!lpulFlags) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no flags pointer");
    *lpulFlags = LOGOFF_COMPLETE;
    return call.Ok();
  }
  STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG ulFlags) override {
    return Unsupported(L"IMsgStore::AbortSubmit", ulFlags);
  }
  STDMETHODIMP GetOutgoingQueue(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IMsgStore::GetOutgoingQueue", ulFlags);
  }
  STDMETHODIMP SetLockState(LPMESSAGE, ULONG ulLockState) override {
    return Unsupported(L"IMsgStore::SetLockState", ulLockState);
  }
  STDMETHODIMP FinishedMsg(ULONG ulFlags, ULONG, LPENTRYID) override {
    return Unsupported(L"IMsgStore::FinishedMsg", ulFlags);
  }
  STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override { return Unsupported(L"IMsgStore::NotifyNewMail", 0); }

  // ---- IExchangeManageStore(Ex) ----
  STDMETHODIMP CreateStoreEntryID(LPSTR lpszMsgStoreDN, LPSTR lpszMailboxDN, ULONG ulFlags, ULONG* lpcbEntryID,
                                  LPENTRYID* lppEntryID) override {
    MethodCall call(TheCore().Errors(), L"IExchangeManageStore::CreateStoreEntryID", ulFlags,
                    lpszMailboxDN ? Widen(lpszMailboxDN) : std::wstring(L"NULL"));
    (void)lpszMsgStoreDN;  // one server: the mailbox DN alone names the mailbox
    if (call.Fault()) return call.Result();
    // The DN is widened with the ANSI code page, and a null DN becomes empty, which
    // HandOutMailboxId refuses.
    return HandOutMailboxId(call, lpszMailboxDN ? Widen(lpszMailboxDN) : std::wstring(), lpcbEntryID, lppEntryID);
  }
  STDMETHODIMP EntryIDFromSourceKey(ULONG, BYTE*, ULONG, BYTE*, ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    return Unsupported(L"IExchangeManageStore::EntryIDFromSourceKey", 0);
  }
  STDMETHODIMP GetRights(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG* lpulRights) override {
    if (lpulRights) *lpulRights = 0;
    return Unsupported(L"IExchangeManageStore::GetRights", 0);
  }
  STDMETHODIMP GetMailboxTable(LPSTR, LPMAPITABLE* lppTable, ULONG ulFlags) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IExchangeManageStore::GetMailboxTable", ulFlags);
  }
  STDMETHODIMP GetPublicFolderTable(LPSTR, LPMAPITABLE* lppTable, ULONG ulFlags) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IExchangeManageStore::GetPublicFolderTable", ulFlags);
  }
  STDMETHODIMP CreateStoreEntryID2(ULONG cValues, LPSPropValue lpPropArray, ULONG ulFlags, ULONG* lpcbEntryID,
                                   LPENTRYID* lppEntryID) override {
    MethodCall call(TheCore().Errors(), L"IExchangeManageStoreEx::CreateStoreEntryID2", ulFlags,
                    L"values=" + std::to_wstring(cValues));
    if (call.Fault()) return call.Result();
    if (cValues && !lpPropArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no properties");
    // PR_PROFILE_MAILBOX (0x660B) names the mailbox, in either width.
    std::wstring legacyDN;
    // Each PR_PROFILE_MAILBOX value overwrites the last, so the final non-null one wins; other
    // properties and null strings are skipped.
    for (ULONG i = 0; i < cValues; ++i) {
      const SPropValue& v = lpPropArray[i];
      if (PROP_ID(v.ulPropTag) != 0x660B) continue;
      if (PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA) legacyDN = Widen(v.Value.lpszA);
      if (PROP_TYPE(v.ulPropTag) == PT_UNICODE && v.Value.lpszW) legacyDN = v.Value.lpszW;
    }
    return HandOutMailboxId(call, legacyDN, lpcbEntryID, lppEntryID);
  }

 private:
  // With a length of -1, the count includes the terminator, and resize drops it. A failed
  // conversion leaves a one-character buffer that shrinks to an empty string.
  static std::wstring Widen(const char* text) {
    const int cch = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(cch > 0 ? cch : 1, L'\0');
    if (cch > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), cch);
    wide.resize(wide.size() - 1);
    return wide;
  }

  // Zeroes the outputs, looks the DN up among the mailboxes in this store's data directory, and
  // hands out that mailbox's store entry id in a MAPI buffer.
  HRESULT HandOutMailboxId(MethodCall& call, const std::wstring& legacyDN, ULONG* lpcbEntryID, LPENTRYID* lppEntryID) {
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    if (!lpcbEntryID || !lppEntryID) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
    if (legacyDN.empty()) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no mailbox DN");
    StoreConfig found;
    const Outcome outcome = FindMailboxByLegacyDN(TheCore().Session()->config.dataDirectory, legacyDN, found);
    if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    const std::vector<BYTE> id = StoreEntryId(found);
    void* block = nullptr;
    if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc))
      return call.Answer(sc, L"no memory for the entry id");
    std::memcpy(block, id.data(), id.size());
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return call.Ok();
  }

  // Shared answer for the methods this store does not implement: the call is logged, fault
  // injection applies, and then MAPI_E_NO_SUPPORT is returned.
  HRESULT Unsupported(const wchar_t* method, ULONG flags) {
    MethodCall call(TheCore().Errors(), method, flags, {});
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, std::wstring(method) + L" is not supported by this store");
  }

  // Filled by Advise, emptied by Unadvise, and released by the destructor.
  std::vector<ULONG> m_connections;  // this store's advise connections
};

}  // namespace

Outcome OpenStoreObject(const StoreConfig& config, ULONG flags, IMsgStore** store) {
  if (!store) return {MAPI_E_INVALID_PARAMETER, L"no result pointer"};
  *store = nullptr;
  // When the configuration does not know MDB_ONLINE, the flag is refused rather than ignored.
  if ((flags & MDB_ONLINE) && !config.knowsOnline)
    return {MAPI_E_UNKNOWN_FLAGS, L"this provider does not know MDB_ONLINE; the mailbox opens from its offline cache"};
  auto session = std::make_shared<StoreSession>();
  session->config = config;
  if (Outcome outcome = MailboxSide::Get(config, session->side); !outcome.Ok()) return outcome;
  // Without MDB_WRITE every write is refused (the MAPI reference: OpenMsgStore).
  session->writable = (flags & MDB_WRITE) != 0;
  // Only a cached Exchange store opened without MDB_ONLINE is offline; PR_STORE_OFFLINE reports
  // this.
  session->offline = IsExchangeKind(config.kind) && config.cached && !(flags & MDB_ONLINE);
  *store = new MsgStore(std::move(session));
  return {};
}

HRESULT TestOpenStore(const wchar_t* directory, uint32_t kind, uint32_t number, uint32_t options, uint32_t flags,
                      IUnknown** store, std::wstring& error) {
  // Kinds past PersonalFolders are rejected before any cast to StoreKind.
  if (!directory || !store || kind > static_cast<uint32_t>(StoreKind::PersonalFolders)) return E_INVALIDARG;
  *store = nullptr;
  StoreConfig config;
  config.dataDirectory = directory;
  config.number = number;
  config.kind = static_cast<StoreKind>(kind);
  config.fileName = L"store-" + std::to_wstring(number) + L".mbx";
  config.displayName = config.kind == StoreKind::ExchangePublic ? L"Public Folders" : L"Mailbox - Test User";
  config.ownerName = L"Test User";
  config.ownerLegacyDN = L"/o=Corvane/ou=Exchange Administrative Group/cn=Recipients/cn=testuser";
  config.isDefault = config.kind == StoreKind::ExchangePrivate;
  // Bit 0x1 makes the store cached, bit 0x4 withholds IExchangeManageStoreEx, and bit 0x2 is
  // passed to EnsureStoreFile.
  config.cached = (options & 0x1) != 0;
  config.manageStoreEx = (options & 0x4) == 0;
  config.pstPath = L"C:\\Mail\\test.pst";
  for (int i = 0; i < 16; ++i) {
    // Fixed, distinct UID bytes for the service and the EMSMDB section, so that both show up as
    // recognisable values in PR_SERVICE_UID and PR_EMSMDB_SECTION_UID.
    config.serviceUid.ab[i] = static_cast<BYTE>(0x10 + i);
    config.emsmdbSectionUid.ab[i] = static_cast<BYTE>(0x40 + i);
  }
  // The store file is prepared before opening; any failure text goes to `error` along with the
  // HRESULT.
  if (Outcome outcome = EnsureStoreFile(config, (options & 0x2) != 0); !outcome.Ok()) {
    error = outcome.message;
    return outcome.hr;
  }
  IMsgStore* opened = nullptr;
  const Outcome outcome = OpenStoreObject(config, flags, &opened);
  if (!outcome.Ok()) {
    error = outcome.message;
    return outcome.hr;
  }
  *store = opened;
  return S_OK;
}

}  // namespace mapisim
