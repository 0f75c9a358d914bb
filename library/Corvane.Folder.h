// TMAPIFolder: the folder wrapper. Its subfolders as a TMAPIFolders hierarchy table (rows of
// TMAPIFolderFields, each openable as a folder), its messages as a TMAPIFolderMessages contents
// table, path lookup, message lookup and creation, and folder and message copy, move and delete.
#pragma once

#include "Corvane.Container.h"
#include "Corvane.FolderTypes.h"
#include "Corvane.Message.h"
#include "Corvane.Restriction.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIFolder;

// The names of a folder path: split at "\", empty parts dropped, each part trimmed.
std::vector<std::wstring> FolderPathParts(const std::wstring& APath);

// CreateFolder with the name as wide text when the parent takes Unicode, else in the ANSI code
// page; a MAPI_E_BAD_CHARWIDTH answer makes one attempt in the other form.
HRESULT CreateFolderNamed(MAPI::IMAPIFolder* AParent, const std::wstring& AName, const std::wstring& AComment,
                          ULONG AFlags, TComPtr<MAPI::IMAPIFolder>& AFolder);

// The folder AEntryID names, opened for writing through AFrom (a session or a store) with deferred
// errors; raises AFrom's error, or MAPI_E_NOT_FOUND when the object is no folder.
template <class TIntf>
TComPtr<MAPI::IMAPIFolder> OpenFolderForWriting(TIntf* AFrom, TBytes AEntryID) {
  ULONG objType = 0;
  TComPtr<IUnknown> opened;
  MAPICheck(AFrom, AFrom->OpenEntry(static_cast<ULONG>(AEntryID.size()),
                                    reinterpret_cast<MAPI::LPENTRYID>(AEntryID.data()), &MAPI::IID_IMAPIFolder,
                                    MAPI::MAPI_MODIFY | MAPI::MAPI_DEFERRED_ERRORS, &objType, opened.put()));
  TComPtr<MAPI::IMAPIFolder> folder;
  opened.QueryInterface(MAPI::IID_IMAPIFolder, folder);
  if (!folder) throw EMAPIError::CreateMAPI(nullptr, MAPI::MAPI_E_NOT_FOUND);
  return folder;
}

// One row of a hierarchy table. Missing columns (and error values) read as empty, false, 0 or the
// empty set.
class TMAPIFolderFields : public TMAPITableRow {
 public:
  using TMAPITableRow::TMAPITableRow;

  std::wstring GetComment();
  TBytes GetParentEntryID();
  TBytes GetStoreEntryID();
  std::wstring GetFolderClass();
  TMAPIFldType GetFolderType();
  bool GetHasSubFolders();
  bool GetHidden();
  int32_t GetContentCount();
  int32_t GetContentUnreadCount();
  TAccessControlSet GetAccess();
};

// A hierarchy table whose rows open as folders. The folders it opened stay valid until the table
// is freed, also across Refresh and ReplaceTable.
class TMAPIFolders : public TMAPITable {
 public:
  explicit TMAPIFolders(MAPI::IMAPITable* ATable);

  // The row with its owner, session link and MAPI session; null when it cannot be fetched.
  TMAPIFolderFields* GetMAPIFoldersField(int Index);
  // The folder of a row, opened through the owning folder; null when the row's object is no folder.
  TMAPIFolder* GetMAPIFolder(int Index);

  void Refresh(bool KeepSortOrder) override;
  void ReplaceTable(MAPI::IMAPITable* ANewTable) override;
  std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex) override;

 private:
  void RetireFolders();

  std::optional<std::vector<std::unique_ptr<TMAPIFolder>>> FFolderList;
  std::vector<std::unique_ptr<TMAPIFolder>> FRetired;
};

// The contents table of a folder; messages open through the owning folder, or through the
// session when the table has no folder.
class TMAPIFolderMessages : public TMAPIMessages {
 public:
  using TMAPIMessages::OpenMessage;
  using TMAPIMessages::TMAPIMessages;

  std::unique_ptr<TMAPIMessage> OpenMessage(const TBytes& AEntryID) override;
};

class TMAPIFolder : public TMAPIContainer {
 public:
  explicit TMAPIFolder(MAPI::IMAPIFolder* AFolder);
  ~TMAPIFolder() override;

  std::unique_ptr<TMAPITable> CreateContentsTable(MAPI::IMAPITable* ATable) override;
  std::unique_ptr<TMAPITable> CreateHierarchyTable(MAPI::IMAPITable* ATable) override;
  MAPI::IMAPIFolder* GetMAPIObject() override;

  // Created on first use and owned by the folder.
  TMAPIFolders& GetFolders();
  TMAPIFolderMessages& GetMessages();
  std::wstring GetFolderClass();
  TMAPIFldType GetFolderType();
  bool GetSubFolders();
  bool GetWritable();
  TBytes GetEntryID() { return GetID(); }

  // Re-opens the tables that exist.
  void Reload();
  // The folder at APath below this one (this folder for an empty path), owned by its hierarchy
  // table; null when a part matches no subfolder.
  TMAPIFolder* FindFolder(const std::wstring& APath);

  // Messages; the caller owns what is returned.
  std::unique_ptr<TMAPIMessage> OpenMessage(const TBytes& AEntryID);
  std::unique_ptr<TMAPIMessage> Find(const TRestriction* ARestriction);
  std::vector<std::unique_ptr<TMAPIMessage>> FindAll(const TRestriction* ARestriction);
  std::vector<std::unique_ptr<TMAPIMessage>> ReminderItems();
  // A new message of AMessageClass (IsNew until its first save).
  std::unique_ptr<TMAPIMessage> CreateMessage(const std::wstring& AMessageClass);

  void DeleteMessages(const std::vector<TBytes>& AEntryIDs, bool APermanently);
  void CopyMessagesTo(TMAPIFolder& ADest, const std::vector<TBytes>& AEntryIDs);
  void MoveMessagesTo(TMAPIFolder& ADest, const std::vector<TBytes>& AEntryIDs);
  void EmptyFolder();

  std::unique_ptr<TMAPIFolder> CreateSubFolder(const std::wstring& AName, TMAPIFldType AType,
                                               const std::wstring& AComment, const std::wstring& AContainerClass);
  void DeleteSubFolder(const TBytes& AEntryID);
  void CopyFolderTo(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName, bool ASubFoldersToo);
  void MoveFolderTo(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName, bool ASubFoldersToo);

 private:
  MAPI::IMAPIFolder* Folder() { return static_cast<MAPI::IMAPIFolder*>(RequireObject()); }
  std::vector<TBytes> FindEntryIDs(const TRestriction* ARestriction, bool AFirstOnly);
  // The store's Deleted Items folder for a non-permanent delete; null when this folder is it.
  TComPtr<MAPI::IMAPIFolder> DeletedItemsFolder(bool& AIsThisFolder);
  void TransferMessages(MAPI::IMAPIFolder* ADest, const std::vector<TBytes>& AEntryIDs, ULONG AFlags);
  void TransferFolder(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName, ULONG AFlags);

  std::unique_ptr<TMAPIFolders> FHierarchy;
  std::unique_ptr<TMAPIFolderMessages> FContent;
  TMAPIFldType FFldType = Shared::oFolderUndefined;
};

}  // namespace Corvane
