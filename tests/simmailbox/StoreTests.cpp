// The store object: standard folders and their ids, receive folder, kinds, offline state, access.
#include "SimMailbox.h"

#include "TempDirectory.h"

namespace {

using namespace SimMailbox;

class StoreTest : public ::testing::Test {
 protected:
  CorvaneTest::TTempDirectory FData;
};

class TQuietSink : public SimTest::TStackSink {
 public:
  STDMETHODIMP_(ULONG) OnNotify(ULONG, LPNOTIFICATION) override { return 0; }
};

// The published IMsgStore::Advise returns a ULONG_PTR connection (the toolchain's headers say ULONG):
// all 8 bytes are written, on success and on refusal.
TEST_F(StoreTest, AdviseFillsAWholeUlongPtrConnection) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  ASSERT_EQ(opened.Result, S_OK) << opened.Error;
  TQuietSink sink;
  ULONG_PTR connection = ~ULONG_PTR{0};
  ASSERT_EQ(opened.Store->Advise(0, nullptr, fnevNewMail, &sink, reinterpret_cast<ULONG*>(&connection)), S_OK);
  EXPECT_NE(connection, 0u);
  EXPECT_LE(connection, ULONG_PTR{0xFFFFFFFF});
  EXPECT_EQ(opened.Store->Unadvise(static_cast<ULONG>(connection)), S_OK);
  connection = ~ULONG_PTR{0};
  EXPECT_EQ(opened.Store->Advise(0, nullptr, 0, &sink, reinterpret_cast<ULONG*>(&connection)),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(connection, 0u);
}

TEST_F(StoreTest, RootFolderIsNotTheIpmSubtreeAndFolderIdsNameTheStandardFolders) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
  ASSERT_EQ(opened.Result, S_OK) << std::string(opened.Error.begin(), opened.Error.end());
  IMsgStore* store = opened.Store.get();
  TRef<IMAPIFolder> root = OpenFolder(store, {});
  ASSERT_TRUE(root);
  EXPECT_EQ(Name(root.get()), L"Root Container");
  EXPECT_EQ(Long(root.get(), PR_FOLDER_TYPE), static_cast<LONG>(FOLDER_ROOT));
  EXPECT_EQ(Bytes(root.get(), PR_PARENT_ENTRYID), Bytes(root.get(), PR_ENTRYID));
  const TBytes ipmId = Bytes(store, PR_IPM_SUBTREE_ENTRYID);
  EXPECT_NE(ipmId, Bytes(root.get(), PR_ENTRYID));
  TRef<IMAPIFolder> ipm = OpenFolder(store, ipmId);
  EXPECT_EQ(Name(ipm.get()), L"Top of Information Store");
  EXPECT_EQ(Bytes(ipm.get(), PR_PARENT_ENTRYID), Bytes(root.get(), PR_ENTRYID));

  TRef<IMAPIFolder> inbox = OpenFolder(store, ReceiveFolder(store));
  ASSERT_TRUE(inbox);
  EXPECT_EQ(Name(inbox.get()), L"Inbox");
  EXPECT_EQ(Bytes(inbox.get(), PR_PARENT_ENTRYID), ipmId);

  const struct {
    IMAPIProp* Holder;
    ULONG Tag;
    const wchar_t* Expected;
  } cases[] = {
      {store, PR_IPM_WASTEBASKET_ENTRYID, L"Deleted Items"},
      {store, PR_IPM_OUTBOX_ENTRYID, L"Outbox"},
      {store, PR_IPM_SENTMAIL_ENTRYID, L"Sent Items"},
      {store, PR_FINDER_ENTRYID, L"Finder"},
      {root.get(), kAppointmentId, L"Calendar"},
      {root.get(), kContactId, L"Contacts"},
      {root.get(), kJournalId, L"Journal"},
      {root.get(), kNoteId, L"Notes"},
      {root.get(), kTaskId, L"Tasks"},
      {root.get(), kDraftsId, L"Drafts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TRef<IMAPIFolder> folder = OpenFolder(store, Bytes(c.Holder, c.Tag));
    EXPECT_EQ(Name(folder.get()), c.Expected);
    // The Inbox carries the same ids as the root folder.
    if (c.Holder == root.get()) {
      EXPECT_EQ(Bytes(inbox.get(), c.Tag), Bytes(root.get(), c.Tag));
    }
  }
  const std::vector<std::wstring> renNames = {L"Conflicts", L"Sync Issues", L"Local Failures", L"Server Failures",
                                              L"Junk E-mail"};
  for (IMAPIProp* holder : {static_cast<IMAPIProp*>(root.get()), static_cast<IMAPIProp*>(inbox.get())}) {
    const TProp ren = GetProp(holder, kAdditionalRenIds);
    ASSERT_EQ(ren.Multi.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Name(OpenFolder(store, ren.Multi[i]).get()), renNames[i]);
  }
  EXPECT_EQ(SubfolderNames(ipm.get()),
            (std::vector<std::wstring>{L"Inbox", L"Outbox", L"Sent Items", L"Deleted Items", L"Calendar", L"Contacts",
                                       L"Drafts", L"Journal", L"Notes", L"Tasks", L"Junk E-mail", L"Sync Issues"}));
  EXPECT_EQ(GetProp(OpenFolder(store, Bytes(root.get(), kTaskId)).get(), kContainerClass).Text, L"IPF.Task");
}

TEST_F(StoreTest, EachKindHasItsProviderReceiveFolderAndFolders) {
  const struct {
    uint32_t Kind;
    HRESULT Receive;
    std::vector<std::pair<ULONG, const wchar_t*>> StoreFolders;
  } cases[] = {
      {MAPISIM_STORE_EXCHANGE_PRIVATE, S_OK, {{PR_IPM_SUBTREE_ENTRYID, L"Top of Information Store"}}},
      {MAPISIM_STORE_PERSONAL_FOLDERS, S_OK, {{PR_IPM_SUBTREE_ENTRYID, L"Top of Personal Folders"}}},
      {MAPISIM_STORE_EXCHANGE_DELEGATE, S_OK, {{PR_IPM_SUBTREE_ENTRYID, L"Top of Information Store"}}},
      {MAPISIM_STORE_EXCHANGE_PUBLIC,
       MAPI_E_NO_SUPPORT,
       {{PROP_TAG(PT_BINARY, 0x6631), L"IPM_SUBTREE"},
        {PROP_TAG(PT_BINARY, 0x6620), L"NON_IPM_SUBTREE"},
        {PROP_TAG(PT_BINARY, 0x6625), L"Free/Busy Data"},
        {PROP_TAG(PT_BINARY, 0x6622), L"SCHEDULE+ FREE BUSY"}}},
  };
  const BYTE providers[4][16] = {
      {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B, 0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17},
      {0x9E, 0xB4, 0x77, 0x00, 0x74, 0xE4, 0x11, 0xCE, 0x8C, 0x5E, 0x00, 0xAA, 0x00, 0x42, 0x54, 0xE2},
      {0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD, 0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A},
      {0x4E, 0x49, 0x54, 0x41, 0xF9, 0xBF, 0xB8, 0x01, 0x00, 0xAA, 0x00, 0x37, 0xD9, 0x6E, 0x00, 0x00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    TOpened opened = OpenStore(FData.Path(), c.Kind, 0, 0, 10 + c.Kind);
    ASSERT_EQ(opened.Result, S_OK);
    IMsgStore* store = opened.Store.get();
    EXPECT_EQ(Bytes(store, PR_MDB_PROVIDER), TBytes(providers[c.Kind], providers[c.Kind] + 16));
    ULONG cb = 0;
    TBuffer<ENTRYID> id;
    EXPECT_EQ(store->GetReceiveFolder(nullptr, 0, &cb, id.put(), nullptr), c.Receive);
    for (const auto& [tag, name] : c.StoreFolders) EXPECT_EQ(Name(OpenFolder(store, Bytes(store, tag)).get()), name);
    // The owner is named on mailboxes only.
    const bool mailbox = c.Kind == MAPISIM_STORE_EXCHANGE_PRIVATE || c.Kind == MAPISIM_STORE_EXCHANGE_DELEGATE;
    EXPECT_EQ(GetProp(store, kOwnerName).Ok(), mailbox);
  }
}

TEST_F(StoreTest, DelegateRootAndInboxNameDifferentCalendars) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_DELEGATE, 0);
  ASSERT_EQ(opened.Result, S_OK);
  IMsgStore* store = opened.Store.get();
  TRef<IMAPIFolder> root = OpenFolder(store, {});
  TRef<IMAPIFolder> inbox = OpenFolder(store, ReceiveFolder(store));
  EXPECT_EQ(Name(OpenFolder(store, Bytes(root.get(), kAppointmentId)).get()), L"Calendar");
  EXPECT_EQ(Name(OpenFolder(store, Bytes(inbox.get(), kAppointmentId)).get()), L"Calendar (Inbox)");
}

TEST_F(StoreTest, OfflineStateFollowsCachingAndMdbOnline) {
  const struct {
    uint32_t Kind;
    uint32_t Options;
    ULONG Flags;
    bool Present;
    bool Offline;
  } cases[] = {
      {MAPISIM_STORE_EXCHANGE_PRIVATE, MAPISIM_TESTSTORE_CACHED, 0, true, true},
      {MAPISIM_STORE_EXCHANGE_PRIVATE, MAPISIM_TESTSTORE_CACHED, kMdbOnline, true, false},
      {MAPISIM_STORE_EXCHANGE_PRIVATE, 0, 0, true, false},
      {MAPISIM_STORE_PERSONAL_FOLDERS, MAPISIM_TESTSTORE_CACHED, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Flags | (c.Kind << 16) | c.Options);
    TOpened opened = OpenStore(FData.Path(), c.Kind, c.Flags, c.Options);
    ASSERT_EQ(opened.Result, S_OK);
    const TProp offline = GetProp(opened.Store.get(), kStoreOffline);
    EXPECT_EQ(offline.Ok(), c.Present);
    EXPECT_EQ(offline.Bool, c.Offline);
  }
}

TEST_F(StoreTest, SupportMaskAndIdentity) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  IMsgStore* store = opened.Store.get();
  EXPECT_NE(Long(store, PR_STORE_SUPPORT_MASK) & 0x00040000, 0);
  ASSERT_EQ(MAPISimSetMode(L"EightBitStore", 1), S_OK);
  EXPECT_EQ(Long(store, PR_STORE_SUPPORT_MASK) & 0x00040000, 0);
  EXPECT_EQ(Name(store), L"Mailbox - Test User");
  EXPECT_EQ(GetProp(store, kOwnerName).Text, L"Test User");
  EXPECT_TRUE(GetProp(store, PR_DEFAULT_STORE).Bool);
  EXPECT_EQ(Long(store, PR_OBJECT_TYPE), static_cast<LONG>(MAPI_STORE));
}

TEST_F(StoreTest, CompareEntryIdsMatchesEquivalentFormsOnly) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  IMsgStore* store = opened.Store.get();
  TBytes inbox = ReceiveFolder(store);
  TBytes inboxFlagged = inbox;
  inboxFlagged[0] = 0x80;  // flags do not name the object
  TBytes outbox = Bytes(store, PR_IPM_OUTBOX_ENTRYID);
  TBytes storeId = Bytes(store, PR_ENTRYID);
  TBytes storeOther = storeId;
  storeOther[0] = 0x01;
  const struct {
    TBytes* A;
    TBytes* B;
    HRESULT Result;
    ULONG Same;
  } cases[] = {{&inbox, &inboxFlagged, S_OK, TRUE},
               {&inbox, &outbox, S_OK, FALSE},
               {&storeId, &storeOther, S_OK, TRUE},
               {&storeId, &inbox, S_OK, FALSE}};
  for (const auto& c : cases) {
    ULONG same = 2;
    EXPECT_EQ(
        store->CompareEntryIDs(static_cast<ULONG>(c.A->size()), reinterpret_cast<LPENTRYID>(c.A->data()),
                               static_cast<ULONG>(c.B->size()), reinterpret_cast<LPENTRYID>(c.B->data()), 0, &same),
        c.Result);
    EXPECT_EQ(same, c.Same);
  }
  BYTE foreign[28] = {};
  ULONG same = 0;
  EXPECT_EQ(store->CompareEntryIDs(28, reinterpret_cast<LPENTRYID>(foreign), static_cast<ULONG>(inbox.size()),
                                   reinterpret_cast<LPENTRYID>(inbox.data()), 0, &same),
            MAPI_E_UNKNOWN_ENTRYID);
}

TEST_F(StoreTest, WithoutMdbWriteEveryWriteIsRefused) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  IMsgStore* store = opened.Store.get();
  const TBytes inboxId = ReceiveFolder(store);
  auto [hr, object] = Open(store, inboxId, MAPI_MODIFY);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_FALSE(object);
  EXPECT_NE(LastErrorText(store, hr).find(L"MDB_WRITE"), std::wstring::npos);
  TRef<IMAPIFolder> inbox = OpenFolder(store, inboxId, MAPI_BEST_ACCESS);
  EXPECT_EQ(Long(inbox.get(), PR_ACCESS_LEVEL), 0);
  EXPECT_EQ(Long(inbox.get(), PR_ACCESS) & MAPI_ACCESS_MODIFY, 0);
  TRef<IMAPIFolder> created;
  EXPECT_EQ(inbox->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(L"X")), nullptr, nullptr,
                                MAPI_UNICODE, created.put()),
            MAPI_E_NO_ACCESS);
  TRef<IMessage> message;
  EXPECT_EQ(inbox->CreateMessage(nullptr, 0, message.put()), MAPI_E_NO_ACCESS);
  EXPECT_EQ(SetText(store, PR_COMMENT_W, L"x"), MAPI_E_NO_ACCESS);
  EXPECT_EQ(SetText(inbox.get(), PR_COMMENT_W, L"x"), MAPI_E_NO_ACCESS);
}

TEST_F(StoreTest, ReadOnlyFolderRefusesModifyButOpensWithBestAccess) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
  IMsgStore* store = opened.Store.get();
  TRef<IMAPIFolder> inbox = OpenFolder(store, ReceiveFolder(store));
  TRef<IMAPIFolder> readOnly = Subfolder(store, inbox.get(), L"Read Only");
  ASSERT_TRUE(readOnly);
  const TBytes id = Bytes(readOnly.get(), PR_ENTRYID);
  EXPECT_EQ(Long(readOnly.get(), PR_ACCESS) & MAPI_ACCESS_MODIFY, 0);
  EXPECT_EQ(Long(readOnly.get(), PR_ACCESS_LEVEL), 0);
  EXPECT_EQ(Open(store, id, MAPI_MODIFY).first, E_ACCESSDENIED);
  EXPECT_NE(LastErrorText(store, E_ACCESSDENIED).find(L"Read Only"), std::wstring::npos);
  EXPECT_EQ(Open(inbox.get(), id, MAPI_MODIFY | MAPI_DEFERRED_ERRORS).first, E_ACCESSDENIED);
  EXPECT_EQ(Open(store, id, 0).first, S_OK);
  // A writable folder beside it opens for writing.
  TRef<IMAPIFolder> projects = Subfolder(store, inbox.get(), L"Projects", MAPI_MODIFY);
  EXPECT_EQ(Long(projects.get(), PR_ACCESS_LEVEL), static_cast<LONG>(MAPI_MODIFY));
  EXPECT_EQ(SubfolderNames(projects.get(), CONVENIENT_DEPTH), (std::vector<std::wstring>{L"2026/1", L"Reports/2"}));
}

TEST_F(StoreTest, ManageStoreInterfacesByKindAndConfiguration) {
  const struct {
    uint32_t Kind;
    uint32_t Options;
    bool Manage;
    bool ManageEx;
  } cases[] = {{MAPISIM_STORE_EXCHANGE_PRIVATE, 0, true, true},
               {MAPISIM_STORE_EXCHANGE_PRIVATE, MAPISIM_TESTSTORE_NO_MANAGE_EX, true, false},
               {MAPISIM_STORE_PERSONAL_FOLDERS, 0, false, false}};
  for (const auto& c : cases) {
    TOpened opened = OpenStore(FData.Path(), c.Kind, 0, c.Options);
    TRef<IUnknown> manage;
    EXPECT_EQ(
        SUCCEEDED(opened.Store->QueryInterface(kIID_IExchangeManageStore, reinterpret_cast<void**>(manage.put()))),
        c.Manage);
    TRef<IUnknown> manageEx;
    EXPECT_EQ(
        SUCCEEDED(opened.Store->QueryInterface(kIID_IExchangeManageStoreEx, reinterpret_cast<void**>(manageEx.put()))),
        c.ManageEx);
  }
}

// The message class GetReceiveFolder is asked about follows MS-OXCSTOR 2.2.1.2.1 (ASCII 32-126, at most
// 254 characters, no period at either end, no adjacent periods). A server answers all the same;
// the audit records a class against those rules.
TEST_F(StoreTest, ReceiveFolderClassesAgainstTheRulesAreRecorded) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  ASSERT_EQ(opened.Result, S_OK);
  const struct {
    std::wstring Class;
    bool Recorded;
  } cases[] = {{L"IPM.Note", false},
               {L"", false},
               {std::wstring(254, L'a'), false},
               {std::wstring(255, L'a'), true},
               {L".IPM", true},
               {L"IPM.", true},
               {L"IPM..Note", true},
               {L"IPM.No\tte", true},
               {L"IPM.Caf\u00E9", true}};
  for (const auto& c : cases) {
    for (const bool wide : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Class.size()) + (wide ? " wide" : " ansi"));
      const std::string ansi(c.Class.begin(), c.Class.end());  // the cases' characters fit in 8 bits
      const void* name = wide ? static_cast<const void*>(c.Class.c_str()) : ansi.c_str();
      ULONG cb = 0;
      TBuffer<ENTRYID> id;
      EXPECT_EQ(opened.Store->GetReceiveFolder(static_cast<LPTSTR>(const_cast<void*>(name)), wide ? MAPI_UNICODE : 0,
                                               &cb, id.put(), nullptr),
                S_OK);
      const std::wstring report = CorvaneTest::SimProtocolReport();
      EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(),
                c.Recorded ? std::vector<std::wstring>{L"MS-OXCSTOR 2.2.1.2.1"} : std::vector<std::wstring>{});
      if (c.Class == L"IPM.Caf\u00E9") EXPECT_NE(report.find(L"the character 0xE9,"), std::wstring::npos);
    }
  }
}

// PR_OOF_STATE is the mailbox owner's: a delegate's logon may not set it (MAPI_E_NO_ACCESS).
TEST_F(StoreTest, OofStateIsTakenAtOnceByWritableExchangeMailboxesOnly) {
  constexpr ULONG kOofState = PROP_TAG(PT_BOOLEAN, 0x661D);
  const struct {
    uint32_t Kind;
    ULONG Flags;
    HRESULT Result;
  } cases[] = {{MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE, S_OK},
               {MAPISIM_STORE_EXCHANGE_PRIVATE, 0, MAPI_E_NO_ACCESS},
               {MAPISIM_STORE_EXCHANGE_DELEGATE, MDB_WRITE, MAPI_E_NO_ACCESS},
               {MAPISIM_STORE_PERSONAL_FOLDERS, MDB_WRITE, MAPI_E_NO_SUPPORT},
               {MAPISIM_STORE_EXCHANGE_PUBLIC, MDB_WRITE, MAPI_E_NO_SUPPORT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind * 100 + c.Flags);
    const uint32_t number = 20 + c.Kind * 2 + (c.Flags ? 1 : 0);
    {
      TOpened opened = OpenStore(FData.Path(), c.Kind, c.Flags, 0, number);
      EXPECT_EQ(GetProp(opened.Store.get(), kOofState).Error, MAPI_E_NOT_FOUND);
      SPropValue on{kOofState, 0, {}};
      on.Value.b = static_cast<unsigned short>(0xFFFF);
      EXPECT_EQ(opened.Store->SetProps(1, &on, nullptr), c.Result);
    }
    // No SaveChanges: a store opened afterwards sees what was taken.
    TOpened again = OpenStore(FData.Path(), c.Kind, 0, 0, number);
    const TProp oof = GetProp(again.Store.get(), kOofState);
    EXPECT_EQ(oof.Ok(), c.Result == S_OK);
    EXPECT_EQ(oof.Bool, c.Result == S_OK);
  }
}

TEST_F(StoreTest, FolderChangesPersistOnSaveChanges) {
  TBytes id;
  {
    TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
    TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()), MAPI_MODIFY);
    id = Bytes(inbox.get(), PR_ENTRYID);
    ASSERT_EQ(SetText(inbox.get(), PR_COMMENT_W, L"unsaved"), S_OK);
    EXPECT_EQ(GetProp(OpenFolder(opened.Store.get(), id).get(), PR_COMMENT_W).Error, MAPI_E_NOT_FOUND);
    ASSERT_EQ(SetText(inbox.get(), PR_COMMENT_W, L"kept"), S_OK);
    ASSERT_EQ(inbox->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_EQ(GetProp(OpenFolder(opened.Store.get(), id).get(), PR_COMMENT_W).Text, L"kept");
    // A second handle opened before that save keeps the comment when it saves its own change.
    TRef<IMAPIFolder> other = OpenFolder(opened.Store.get(), id, MAPI_MODIFY);
    ASSERT_EQ(SetText(inbox.get(), PR_COMMENT_W, L"kept, changed"), S_OK);
    ASSERT_EQ(inbox->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    ASSERT_EQ(SetLong(other.get(), PR_IMPORTANCE, 2), S_OK);
    ASSERT_EQ(other->SaveChanges(0), S_OK);
    TRef<IMAPIFolder> fresh = OpenFolder(opened.Store.get(), id);
    EXPECT_EQ(GetProp(fresh.get(), PR_COMMENT_W).Text, L"kept, changed");
    EXPECT_EQ(Long(fresh.get(), PR_IMPORTANCE), 2);
    // Computed properties are not written.
    EXPECT_EQ(SetLong(inbox.get(), PR_CONTENT_COUNT, 9), S_OK);  // the problem is in the array
    EXPECT_EQ(Long(inbox.get(), PR_CONTENT_COUNT), 0);
  }
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  EXPECT_EQ(GetProp(OpenFolder(opened.Store.get(), id).get(), PR_COMMENT_W).Text, L"kept, changed");
}

}  // namespace
