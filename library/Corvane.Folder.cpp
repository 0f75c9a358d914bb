#include "Corvane.Folder.h"

#include "Corvane.Common.Memory.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Store.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <cstring>

namespace Corvane {

using namespace MAPI;

namespace {

// PidLidReminderSet (MS-OXPROPS).
constexpr ULONG kLidReminderSet = 0x8503;

// The 8-bit form of a name in the ANSI code page, with its terminator.
std::string AnsiText(const std::wstring& AText) {
  const TBytes bytes = Shared::TextToBytes(AText, ::GetACP());
  return std::string(bytes.begin(), bytes.end());
}

// Calls ACall (name, comment, MAPI_UNICODE or 0) with the texts in the width AObject takes; a
// MAPI_E_BAD_CHARWIDTH answer makes one attempt in the other width. Empty texts go as none.
template <class TCall>
HRESULT CallWithNames(IMAPIProp* AObject, const std::wstring& AName, const std::wstring& AComment, TCall ACall) {
  bool wide = SupportsUnicode(AObject);
  HRESULT result = S_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (wide) {
      result = ACall(AName.empty() ? nullptr : reinterpret_cast<LPSTR>(const_cast<wchar_t*>(AName.c_str())),
                     AComment.empty() ? nullptr : reinterpret_cast<LPSTR>(const_cast<wchar_t*>(AComment.c_str())),
                     MAPI_UNICODE);
    } else {
      std::string name = AnsiText(AName), comment = AnsiText(AComment);
      result = ACall(AName.empty() ? nullptr : name.data(), AComment.empty() ? nullptr : comment.data(), 0);
    }
    if (result != MAPI_E_BAD_CHARWIDTH) break;
    wide = !wide;
  }
  return result;
}

// The identifiers as an ENTRYLIST in one MAPI root block.
TMAPIBuffer<ENTRYLIST> NewEntryList(const std::vector<TBytes>& AEntryIDs) {
  TMAPIAllocator allocator;
  TMAPIBuffer<ENTRYLIST> list(allocator.New<ENTRYLIST>());
  list->cValues = static_cast<ULONG>(AEntryIDs.size());
  if (AEntryIDs.empty()) return list;
  list->lpbin = allocator.New<SBinary>(AEntryIDs.size());
  for (size_t i = 0; i < AEntryIDs.size(); ++i) {
    SBinary& bin = list->lpbin[i];
    bin.cb = static_cast<ULONG>(AEntryIDs[i].size());
    if (bin.cb == 0) continue;
    bin.lpb = allocator.New<BYTE>(bin.cb);
    std::memcpy(bin.lpb, AEntryIDs[i].data(), bin.cb);
  }
  return list;
}

// The folder that received a change keeps it; providers without SaveChanges on folders are fine.
void SaveReceivingFolder(IMAPIFolder* AFolder) {
  const HRESULT result = AFolder->SaveChanges(KEEP_OPEN_READWRITE);
  if (result != MAPI_E_NO_SUPPORT) MAPICheck(AFolder, result);
}

// Opened as read by creation: the item classes that are no mail.
bool IsReadOnCreateClass(const std::wstring& AMessageClass) {
  const TMsgType type = ItemClassType(AMessageClass);
  return type != oUnknown && type != oMessage;
}

// The wrapper of an opened object that must be a message.
std::unique_ptr<TMAPIMessage> AsMessage(std::unique_ptr<TMAPIProperty> AObject) {
  auto* message = dynamic_cast<TMAPIMessage*>(AObject.get());
  if (message == nullptr) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_FOUND);
  AObject.release();
  return std::unique_ptr<TMAPIMessage>(message);
}

}  // namespace

std::vector<std::wstring> FolderPathParts(const std::wstring& APath) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= APath.size()) {
    const size_t end = std::min(APath.find(L'\\', start), APath.size());
    if (end > start) parts.push_back(TrimBlanks(APath.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

HRESULT CreateFolderNamed(IMAPIFolder* AParent, const std::wstring& AName, const std::wstring& AComment, ULONG AFlags,
                          TComPtr<IMAPIFolder>& AFolder) {
  return CallWithNames(AParent, AName, AComment, [&](LPSTR AFolderName, LPSTR AFolderComment, ULONG AUnicode) {
    return AParent->CreateFolder(FOLDER_GENERIC, AFolderName, AFolderComment, nullptr, AFlags | AUnicode,
                                 AFolder.put());
  });
}

// ---- TMAPIFolderFields --------------------------------------------------------------------------

std::wstring TMAPIFolderFields::GetComment() { return RowTextOf(*this, PR_COMMENT_W); }
TBytes TMAPIFolderFields::GetParentEntryID() { return RowBytesOf(*this, PR_PARENT_ENTRYID); }
TBytes TMAPIFolderFields::GetStoreEntryID() { return RowBytesOf(*this, PR_STORE_ENTRYID); }
std::wstring TMAPIFolderFields::GetFolderClass() { return RowTextOf(*this, PR_CONTAINER_CLASS_W); }
TMAPIFldType TMAPIFolderFields::GetFolderType() { return Shared::FolderTypeOfClass(GetFolderClass()); }

bool TMAPIFolderFields::GetHasSubFolders() { return RowFlagOf(*this, PR_SUBFOLDERS); }
bool TMAPIFolderFields::GetHidden() { return RowFlagOf(*this, PR_ATTR_HIDDEN); }

int32_t TMAPIFolderFields::GetContentCount() {
  const TMAPITableRowField* field = RowValueOf(*this, PR_CONTENT_COUNT);
  return field ? field->GetAsInteger() : 0;
}

int32_t TMAPIFolderFields::GetContentUnreadCount() {
  const TMAPITableRowField* field = RowValueOf(*this, PR_CONTENT_UNREAD);
  return field ? field->GetAsInteger() : 0;
}

TAccessControlSet TMAPIFolderFields::GetAccess() {
  const TMAPITableRowField* field = RowValueOf(*this, PR_ACCESS);
  return field ? AccessControlsOf(static_cast<ULONG>(field->GetAsInteger())) : TAccessControlSet();
}

// ---- TMAPIFolders -------------------------------------------------------------------------------

TMAPIFolders::TMAPIFolders(IMAPITable* ATable) : TMAPITable(ATable) {
  SetColumnsTags({PR_INSTANCE_KEY, PR_ENTRYID, PR_LONGTERM_ENTRYID_FROM_TABLE, PR_PARENT_ENTRYID, PR_STORE_ENTRYID,
                  PR_MDB_PROVIDER, PR_MAPPING_SIGNATURE, PR_STORE_SUPPORT_MASK, PR_FOLDER_TYPE, PR_CONTAINER_CLASS_W,
                  PR_DISPLAY_NAME_W, PR_COMMENT_W, PR_CONTENT_COUNT, PR_CONTENT_UNREAD, PR_SUBFOLDERS, PR_ATTR_HIDDEN,
                  PR_ACCESS});
}

std::unique_ptr<TMAPITableRow> TMAPIFolders::CreateRow(const TRowBatch& ABatch, ULONG AIndex) {
  return std::make_unique<TMAPIFolderFields>(ABatch, AIndex);
}

TMAPIFolderFields* TMAPIFolders::GetMAPIFoldersField(int Index) { return LinkedRow<TMAPIFolderFields>(Index); }

TMAPIFolder* TMAPIFolders::GetMAPIFolder(int Index) {
  if (!FFolderList) {
    std::vector<std::unique_ptr<TMAPIFolder>> list;
    auto* owner = dynamic_cast<TMAPIFolder*>(FOwner);
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TMAPIFolder> folder;
      TMAPIFolderFields* row = owner ? GetMAPIFoldersField(i) : nullptr;
      const TBytes entryID = row ? row->GetEntryID() : TBytes{};
      if (!entryID.empty()) {
        std::unique_ptr<TMAPIProperty> opened =
            owner->GetObject(entryID, omFOLDER, owner->GetWritable() ? alReadWrite : alReadOnly);
        if (dynamic_cast<TMAPIFolder*>(opened.get())) folder.reset(static_cast<TMAPIFolder*>(opened.release()));
      }
      list.push_back(std::move(folder));
    }
    FFolderList = std::move(list);
  }
  if (Index < 0 || Index >= static_cast<int>(FFolderList->size())) throw EMAPIError(L"Index was out of range.");
  return (*FFolderList)[Index].get();
}

void TMAPIFolders::RetireFolders() {
  if (!FFolderList) return;
  for (std::unique_ptr<TMAPIFolder>& folder : *FFolderList)
    if (folder) FRetired.push_back(std::move(folder));
  FFolderList.reset();
}

void TMAPIFolders::Refresh(bool KeepSortOrder) {
  RetireFolders();
  TMAPITable::Refresh(KeepSortOrder);
}

void TMAPIFolders::ReplaceTable(IMAPITable* ANewTable) {
  RetireFolders();
  TMAPITable::ReplaceTable(ANewTable);
}

// ---- TMAPIFolderMessages ------------------------------------------------------------------------

std::unique_ptr<TMAPIMessage> TMAPIFolderMessages::OpenMessage(const TBytes& AEntryID) {
  if (auto* folder = dynamic_cast<TMAPIFolder*>(FOwner)) return folder->OpenMessage(AEntryID);
  // A table without its folder opens through the session.
  const TComPtr<IMAPISession> session = GetMAPISession();
  if (!session) throw EMAPIError(L"NULL Interface.");
  ULONG objType = 0;
  TComPtr<IUnknown> object;
  const HRESULT result = OpenEntryWithRetry(session.get(), AEntryID, &IID_IMessage, MAPI_BEST_ACCESS, objType, object);
  MAPICheck(session.get(), result);
  std::unique_ptr<TMAPIMessage> message = AsMessage(CreateMAPIWrapper(object.get(), objType));
  message->SetIMISession(FIMISession);
  message->SetMAPISession(session.get());
  return message;
}

// ---- TMAPIFolder --------------------------------------------------------------------------------

TMAPIFolder::TMAPIFolder(IMAPIFolder* AFolder) : TMAPIContainer(AFolder) {}

TMAPIFolder::~TMAPIFolder() = default;

std::unique_ptr<TMAPITable> TMAPIFolder::CreateContentsTable(IMAPITable* ATable) {
  return std::make_unique<TMAPIFolderMessages>(ATable);
}

std::unique_ptr<TMAPITable> TMAPIFolder::CreateHierarchyTable(IMAPITable* ATable) {
  return std::make_unique<TMAPIFolders>(ATable);
}

IMAPIFolder* TMAPIFolder::GetMAPIObject() { return static_cast<IMAPIFolder*>(TMAPIContainer::GetMAPIObject()); }

TMAPIFolders& TMAPIFolder::GetFolders() {
  CheckMAPIObject(true);
  if (!FHierarchy) {
    FHierarchy.reset(static_cast<TMAPIFolders*>(GetHierarchy(false, false).release()));
    FHierarchy->SetMAPISession(GetMAPISession().get());
    FHierarchy->SetIMISession(FIMISession);
    FHierarchy->SetOwner(this);
  }
  return *FHierarchy;
}

TMAPIFolderMessages& TMAPIFolder::GetMessages() {
  CheckMAPIObject(true);
  if (!FContent) {
    FContent.reset(static_cast<TMAPIFolderMessages*>(GetContents(ctRegular).release()));
    FContent->SetMAPISession(GetMAPISession().get());
    FContent->SetIMISession(FIMISession);
    FContent->SetOwner(this);
  }
  return *FContent;
}

std::wstring TMAPIFolder::GetFolderClass() { return GetAsString(PR_CONTAINER_CLASS_W); }

TMAPIFldType TMAPIFolder::GetFolderType() {
  if (FFldType == Shared::oFolderUndefined && GetActive()) FFldType = FolderTypeOf(Prop());
  return FFldType;
}

bool TMAPIFolder::GetSubFolders() { return GetAsBoolean(PR_SUBFOLDERS); }

bool TMAPIFolder::GetWritable() { return GetAccessLevel() == alReadWrite; }

void TMAPIFolder::Reload() {
  bool unicode = true;
  if (FContent) FContent->ReplaceTable(OpenContentsTable(ctRegular, unicode).get());
  if (FHierarchy) FHierarchy->ReplaceTable(OpenHierarchyTable(false, false, unicode).get());
}

TMAPIFolder* TMAPIFolder::FindFolder(const std::wstring& APath) {
  TMAPIFolder* current = this;
  for (const std::wstring& part : FolderPathParts(APath)) {
    TMAPIFolders& folders = current->GetFolders();
    TMAPIFolder* next = nullptr;
    const int count = folders.GetCount();
    for (int i = 0; i < count; ++i) {
      TMAPIFolderFields* row = folders.GetMAPIFoldersField(i);
      if (row == nullptr || !SameTextAscii(row->GetDisplayName(), part)) continue;
      next = folders.GetMAPIFolder(i);
      break;
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

// ---- Messages -----------------------------------------------------------------------------------

std::unique_ptr<TMAPIMessage> TMAPIFolder::OpenMessage(const TBytes& AEntryID) {
  return AsMessage(GetObject(AEntryID, omMESSAGE, GetWritable() ? alReadWrite : alReadOnly));
}

std::vector<TBytes> TMAPIFolder::FindEntryIDs(const TRestriction* ARestriction, bool AFirstOnly) {
  const std::unique_ptr<TMAPITable> table = GetContents(ctRegular);
  table->SetColumnsTags({PR_INSTANCE_KEY, PR_ENTRYID});
  table->Filter(ARestriction);
  std::vector<TBytes> entryIDs;
  const int count = AFirstOnly ? std::min(table->GetCount(), 1) : table->GetCount();
  for (int i = 0; i < count; ++i) {
    TMAPITableRow* row = table->GetMAPITableRows(i);
    if (row == nullptr) break;
    TBytes entryID = RowBytesOf(*row, PR_ENTRYID);
    if (!entryID.empty()) entryIDs.push_back(std::move(entryID));
  }
  return entryIDs;
}

std::unique_ptr<TMAPIMessage> TMAPIFolder::Find(const TRestriction* ARestriction) {
  const std::vector<TBytes> entryIDs = FindEntryIDs(ARestriction, true);
  return entryIDs.empty() ? nullptr : OpenMessage(entryIDs.front());
}

std::vector<std::unique_ptr<TMAPIMessage>> TMAPIFolder::FindAll(const TRestriction* ARestriction) {
  std::vector<std::unique_ptr<TMAPIMessage>> messages;
  for (const TBytes& entryID : FindEntryIDs(ARestriction, false)) messages.push_back(OpenMessage(entryID));
  return messages;
}

std::vector<std::unique_ptr<TMAPIMessage>> TMAPIFolder::ReminderItems() {
  ULONG tag = 0;
  if (!TryNamedTagById(PSETID_Common, kLidReminderSet, PT_BOOLEAN, tag)) return {};
  const std::unique_ptr<TRestriction> reminderSet = NewEqualRestriction(tag, TValue(true));
  return FindAll(reminderSet.get());
}

std::unique_ptr<TMAPIMessage> TMAPIFolder::CreateMessage(const std::wstring& AMessageClass) {
  TComPtr<IMessage> created;
  Check(Folder()->CreateMessage(nullptr, 0, created.put()));
  WritePropString(created.get(), PR_MESSAGE_CLASS_W, AMessageClass);
  auto message = std::make_unique<TMAPIMessage>(created.get(), true);
  message->SetOwner(this);
  message->SetIMISession(FIMISession);
  message->SetMAPISession(GetMAPISession().get());
  if (IsReadOnCreateClass(AMessageClass)) message->SetAsInteger(PR_MESSAGE_FLAGS, MSGFLAG_READ);
  return message;
}

TComPtr<IMAPIFolder> TMAPIFolder::DeletedItemsFolder(bool& AIsThisFolder) {
  AIsThisFolder = false;
  const TComPtr<IMAPISession> session = GetMAPISession();
  const TComPtr<IMsgStore> store =
      OpenMsgStore(session.get(), GetAsBytes(PR_STORE_ENTRYID), true, false, false, false, 0, false, false);
  TBytes wastebasket = ReadPropBytes(store.get(), PR_IPM_WASTEBASKET_ENTRYID);
  if (wastebasket.empty()) return nullptr;
  TBytes own = GetID();
  ULONG same = 0;
  hr = session->CompareEntryIDs(static_cast<ULONG>(wastebasket.size()), reinterpret_cast<LPENTRYID>(wastebasket.data()),
                                static_cast<ULONG>(own.size()), reinterpret_cast<LPENTRYID>(own.data()), 0, &same);
  if (SUCCEEDED(hr) && same) {
    AIsThisFolder = true;
    return nullptr;
  }
  return OpenFolderForWriting(store.get(), std::move(wastebasket));
}

void TMAPIFolder::DeleteMessages(const std::vector<TBytes>& AEntryIDs, bool APermanently) {
  CheckMAPIObject(true);
  if (!GetMAPISession()) throw EMAPIError::CreateMsg(L"the MAPI session of this folder is not known", E_INVALIDARG);
  bool permanently = APermanently;
  TComPtr<IMAPIFolder> deletedItems;
  if (!permanently) {
    deletedItems = DeletedItemsFolder(permanently);
    if (!permanently && !deletedItems)
      throw EMAPIError::CreateMsg(L"the store has no Deleted Items folder; delete permanently instead",
                                  MAPI_E_NOT_FOUND);
  }
  const TMAPIBuffer<ENTRYLIST> list = NewEntryList(AEntryIDs);
  hr = permanently ? Folder()->DeleteMessages(list.get(), 0, nullptr, 0)
                   : Folder()->CopyMessages(list.get(), nullptr, deletedItems.get(), 0, nullptr, MESSAGE_MOVE);
  if (hr != MAPI_E_USER_CANCEL) Check(hr);
  SaveReceivingFolder(Folder());
  Reload();
}

void TMAPIFolder::TransferMessages(IMAPIFolder* ADest, const std::vector<TBytes>& AEntryIDs, ULONG AFlags) {
  const TMAPIBuffer<ENTRYLIST> list = NewEntryList(AEntryIDs);
  hr = Folder()->CopyMessages(list.get(), nullptr, ADest, 0, nullptr, AFlags);
  if (hr != MAPI_E_USER_CANCEL) Check(hr);
  SaveReceivingFolder(ADest);
}

void TMAPIFolder::CopyMessagesTo(TMAPIFolder& ADest, const std::vector<TBytes>& AEntryIDs) {
  CheckMAPIObject(true);
  TransferMessages(ADest.Folder(), AEntryIDs, 0);
  ADest.Reload();
}

void TMAPIFolder::MoveMessagesTo(TMAPIFolder& ADest, const std::vector<TBytes>& AEntryIDs) {
  CheckMAPIObject(true);
  TransferMessages(ADest.Folder(), AEntryIDs, MESSAGE_MOVE);
  ADest.Reload();
  Reload();
}

void TMAPIFolder::EmptyFolder() {
  CheckMAPIObject(true);
  hr = Folder()->EmptyFolder(0, nullptr, 0);
  if (hr != MAPI_E_USER_CANCEL) Check(hr);
  SaveReceivingFolder(Folder());
  Reload();
}

// ---- Subfolders ---------------------------------------------------------------------------------

std::unique_ptr<TMAPIFolder> TMAPIFolder::CreateSubFolder(const std::wstring& AName, TMAPIFldType AType,
                                                          const std::wstring& AComment,
                                                          const std::wstring& AContainerClass) {
  CheckMAPIObject(true);
  const std::wstring name = TrimBlanks(AName);
  if (name.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  std::wstring containerClass;
  switch (AType) {
    case Shared::oFolderCalendar: containerClass = L"IPF.Appointment"; break;
    case Shared::oFolderContacts: containerClass = L"IPF.Contact"; break;
    case Shared::oFolderJournal: containerClass = L"IPF.Journal"; break;
    case Shared::oFolderNotes: containerClass = L"IPF.StickyNote"; break;
    case Shared::oFolderTasks: containerClass = L"IPF.Task"; break;
    case Shared::oFolderUndefined:
      containerClass = TrimBlanks(AContainerClass);
      if (containerClass.empty()) containerClass = L"IPF.Note";
      break;
    default: throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  }
  TComPtr<IMAPIFolder> created;
  Check(CreateFolderNamed(Folder(), name, AComment, 0, created));
  WritePropString(created.get(), PR_CONTAINER_CLASS_W, containerClass);
  auto folder = std::make_unique<TMAPIFolder>(created.get());
  folder->SetOwner(this);
  folder->SetIMISession(FIMISession);
  folder->SetMAPISession(GetMAPISession().get());
  Reload();
  return folder;
}

void TMAPIFolder::DeleteSubFolder(const TBytes& AEntryID) {
  CheckMAPIObject(true);
  if (AEntryID.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  // The subfolder goes with everything it holds.
  hr = Folder()->DeleteFolder(static_cast<ULONG>(AEntryID.size()),
                              reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(AEntryID.data())), 0, nullptr,
                              DEL_FOLDERS | DEL_MESSAGES);
  if (hr != MAPI_E_USER_CANCEL) Check(hr);
  Reload();
}

void TMAPIFolder::TransferFolder(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName,
                                 ULONG AFlags) {
  CheckMAPIObject(true);
  IMAPIFolder* dest = ADest.Folder();
  auto* id = reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(AEntryID.data()));
  hr = CallWithNames(Prop(), ANewName, {}, [&](LPSTR ANewFolderName, LPSTR, ULONG AUnicode) {
    return Folder()->CopyFolder(static_cast<ULONG>(AEntryID.size()), id, nullptr, dest, ANewFolderName, 0, nullptr,
                                AFlags | (ANewFolderName ? AUnicode : 0));
  });
  if (hr != MAPI_E_USER_CANCEL) Check(hr);
  SaveReceivingFolder(dest);
}

void TMAPIFolder::CopyFolderTo(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName,
                               bool ASubFoldersToo) {
  TransferFolder(AEntryID, ADest, ANewName, ASubFoldersToo ? COPY_SUBFOLDERS : 0);
  ADest.Reload();
}

void TMAPIFolder::MoveFolderTo(const TBytes& AEntryID, TMAPIFolder& ADest, const std::wstring& ANewName,
                               bool ASubFoldersToo) {
  TransferFolder(AEntryID, ADest, ANewName, FOLDER_MOVE | (ASubFoldersToo ? COPY_SUBFOLDERS : 0));
  ADest.Reload();
  Reload();
}

}  // namespace Corvane
