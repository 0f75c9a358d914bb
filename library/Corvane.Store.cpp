/*
 * Wraps the MAPI message stores of a session. Free functions classify a store by its provider UID,
 * find a file path inside a personal store's entry identifier, test whether a store is cached in
 * the profile, and open a store with the right flags. TMAPIStore wraps one IMsgStore. It opens its
 * root and special folders on demand and keeps them, finding their identifiers through the receive
 * folder, the Inbox or the store root, and it can create the default folders in a writable store.
 * TMAPIStores wraps the session's store table and owns every store it opens, keeping FOpenIDs and
 * FOpen in step so that index i of one names the store at index i of the other.
 */
#include "Corvane.Store.h"

#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <algorithm>
#include <cstring>

namespace Corvane {

using namespace MAPI;
using namespace Shared;

namespace {

// Raised by CreateDefaultFolder when the folder is absent and the store is not writable.
constexpr wchar_t kReadOnlyStoreText[] =
    L"The special folder does not exist and the store was opened read-only; open the store for write to create it.";

// An empty identifier becomes a null pointer, which OpenEntry takes as the store's root folder
// (see the OpenEntry({}, ...) calls below).
LPENTRYID EntryIDOf(const TBytes& AEntryID) {
  return AEntryID.empty() ? nullptr : reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(AEntryID.data()));
}

// Only a value of exactly sizeof(MAPIUID) bytes can match; a shorter or longer one is never the
// same UID.
bool SameUID(const TBytes& ABytes, const MAPIUID& AUID) {
  return ABytes.size() == sizeof(MAPIUID) && std::memcmp(ABytes.data(), &AUID, sizeof(MAPIUID)) == 0;
}

// Whether the session takes the two identifiers for the same object; a failed comparison says no.
bool SameEntry(IMAPISession* ASession, const TBytes& A, const TBytes& B) {
  // The session decides, so two different byte strings naming one object still compare equal.
  ULONG same = 0;
  return SUCCEEDED(ASession->CompareEntryIDs(static_cast<ULONG>(A.size()), EntryIDOf(A), static_cast<ULONG>(B.size()),
                                             EntryIDOf(B), 0, &same)) &&
         same != 0;
}

// A failed open returns an empty pointer rather than raising; every caller tests the result.
TComPtr<IProfSect> OpenSection(IMAPISession* ASession, const MAPIUID& AUID) {
  TComPtr<IProfSect> section;
  if (FAILED(ASession->OpenProfileSection(const_cast<MAPIUID*>(&AUID), nullptr, 0, section.put()))) section.reset();
  return section;
}

// Precondition: AUID holds at least sizeof(MAPIUID) bytes. The callers pass values already checked
// to be that size (the PR_SERVICE_UID test, SectionUIDOf).
TComPtr<IProfSect> OpenSection(IMAPISession* ASession, const TBytes& AUID) {
  MAPIUID uid{};
  std::memcpy(&uid, AUID.data(), sizeof(uid));
  return OpenSection(ASession, uid);
}

// A 16-byte identifier of a profile section kept in a property; empty otherwise.
TBytes SectionUIDOf(IMAPIProp* AObject, ULONG ATag) {
  // A failed read, a value of any other length or a null block all give an empty result, which
  // callers treat as having no section.
  ULONG cb = 0;
  TMAPIBuffer<uint8_t> block;
  if (FAILED(HrReadPropBinary(AObject, ATag, cb, block)) || cb != sizeof(MAPIUID) || !block) return {};
  return BufferToBytes(cb, block.get());
}

// SaveChanges of a folder written during default-folder creation; providers that do not save
// folders are fine.
void SaveTolerant(IMAPIProp* AObject) {
  // Any other failure still raises through MAPICheck.
  const HRESULT result = AObject->SaveChanges(KEEP_OPEN_READWRITE);
  if (result != MAPI_E_NO_SUPPORT && result != E_NOTIMPL) MAPICheck(AObject, result);
}

// One row of the default-folder table: the folder type, the property tag of its identifier, its
// default name and its container class.
struct TDefaultFolder {
  TMAPIFldType Type;
  ULONG Tag;  // where the Inbox and the store's root folder keep its entry identifier
  const wchar_t* Name;
  const wchar_t* ContainerClass;
};

// Drives DefaultFolderOf, IPMFolderEntryID and CreateDefaultFolders; CreateDefaultFolders creates
// the folders in this order.
constexpr TDefaultFolder kDefaultFolders[] = {
    {oFolderCalendar, PR_IPM_APPOINTMENT_ENTRYID, L"Calendar", L"IPF.Appointment"},
    {oFolderContacts, PR_IPM_CONTACT_ENTRYID, L"Contacts", L"IPF.Contact"},
    {oFolderDrafts, PR_IPM_DRAFTS_ENTRYID, L"Drafts", L"IPF.Note"},
    {oFolderJournal, PR_IPM_JOURNAL_ENTRYID, L"Journal", L"IPF.Journal"},
    {oFolderNotes, PR_IPM_NOTE_ENTRYID, L"Notes", L"IPF.StickyNote"},
    {oFolderTasks, PR_IPM_TASK_ENTRYID, L"Tasks", L"IPF.Task"},
};

// Linear search; returns null for any type not in the table, such as the Inbox, which
// CreateDefaultFolder then rejects.
const TDefaultFolder* DefaultFolderOf(TMAPIFldType AType) {
  for (const TDefaultFolder& folder : kDefaultFolders)
    if (folder.Type == AType) return &folder;
  return nullptr;
}

// Elements of PR_ADDITIONAL_REN_ENTRYIDS.
constexpr int kRenConflicts = 0, kRenSyncIssues = 1, kRenLocalFailures = 2, kRenServerFailures = 3, kRenJunk = 4;

using TStoresTableParts = std::pair<TComPtr<IMAPITable>, std::vector<ULONG>>;

// The session's store table with the mandatory columns set, Unicode first.
TStoresTableParts OpenStoresTable(IMAPISession* ASession) {
  // Raises at once, so the table constructor never works on a null session.
  if (ASession == nullptr) throw EMAPIError(L"Not assigned IMAPISession");
  TStoresTableParts parts;
  bool unicode = true;
  // A provider that rejects MAPI_UNICODE answers MAPI_E_BAD_CHARWIDTH, and the table is then
  // reopened without it and read with the ANSI columns.
  HRESULT result = ASession->GetMsgStoresTable(MAPI_UNICODE, parts.first.put());
  if (result == MAPI_E_BAD_CHARWIDTH) {
    unicode = false;
    result = ASession->GetMsgStoresTable(0, parts.first.put());
  }
  MAPICheck(ASession, result);
  // Shares result with the outer code. The columns are recorded in parts.second only when
  // SetColumns succeeded, so that field always names the column set actually applied.
  auto setColumns = [&](std::vector<ULONG> AColumns) {
    TMAPIBuffer<SPropTagArray> tags;
    result = BuildPropTagArray(AColumns, tags.put());
    if (SUCCEEDED(result)) result = parts.first->SetColumns(tags.get(), 0);
    if (SUCCEEDED(result)) parts.second = std::move(AColumns);
    return SUCCEEDED(result);
  };
  // Unicode columns are tried only on a table opened with MAPI_UNICODE. If they fail, the ANSI set
  // is tried, and its failure is the one raised.
  if (unicode && setColumns({PR_INSTANCE_KEY, PR_ENTRYID, PR_DISPLAY_NAME_W, PR_PROVIDER_DISPLAY_W, PR_DEFAULT_STORE,
                             PR_MDB_PROVIDER}))
    return parts;
  setColumns(
      {PR_INSTANCE_KEY, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_PROVIDER_DISPLAY_A, PR_DEFAULT_STORE, PR_MDB_PROVIDER});
  MAPICheck(parts.first.get(), result);
  return parts;
}

}  // namespace

// Compares the provider UID with each known UID in turn; an unknown or wrongly sized value gives
// stUndefined.
TStoreType StoreTypeOfProvider(const TBytes& AProvider) {
  if (SameUID(AProvider, MSPST_UID_PROVIDER)) return stLocalPersonal;
  if (SameUID(AProvider, pbExchangeProviderPrimaryUserGuid)) return stExchangePrivate;
  if (SameUID(AProvider, pbExchangeProviderDelegateGuid)) return stExchangeDelegate;
  if (SameUID(AProvider, pbExchangeProviderPublicGuid)) return stExchangePublic;
  return stUndefined;
}

// Scanning starts at byte 22 and skips to the first zero byte after it. From the next byte on, it
// looks for the start of a path. A path in UTF-16 shows as letter,0,':',0,'\\',0 or as
// '\\',0,'\\',0, and it is read as little-endian 16-bit units up to a zero unit. A single-byte
// path starts with "X:\" or "\\", and it is read up to the zero byte and converted with
// AnsiToWide. If no match is found, the result is empty.
std::wstring PersonalStoreFileLocation(const TBytes& AEntryID) {
  const size_t size = AEntryID.size();
  size_t i = 22;
  while (i < size && AEntryID[i] != 0) ++i;
  auto letter = [](uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
  // Each test needs six bytes from i, so a match can only begin six or more bytes before the end;
  // an identifier shorter than 23 bytes yields nothing.
  for (++i; i + 5 < size; ++i) {
    const uint8_t* b = AEntryID.data() + i;
    if (b[1] == 0 && b[3] == 0 &&
        ((letter(b[0]) && b[2] == ':' && b[4] == '\\' && b[5] == 0) || (b[0] == '\\' && b[2] == '\\'))) {
      std::wstring path;
      for (size_t k = i; k + 1 < size; k += 2) {
        const auto unit = static_cast<wchar_t>(AEntryID[k] | (AEntryID[k + 1] << 8));
        if (unit == 0) break;
        path.push_back(unit);
      }
      return path;
    }
    if ((letter(b[0]) && b[1] == ':' && b[2] == '\\') || (b[0] == '\\' && b[1] == '\\')) {
      const auto end = std::find(AEntryID.begin() + static_cast<ptrdiff_t>(i), AEntryID.end(), uint8_t{0});
      const std::string text(AEntryID.begin() + static_cast<ptrdiff_t>(i), end);
      return AnsiToWide(text.c_str(), 0);
    }
  }
  return {};
}

// Walks the store table, and the first row the session takes for AEntryID decides the answer.
// Private, delegate and public stores are each tested against their own cache bit. Any exception,
// a failed table read or no matching row gives false.
bool IsStoreCachedInProfile(IMAPISession* ASession, const TBytes& AEntryID) {
  try {
    TComPtr<IMAPITable> table;
    TMAPIBuffer<SPropTagArray> columns;
    TRowSet rows;
    // The table is opened without MAPI_UNICODE; only binary columns are read from it.
    if (FAILED(ASession->GetMsgStoresTable(0, table.put())) ||
        FAILED(BuildPropTagArray({PR_ENTRYID, PR_MDB_PROVIDER, PR_SERVICE_UID}, columns.put())) ||
        FAILED(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put())) || !rows)
      return false;
    for (ULONG r = 0; r < rows->cRows; ++r) {
      SRow& row = rows->aRow[r];
      const SPropValue* entryID = FindRowProp(row, PR_ENTRYID);
      if (entryID == nullptr || !SameEntry(ASession, BinaryToBytes(entryID->Value.bin), AEntryID)) continue;
      const SPropValue* provider = FindRowProp(row, PR_MDB_PROVIDER);
      ULONG mask = 0;
      switch (provider ? StoreTypeOfProvider(BinaryToBytes(provider->Value.bin)) : stUndefined) {
        case stExchangePrivate: mask = CONFIG_OST_CACHE_PRIVATE; break;
        case stExchangeDelegate: mask = CONFIG_OST_CACHE_DELEGATE_PIM; break;
        case stExchangePublic: mask = CONFIG_OST_CACHE_PUBLIC; break;
        // Personal and unknown stores are never reported as cached.
        case stUndefined:
        case stLocalPersonal: return false;
      }
      TComPtr<IProfSect> section;
      const SPropValue* serviceUID = FindRowProp(row, PR_SERVICE_UID);
      // The service's section is used, or the section it names in PR_EMSMDB_SECTION_UID when it
      // has one. The global profile section is the fallback when neither opens.
      if (serviceUID != nullptr && serviceUID->Value.bin.cb == sizeof(MAPIUID)) {
        section = OpenSection(ASession, BinaryToBytes(serviceUID->Value.bin));
        const TBytes emsmdbUID = section ? SectionUIDOf(section.get(), PR_EMSMDB_SECTION_UID) : TBytes{};
        if (!emsmdbUID.empty()) section = OpenSection(ASession, emsmdbUID);
      }
      if (!section) section = OpenSection(ASession, pbGlobalProfileSectionGuid);
      LONG flags = 0;
      return section && HrReadPropLong(section.get(), PR_PROFILE_CONFIG_FLAGS, flags) == S_OK &&
             (static_cast<ULONG>(flags) & mask) != 0;
    }
  } catch (const Exception&) {
  }
  return false;
}

// Builds the open flags from the arguments. MDB_ONLINE is asked for only when AOnline is set and
// the store is either forced online or cached in the profile.
TComPtr<IMsgStore> OpenMsgStore(IMAPISession* ASession, const TBytes& AEntryID, bool AOnline, bool AReadOnly,
                                bool ATemporary, bool AAllowDialogs, uint64_t ADialogsHandle, bool ANoMail,
                                bool AForceOnline) {
  if (ASession == nullptr || AEntryID.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  ULONG flags = MAPI_BEST_ACCESS;
  if (AOnline && (AForceOnline || IsStoreCachedInProfile(ASession, AEntryID))) flags |= MDB_ONLINE;
  if (!AReadOnly) flags |= MDB_WRITE;
  if (ATemporary) flags |= MDB_TEMPORARY;
  if (!AAllowDialogs) flags |= MDB_NO_DIALOG;
  if (ANoMail) flags |= MDB_NO_MAIL;
  TComPtr<IMsgStore> store;
  auto open = [&](ULONG AFlags) {
    return ASession->OpenMsgStore(static_cast<ULONG_PTR>(ADialogsHandle), static_cast<ULONG>(AEntryID.size()),
                                  EntryIDOf(AEntryID), &IID_IMsgStore, AFlags, store.put());
  };
  HRESULT result = open(flags);
  // A provider that does not know MDB_ONLINE answers MAPI_E_UNKNOWN_FLAGS. The store is then
  // opened once more with the same flags minus MDB_ONLINE, and only that second result is checked.
  if (result == MAPI_E_UNKNOWN_FLAGS && (flags & MDB_ONLINE)) result = open(flags & ~MDB_ONLINE);
  MAPICheck(ASession, result);
  return store;
}

// Chooses the wrapper class from the store's provider UID. A delegate store gets the plain
// TMAPIExchangeStore, and an unknown provider gets the base TMAPIStore.
std::unique_ptr<TMAPIStore> CreateStoreWrapper(IMsgStore* AStore, bool AWritable) {
  switch (StoreTypeOfProvider(ReadPropBytes(AStore, PR_MDB_PROVIDER))) {
    case stExchangePrivate: return std::make_unique<TMAPIExchangePrivateStore>(AStore, AWritable);
    case stExchangeDelegate: return std::make_unique<TMAPIExchangeStore>(AStore, AWritable);
    case stExchangePublic: return std::make_unique<TMAPIExchangePublicStore>(AStore, AWritable);
    case stLocalPersonal: return std::make_unique<TMAPILocalPersonalStore>(AStore, AWritable);
    case stUndefined: break;
  }
  return std::make_unique<TMAPIStore>(AStore, AWritable);
}

// ---- TMAPIStore ---------------------------------------------------------------------------------

TMAPIStore::TMAPIStore(IMsgStore* AStore, bool AWritable) : TMAPIProperty(AStore), FWritable(AWritable) {}

// Releases the special folders, then the root folder, inside the body, so both go before the
// remaining members and the base class.
TMAPIStore::~TMAPIStore() {
  for (std::unique_ptr<TMAPIFolder>& folder : FIPMFolders) folder.reset();
  FRootFolder.reset();
}

IMsgStore* TMAPIStore::GetMAPIObject() { return static_cast<IMsgStore*>(TMAPIProperty::GetMAPIObject()); }

// A stExchange* store with an empty PR_DISPLAY_NAME_W falls back to the mailbox owner's name.
std::wstring TMAPIStore::GetDisplayName() {
  std::wstring name = GetAsString(PR_DISPLAY_NAME_W);
  if (name.empty() && GetIsExchange()) name = GetAsString(PR_MAILBOX_OWNER_NAME_W);
  return name;
}

std::wstring TMAPIStore::GetComment() { return GetAsString(PR_COMMENT_W); }

std::wstring TMAPIStore::GetProviderDisplayName() { return GetAsString(PR_PROVIDER_DISPLAY_W); }

TStoreType TMAPIStore::GetStoreType() {
  // stUndefined is also the "not yet read" value, so a store of unknown type reads the property
  // again on every call.
  if (FStoreType == stUndefined) FStoreType = StoreTypeOfProvider(GetAsBytes(PR_MDB_PROVIDER));
  return FStoreType;
}

bool TMAPIStore::GetIsDefault() { return GetAsBoolean(PR_DEFAULT_STORE); }

bool TMAPIStore::GetIsExchange() {
  const TStoreType type = GetStoreType();
  return type == stExchangePrivate || type == stExchangeDelegate || type == stExchangePublic;
}

bool TMAPIStore::GetIsExchangePrimary() { return GetStoreType() == stExchangePrivate; }
bool TMAPIStore::GetIsExchangeShared() { return GetStoreType() == stExchangeDelegate; }
bool TMAPIStore::GetIsExchangePublic() { return GetStoreType() == stExchangePublic; }

// A non-stExchange* store always counts as online. A stExchange* store is online unless
// PR_STORE_OFFLINE is true.
bool TMAPIStore::GetIsOnline() { return !(GetIsExchange() && GetAsBoolean(PR_STORE_OFFLINE)); }

// Returns null without a session. Otherwise it opens the section named by the store's
// PR_EMSMDB_SECTION_UID, or the global profile section when the store has no such value.
TComPtr<IProfSect> TMAPIStore::StoreProfileSection() {
  const TComPtr<IMAPISession> session = GetMAPISession();
  if (!session) return nullptr;
  const TBytes uid = SectionUIDOf(RequireObject(), PR_EMSMDB_SECTION_UID);
  return uid.empty() ? OpenSection(session.get(), pbGlobalProfileSectionGuid) : OpenSection(session.get(), uid);
}

bool TMAPIStore::GetIsCachedMode() {
  const TStoreType type = GetStoreType();
  // Temporary stores, which includes each mailbox from OpenMailbox, and every type other than
  // stExchangePrivate and stExchangePublic, are never in cached mode here.
  if (FTemporary || (type != stExchangePrivate && type != stExchangePublic)) return false;
  const TComPtr<IProfSect> section = StoreProfileSection();
  LONG flags = 0;
  if (!section || HrReadPropLong(section.get(), PR_PROFILE_CONFIG_FLAGS, flags) != S_OK) return false;
  return (static_cast<ULONG>(flags) &
          (type == stExchangePrivate ? CONFIG_OST_CACHE_PRIVATE : CONFIG_OST_CACHE_PUBLIC)) != 0;
}

// Empty unless the store is in cached mode; the Unicode path property is read first, then the ANSI
// one.
std::wstring TMAPIStore::GetOfflineStorePath() {
  if (!GetIsCachedMode()) return {};
  const TComPtr<IProfSect> section = StoreProfileSection();
  if (!section) return {};
  std::wstring path = ReadPropString(section.get(), PR_PROFILE_OFFLINE_STORE_PATH_W);
  if (path.empty()) path = ReadPropString(section.get(), PR_PROFILE_OFFLINE_STORE_PATH_A);
  return path;
}

TComPtr<IUnknown> TMAPIStore::OpenEntry(const TBytes& AEntryID, bool AReadOnly) {
  ULONG objType = 0;
  TComPtr<IUnknown> object;
  // hr is a member, so Check raises the open's failure and a later Check(hr) sees the same value.
  // MAPI_MODIFY is added only when write access is wanted.
  hr = OpenEntryWithRetry(static_cast<IMsgStore*>(RequireObject()), AEntryID, nullptr,
                          MAPI_DEFERRED_ERRORS | (AReadOnly ? 0 : MAPI_MODIFY), objType, object);
  Check(hr);
  return object;
}

TBytes TMAPIStore::IPMSubtreeEntryID() { return GetAsBytes(PR_IPM_SUBTREE_ENTRYID); }

// Asks for write access only when the store is writable. An object that is not a folder raises
// MAPI_E_NOT_FOUND. The caller owns the returned wrapper, which is given this store as owner and
// the store's sessions.
std::unique_ptr<TMAPIFolder> TMAPIStore::OpenFolder(const TBytes& AEntryID) {
  const TComPtr<IUnknown> object = OpenEntry(AEntryID, !FWritable);
  TComPtr<IMAPIFolder> folder;
  object.QueryInterface(IID_IMAPIFolder, folder);
  if (!folder) RaiseLastResult(MAPI_E_NOT_FOUND);  // not a folder
  auto wrapper = std::make_unique<TMAPIFolder>(folder.get());
  wrapper->SetOwner(this);
  wrapper->SetIMISession(FIMISession);
  wrapper->SetMAPISession(GetMAPISession().get());
  return wrapper;
}

// Opened once from PR_IPM_SUBTREE_ENTRYID and kept. A store without that property raises
// MAPI_E_NOT_FOUND on every call.
TMAPIFolder& TMAPIStore::GetRootFolder() {
  if (!FRootFolder) {
    const TBytes entryID = IPMSubtreeEntryID();
    if (entryID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);
    FRootFolder = OpenFolder(entryID);
  }
  return *FRootFolder;
}

TBytes TMAPIStore::ReceiveFolderEntryID() {
  ULONG cb = 0;
  TMAPIBuffer<ENTRYID> entryID;
  TMAPIBuffer<char> explicitClass;
  auto* store = static_cast<IMsgStore*>(RequireObject());
  // A null message class asks for the default receive folder.
  const HRESULT result = store->GetReceiveFolder(nullptr, 0, &cb, entryID.put(), explicitClass.put());
  // A store without a receive folder (public folders) answers one of these: no Inbox. Any other
  // failure is the store's, not an absent folder.
  if (result == MAPI_E_NOT_FOUND || result == MAPI_E_NO_SUPPORT) return {};
  MAPICheck(store, result);
  if (!entryID || cb == 0) return {};
  return BufferToBytes(cb, entryID.get());
}

// A negative AIndex reads a single-valued property. Otherwise it takes that element of a
// multi-valued one; an index beyond the values gives empty, so index 4 of three values returns
// nothing.
TBytes TMAPIStore::ReadEntryID(IMAPIProp* AObject, ULONG ATag, int AIndex) {
  if (AIndex < 0) return ReadPropBytes(AObject, ATag);
  std::vector<TBytes> values = ReadPropMVBytes(AObject, ATag);
  return AIndex < static_cast<int>(values.size()) ? std::move(values[AIndex]) : TBytes{};
}

// Tries two sources and returns the first non-empty identifier. Each source turns an EMAPIError
// into empty, so a missing Inbox or root never raises here.
TBytes TMAPIStore::LookedUpEntryID(ULONG ATag, int AIndex) {
  auto fromInbox = [&]() -> TBytes {
    try {
      // Only a store with a receive folder has an Inbox to read from.
      if (ReceiveFolderEntryID().empty()) return {};
      return ReadEntryID(GetIPMFolder(oFolderInbox).GetMAPIObject(), ATag, AIndex);
    } catch (const EMAPIError&) {
      return {};
    }
  };
  auto fromRoot = [&]() -> TBytes {
    try {
      TComPtr<IMAPIProp> root;
      // The empty identifier opens the store's root object read-only.
      if (FAILED(OpenEntry({}, true).QueryInterface(IID_IMAPIProp, root))) return {};
      return ReadEntryID(root.get(), ATag, AIndex);
    } catch (const EMAPIError&) {
      return {};
    }
  };
  // A delegate's own folders are named by its root folder first.
  const bool rootFirst = GetStoreType() == stExchangeDelegate;
  // For stExchangeDelegate stores, the order is root then Inbox; for all other types, it is Inbox
  // then root.
  TBytes entryID = rootFirst ? fromRoot() : fromInbox();
  if (entryID.empty()) entryID = rootFirst ? fromInbox() : fromRoot();
  return entryID;
}

std::unique_ptr<TMAPINotification> TMAPIStore::Notify(TMAPIEvents AEvents, const TBytes& AEntryID) {
  // Registers on the store object itself; the caller owns the result.
  return NotifyOnHost(static_cast<IMsgStore*>(RequireObject()), AEntryID, AEvents);
}

// Table types are looked up through LookedUpEntryID with a single-valued tag. Junk, sync-issue and
// failure folders use elements of PR_ADDITIONAL_REN_ENTRYIDS. oFolderRSSFeeds and oFolderUndefined
// have no source and give empty, which makes GetIPMFolder raise.
TBytes TMAPIStore::IPMFolderEntryID(TMAPIFldType AType) {
  if (const TDefaultFolder* folder = DefaultFolderOf(AType)) return LookedUpEntryID(folder->Tag, -1);
  switch (AType) {
    case oFolderInbox: return ReceiveFolderEntryID();
    case oFolderDeletedItems: return GetAsBytes(PR_IPM_WASTEBASKET_ENTRYID);
    case oFolderOutbox: return GetAsBytes(PR_IPM_OUTBOX_ENTRYID);
    case oFolderSentMail: return GetAsBytes(PR_IPM_SENTMAIL_ENTRYID);
    case oFolderSearchRoot: return GetAsBytes(PR_FINDER_ENTRYID);
    case oFolderJunk: return LookedUpEntryID(PR_ADDITIONAL_REN_ENTRYIDS, kRenJunk);
    case oFolderSyncIssues: return LookedUpEntryID(PR_ADDITIONAL_REN_ENTRYIDS, kRenSyncIssues);
    case oFolderConflicts: return LookedUpEntryID(PR_ADDITIONAL_REN_ENTRYIDS, kRenConflicts);
    case oFolderLocalFailures: return LookedUpEntryID(PR_ADDITIONAL_REN_ENTRYIDS, kRenLocalFailures);
    case oFolderServerFailures: return LookedUpEntryID(PR_ADDITIONAL_REN_ENTRYIDS, kRenServerFailures);
    case oFolderCalendar:
    case oFolderContacts:
    case oFolderDrafts:
    case oFolderJournal:
    case oFolderNotes:
    case oFolderTasks:
    case oFolderRSSFeeds:
    case oFolderUndefined:
    case oFoldersMax: break;
  }
  return {};
}

TMAPIFolder& TMAPIStore::GetIPMFolder(TMAPIFldType AType) {
  // Types beyond oFoldersMax raise before FIPMFolders is indexed.
  if (AType > oFoldersMax) RaiseLastResult(MAPI_E_NOT_FOUND);
  std::unique_ptr<TMAPIFolder>& cached = FIPMFolders[AType];
  if (!cached) {
    const TBytes entryID = IPMFolderEntryID(AType);
    // Only a successful open is cached, so an absent folder is looked up again on the next call.
    if (entryID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);
    cached = OpenFolder(entryID);
  }
  return *cached;
}

bool TMAPIStore::HasIPMFolder(TMAPIFldType AType) {
  // A cached folder answers without touching the store. Otherwise the folder is opened, and so
  // cached, as a side effect; any EMAPIError means false.
  if (AType <= oFoldersMax && FIPMFolders[AType]) return true;
  try {
    if (IPMFolderEntryID(AType).empty()) return false;
    GetIPMFolder(AType);
    return true;
  } catch (const EMAPIError&) {
    return false;
  }
}

TMAPIFolder& TMAPIStore::CreateDefaultFolder(TMAPIFldType AType, const std::wstring& AName) {
  const TDefaultFolder* kind = DefaultFolderOf(AType);
  // Only the table types can be created; the Inbox and the other special folders raise
  // E_INVALIDARG.
  if (kind == nullptr) RaiseLastResult(E_INVALIDARG);
  // An existing folder is returned even from a read-only store, so the read-only error below is
  // raised only when something would have to be written.
  if (HasIPMFolder(AType)) return GetIPMFolder(AType);
  if (!FWritable) throw EMAPIError::CreateMsg(kReadOnlyStoreText, E_ACCESSDENIED);
  std::wstring name = TrimBlanks(AName);
  // A name that is blank after trimming falls back to the table's name, such as "Calendar".
  if (name.empty()) name = kind->Name;

  const TBytes subtreeID = IPMSubtreeEntryID();
  if (subtreeID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);
  TComPtr<IMAPIFolder> subtree;
  OpenEntry(subtreeID, false).QueryInterface(IID_IMAPIFolder, subtree);
  if (!subtree) RaiseLastResult(MAPI_E_NOT_FOUND);
  TComPtr<IMAPIFolder> created;
  // OPEN_IF_EXISTS reuses a folder of that name already below the IPM subtree instead of failing.
  const HRESULT result = CreateFolderNamed(subtree.get(), name, {}, OPEN_IF_EXISTS, created);
  MAPICheck(subtree.get(), result);
  // The container class is written and saved before the identifier is read back and published.
  WritePropString(created.get(), PR_CONTAINER_CLASS_W, kind->ContainerClass);
  SaveTolerant(created.get());
  const TBytes entryID = ReadPropBytes(created.get(), PR_ENTRYID);
  if (entryID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);

  // The identifier is written where LookedUpEntryID will read it. The Inbox gets it, except in
  // delegate stores and stores without a receive folder. The store root always gets it.
  if (GetStoreType() != stExchangeDelegate && !ReceiveFolderEntryID().empty()) {
    TMAPIFolder& inbox = GetIPMFolder(oFolderInbox);
    inbox.SetAsBytes(kind->Tag, entryID);
    SaveTolerant(inbox.GetMAPIObject());
  }
  TComPtr<IMAPIProp> root;
  OpenEntry({}, false).QueryInterface(IID_IMAPIProp, root);
  if (!root) RaiseLastResult(MAPI_E_NOT_FOUND);
  WritePropBytes(root.get(), kind->Tag, entryID);
  SaveTolerant(root.get());

  // The new folder sits below the IPM subtree, which the cached root folder wraps, so that wrapper
  // is reloaded.
  if (FRootFolder) FRootFolder->Reload();
  // Now resolves through the properties just written and caches the folder.
  return GetIPMFolder(AType);
}

void TMAPIStore::CreateDefaultFolders() {
  // Creates the six table folders in table order; the first failure raises and stops the rest.
  for (const TDefaultFolder& folder : kDefaultFolders) CreateDefaultFolder(folder.Type, {});
}

// ---- TMAPIExchangePublicStore -------------------------------------------------------------------

std::unique_ptr<TMAPIFolder> TMAPIExchangePublicStore::FolderOfProperty(ULONG ATag) {
  // A missing property gives null without raising; a failed open still raises.
  const TBytes entryID = GetAsBytes(ATag);
  return entryID.empty() ? nullptr : OpenFolder(entryID);
}

TMAPIFolder& TMAPIExchangePublicStore::GetAllPublicFolders() {
  // A null result is not kept as an answer, so each call retries and raises MAPI_E_NOT_FOUND while
  // the folder is absent.
  if (!FAllPublicFolders) FAllPublicFolders = FolderOfProperty(PR_IPM_PUBLIC_FOLDERS_ENTRYID);
  if (!FAllPublicFolders) RaiseLastResult(MAPI_E_NOT_FOUND);
  return *FAllPublicFolders;
}

TMAPIFolder& TMAPIExchangePublicStore::GetNonIpmSubtree() {
  if (!FNonIpmSubtree) FNonIpmSubtree = FolderOfProperty(PR_NON_IPM_SUBTREE_ENTRYID);
  if (!FNonIpmSubtree) RaiseLastResult(MAPI_E_NOT_FOUND);
  return *FNonIpmSubtree;
}

TMAPIFolder* TMAPIExchangePublicStore::GetFreeBusyFolder() {
  if (!FFreeBusyChecked) {
    // The flag is set before the lookup, so it runs once. If that lookup raised, later calls
    // return null.
    FFreeBusyChecked = true;
    FFreeBusyFolder = FolderOfProperty(PR_FREE_BUSY_FOR_LOCAL_SITE_ENTRYID);
  }
  return FFreeBusyFolder.get();
}

// Looked up once. FSchedulePlus owns a folder opened from PR_SPLUS_FREE_BUSY_ENTRYID.
// FSchedulePlusLink points either to it or to the folder found by name; errors are swallowed, and
// it is null when both fail.
TMAPIFolder* TMAPIExchangePublicStore::GetSchedulePlusFreeBusy() {
  if (!FSchedulePlusChecked) {
    FSchedulePlusChecked = true;
    try {
      FSchedulePlus = FolderOfProperty(PR_SPLUS_FREE_BUSY_ENTRYID);
    } catch (const EMAPIError&) {
    }
    FSchedulePlusLink = FSchedulePlus.get();
    if (FSchedulePlusLink == nullptr) {
      // Older sites keep it by name below the non-IPM subtree; that folder belongs to its table.
      try {
        FSchedulePlusLink = GetNonIpmSubtree().FindFolder(L"SCHEDULE+ FREE BUSY");
      } catch (const EMAPIError&) {
      }
    }
  }
  return FSchedulePlusLink;
}

// ---- TMAPIStoreRow ------------------------------------------------------------------------------

std::wstring TMAPIStoreRow::GetProviderDisplay() { return RowTextOf(*this, PR_PROVIDER_DISPLAY_W); }

bool TMAPIStoreRow::GetDefaultStore() { return RowFlagOf(*this, PR_DEFAULT_STORE); }

// ---- TMAPIStores --------------------------------------------------------------------------------

TMAPIStores::TMAPIStores(IMAPISession* ASession) : TMAPIStores(OpenStoresTable(ASession), ASession) {}

// The table pointer goes to the base, and the columns actually set become FMandatory.
TMAPIStores::TMAPIStores(std::pair<TComPtr<IMAPITable>, std::vector<ULONG>> AParts, IMAPISession* ASession)
    : TMAPITable(AParts.first.get()), FMandatory(std::move(AParts.second)) {
  SetMAPISession(ASession);
}

// Releases the store wrappers before their identifiers; both go before the base table is
// destroyed.
TMAPIStores::~TMAPIStores() {
  FOpen.clear();
  FOpenIDs.clear();
}

// Mandatory columns stay first and extra tags are appended once each. With the six mandatory tags
// and ATags {PR_ENTRYID, X}, the table gets seven columns.
void TMAPIStores::SetColumnsTags(const std::vector<ULONG>& ATags) {
  std::vector<ULONG> tags = FMandatory;
  for (const ULONG tag : ATags)
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  TMAPITable::SetColumnsTags(tags);
}

std::unique_ptr<TMAPITableRow> TMAPIStores::CreateRow(const TRowBatch& ABatch, ULONG AIndex) {
  return std::make_unique<TMAPIStoreRow>(ABatch, AIndex);
}

TMAPIStoreRow* TMAPIStores::GetStoreRow(int Index) { return LinkedRow<TMAPIStoreRow>(Index); }

// Goes from row to entry identifier to StoreFromEntryID, so asking twice for one row returns the
// same owned store.
TMAPIStore& TMAPIStores::GetStore(int Index) {
  TMAPIStoreRow* row = GetStoreRow(Index);
  if (row == nullptr) RaiseLastResult(MAPI_E_NOT_FOUND);
  const TBytes entryID = row->GetEntryID();
  return StoreFromEntryID(entryID);
}

// An exact byte match is tried first. Then, if there is a session, the session's comparison is
// tried, which can match different bytes naming the same store.
TMAPIStore* TMAPIStores::FindOpenStore(const TBytes& AEntryID) {
  for (size_t i = 0; i < FOpenIDs.size(); ++i)
    if (FOpenIDs[i] == AEntryID) return FOpen[i].get();
  const TComPtr<IMAPISession> session = GetMAPISession();
  if (!session) return nullptr;
  for (size_t i = 0; i < FOpenIDs.size(); ++i)
    if (SameEntry(session.get(), AEntryID, FOpenIDs[i])) return FOpen[i].get();
  return nullptr;
}

// The wrapper is writable unless the table is read-only. The identifier and the wrapper are pushed
// together to keep the two vectors aligned, and the reference stays valid while the table lives.
TMAPIStore& TMAPIStores::RegisterStore(IMsgStore* AStore, const TBytes& AEntryID, bool ATemporary) {
  std::unique_ptr<TMAPIStore> store = CreateStoreWrapper(AStore, !FReadOnly);
  store->FTemporary = ATemporary;
  store->SetOwner(this);
  store->SetMAPISession(GetMAPISession().get());
  store->SetIMISession(FIMISession);
  FOpenIDs.push_back(AEntryID);
  FOpen.push_back(std::move(store));
  return *FOpen.back();
}

TMAPIStore& TMAPIStores::StoreFromEntryID(const TBytes& AEntryID) {
  // An empty identifier raises E_INVALIDARG before any lookup.
  if (AEntryID.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  if (TMAPIStore* open = FindOpenStore(AEntryID)) return *open;
  // Opens with the table's online, read-only and dialog settings. The store is neither temporary
  // nor no-mail, and it goes online only if cached in the profile.
  const TComPtr<IMsgStore> store = OpenMsgStore(GetMAPISession().get(), AEntryID, FOnline, FReadOnly, false,
                                                FAllowDialogs, FDialogsHandle, false, false);
  return RegisterStore(store.get(), AEntryID, false);
}

// A row that could not be read is not a row that does not match: its failure is raised.
TMAPIStoreRow* TMAPIStores::ReadStoreRow(int AIndex) {
  TMAPIStoreRow* row = GetStoreRow(AIndex);
  // A null row makes Check raise the failure stored in hr by the row read.
  if (row == nullptr) Check(hr);
  return row;
}

// Returns the first row of AType in table order, or null when no row has that type.
TMAPIStore* TMAPIStores::FirstStoreOfType(TStoreType AType) {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TMAPIStoreRow* row = ReadStoreRow(i);
    if (row != nullptr && row->GetStoreType() == AType) return &GetStore(i);
  }
  return nullptr;
}

TMAPIStore* TMAPIStores::GetExchangePrivateStore() { return FirstStoreOfType(stExchangePrivate); }

TMAPIStore* TMAPIStores::GetExchangePublicStore() { return FirstStoreOfType(stExchangePublic); }

TMAPIStore* TMAPIStores::GetDefaultStore() {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TMAPIStoreRow* row = ReadStoreRow(i);
    if (row != nullptr && row->GetDefaultStore()) return &GetStore(i);
  }
  return nullptr;
}

TMAPIStore& TMAPIStores::OpenMailbox(const std::wstring& ALegacyDN, const std::wstring& AHomeMdbDN,
                                     const std::wstring& AServerDN, const std::wstring& ASmtpAddress,
                                     ULONG AOpenFlags) {
  // Both distinguished names are required, and the caller's own private store must exist, since
  // the new identifier is created through it.
  if (ALegacyDN.empty() || AHomeMdbDN.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  TMAPIStore* own = GetExchangePrivateStore();
  if (own == nullptr) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NO_SUPPORT);
  IMsgStore* ownStore = own->GetMAPIObject();
  ULONG cb = 0;
  TMAPIBuffer<ENTRYID> created;
  HRESULT result = S_OK;
  TComPtr<IExchangeManageStoreEx> manageEx;
  TComPtr<IExchangeManageStore> manage;
  // The newer interface is used when the store offers it: it takes the four properties and sends
  // the SMTP address. Otherwise the older one takes the server and mailbox names, and AServerDN is
  // used only there.
  if (SUCCEEDED(ownStore->QueryInterface(IID_IExchangeManageStoreEx, reinterpret_cast<void**>(manageEx.put())))) {
    TMAPIBuffer<SPropValue> props = NewMAPIRoot<SPropValue>(4);
    SPropValue* p = props.get();
    p[0].ulPropTag = PR_PROFILE_MAILBOX;
    p[1].ulPropTag = PR_PROFILE_MDB_DN;
    p[2].ulPropTag = PR_FORCE_USE_ENTRYID_SERVER;
    p[2].Value.b = TRUE;
    p[3].ulPropTag = PR_PROFILE_USER_SMTP_EMAIL_ADDRESS_W;
    // A failed conversion of any of the three strings is reported as MAPI_E_NOT_ENOUGH_MEMORY.
    if (!ValueToPropRaw(TValue(ALegacyDN), p[0], p) || !ValueToPropRaw(TValue(AHomeMdbDN), p[1], p) ||
        !ValueToPropRaw(TValue(ASmtpAddress), p[3], p))
      throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_ENOUGH_MEMORY);
    result = manageEx->CreateStoreEntryID2(4, p, AOpenFlags, &cb, created.put());
  } else {
    result = ownStore->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(manage.put()));
    if (SUCCEEDED(result)) {
      // The names are converted to the ANSI code page. They are copied into std::string because
      // the call takes non-const char pointers, and data() is zero-terminated.
      const TBytes server = TextToBytes(AServerDN, ::GetACP()), mailbox = TextToBytes(ALegacyDN, ::GetACP());
      std::string serverText(server.begin(), server.end()), mailboxText(mailbox.begin(), mailbox.end());
      result = manage->CreateStoreEntryID(serverText.data(), mailboxText.data(), AOpenFlags, &cb, created.put());
    }
  }
  MAPICheck(ownStore, result);
  const TBytes entryID = BufferToBytes(cb, created.get());
  // Only an exact byte match reuses an open mailbox here; the session comparison of FindOpenStore
  // is not used.
  for (size_t i = 0; i < FOpenIDs.size(); ++i)
    if (FOpenIDs[i] == entryID) return *FOpen[i];
  // Opened as temporary and no-mail with online forced. MDB_ONLINE is therefore set whenever
  // FOnline is, and GetIsCachedMode reports false for it.
  const TComPtr<IMsgStore> store = OpenMsgStore(GetMAPISession().get(), entryID, FOnline, FReadOnly, true,
                                                FAllowDialogs, FDialogsHandle, true, true);
  return RegisterStore(store.get(), entryID, true);
}

}  // namespace Corvane
