// The store table and stores on the simulator's profiles: how stores are opened (read-only, online
// or cached), one object per store, the standard folders and the creation of default folders.
#include "SessionFixture.h"

#include <functional>
#include <utility>

namespace SessionTest {
namespace {

std::vector<ULONG> OpenMsgStoreFlags() {
  std::vector<ULONG> flags;
  for (const auto& call : CallsOf(L"IMAPISession::OpenMsgStore")) flags.push_back(call.Flags);
  return flags;
}

TEST_F(ProfileTest, StoresAndTheirFoldersOpenReadOnlyByDefault) {
  CreateProfile(L"Work", L"exchange-online", true);
  for (const bool readOnly : {true, false}) {
    const auto session = LogOnTo(L"Work");
    TMAPIStores& stores = session->GetMsgStores();
    EXPECT_TRUE(stores.GetReadOnly());
    stores.SetReadOnly(readOnly);
    CorvaneTest::SimCallLogClear();
    TMAPIStore* store = session->GetDefaultStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetWritable(), !readOnly);
    const std::vector<ULONG> opens = OpenMsgStoreFlags();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ((opens[0] & MDB_WRITE) != 0, !readOnly) << std::hex << opens[0];
    EXPECT_NE(opens[0] & MAPI_BEST_ACCESS, 0u);
    EXPECT_EQ(opens[0] & MDB_ONLINE, 0u) << "an online profile is not cached";

    CorvaneTest::SimCallLogClear();
    TMAPIFolder& inbox = store->GetIPMFolder(Shared::oFolderInbox);
    const auto entries = CallsOf(L"IMsgStore::OpenEntry");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ((entries.back().Flags & MAPI_MODIFY) != 0, !readOnly) << std::hex << entries.back().Flags;
    EXPECT_EQ(inbox.GetWritable(), !readOnly);
    EXPECT_EQ(inbox.GetDisplayName(), L"Inbox");
  }
}

struct TCachedCase {
  bool Online;
  bool OpenedOnline;
  bool IsOnline;
};

class CachedMailbox : public ProfileTest, public ::testing::WithParamInterface<TCachedCase> {};

TEST_P(CachedMailbox, OpensOnlineOnlyWhenAsked) {
  const TCachedCase& c = GetParam();
  CreateProfile(L"Cached", L"exchange-cached", true);
  const auto session = LogOnTo(L"Cached");
  session->SetOnline(c.Online);
  CorvaneTest::SimCallLogClear();
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  const std::vector<ULONG> opens = OpenMsgStoreFlags();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ((opens[0] & MDB_ONLINE) != 0, c.OpenedOnline) << std::hex << opens[0];
  EXPECT_EQ(mailbox->GetIsOnline(), c.IsOnline);
  EXPECT_TRUE(mailbox->GetIsCachedMode());
  EXPECT_FALSE(mailbox->GetOfflineStorePath().empty());
  EXPECT_TRUE(mailbox->GetIsExchangePrimary());
}

INSTANTIATE_TEST_SUITE_P(Store, CachedMailbox,
                         ::testing::Values(TCachedCase{true, true, true}, TCachedCase{false, false, false}));

TEST_F(ProfileTest, ARefusedOnlineOpenIsRepeatedWithoutIt) {
  CreateProfile(L"Cached", L"exchange-cached", true);
  const auto session = LogOnTo(L"Cached");
  TMAPIStores& stores = session->GetMsgStores();
  Inject(L"IMAPISession::OpenMsgStore", MAPI_E_UNKNOWN_FLAGS);
  CorvaneTest::SimCallLogClear();
  TMAPIStore* mailbox = stores.GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  const std::vector<ULONG> opens = OpenMsgStoreFlags();
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_NE(opens[0] & MDB_ONLINE, 0u);
  EXPECT_EQ(opens[1], opens[0] & ~MDB_ONLINE);
  EXPECT_FALSE(mailbox->GetIsOnline()) << "opened from the cache";
}

TEST_F(ProfileTest, OneObjectPerStoreAlsoForAnEquivalentEntryID) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  TMAPIStores& stores = session->GetMsgStores();
  ASSERT_EQ(stores.GetCount(), 3);
  const std::pair<int, TStoreType> kinds[] = {{0, stExchangePrivate}, {1, stExchangePublic}, {2, stExchangeDelegate}};
  for (const auto& [index, type] : kinds) EXPECT_EQ(stores.GetStoreRow(index)->GetStoreType(), type) << index;
  EXPECT_TRUE(stores.GetStoreRow(0)->GetDefaultStore());

  TMAPIStore& first = stores.GetStore(0);
  EXPECT_EQ(&stores.GetStore(0), &first);
  EXPECT_EQ(session->GetDefaultStore(), &first);
  EXPECT_EQ(stores.GetExchangePrivateStore(), &first);
  EXPECT_NE(dynamic_cast<TMAPIExchangePrivateStore*>(&first), nullptr);
  EXPECT_NE(dynamic_cast<TMAPIExchangePublicStore*>(stores.GetExchangePublicStore()), nullptr);

  // Another byte form of the same store's identifier: the form byte after the fixed part differs.
  TBytes other = stores.GetStoreRow(0)->GetEntryID();
  other.back() ^= 1;
  ULONG same = 0;
  ASSERT_EQ(session->GetMAPIObject()->CompareEntryIDs(static_cast<ULONG>(other.size()),
                                                      reinterpret_cast<LPENTRYID>(other.data()),
                                                      static_cast<ULONG>(first.GetEntryID().size()),
                                                      reinterpret_cast<LPENTRYID>(first.GetEntryID().data()), 0, &same),
            S_OK);
  ASSERT_TRUE(same) << "the simulator takes both forms for one store";
  ASSERT_NE(other, stores.GetStoreRow(0)->GetEntryID());
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(&session->GetStore(other), &first);
  EXPECT_TRUE(CallsOf(L"IMAPISession::OpenMsgStore").empty());
}

TEST_F(ProfileTest, EveryStandardFolderIsFound) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  const std::pair<TMAPIFldType, const wchar_t*> folders[] = {
      {Shared::oFolderInbox, L"Inbox"},
      {Shared::oFolderDeletedItems, L"Deleted Items"},
      {Shared::oFolderOutbox, L"Outbox"},
      {Shared::oFolderSentMail, L"Sent Items"},
      {Shared::oFolderCalendar, L"Calendar"},
      {Shared::oFolderContacts, L"Contacts"},
      {Shared::oFolderDrafts, L"Drafts"},
      {Shared::oFolderJournal, L"Journal"},
      {Shared::oFolderNotes, L"Notes"},
      {Shared::oFolderTasks, L"Tasks"},
      {Shared::oFolderJunk, L"Junk E-mail"},
      {Shared::oFolderSearchRoot, L"Finder"},
      {Shared::oFolderSyncIssues, L"Sync Issues"},
      {Shared::oFolderConflicts, L"Conflicts"},
      {Shared::oFolderLocalFailures, L"Local Failures"},
      {Shared::oFolderServerFailures, L"Server Failures"},
  };
  for (const auto& [type, name] : folders) {
    EXPECT_TRUE(mailbox->HasIPMFolder(type)) << name;
    TMAPIFolder& folder = mailbox->GetIPMFolder(type);
    EXPECT_EQ(folder.GetDisplayName(), name);
    EXPECT_EQ(&mailbox->GetIPMFolder(type), &folder) << "kept by the store";
  }
  EXPECT_EQ(mailbox->GetRootFolder().GetDisplayName(), L"Top of Information Store");
  EXPECT_EQ(mailbox->GetIPMFolder(Shared::oFolderCalendar).GetFolderType(), Shared::oFolderCalendar);
  for (const TMAPIFldType missing : {Shared::oFolderRSSFeeds, Shared::oFolderUndefined}) {
    EXPECT_EQ(CodeOf([&] { mailbox->GetIPMFolder(missing); }), MAPI_E_NOT_FOUND);
    EXPECT_FALSE(mailbox->HasIPMFolder(missing));
  }
}

TEST_F(ProfileTest, ADelegateStoreAsksItsRootFolderFirst) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  TMAPIStores& stores = session->GetMsgStores();
  TMAPIStore& delegate = stores.GetStore(2);
  ASSERT_TRUE(delegate.GetIsExchangeShared());
  EXPECT_EQ(delegate.GetIPMFolder(Shared::oFolderCalendar).GetDisplayName(), L"Calendar");
  EXPECT_EQ(delegate.GetIPMFolder(Shared::oFolderInbox).GetDisplayName(), L"Inbox");
}

TEST_F(ProfileTest, FoldersTheUserMayOnlyReadOpenReadOnlyThroughAWritableStore) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto setReadOnly = MAPISIM_FN(MAPISimSetFolderReadOnly);
  ASSERT_NE(setReadOnly, nullptr);
  ASSERT_EQ(setReadOnly(L"Work", L"top of information store\\Inbox", TRUE), S_OK);
  ASSERT_EQ(setReadOnly(L"Work", L"", TRUE), S_OK);  // the root folder
  EXPECT_EQ(setReadOnly(L"Work", L"Top of Information Store\\Nowhere", TRUE), MAPI_E_NOT_FOUND);
  const auto session = LogOnTo(L"Work");
  session->GetMsgStores().SetReadOnly(false);
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  ASSERT_TRUE(mailbox->GetWritable());

  const std::pair<const char*, std::function<bool()>> opens[] = {
      {"Inbox",
       [&] {
         TMAPIFolder& inbox = mailbox->GetIPMFolder(Shared::oFolderInbox);
         return inbox.GetDisplayName() == L"Inbox" && !inbox.GetWritable();
       }},
      {"root folder", [&] { return mailbox->OpenEntry({}, false).get() != nullptr; }},
  };
  for (const auto& [name, open] : opens) {
    CorvaneTest::SimCallLogClear();
    EXPECT_TRUE(open()) << name;
    const auto entries = CallsOf(L"IMsgStore::OpenEntry");
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_EQ(entries[0].Flags & MAPI_MODIFY, ULONG{MAPI_MODIFY}) << name;
    EXPECT_EQ(entries[0].Result, E_ACCESSDENIED) << name;
    EXPECT_EQ(entries[1].Flags & MAPI_MODIFY, 0u) << name;
    EXPECT_EQ(entries[1].Result, S_OK) << name;
  }
  // The folders the read-only Inbox names open with full rights.
  EXPECT_TRUE(mailbox->GetIPMFolder(Shared::oFolderCalendar).GetWritable());
}

TEST_F(ProfileTest, CreateDefaultFolderRecordsTheNewFolder) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  session->GetMsgStores().SetReadOnly(false);
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  TMAPIFolder& subtree = mailbox->GetRootFolder();
  const TBytes oldTasks = SubFolderID(subtree, L"Tasks");
  ASSERT_FALSE(oldTasks.empty());
  subtree.DeleteSubFolder(oldTasks);
  ASSERT_FALSE(mailbox->HasIPMFolder(Shared::oFolderTasks)) << "the recorded folder is gone";

  TMAPIFolder& tasks = mailbox->CreateDefaultFolder(Shared::oFolderTasks, L"  ");
  EXPECT_EQ(tasks.GetDisplayName(), L"Tasks");
  EXPECT_EQ(tasks.GetFolderClass(), L"IPF.Task");
  EXPECT_EQ(tasks.GetFolderType(), Shared::oFolderTasks);
  const TBytes newTasks = tasks.GetEntryID();
  EXPECT_NE(newTasks, oldTasks);
  EXPECT_EQ(SubFolderID(subtree, L"Tasks"), newTasks) << "the IPM subtree was reloaded";
  EXPECT_EQ(mailbox->GetIPMFolder(Shared::oFolderInbox).GetAsBytes(PR_IPM_TASK_ENTRYID), newTasks);
  TComPtr<IMAPIProp> root;
  ASSERT_EQ(mailbox->OpenEntry({}, true).QueryInterface(IID_IMAPIProp, root), S_OK);
  EXPECT_EQ(ReadPropBytes(root.get(), PR_IPM_TASK_ENTRYID), newTasks);
  EXPECT_EQ(&mailbox->CreateDefaultFolder(Shared::oFolderTasks, L"Other"), &tasks) << "an existing one is kept";
}

TEST_F(ProfileTest, CreateDefaultFolderRefusals) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  TMAPIStores& stores = session->GetMsgStores();
  TMAPIStore& delegate = stores.GetStore(2);
  ASSERT_FALSE(delegate.GetWritable());
  ASSERT_FALSE(delegate.HasIPMFolder(Shared::oFolderTasks));
  HRESULT code = S_OK;
  std::wstring message;
  try {
    delegate.CreateDefaultFolder(Shared::oFolderTasks, L"");
  } catch (const EMAPIError& error) {
    code = error.GetErrorCode();
    message = error.Message();
  }
  EXPECT_EQ(code, E_ACCESSDENIED);
  EXPECT_EQ(message,
            L"The special folder does not exist and the store was opened read-only; open the store for write to "
            L"create it.");
  for (const TMAPIFldType type : {Shared::oFolderInbox, Shared::oFolderJunk, Shared::oFolderUndefined})
    EXPECT_EQ(CodeOf([&] { delegate.CreateDefaultFolder(type, L"x"); }), E_INVALIDARG) << int(type);
}

// A failure while the store table or the receive folder is read is raised, never taken for a
// missing store or a missing Inbox; a store without a receive folder still has no Inbox.
TEST_F(ProfileTest, ReadFailuresAreNotMissingStoresOrFolders) {
  CreateProfile(L"Work", L"exchange-online", true);
  {
    const auto session = LogOnTo(L"Work");
    Inject(L"IMAPITable::SeekRow", MAPI_E_NETWORK_ERROR);
    EXPECT_EQ(CodeOf([&] { session->GetMsgStores().GetExchangePrivateStore(); }), MAPI_E_NETWORK_ERROR);
    EXPECT_NE(session->GetMsgStores().GetExchangePrivateStore(), nullptr);
  }
  const std::pair<HRESULT, HRESULT> cases[] = {{MAPI_E_NETWORK_ERROR, MAPI_E_NETWORK_ERROR},
                                               {MAPI_E_NOT_FOUND, MAPI_E_NOT_FOUND},
                                               {MAPI_E_NO_SUPPORT, MAPI_E_NOT_FOUND}};
  for (const auto& [answer, raised] : cases) {
    const auto session = LogOnTo(L"Work");
    TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
    ASSERT_NE(mailbox, nullptr);
    Inject(L"IMsgStore::GetReceiveFolder", answer);
    EXPECT_EQ(CodeOf([&] { mailbox->GetIPMFolder(Shared::oFolderInbox); }), raised) << std::hex << answer;
    EXPECT_EQ(mailbox->GetIPMFolder(Shared::oFolderInbox).GetDisplayName(), L"Inbox");
  }
}

TEST_F(ProfileTest, PersonalFoldersStoresKnowTheirFile) {
  for (const wchar_t* kind : {L"pst-only", L"pst-ansi"}) {
    CreateProfile(kind, kind);
    const auto session = LogOnTo(kind);
    TMAPIStores& stores = session->GetMsgStores();
    ASSERT_EQ(stores.GetCount(), 1);
    auto* pst = dynamic_cast<TMAPILocalPersonalStore*>(&stores.GetStore(0));
    ASSERT_NE(pst, nullptr) << kind;
    wchar_t file[MAX_PATH] = {};
    ASSERT_GT(MAPISIM_FN(MAPISimGetStoreFile)(kind, 0, file, MAX_PATH), 0u);
    EXPECT_EQ(pst->GetFileLocation(), file) << kind;
    EXPECT_TRUE(pst->GetIsOnline());
    EXPECT_FALSE(pst->GetIsCachedMode());
    EXPECT_EQ(stores.GetExchangePrivateStore(), nullptr);
  }
}

}  // namespace
}  // namespace SessionTest

namespace SessionTest {
namespace {

const std::wstring kOrganisation = L"/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)";
const std::wstring kServerDN = kOrganisation + L"/cn=Configuration/cn=Servers/cn=MBX1";
const std::wstring kHomeMdbDN = kServerDN + L"/cn=Microsoft Private MDB";

TEST_F(ProfileTest, AnotherUsersMailboxOpensAsATemporaryStore) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  TMAPIStores& stores = session->GetMsgStores();
  const std::wstring legacyDN = kOrganisation + L"/cn=Recipients/cn=swhitfield";
  CorvaneTest::SimCallLogClear();
  TMAPIStore& other = stores.OpenMailbox(legacyDN, kHomeMdbDN, kServerDN, L"sam.whitfield@corvane.example",
                                         OPENSTORE_USE_ADMIN_PRIVILEGE | OPENSTORE_TAKE_OWNERSHIP);
  EXPECT_TRUE(other.GetIsTemporary());
  EXPECT_FALSE(other.GetIsCachedMode()) << "a temporary store is never cached";
  EXPECT_NE(other.GetDisplayName().find(L"Sam Whitfield"), std::wstring::npos) << other.GetDisplayName();
  const std::vector<ULONG> opens = OpenMsgStoreFlags();
  ASSERT_EQ(opens.size(), 2u) << "the own mailbox, then the other one";
  for (const ULONG flag : {MDB_TEMPORARY, MDB_NO_MAIL, MDB_ONLINE}) EXPECT_NE(opens[1] & flag, 0u) << std::hex << flag;
  EXPECT_EQ(CallsOf(L"IExchangeManageStore::CreateStoreEntryID").size() +
                CallsOf(L"IExchangeManageStoreEx::CreateStoreEntryID2").size(),
            1u);

  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(&stores.OpenMailbox(legacyDN, kHomeMdbDN, kServerDN, L"", 0), &other);
  EXPECT_TRUE(OpenMsgStoreFlags().empty());
  EXPECT_EQ(CodeOf([&] { stores.OpenMailbox(L"", kHomeMdbDN, kServerDN, L"", 0); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { stores.OpenMailbox(legacyDN, L"", kServerDN, L"", 0); }), E_INVALIDARG);
}

TEST_F(ProfileTest, OpenMailboxNeedsAnExchangeMailbox) {
  CreateProfile(L"Files", L"pst-only", true);
  const auto session = LogOnTo(L"Files");
  EXPECT_EQ(CodeOf([&] {
              session->GetMsgStores().OpenMailbox(kOrganisation + L"/cn=Recipients/cn=rhale", kHomeMdbDN, kServerDN,
                                                  L"", 0);
            }),
            MAPI_E_NO_SUPPORT);
}

}  // namespace
}  // namespace SessionTest

namespace SessionTest {
namespace {

TEST_F(ProfileTest, ThePublicStoreFindsItsFolders) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  auto* store = dynamic_cast<TMAPIExchangePublicStore*>(session->GetMsgStores().GetExchangePublicStore());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->GetIsExchangePublic());
  EXPECT_EQ(store->GetAllPublicFolders().FindFolder(L"All Company")->GetDisplayName(), L"All Company");
  EXPECT_EQ(store->GetNonIpmSubtree().GetDisplayName(), L"NON_IPM_SUBTREE");
  ASSERT_NE(store->GetFreeBusyFolder(), nullptr);
  EXPECT_EQ(store->GetFreeBusyFolder()->GetDisplayName(), L"Free/Busy Data");
  ASSERT_NE(store->GetSchedulePlusFreeBusy(), nullptr);
  EXPECT_EQ(store->GetSchedulePlusFreeBusy()->GetDisplayName(), L"SCHEDULE+ FREE BUSY");
  EXPECT_FALSE(store->HasIPMFolder(Shared::oFolderInbox)) << "no receive folder";
  EXPECT_EQ(CodeOf([&] { store->GetIPMFolder(Shared::oFolderCalendar); }), MAPI_E_NOT_FOUND);
}

}  // namespace
}  // namespace SessionTest
