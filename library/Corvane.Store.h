// The session's message-store table (TMAPIStores) with its rows, and the store wrapper TMAPIStore
// with its Exchange and personal-folders subclasses. The table decides how a store is opened and
// keeps every store it opened; a store finds its standard folders and creates missing default ones.
#pragma once

#include "Corvane.Folder.h"
#include "Corvane.Notification.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {

enum TStoreType : uint8_t {
  stUndefined = 0,
  stExchangePrivate = 1,
  stExchangeDelegate = 2,
  stExchangePublic = 3,
  stLocalPersonal = 4,
};

// The kind of store a PR_MDB_PROVIDER value names; stUndefined for anything else.
TStoreType StoreTypeOfProvider(const TBytes& AProvider);
// The path of a personal-folders file as its store's entry identifier carries it (UTF-16 or ANSI
// after the first zero byte from offset 22); empty when there is none.
std::wstring PersonalStoreFileLocation(const TBytes& AEntryID);

// Opens a store: MAPI_BEST_ACCESS, MDB_ONLINE when online is asked and the store is cached in the
// profile (or AForceOnline), MDB_WRITE unless read-only, MDB_TEMPORARY, MDB_NO_DIALOG, MDB_NO_MAIL as
// told. A provider that refuses MDB_ONLINE gets a second call without it.
TComPtr<MAPI::IMsgStore> OpenMsgStore(MAPI::IMAPISession* ASession, const TBytes& AEntryID, bool AOnline,
                                      bool AReadOnly, bool ATemporary, bool AAllowDialogs, uint64_t ADialogsHandle,
                                      bool ANoMail, bool AForceOnline);
// Whether the profile keeps the store in the offline cache. Never raises.
bool IsStoreCachedInProfile(MAPI::IMAPISession* ASession, const TBytes& AEntryID);

class TMAPIStores;

class TMAPIStore : public TMAPIProperty {
 public:
  TMAPIStore(MAPI::IMsgStore* AStore, bool AWritable);
  ~TMAPIStore() override;

  TMAPIObjType GetMAPIObjType() override { return omSTORE; }
  MAPI::IMsgStore* GetMAPIObject() override;

  bool GetWritable() const { return FWritable; }
  bool GetIsTemporary() const { return FTemporary; }
  TBytes GetEntryID() { return GetID(); }
  // PR_DISPLAY_NAME_W; for an Exchange store without one, the mailbox owner's name.
  std::wstring GetDisplayName();
  std::wstring GetComment();
  std::wstring GetProviderDisplayName();

  TStoreType GetStoreType();
  bool GetIsDefault();
  bool GetIsExchange();
  bool GetIsExchangePrimary();
  bool GetIsExchangeShared();
  bool GetIsExchangePublic();
  // False only for an Exchange store that says PR_STORE_OFFLINE.
  bool GetIsOnline();
  bool GetIsCachedMode();
  std::wstring GetOfflineStorePath();

  // The IPM subtree; owned by the store.
  TMAPIFolder& GetRootFolder();
  // A standard folder by kind, owned by the store; raises MAPI_E_NOT_FOUND when the store has none.
  TMAPIFolder& GetIPMFolder(TMAPIFldType AType);
  bool HasIPMFolder(TMAPIFldType AType);
  // Calendar, Contacts, Drafts, Journal, Notes or Tasks; creates the folder when it is missing.
  TMAPIFolder& CreateDefaultFolder(TMAPIFldType AType, const std::wstring& AName);
  void CreateDefaultFolders();

  // IMsgStore::OpenEntry with the open-with-retry rule (a folder the user may only read opens
  // read-only); an empty AEntryID opens the store's own root folder. Only S_OK passes.
  TComPtr<IUnknown> OpenEntry(const TBytes& AEntryID, bool AReadOnly);
  TBytes IPMSubtreeEntryID();
  // The entry identifier of a standard folder by kind; empty when the store names none.
  TBytes IPMFolderEntryID(TMAPIFldType AType);
  // Store notifications for AEntryID (empty: the whole store), registered at once; the caller owns it.
  std::unique_ptr<TMAPINotification> Notify(TMAPIEvents AEvents, const TBytes& AEntryID);

 protected:
  // A folder opened by entry identifier (read-only unless the store is writable), with the store's
  // MAPI session; MAPI_E_NOT_FOUND when the object is no folder.
  std::unique_ptr<TMAPIFolder> OpenFolder(const TBytes& AEntryID);

 private:
  friend class TMAPIStores;

  TBytes ReceiveFolderEntryID();
  // The property from the Inbox and the store's root folder, the first non-empty value.
  TBytes LookedUpEntryID(ULONG ATag, int AIndex);
  TBytes ReadEntryID(MAPI::IMAPIProp* AObject, ULONG ATag, int AIndex);
  TComPtr<MAPI::IProfSect> StoreProfileSection();

  TStoreType FStoreType = stUndefined;
  bool FWritable;
  bool FTemporary = false;
  std::unique_ptr<TMAPIFolder> FRootFolder;
  std::array<std::unique_ptr<TMAPIFolder>, Shared::oFoldersMax + 1> FIPMFolders;
};

// Delegate stores; the base of the mailbox and public store classes.
class TMAPIExchangeStore : public TMAPIStore {
 public:
  using TMAPIStore::TMAPIStore;
};

class TMAPIExchangePrivateStore : public TMAPIExchangeStore {
 public:
  using TMAPIExchangeStore::TMAPIExchangeStore;
};

class TMAPIExchangePublicStore : public TMAPIExchangeStore {
 public:
  using TMAPIExchangeStore::TMAPIExchangeStore;

  // Raise MAPI_E_NOT_FOUND when the store names none.
  TMAPIFolder& GetAllPublicFolders();
  TMAPIFolder& GetNonIpmSubtree();
  // Null when the store has none.
  TMAPIFolder* GetFreeBusyFolder();
  TMAPIFolder* GetSchedulePlusFreeBusy();

 private:
  // The folder a store property names; null for a missing or empty value.
  std::unique_ptr<TMAPIFolder> FolderOfProperty(ULONG ATag);

  std::unique_ptr<TMAPIFolder> FAllPublicFolders, FNonIpmSubtree, FFreeBusyFolder, FSchedulePlus;
  // FSchedulePlus, or the folder found by name below the non-IPM subtree (owned by its table).
  TMAPIFolder* FSchedulePlusLink = nullptr;
  bool FFreeBusyChecked = false;
  bool FSchedulePlusChecked = false;
};

class TMAPILocalPersonalStore : public TMAPIStore {
 public:
  using TMAPIStore::TMAPIStore;

  std::wstring GetFileLocation() { return PersonalStoreFileLocation(GetID()); }
};

// A row of the store table.
class TMAPIStoreRow : public TMAPITableRow {
 public:
  using TMAPITableRow::TMAPITableRow;

  std::wstring GetProviderDisplay();
  bool GetDefaultStore();
  TStoreType GetStoreType() const { return StoreTypeOfProvider(GetProviderID()); }
};

// The session's message-store table. Stores opened through it are kept (and returned again for the
// same store) until the table is freed.
class TMAPIStores : public TMAPITable {
 public:
  // Raises "Not assigned IMAPISession" for a null session.
  explicit TMAPIStores(MAPI::IMAPISession* ASession);
  ~TMAPIStores() override;

  // The mandatory columns come first, then the requested ones not among them.
  void SetColumnsTags(const std::vector<ULONG>& ATags) override;
  std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex) override;

  TMAPIStoreRow* GetStoreRow(int Index);
  TMAPIStore& GetStore(int Index);
  TMAPIStore& StoreFromEntryID(const TBytes& AEntryID);
  // The first row of the type, opened; null when there is none.
  TMAPIStore* GetExchangePrivateStore();
  TMAPIStore* GetExchangePublicStore();
  TMAPIStore* GetDefaultStore();
  // Another user's mailbox, by its DNs, through the own mailbox's IExchangeManageStore(Ex).
  TMAPIStore& OpenMailbox(const std::wstring& ALegacyDN, const std::wstring& AHomeMdbDN, const std::wstring& AServerDN,
                          const std::wstring& ASmtpAddress, ULONG AOpenFlags);

  uint64_t GetDialogsHandle() const { return FDialogsHandle; }
  void SetDialogsHandle(uint64_t AValue) { FDialogsHandle = AValue; }
  bool GetOnline() const { return FOnline; }
  void SetOnline(bool AValue) { FOnline = AValue; }
  bool GetAllowDialogs() const { return FAllowDialogs; }
  void SetAllowDialogs(bool AValue) { FAllowDialogs = AValue; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }

 private:
  TMAPIStores(std::pair<TComPtr<MAPI::IMAPITable>, std::vector<ULONG>> AParts, MAPI::IMAPISession* ASession);
  TMAPIStore* FindOpenStore(const TBytes& AEntryID);
  TMAPIStoreRow* ReadStoreRow(int AIndex);
  TMAPIStore* FirstStoreOfType(TStoreType AType);
  TMAPIStore& RegisterStore(MAPI::IMsgStore* AStore, const TBytes& AEntryID, bool ATemporary);

  uint64_t FDialogsHandle = 0;
  bool FOnline = true;
  bool FAllowDialogs = true;
  bool FReadOnly = true;
  std::vector<ULONG> FMandatory;
  std::vector<TBytes> FOpenIDs;
  std::vector<std::unique_ptr<TMAPIStore>> FOpen;
};

// The wrapper class a store's provider calls for, opened for writing or not.
std::unique_ptr<TMAPIStore> CreateStoreWrapper(MAPI::IMsgStore* AStore, bool AWritable);

}  // namespace Corvane
