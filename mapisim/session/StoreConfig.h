// Where the session layer and the store layer meet. The session layer (profiles, fixtures, logon,
// the store table, profile sections) decides which message stores a profile has and describes each
// with a StoreConfig; the store layer (mailbox files, IMsgStore, folders, messages, their tables)
// opens them. Neither reaches into the other's files.
#pragma once

#include "store/Persistence.h"
#include "core/SimMAPI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapisim {

enum class StoreKind { ExchangePrivate, ExchangeDelegate, ExchangePublic, PersonalFolders };

// PR_MDB_PROVIDER of each kind: the published provider GUIDs (pbExchangeProviderPrimaryUserGuid,
// pbExchangeProviderDelegateGuid, pbExchangeProviderPublicGuid, the personal-folders provider).
const MAPIUID& MdbProviderOf(StoreKind kind);
bool IsExchangeKind(StoreKind kind);

// One message store of a profile, as the session layer describes it.
struct StoreConfig {
  std::wstring dataDirectory;  // resolved (ResolveDataDirectory); holds the store's file
  std::wstring fileName;       // the store's content file in dataDirectory; one file per store
  uint32_t number = 0;         // unique within the data directory; the store's entry ids carry it
  StoreKind kind = StoreKind::ExchangePrivate;
  std::wstring displayName;    // PR_DISPLAY_NAME_W
  std::wstring ownerName;      // Exchange mailboxes: PR_MAILBOX_OWNER_NAME_W
  std::wstring ownerLegacyDN;  // Exchange mailboxes: "/o=.../cn=Recipients/cn=alias"
  bool isDefault = false;      // PR_DEFAULT_STORE
  bool cached = false;         // the profile caches this mailbox: PR_STORE_OFFLINE unless MDB_ONLINE
  bool manageStoreEx = true;   // QueryInterface answers IExchangeManageStoreEx besides IExchangeManageStore
  bool knowsOnline = true;     // false: a provider from before MDB_ONLINE, which refuses the flag
  MAPIUID serviceUid{};        // PR_SERVICE_UID of the message service that holds the store
  MAPIUID emsmdbSectionUid{};  // Exchange stores: PR_EMSMDB_SECTION_UID
  std::wstring pstPath;        // personal folders: the file path its entry id carries
  bool pstPathAnsi = false;    // ... in the ANSI code page instead of UTF-16
};

// ---- Implemented by the store layer ----

// The store's entry id as the store table shows it, and a second, different byte form that names
// the same store (CompareEntryIDs says "same"). Both stable across processes.
std::vector<BYTE> StoreEntryId(const StoreConfig& config);
std::vector<BYTE> EquivalentStoreEntryId(const StoreConfig& config);
// True when `id` is either form of this store's entry id.
bool IsEntryIdOfStore(const StoreConfig& config, const BYTE* id, ULONG cb);
// Bytes 4..19 of the entry ids of the store's folders and messages (not of the store's own id):
// the session routes IMAPISession::OpenEntry and CompareEntryIDs by it.
MAPIUID ObjectUidOfStore(const StoreConfig& config);

// Makes the store's file with its standard folders unless it exists; `demoContent` adds a few
// messages to a new mailbox's Inbox. The store's existing file is never replaced.
Outcome EnsureStoreFile(const StoreConfig& config, bool demoContent);

// IMsgStore over the store's content; `flags` as IMAPISession::OpenMsgStore takes them (MDB_WRITE,
// MDB_ONLINE, MDB_TEMPORARY, MDB_NO_MAIL, MDB_NO_DIALOG, MAPI_BEST_ACCESS). A store file that cannot
// be read fails with its Outcome (MAPI_E_CORRUPT_DATA, MAPI_E_DISK_ERROR) and the file is kept.
Outcome OpenStoreObject(const StoreConfig& config, ULONG flags, IMsgStore** store);

// ---- Implemented by the session layer ----

// The Exchange mailbox of the simulated organisation (in that data directory) whose owner has
// that legacy DN (compared ignoring case); MAPI_E_NOT_FOUND when there is none. Serves
// IExchangeManageStore::CreateStoreEntryID and OpenMsgStore of another user's mailbox.
Outcome FindMailboxByLegacyDN(const std::wstring& dataDirectory, const std::wstring& legacyDN, StoreConfig& config);
// The store of the organisation or of any profile in that data directory whose store entry id
// (either form) or object UID this is; MAPI_E_NOT_FOUND when none.
Outcome FindStoreByEntryId(const std::wstring& dataDirectory, const BYTE* id, ULONG cb, StoreConfig& config);

}  // namespace mapisim
