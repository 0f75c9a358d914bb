// MAPILogonEx and IMAPISession: a profile's stores as the store table shows them, its profile
// sections, and the routing of entry ids to the store layer.
#include "core/FunctionError.h"

#include "core/Connection.h"
#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/ComObject.h"
#include "core/ComRef.h"
#include "session/AddressBook.h"
#include "exchange/FolderTables.h"
#include "session/Fixtures.h"
#include "session/MailUser.h"
#include "core/Memory.h"
#include "core/LastError.h"
#include "core/Modes.h"
#include "session/ProfileSection.h"
#include "session/SessionEvents.h"
#include "core/SimState.h"
#include "tables/Table.h"
#include "core/Text.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace mapisim {
namespace {

// {00020300-0000-0000-C000-000000000046}
constexpr IID kSessionIid = {0x00020300, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00020306-0000-0000-C000-000000000046}
constexpr IID kMsgStoreIid = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// {00020309-0000-0000-C000-000000000046}
constexpr IID kAddrBookIid = {0x00020309, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Flags the toolchain's headers lack.
constexpr ULONG kMdbOnline = 0x00000100;
constexpr ULONG kMapiBgSession = 0x00200000;
constexpr ULONG kMapiNoCache = 0x00000200;
constexpr ULONG kShowSoftDeletes = 0x00000002;
constexpr ULONG kTagLongTermEntryIdFromTable = PROP_TAG(PT_BINARY, 0x6670);

constexpr ULONG kLogonFlags = MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_ALLOW_OTHERS | MAPI_EXPLICIT_PROFILE |
                              MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_FORCE_DOWNLOAD | MAPI_SERVICE_UI_ALWAYS |
                              MAPI_NO_MAIL | MAPI_NT_SERVICE | MAPI_PASSWORD_UI | MAPI_TIMEOUT_SHORT | kMapiBgSession |
                              MAPI_UNICODE;
constexpr ULONG kOpenStoreFlags =
    MDB_NO_DIALOG | MDB_WRITE | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL | kMdbOnline;
constexpr ULONG kOpenEntryFlags =
    MAPI_MODIFY | kShowSoftDeletes | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS | kMapiNoCache;

std::wstring ProviderDisplay(StoreKind kind) {
  return kind == StoreKind::PersonalFolders ? L"Personal Folders" : L"Microsoft Exchange Message Store";
}

ULONG ResourceFlags(const StoreConfig& store) {
  if (store.isDefault) return STATUS_DEFAULT_STORE | STATUS_PRIMARY_IDENTITY | STATUS_PRIMARY_STORE;
  return store.kind == StoreKind::ExchangePrivate || store.kind == StoreKind::PersonalFolders ? 0
                                                                                              : STATUS_NO_DEFAULT_STORE;
}

// The address-book entry id of the profile's primary identity: the owner of its Exchange mailbox.
// Empty for a profile without one (personal folders supply no identity).
std::vector<BYTE> PrimaryIdentity(const std::vector<StoreConfig>& stores) {
  for (const StoreConfig& store : stores)
    if (store.kind == StoreKind::ExchangePrivate && !store.ownerLegacyDN.empty())
      return AddressBookEntryId(store.ownerLegacyDN);
  return {};
}

bool SameBytesAfterFlags(const BYTE* a, ULONG cbA, const BYTE* b, ULONG cbB) {
  // The first four bytes are flags (short-term, long-term...): the same object whatever they say.
  if (cbA != cbB) return false;
  if (cbA < 4) return std::memcmp(a, b, cbA) == 0;
  return std::memcmp(a + 4, b + 4, cbA - 4) == 0;
}

// The interface a caller asked of a store: IMsgStore itself, or what QueryInterface gives.
HRESULT HandOutStore(ComRef<IMsgStore> store, LPCIID iid, IUnknown** out) {
  if (!iid || IsEqualIID(*iid, kMsgStoreIid) || IsEqualIID(*iid, kIID_IMAPIProp) || IsEqualIID(*iid, IID_IUnknown)) {
    *out = store.Detach();
    return S_OK;
  }
  return store->QueryInterface(*iid, reinterpret_cast<void**>(out));
}

class Session;

// The session handed out without MAPI_NEW_SESSION: the last one logged on with MAPI_ALLOW_OTHERS.
struct SharedSession {
  std::mutex mutex;
  Session* session = nullptr;
};

SharedSession& TheShared() {
  static SharedSession& shared = *new SharedSession;  // never destroyed, like all shared state
  return shared;
}

class Session final : public ComObject<IMAPISession, kSessionIid> {
 public:
  Session(std::wstring dataDirectory, Profile profile, std::vector<StoreConfig> stores)
      : ComObject(L"IMAPISession"),
        m_dataDirectory(std::move(dataDirectory)),
        m_profile(std::move(profile)),
        m_stores(std::move(stores)) {}

  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    return m_lastError.Method(L"IMAPISession::GetLastError", hResult, ulFlags, lppMAPIError);
  }

  STDMETHODIMP GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) override;
  STDMETHODIMP OpenMsgStore(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                            ULONG ulFlags, LPMDB* lppMDB) override;
  STDMETHODIMP OpenAddressBook(ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) override;
  STDMETHODIMP OpenProfileSection(LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) override;
  STDMETHODIMP GetStatusTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return NoSupport(L"IMAPISession::GetStatusTable", ulFlags, lppTable, L"the status table is not simulated");
  }
  STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                         LPUNKNOWN* lppUnk) override;
  STDMETHODIMP CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                               ULONG ulFlags, ULONG* lpulResult) override;
  STDMETHODIMP Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                      ULONG* lpulConnection) override;
  STDMETHODIMP Unadvise(ULONG ulConnection) override;
  STDMETHODIMP MessageOptions(ULONG_PTR, ULONG ulFlags, LPTSTR, LPMESSAGE) override {
    return NoSupport(L"IMAPISession::MessageOptions", ulFlags, nullptr, L"message options are not simulated");
  }
  STDMETHODIMP QueryDefaultMessageOpt(LPTSTR, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) override {
    if (lppOptions) *lppOptions = nullptr;
    return NoSupport(L"IMAPISession::QueryDefaultMessageOpt", ulFlags, lpcValues, L"message options are not simulated");
  }
  STDMETHODIMP EnumAdrTypes(ULONG ulFlags, ULONG* lpcAdrTypes, LPTSTR** lpppszAdrTypes) override {
    if (lpppszAdrTypes) *lpppszAdrTypes = nullptr;
    return NoSupport(L"IMAPISession::EnumAdrTypes", ulFlags, lpcAdrTypes, L"address types are not simulated");
  }
  STDMETHODIMP QueryIdentity(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override;
  STDMETHODIMP Logoff(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) override;
  STDMETHODIMP SetDefaultStore(ULONG ulFlags, ULONG, LPENTRYID) override {
    return NoSupport(L"IMAPISession::SetDefaultStore", ulFlags, nullptr, L"the default store is fixed by the profile");
  }
  STDMETHODIMP AdminServices(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) override {
    return NoSupport(L"IMAPISession::AdminServices", ulFlags, lppServiceAdmin,
                     L"message service administration is not simulated yet");
  }
  STDMETHODIMP ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG ulFlags, ULONG, ULONG, ULONG,
                        LPSTR) override {
    return NoSupport(L"IMAPISession::ShowForm", ulFlags, nullptr, L"forms are not simulated yet");
  }
  STDMETHODIMP PrepareForm(LPCIID, LPMESSAGE, ULONG* lpulMessageToken) override {
    return NoSupport(L"IMAPISession::PrepareForm", 0, lpulMessageToken, L"forms are not simulated yet");
  }

 private:
  // Out of the shared slot before its members go. Connections left open are leaks (the audit keeps
  // counting them); their sinks are let go.
  ~Session() {
    Unshare();
    for (const ULONG connection : m_sessionConnections) RemoveSessionAdvise(connection);
  }

  template <class Out>
  HRESULT NoSupport(const wchar_t* method, ULONG flags, Out* out, const wchar_t* why) {
    MethodCall call(m_lastError, method, flags, {});
    if (out) *out = Out{};
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, why);
  }

  HRESULT NoSupport(const wchar_t* method, ULONG flags, std::nullptr_t, const wchar_t* why) {
    return NoSupport<int>(method, flags, static_cast<int*>(nullptr), why);
  }

  void Unshare() {
    SharedSession& shared = TheShared();
    std::lock_guard lock(shared.mutex);
    if (shared.session == this) shared.session = nullptr;
  }

  bool LoggedOff() const { return m_loggedOff.load(); }

  // The store named by a store entry id (either form): the profile's own description first, so that
  // a cached mailbox opens as cached. `inProfile` says whether the profile has it.
  bool FindStore(const BYTE* id, ULONG cb, StoreConfig& config, bool& inProfile) const {
    for (const StoreConfig& store : m_stores) {
      if (IsEntryIdOfStore(store, id, cb)) {
        config = store;
        inProfile = true;
        return true;
      }
    }
    inProfile = false;
    return FindStoreByEntryId(m_dataDirectory, id, cb, config).Ok() && IsEntryIdOfStore(config, id, cb);
  }

  // The store of a folder or message id: bytes 4..19 are its store's object UID.
  bool FindStoreOfObject(const BYTE* id, ULONG cb, StoreConfig& config, bool& inProfile) const {
    if (cb < 20) return false;
    for (const StoreConfig& store : m_stores) {
      const MAPIUID uid = ObjectUidOfStore(store);
      if (std::memcmp(id + 4, uid.ab, sizeof uid.ab) == 0) {
        config = store;
        inProfile = true;
        return true;
      }
    }
    inProfile = false;
    return FindStoreByEntryId(m_dataDirectory, id, cb, config).Ok();
  }

  // A store that is not the profile's (another user's mailbox) is opened as temporary; its file is
  // made on first use, as the organisation's mailboxes all exist on the server.
  static Outcome OpenStore(const StoreConfig& config, ULONG flags, bool inProfile, IMsgStore** store) {
    if (!inProfile) {
      if (Outcome made = EnsureStoreFile(config, false); !made.Ok()) return made;
      flags |= MDB_TEMPORARY;
    }
    return OpenStoreObject(config, flags, store);
  }

  LastError m_lastError;
  const std::wstring m_dataDirectory;
  const Profile m_profile;
  const std::vector<StoreConfig> m_stores;
  std::atomic<bool> m_loggedOff{false};
  // Connections without an entry id (in the session registry) and those routed to a store's Advise.
  struct Routed {
    ComRef<IMsgStore> store;
    ULONG storeConnection = 0;
  };
  std::mutex m_adviseMutex;
  std::vector<ULONG> m_sessionConnections;
  std::map<ULONG, Routed> m_routed;
};

// MAPILogonEx answers this session without MAPI_NEW_SESSION.
Session* TakeShared() {
  SharedSession& shared = TheShared();
  std::lock_guard lock(shared.mutex);
  return shared.session && shared.session->TryAddRef() ? shared.session : nullptr;
}

void Share(Session* session) {
  SharedSession& shared = TheShared();
  std::lock_guard lock(shared.mutex);
  shared.session = session;
}

STDMETHODIMP Session::GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) {
  MethodCall call(m_lastError, L"IMAPISession::GetMsgStoresTable", ulFlags, {});
  if (lppTable) *lppTable = nullptr;
  if (call.Fault()) return call.Result();
  if (const HRESULT hr = CheckTableRequest(call, ulFlags, lppTable); FAILED(hr)) return hr;
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  // String columns in the width asked for; the rows keep Unicode text and the table converts.
  const bool wide = (ulFlags & MAPI_UNICODE) != 0;
  const auto source =
      TableSource::Create({PR_INSTANCE_KEY, PR_ENTRYID, wide ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A,
                           wide ? PR_PROVIDER_DISPLAY_W : PR_PROVIDER_DISPLAY_A, PR_DEFAULT_STORE, PR_MDB_PROVIDER,
                           PR_SERVICE_UID, PR_RECORD_KEY, PR_RESOURCE_FLAGS, kTagLongTermEntryIdFromTable});
  for (const StoreConfig& store : m_stores) {
    const std::vector<BYTE> entryId = StoreEntryId(store);
    const MAPIUID recordKey = ObjectUidOfStore(store);
    std::vector<StoredValue> values = {
        StoredValue::Binary(PR_ENTRYID, entryId.data(), entryId.size()),
        StoredValue::Unicode(PR_DISPLAY_NAME_W, store.displayName),
        StoredValue::Unicode(PR_PROVIDER_DISPLAY_W, ProviderDisplay(store.kind)),
        StoredValue::Binary(PR_MDB_PROVIDER, MdbProviderOf(store.kind).ab, sizeof(MAPIUID)),
        StoredValue::Binary(PR_SERVICE_UID, store.serviceUid.ab, sizeof store.serviceUid.ab),
        StoredValue::Binary(PR_RECORD_KEY, recordKey.ab, sizeof recordKey.ab),
        StoredValue::Long(PR_RESOURCE_FLAGS, static_cast<LONG>(ResourceFlags(store))),
    };
    SPropValue isDefault{PR_DEFAULT_STORE, 0, {}};
    isDefault.Value.b = store.isDefault;
    StoredValue::Make(isDefault, values.emplace_back());
    // Exchange rows carry a long-term id; personal-folders rows do not (as Outlook's store table).
    if (IsExchangeKind(store.kind))
      values.push_back(StoredValue::Binary(kTagLongTermEntryIdFromTable, entryId.data(), entryId.size()));
    std::vector<SPropValue> row;
    for (const StoredValue& value : values) row.push_back(value.Value());
    if (const HRESULT hr = source->AddRow(0, row.data(), static_cast<ULONG>(row.size()), nullptr); FAILED(hr))
      return call.Answer(hr, L"a store row could not be made");
  }
  call.Detail(L"rows=" + std::to_wstring(m_stores.size()));
  *lppTable = source->OpenView();
  return call.Ok();
}

STDMETHODIMP Session::OpenMsgStore(ULONG_PTR, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                   LPMDB* lppMDB) {
  MethodCall call(m_lastError, L"IMAPISession::OpenMsgStore", ulFlags, L"cb=" + std::to_wstring(cbEntryID));
  if (lppMDB) *lppMDB = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppMDB || !lpEntryID || cbEntryID == 0)
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no entry id or store pointer");
  if (ulFlags & ~kOpenStoreFlags)
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags & ~kOpenStoreFlags));
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  const auto* id = reinterpret_cast<const BYTE*>(lpEntryID);
  StoreConfig config;
  bool inProfile = false;
  if (!FindStore(id, cbEntryID, config, inProfile))
    return call.Answer(MAPI_E_INVALID_ENTRYID, L"the entry id names no message store");
  call.Detail(L"store=" + config.displayName);
  ComRef<IMsgStore> store;
  if (const Outcome opened = OpenStore(config, ulFlags, inProfile, store.put()); !opened.Ok())
    return call.Answer(opened.hr, opened.message);
  IUnknown* out = nullptr;
  if (const HRESULT hr = HandOutStore(std::move(store), lpInterface, &out); FAILED(hr))
    return call.Answer(hr, L"the store does not answer the interface asked for");
  *lppMDB = static_cast<IMsgStore*>(out);
  return call.Ok();
}

STDMETHODIMP Session::OpenAddressBook(ULONG_PTR, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) {
  MethodCall call(m_lastError, L"IMAPISession::OpenAddressBook", ulFlags, {});
  if (lppAdrBook) *lppAdrBook = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppAdrBook) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no address-book pointer");
  if (ulFlags & ~AB_NO_DIALOG)
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags & ~AB_NO_DIALOG));
  if (lpInterface && !IsEqualIID(*lpInterface, kAddrBookIid) && !IsEqualIID(*lpInterface, kIID_IMAPIProp) &&
      !IsEqualIID(*lpInterface, IID_IUnknown))
    return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED, L"the address book answers IAddrBook and IMAPIProp only");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  *lppAdrBook = CreateAddressBook();
  return call.Ok();
}

// MAPI_W_NO_SERVICE still hands out an entry id, a fixed one (the MAPI reference).
STDMETHODIMP Session::QueryIdentity(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) {
  MethodCall call(m_lastError, L"IMAPISession::QueryIdentity", 0, {});
  if (lpcbEntryID) *lpcbEntryID = 0;
  if (lppEntryID) *lppEntryID = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpcbEntryID || !lppEntryID) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no entry id or size pointer");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  const std::vector<BYTE> primary = PrimaryIdentity(m_stores);
  const std::vector<BYTE> id = primary.empty() ? NoIdentityEntryId() : primary;
  void* block = nullptr;
  if (FAILED(AllocateBuffer(static_cast<ULONG>(id.size()), &block)))
    return call.Answer(MAPI_E_NOT_ENOUGH_MEMORY, L"no memory for the entry id");
  std::memcpy(block, id.data(), id.size());
  *lpcbEntryID = static_cast<ULONG>(id.size());
  *lppEntryID = static_cast<LPENTRYID>(block);
  if (primary.empty())
    return call.Answer(MAPI_W_NO_SERVICE, L"the profile has no Exchange mailbox to supply a primary identity");
  return call.Ok();
}

STDMETHODIMP Session::OpenProfileSection(LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) {
  MethodCall call(m_lastError, L"IMAPISession::OpenProfileSection", ulFlags, {});
  if (lppProfSect) *lppProfSect = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpUID || !lppProfSect) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no section UID or section pointer");
  wchar_t uidText[40] = {};
  GUID asGuid;
  std::memcpy(&asGuid, lpUID->ab, sizeof asGuid);
  StringFromGUID2(asGuid, uidText, 40);
  call.Detail(uidText);
  if (ulFlags & ~(MAPI_MODIFY | MAPI_DEFERRED_ERRORS))
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags));
  if (lpInterface && !IsEqualIID(*lpInterface, kIID_IProfSect) && !IsEqualIID(*lpInterface, kIID_IMAPIProp) &&
      !IsEqualIID(*lpInterface, IID_IUnknown))
    return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED, L"a profile section answers IProfSect and IMAPIProp only");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  PropBag values;
  if (!ProfileSectionValues(m_profile, m_stores, *lpUID, values))
    return call.Answer(MAPI_E_NOT_FOUND, std::wstring(L"the profile has no section ") + uidText);
  if (const HRESULT hr = CreateProfileSection(std::move(values), (ulFlags & MAPI_MODIFY) != 0, lppProfSect); FAILED(hr))
    return call.Answer(hr, L"the section could not be made");
  return call.Ok();
}

STDMETHODIMP Session::OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
  MethodCall call(m_lastError, L"IMAPISession::OpenEntry", ulFlags, L"cb=" + std::to_wstring(cbEntryID));
  if (lppUnk) *lppUnk = nullptr;
  if (lpulObjType) *lpulObjType = 0;
  if (call.Fault()) return call.Result();
  if (!lppUnk || !lpulObjType) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no object or type pointer");
  if (ulFlags & ~kOpenEntryFlags)
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags & ~kOpenEntryFlags));
  if (!lpEntryID || cbEntryID == 0)
    return call.Answer(MAPI_E_INVALID_ENTRYID, L"the session has no object without an entry id");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  const auto* id = reinterpret_cast<const BYTE*>(lpEntryID);
  StoreConfig config;
  bool inProfile = false;
  // A store's own id opens the store.
  if (FindStore(id, cbEntryID, config, inProfile)) {
    call.Detail(L"store=" + config.displayName);
    const ULONG storeFlags =
        ((ulFlags & MAPI_MODIFY) ? MDB_WRITE : 0) | (ulFlags & (MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS));
    ComRef<IMsgStore> store;
    if (const Outcome opened = OpenStore(config, storeFlags, inProfile, store.put()); !opened.Ok())
      return call.Answer(opened.hr, opened.message);
    if (const HRESULT hr = HandOutStore(std::move(store), lpInterface, lppUnk); FAILED(hr))
      return call.Answer(hr, L"the store does not answer the interface asked for");
    *lpulObjType = MAPI_STORE;
    return call.Ok();
  }
  // A folder or message: its store opens it.
  if (!FindStoreOfObject(id, cbEntryID, config, inProfile))
    return call.Answer(MAPI_E_UNKNOWN_ENTRYID, L"no store of this session knows the entry id");
  call.Detail(L"in " + config.displayName);
  const ULONG storeFlags = MAPI_BEST_ACCESS | ((ulFlags & MAPI_MODIFY) ? MDB_WRITE : 0);
  ComRef<IMsgStore> store;
  if (const Outcome opened = OpenStore(config, storeFlags, inProfile, store.put()); !opened.Ok())
    return call.Answer(opened.hr, opened.message);
  const HRESULT hr = store->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
  if (hr != S_OK) return call.Answer(hr, L"the store could not open the entry");
  return call.Ok();
}

// A NULL entry id registers for the session's own events; any other id is handed to the Advise of
// the store it names (a store id: the whole store; a folder or message id: that object).
STDMETHODIMP Session::Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                             ULONG* lpulConnection) {
  MethodCall call(m_lastError, L"IMAPISession::Advise", ulEventMask, L"cb=" + std::to_wstring(cbEntryID));
  ULONG_PTR* published = PublishedConnection(lpulConnection);
  if (published) *published = 0;
  if (call.Fault()) return call.Result();
  if (!lpAdviseSink || !published || (cbEntryID && !lpEntryID))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no sink, connection pointer or entry id");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  if (!lpEntryID) {
    constexpr ULONG kSessionEvents = fnevCriticalError | fnevExtended | fnevStatusObjectModified;
    if (!ulEventMask || (ulEventMask & ~kSessionEvents))
      return call.Answer(MAPI_E_INVALID_PARAMETER,
                         L"the session itself raises only critical-error, extended and "
                         L"status-object events");
    const ULONG connection = NextSessionConnection();
    AddSessionAdvise(connection, ulEventMask, lpAdviseSink);
    {
      std::lock_guard lock(m_adviseMutex);
      m_sessionConnections.push_back(connection);
    }
    AuditAdviseOpened(L"IMAPISession advise");
    *published = connection;
    return call.Ok();
  }
  const auto* id = reinterpret_cast<const BYTE*>(lpEntryID);
  StoreConfig config;
  bool inProfile = false;
  const bool storeItself = FindStore(id, cbEntryID, config, inProfile);
  if (!storeItself && !FindStoreOfObject(id, cbEntryID, config, inProfile))
    return call.Answer(MAPI_E_UNKNOWN_ENTRYID, L"no store of this session knows the entry id");
  call.Detail(L"store=" + config.displayName);
  Routed routed;
  if (const Outcome opened = OpenStore(config, MAPI_BEST_ACCESS, inProfile, routed.store.put()); !opened.Ok())
    return call.Answer(opened.hr, opened.message);
  ULONG_PTR storeConnection = 0;
  const HRESULT hr = routed.store->Advise(storeItself ? 0 : cbEntryID, storeItself ? nullptr : lpEntryID, ulEventMask,
                                          lpAdviseSink, reinterpret_cast<ULONG*>(&storeConnection));
  if (FAILED(hr)) return call.Answer(hr, L"the store refused the registration");
  routed.storeConnection = static_cast<ULONG>(storeConnection);
  const ULONG connection = NextSessionConnection();
  {
    std::lock_guard lock(m_adviseMutex);
    m_routed.emplace(connection, std::move(routed));
  }
  *published = connection;
  return call.Ok();
}

STDMETHODIMP Session::Unadvise(ULONG ulConnection) {
  MethodCall call(m_lastError, L"IMAPISession::Unadvise", 0, L"connection=" + std::to_wstring(ulConnection));
  if (call.Fault()) return call.Result();
  Routed routed;
  {
    std::lock_guard lock(m_adviseMutex);
    if (const auto it = std::find(m_sessionConnections.begin(), m_sessionConnections.end(), ulConnection);
        it != m_sessionConnections.end()) {
      m_sessionConnections.erase(it);
    } else if (const auto found = m_routed.find(ulConnection); found != m_routed.end()) {
      routed = std::move(found->second);
      m_routed.erase(found);
    } else {
      return call.Answer(MAPI_E_NOT_FOUND, L"no such connection of this session");
    }
  }
  if (!routed.store) {
    RemoveSessionAdvise(ulConnection);
    AuditAdviseClosed(L"IMAPISession advise");
    return call.Ok();
  }
  // The store's own Unadvise closes the connection it counted.
  const HRESULT hr = routed.store->Unadvise(routed.storeConnection);
  if (FAILED(hr)) return call.Answer(hr, L"the store could not close the connection");
  return call.Ok();
}

STDMETHODIMP Session::CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                      ULONG ulFlags, ULONG* lpulResult) {
  MethodCall call(m_lastError, L"IMAPISession::CompareEntryIDs", ulFlags,
                  L"cb1=" + std::to_wstring(cbEntryID1) + L" cb2=" + std::to_wstring(cbEntryID2));
  if (lpulResult) *lpulResult = FALSE;
  if (call.Fault()) return call.Result();
  if (!lpulResult || (cbEntryID1 && !lpEntryID1) || (cbEntryID2 && !lpEntryID2))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no entry id or result pointer");
  if (ulFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"CompareEntryIDs takes no flags");
  if (LoggedOff()) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off");
  const auto* id1 = reinterpret_cast<const BYTE*>(lpEntryID1);
  const auto* id2 = reinterpret_cast<const BYTE*>(lpEntryID2);
  StoreConfig config;
  bool inProfile = false;
  // Two forms of one store's id are the same store.
  const bool same = FindStore(id1, cbEntryID1, config, inProfile)
                        ? IsEntryIdOfStore(config, id2, cbEntryID2)
                        : SameBytesAfterFlags(id1, cbEntryID1, id2, cbEntryID2);
  *lpulResult = same ? TRUE : FALSE;
  call.Detail(same ? L"-> same" : L"-> different");
  return call.Ok();
}

STDMETHODIMP Session::Logoff(ULONG_PTR, ULONG ulFlags, ULONG) {
  MethodCall call(m_lastError, L"IMAPISession::Logoff", ulFlags, m_profile.name);
  if (call.Fault()) return call.Result();
  if (ulFlags & ~(MAPI_LOGOFF_SHARED | MAPI_LOGOFF_UI))
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags));
  // After Logoff only Release is of use (the MAPI reference); objects opened through the session stay.
  if (m_loggedOff.exchange(true)) return call.Answer(MAPI_E_END_OF_SESSION, L"the session was logged off already");
  Unshare();
  return call.Ok();
}

}  // namespace

}  // namespace mapisim

using namespace mapisim;

namespace {

std::wstring ProfileArgument(const void* name, bool wide) {
  if (!name) return {};
  return wide ? std::wstring(static_cast<const wchar_t*>(name)) : WidenAnsi(static_cast<const char*>(name));
}

// Makes sure the profile's default store can be read, as MAPI's logon opens the default store: a
// missing or unreadable file fails the logon with the store's own error. A missing file is never
// made here: that would hide a mailbox lost since the last run behind a fresh one.
Outcome PrepareStores(const std::vector<StoreConfig>& stores) {
  for (const StoreConfig& store : stores) {
    if (!store.isDefault) continue;
    ComRef<IMsgStore> opened;
    if (Outcome outcome = OpenStoreObject(store, MAPI_BEST_ACCESS | MDB_NO_MAIL | MDB_NO_DIALOG, opened.put());
        !outcome.Ok())
      return outcome;
  }
  return {};
}

}  // namespace

extern "C" HRESULT WINAPI MAPILogonEx(ULONG_PTR, LPTSTR lpszProfileName, LPTSTR, ULONG ulFlags,
                                      LPMAPISESSION* lppSession) {
  const std::wstring name = ProfileArgument(lpszProfileName, (ulFlags & MAPI_UNICODE) != 0);
  CallScope call(L"MAPILogonEx", ulFlags, name);
  const auto fail = [&call](HRESULT hr, const std::wstring& why) {
    SetFunctionError(hr, L"MAPILogonEx: " + why);
    return call.Return(hr);
  };
  if (lppSession) *lppSession = nullptr;
  if (call.TakeFault()) return fail(call.Result(), L"injected fault");
  if (!lppSession) return fail(MAPI_E_INVALID_PARAMETER, L"no session pointer.");
  if (ulFlags & ~kLogonFlags) return fail(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags & ~kLogonFlags) + L".");
  if (InitCount() == 0) return fail(MAPI_E_NOT_INITIALIZED, L"MAPIInitialize has not been called.");
  // Without MAPI_NEW_SESSION an existing shared session is the answer, whatever profile is named.
  if (!(ulFlags & MAPI_NEW_SESSION)) {
    if (Session* shared = TakeShared()) {
      *lppSession = shared;
      return call.Return(S_OK);
    }
  }
  const std::wstring directory = ResolveDataDirectory(DataDirectory());
  const ProfileStore profiles(directory);
  Profile profile;
  if (ulFlags & MAPI_USE_DEFAULT) {
    // The default profile replaces any name given (MAPI_USE_DEFAULT).
    if (const Outcome found = profiles.FindDefault(profile); !found.Ok())
      return found.hr == MAPI_E_NOT_FOUND ? fail(MAPI_E_LOGON_FAILED, L"There is no default profile.")
                                          : fail(found.hr, found.message);
  } else if (!name.empty()) {
    if (const Outcome found = profiles.Find(name, profile); !found.Ok())
      return found.hr == MAPI_E_NOT_FOUND ? fail(MAPI_E_LOGON_FAILED, L"The profile \"" + name + L"\" does not exist.")
                                          : fail(found.hr, found.message);
  } else {
    return fail(MAPI_E_LOGON_FAILED,
                L"No profile name was given and MAPI_USE_DEFAULT is not set; the simulator shows "
                L"no logon dialog.");
  }
  std::vector<StoreConfig> stores = ProfileStores(directory, profile);
  if (const Outcome ready = PrepareStores(stores); !ready.Ok()) return fail(ready.hr, ready.message);
  auto* session = new Session(directory, std::move(profile), std::move(stores));
  if (ulFlags & MAPI_ALLOW_OTHERS) Share(session);
  *lppSession = session;
  return call.Return(S_OK);
}
