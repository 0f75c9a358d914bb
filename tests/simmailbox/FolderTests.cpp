// Folders: creating, copying, moving and deleting folders and messages; tables and their
// notifications.
#include "SimMailbox.h"

#include <mutex>

namespace {

using namespace SimMailbox;

class FolderTest : public TInboxTest {};

TEST_F(FolderTest, CreateFolderCollidesUnlessOpenIfExists) {
  TRef<IMAPIFolder> made = NewFolder(FInbox.get(), L"Archive");
  ASSERT_TRUE(made);
  EXPECT_EQ(Name(made.get()), L"Archive");
  EXPECT_EQ(Bytes(made.get(), PR_PARENT_ENTRYID), Bytes(FInbox.get(), PR_ENTRYID));
  EXPECT_EQ(Long(made.get(), PR_FOLDER_TYPE), static_cast<LONG>(FOLDER_GENERIC));
  TRef<IMAPIFolder> again;
  const std::string ansi = "ARCHIVE";  // names compare ignoring case; 8-bit names without MAPI_UNICODE
  EXPECT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<char*>(ansi.c_str())), nullptr,
                                 nullptr, 0, again.put()),
            MAPI_E_COLLISION);
  EXPECT_FALSE(again);
  EXPECT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<char*>(ansi.c_str())), nullptr,
                                 nullptr, OPEN_IF_EXISTS, again.put()),
            S_OK);
  EXPECT_EQ(Bytes(again.get(), PR_ENTRYID), Bytes(made.get(), PR_ENTRYID));
  TRef<IMAPIFolder> other = NewFolder(FInbox.get(), L"Straße", MAPI_UNICODE);
  EXPECT_EQ(Name(other.get()), L"Straße");
  EXPECT_TRUE(GetProp(FInbox.get(), PR_SUBFOLDERS).Bool);
}

// What MS-OXCFOLD forbids the client: a folder type other than generic or search, and delete flags
// it does not define (here DEL_ASSOCIATED, an EmptyFolder flag). Both are recorded and refused with
// MAPI_E_INVALID_PARAMETER, as a server refuses them; a conforming delete records nothing.
TEST_F(FolderTest, UndefinedFolderTypesAndDeleteFlagsAreRecordedAndRefused) {
  using Sections = std::vector<std::wstring>;
  TRef<IMAPIFolder> made;
  EXPECT_EQ(FInbox->CreateFolder(7, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(L"Typed")), nullptr, nullptr,
                                 MAPI_UNICODE, made.put()),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_FALSE(made);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), Sections{L"MS-OXCFOLD 2.2.1.2.1"});

  constexpr ULONG kHardDelete = 0x00000010;  // DELETE_HARD_DELETE
  TBytes id = Bytes(NewFolder(FInbox.get(), L"Kept").get(), PR_ENTRYID);
  const auto remove = [&](ULONG AFlags) {
    return FInbox->DeleteFolder(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0, nullptr,
                                AFlags);
  };
  EXPECT_EQ(remove(DEL_FOLDERS | DEL_ASSOCIATED), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), Sections{L"MS-OXCFOLD 2.2.1.3.1"});
  EXPECT_TRUE(GetProp(FInbox.get(), PR_SUBFOLDERS).Bool);
  EXPECT_EQ(remove(DEL_FOLDERS | DEL_MESSAGES | kHardDelete), S_OK);
  EXPECT_FALSE(GetProp(FInbox.get(), PR_SUBFOLDERS).Bool);
}

TEST_F(FolderTest, CopyMoveAndDeleteMessages) {
  TRef<IMAPIFolder> a = NewFolder(FInbox.get(), L"A");
  TRef<IMAPIFolder> b = NewFolder(FInbox.get(), L"B");
  std::vector<TBytes> ids = {NewMessage(a.get(), L"one"), NewMessage(a.get(), L"two")};
  std::vector<SBinary> storage;
  ENTRYLIST list = ListOf(storage, ids);
  EXPECT_EQ(a->CopyMessages(&list, nullptr, b.get(), 0, nullptr, 0), S_OK);
  EXPECT_EQ(Subjects(a.get()), (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_EQ(Subjects(b.get()), (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_EQ(Long(b.get(), PR_CONTENT_COUNT), 2);
  EXPECT_EQ(a->CopyMessages(&list, nullptr, b.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
  EXPECT_TRUE(Subjects(a.get()).empty());
  EXPECT_EQ(Long(b.get(), PR_CONTENT_COUNT), 4);
  // The moved messages keep their ids; they are no longer in A.
  EXPECT_EQ(a->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
  EXPECT_EQ(b->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  EXPECT_EQ(Long(b.get(), PR_CONTENT_COUNT), 2);
  EXPECT_EQ(Open(FStore, ids[0], 0).first, MAPI_E_NOT_FOUND);
  // A folder opened read-only is no destination.
  TRef<IMAPIFolder> readOnlyB = OpenFolder(FStore, Bytes(b.get(), PR_ENTRYID), 0);
  std::vector<TBytes> left = {NewMessage(a.get(), L"three")};
  ENTRYLIST leftList = ListOf(storage, left);
  EXPECT_EQ(a->CopyMessages(&leftList, nullptr, readOnlyB.get(), 0, nullptr, 0), MAPI_E_NO_ACCESS);
  EXPECT_EQ(a->EmptyFolder(0, nullptr, 0), S_OK);
  EXPECT_EQ(Long(a.get(), PR_CONTENT_COUNT), 0);
}

TEST_F(FolderTest, AssociatedMessagesHaveTheirOwnTableAndSurviveEmptyFolder) {
  TRef<IMAPIFolder> a = NewFolder(FInbox.get(), L"A");
  NewMessage(a.get(), L"normal");
  NewMessage(a.get(), L"hidden", MAPI_ASSOCIATED);
  EXPECT_EQ(Subjects(a.get()), std::vector<std::wstring>{L"normal"});
  EXPECT_EQ(Subjects(a.get(), MAPI_ASSOCIATED), std::vector<std::wstring>{L"hidden"});
  EXPECT_TRUE(Subjects(a.get(), kShowSoftDeletes).empty());
  EXPECT_EQ(Long(a.get(), PR_ASSOC_CONTENT_COUNT), 1);
  EXPECT_EQ(a->EmptyFolder(0, nullptr, 0), S_OK);
  EXPECT_EQ(Subjects(a.get(), MAPI_ASSOCIATED), std::vector<std::wstring>{L"hidden"});
  EXPECT_EQ(a->EmptyFolder(0, nullptr, DEL_ASSOCIATED), S_OK);
  EXPECT_TRUE(Subjects(a.get(), MAPI_ASSOCIATED).empty());
}

TEST_F(FolderTest, CopyMoveAndDeleteFolders) {
  TRef<IMAPIFolder> source = NewFolder(FInbox.get(), L"Source");
  TRef<IMAPIFolder> child = NewFolder(source.get(), L"Child");
  NewMessage(source.get(), L"in source");
  TRef<IMAPIFolder> dest = NewFolder(FInbox.get(), L"Dest");
  TBytes sourceId = Bytes(source.get(), PR_ENTRYID);
  const auto copy = [&](IMAPIFolder* from, TBytes& id, IMAPIFolder* to, const wchar_t* name, ULONG flags) {
    return from->CopyFolder(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr, to,
                            reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(name)), 0, nullptr, flags | MAPI_UNICODE);
  };
  EXPECT_EQ(copy(FInbox.get(), sourceId, dest.get(), nullptr, 0), S_OK);
  EXPECT_EQ(copy(FInbox.get(), sourceId, dest.get(), L"Deep", COPY_SUBFOLDERS), S_OK);
  EXPECT_EQ(copy(FInbox.get(), sourceId, dest.get(), L"Deep", 0), MAPI_E_COLLISION);
  EXPECT_EQ(SubfolderNames(dest.get(), CONVENIENT_DEPTH),
            (std::vector<std::wstring>{L"Source/1", L"Deep/1", L"Child/2"}));
  TRef<IMAPIFolder> deep = Subfolder(FStore, dest.get(), L"Deep");
  EXPECT_EQ(Subjects(deep.get()), std::vector<std::wstring>{L"in source"});
  // Moving a folder into its own subtree is a cycle.
  TBytes destId = Bytes(dest.get(), PR_ENTRYID);
  EXPECT_EQ(copy(FInbox.get(), destId, deep.get(), nullptr, FOLDER_MOVE), MAPI_E_FOLDER_CYCLE);
  EXPECT_EQ(copy(FInbox.get(), sourceId, dest.get(), L"Moved", FOLDER_MOVE), S_OK);
  EXPECT_EQ(Bytes(source.get(), PR_PARENT_ENTRYID), destId);
  EXPECT_EQ(Name(source.get()), L"Source");  // this handle's stored copy; the stored name changed
  EXPECT_EQ(Name(OpenFolder(FStore, sourceId).get()), L"Moved");

  const struct {
    ULONG Flags;
    HRESULT Result;
  } deletes[] = {{0, MAPI_E_HAS_FOLDERS}, {DEL_FOLDERS, MAPI_E_HAS_MESSAGES}, {DEL_FOLDERS | DEL_MESSAGES, S_OK}};
  for (const auto& d : deletes)
    EXPECT_EQ(dest->DeleteFolder(static_cast<ULONG>(sourceId.size()), reinterpret_cast<LPENTRYID>(sourceId.data()), 0,
                                 nullptr, d.Flags),
              d.Result);
  EXPECT_EQ(Open(FStore, sourceId, 0).first, MAPI_E_NOT_FOUND);
  EXPECT_EQ(Open(FStore, Bytes(child.get(), PR_ENTRYID), 0).first, MAPI_E_NOT_FOUND);
}

TEST_F(FolderTest, MessagesMoveToAnotherStoreWithTheirNamedProperties) {
  TOpened other = OpenStore(FData.Path(), MAPISIM_STORE_PERSONAL_FOLDERS, MDB_WRITE, 0, 8);
  ASSERT_EQ(other.Result, S_OK);
  TRef<IMAPIFolder> target = OpenFolder(other.Store.get(), ReceiveFolder(other.Store.get()), MAPI_MODIFY);
  const auto named = [](IMAPIProp* AObject, const wchar_t* AName) {
    static const GUID set = {0x0AF3C1E2, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    MAPINAMEID name{const_cast<GUID*>(&set), MNID_STRING, {}};
    name.Kind.lpwstrName = const_cast<wchar_t*>(AName);
    LPMAPINAMEID names[] = {&name};
    TBuffer<SPropTagArray> tags;
    EXPECT_EQ(AObject->GetIDsFromNames(1, names, MAPI_CREATE, tags.put()), S_OK);
    return tags.get() ? PROP_ID(tags->aulPropTag[0]) : 0;
  };
  named(FStore, L"Shifts the ids of this store");
  TRef<IMessage> message;
  ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, message.put()), S_OK);
  const ULONG colour = named(message.get(), L"Colour");
  ASSERT_EQ(SetText(message.get(), PROP_TAG(PT_UNICODE, colour), L"teal"), S_OK);
  ASSERT_EQ(SetText(message.get(), PR_SUBJECT_W, L"travelling"), S_OK);
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  std::vector<TBytes> ids = {Bytes(message.get(), PR_ENTRYID)};
  std::vector<SBinary> storage;
  ENTRYLIST list = ListOf(storage, ids);
  EXPECT_EQ(FInbox->CopyMessages(&list, nullptr, target.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
  EXPECT_EQ(Open(FStore, ids[0], 0).first, MAPI_E_NOT_FOUND);
  TRef<IMAPITable> table;
  ASSERT_EQ(target->GetContentsTable(0, table.put()), S_OK);
  const ULONG otherColour = named(target.get(), L"Colour");
  EXPECT_NE(otherColour, colour);
  SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_W, PROP_TAG(PT_UNICODE, otherColour)}};
  ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(table->QueryRows(10, 0, rows.put()), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_EQ(std::wstring(rows->aRow[0].lpProps[0].Value.lpszW), L"travelling");
  ASSERT_EQ(rows->aRow[0].lpProps[1].ulPropTag, PROP_TAG(PT_UNICODE, otherColour));
  EXPECT_EQ(std::wstring(rows->aRow[0].lpProps[1].Value.lpszW), L"teal");
}

struct TEvent {
  ULONG Event;
  std::wstring Subject;
};

class TRecorder : public SimTest::TStackSink {
 public:
  STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    std::lock_guard lock(FMutex);
    for (ULONG i = 0; i < cNotif; ++i) {
      const TABLE_NOTIFICATION& t = lpNotifications[i].info.tab;
      std::wstring subject;
      for (ULONG v = 0; v < t.row.cValues; ++v)
        if (t.row.lpProps[v].ulPropTag == PR_SUBJECT_W) subject = t.row.lpProps[v].Value.lpszW;
      FEvents.push_back({t.ulTableEvent, subject});
    }
    return 0;
  }
  std::vector<TEvent> Take() {
    for (int i = 0; i < 50 && Empty(); ++i) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      if (Empty()) ::Sleep(10);
    }
    std::lock_guard lock(FMutex);
    return std::exchange(FEvents, {});
  }

 private:
  bool Empty() {
    std::lock_guard lock(FMutex);
    return FEvents.empty();
  }
  std::mutex FMutex;
  std::vector<TEvent> FEvents;
};

TEST_F(FolderTest, OpenTablesFollowChangesAndNotify) {
  TRef<IMAPIFolder> a = NewFolder(FInbox.get(), L"A");
  TRef<IMAPITable> contents;
  ASSERT_EQ(a->GetContentsTable(MAPI_UNICODE, contents.put()), S_OK);
  SizedSPropTagArray(2, columns) = {2, {PR_INSTANCE_KEY, PR_SUBJECT_W}};
  ASSERT_EQ(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRecorder recorder;
  ULONG connection = 0;
  ASSERT_EQ(contents->Advise(fnevTableModified, &recorder, &connection), S_OK);

  TRef<IMessage> message;
  ASSERT_EQ(a->CreateMessage(nullptr, 0, message.put()), S_OK);
  SetText(message.get(), PR_SUBJECT_W, L"first");
  EXPECT_TRUE(recorder.Take().empty());  // nothing is stored before SaveChanges
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  std::vector<TEvent> events = recorder.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Event, static_cast<ULONG>(TABLE_ROW_ADDED));
  EXPECT_EQ(events[0].Subject, L"first");

  SetText(message.get(), PR_SUBJECT_W, L"renamed");
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  events = recorder.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Event, static_cast<ULONG>(TABLE_ROW_MODIFIED));
  EXPECT_EQ(events[0].Subject, L"renamed");

  std::vector<TBytes> ids = {Bytes(message.get(), PR_ENTRYID)};
  std::vector<SBinary> storage;
  ENTRYLIST list = ListOf(storage, ids);
  ASSERT_EQ(a->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  events = recorder.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Event, static_cast<ULONG>(TABLE_ROW_DELETED));
  ULONG count = 0;
  EXPECT_EQ(contents->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(contents->Unadvise(connection), S_OK);

  // The parent's hierarchy row follows the counts of its folders.
  TRef<IMAPITable> hierarchy;
  ASSERT_EQ(FInbox->GetHierarchyTable(0, hierarchy.put()), S_OK);
  ASSERT_EQ(hierarchy->Advise(fnevTableModified, &recorder, &connection), S_OK);
  NewMessage(a.get(), L"counted");
  events = recorder.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Event, static_cast<ULONG>(TABLE_ROW_MODIFIED));
  EXPECT_EQ(hierarchy->Unadvise(connection), S_OK);
}

TEST_F(FolderTest, HierarchyRowsCarryTheClientColumns) {
  TRef<IMAPIFolder> ipm = OpenFolder(FStore, Bytes(FStore, PR_IPM_SUBTREE_ENTRYID));
  TRef<IMAPITable> table;
  ASSERT_EQ(ipm->GetHierarchyTable(MAPI_UNICODE, table.put()), S_OK);
  const ULONG tags[] = {
      PR_INSTANCE_KEY,   PR_ENTRYID,           PROP_TAG(PT_BINARY, 0x6670), PR_PARENT_ENTRYID, PR_STORE_ENTRYID,
      PR_MDB_PROVIDER,   PR_MAPPING_SIGNATURE, PR_STORE_SUPPORT_MASK,       PR_FOLDER_TYPE,    kContainerClass,
      PR_DISPLAY_NAME_W, PR_CONTENT_COUNT,     PR_CONTENT_UNREAD,           PR_SUBFOLDERS,     PR_ACCESS,
      PR_ACCESS_LEVEL};
  SizedSPropTagArray(16, columns) = {16, {}};
  std::copy(std::begin(tags), std::end(tags), columns.aulPropTag);
  ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(table->QueryRows(1, 0, rows.put()), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  const SPropValue* v = rows->aRow[0].lpProps;
  for (ULONG i = 0; i < 16; ++i) EXPECT_EQ(v[i].ulPropTag, tags[i]) << i;
  const TBytes entryId(v[1].Value.bin.lpb, v[1].Value.bin.lpb + v[1].Value.bin.cb);
  EXPECT_EQ(entryId, ReceiveFolder(FStore));
  EXPECT_EQ(TBytes(v[2].Value.bin.lpb, v[2].Value.bin.lpb + v[2].Value.bin.cb), entryId);
  EXPECT_EQ(TBytes(v[4].Value.bin.lpb, v[4].Value.bin.lpb + v[4].Value.bin.cb), Bytes(FStore, PR_ENTRYID));
  EXPECT_EQ(std::wstring(v[10].Value.lpszW), L"Inbox");
  EXPECT_TRUE(v[13].Value.b);  // Read Only, Projects
}

struct TObjectEvent {
  ULONG Event;
  ULONG ObjectType;
  TBytes Id;
  TBytes Parent;
  TBytes OldParent;
  bool operator==(const TObjectEvent&) const = default;
};

class TStoreRecorder : public SimTest::TStackSink {
 public:
  STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    const auto bytes = [](ULONG cb, const ENTRYID* id) {
      const BYTE* p = reinterpret_cast<const BYTE*>(id);
      return p ? TBytes(p, p + cb) : TBytes();
    };
    for (ULONG i = 0; i < cNotif; ++i) {
      const OBJECT_NOTIFICATION& o = lpNotifications[i].info.obj;
      FEvents.push_back({lpNotifications[i].ulEventType, o.ulObjType, bytes(o.cbEntryID, o.lpEntryID),
                         bytes(o.cbParentID, o.lpParentID), bytes(o.cbOldParentID, o.lpOldParentID)});
    }
    return 0;
  }
  std::vector<TObjectEvent> Take() { return std::exchange(FEvents, {}); }

 private:
  std::vector<TObjectEvent> FEvents;
};

TEST_F(FolderTest, StoreAdviseReportsObjectEventsForItsScope) {
  TStoreRecorder all;
  TStoreRecorder inA;
  ULONG allConnection = 0;
  ASSERT_EQ(FStore->Advise(0, nullptr, fnevObjectCreated | fnevObjectDeleted | fnevObjectModified | fnevObjectMoved,
                           &all, &allConnection),
            S_OK);
  const TBytes inboxId = Bytes(FInbox.get(), PR_ENTRYID);
  TRef<IMAPIFolder> a = NewFolder(FInbox.get(), L"A");
  TRef<IMAPIFolder> b = NewFolder(FInbox.get(), L"B");
  TBytes aId = Bytes(a.get(), PR_ENTRYID);
  const TBytes bId = Bytes(b.get(), PR_ENTRYID);
  ULONG aConnection = 0;
  ASSERT_EQ(FStore->Advise(static_cast<ULONG>(aId.size()), reinterpret_cast<LPENTRYID>(aId.data()), fnevObjectCreated,
                           &inA, &aConnection),
            S_OK);
  EXPECT_EQ(all.Take(), (std::vector<TObjectEvent>{{fnevObjectCreated, MAPI_FOLDER, aId, inboxId, {}},
                                                   {fnevObjectCreated, MAPI_FOLDER, bId, inboxId, {}}}));
  const TBytes messageId = NewMessage(a.get(), L"watched");
  NewMessage(b.get(), L"elsewhere");
  EXPECT_EQ(inA.Take(), (std::vector<TObjectEvent>{{fnevObjectCreated, MAPI_MESSAGE, messageId, aId, {}}}));
  all.Take();
  {
    TRef<IMessage> message = OpenAs<IMessage>(FStore, messageId, MAPI_MODIFY, kIID_IMessage);
    ASSERT_EQ(SetText(message.get(), PR_SUBJECT_W, L"watched, changed"), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }
  EXPECT_EQ(all.Take(), (std::vector<TObjectEvent>{{fnevObjectModified, MAPI_MESSAGE, messageId, aId, {}}}));
  std::vector<TBytes> ids = {messageId};
  std::vector<SBinary> storage;
  ENTRYLIST list = ListOf(storage, ids);
  ASSERT_EQ(a->CopyMessages(&list, nullptr, b.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
  EXPECT_EQ(all.Take(), (std::vector<TObjectEvent>{{fnevObjectMoved, MAPI_MESSAGE, messageId, bId, aId}}));
  ASSERT_EQ(b->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  EXPECT_EQ(all.Take(), (std::vector<TObjectEvent>{{fnevObjectDeleted, MAPI_MESSAGE, messageId, bId, {}}}));
  EXPECT_TRUE(inA.Take().empty());  // it asked for creations only

  EXPECT_EQ(FStore->Unadvise(aConnection), S_OK);
  EXPECT_EQ(FStore->Unadvise(allConnection), S_OK);
  EXPECT_EQ(FStore->Unadvise(allConnection), MAPI_E_NOT_FOUND);
  EXPECT_EQ(all.Refs(), 1u);  // the store let the sinks go
  EXPECT_EQ(inA.Refs(), 1u);
  NewFolder(FInbox.get(), L"C");
  EXPECT_TRUE(all.Take().empty());
}

}  // namespace
