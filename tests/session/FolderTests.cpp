// Folders of the simulator's mailbox: path lookup, the retry that opens a read-only folder, folders
// kept across a refresh, objects opened by entry identifier, and the message and subfolder
// operations with the tables of the changed folders reloaded.
#include "MessagePump.h"
#include "SessionFixture.h"

#include <algorithm>

namespace SessionTest {
namespace {

class MailboxTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    CreateProfile(L"Work", L"exchange-online", true);
    FSession = LogOnTo(L"Work");
    FSession->GetMsgStores().SetReadOnly(false);
    FMailbox = FSession->GetMsgStores().GetExchangePrivateStore();
    ASSERT_NE(FMailbox, nullptr);
    FInbox = &FMailbox->GetIPMFolder(Shared::oFolderInbox);
  }

  std::unique_ptr<TMAPISession> FSession;
  TMAPIStore* FMailbox = nullptr;
  TMAPIFolder* FInbox = nullptr;
};

TEST_F(MailboxTest, FindFolderWalksThreeLevelsIgnoringCaseAndEmptyParts) {
  TMAPIFolder* reports = FInbox->FindFolder(L"\\projects\\\\2026\\REPORTS\\");
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->GetDisplayName(), L"Reports");
  EXPECT_EQ(FInbox->FindFolder(L"Projects\\2026\\Reports"), reports) << "kept by the hierarchy tables";
  EXPECT_EQ(FInbox->FindFolder(L""), FInbox);
  EXPECT_EQ(FInbox->FindFolder(L"\\"), FInbox);
  EXPECT_EQ(FInbox->FindFolder(L"Projects\\2025"), nullptr);
  EXPECT_EQ(FInbox->FindFolder(L"Reports"), nullptr) << "only direct subfolders match a part";
}

TEST_F(MailboxTest, AReadOnlyFolderOpensReadOnlyWhenWriteIsAsked) {
  const TBytes id = SubFolderID(*FInbox, L"Read Only");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(FInbox->GetWritable());
  CorvaneTest::SimCallLogClear();
  const std::unique_ptr<TMAPIProperty> opened = FInbox->GetObject(id, omFOLDER, alReadWrite);
  auto* folder = dynamic_cast<TMAPIFolder*>(opened.get());
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->GetWritable());
  EXPECT_FALSE(folder->GetAccess().Contains(acWrite));
  const auto opens = CallsOf(L"IMAPIContainer::OpenEntry");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].Flags & MAPI_MODIFY, MAPI_MODIFY);
  EXPECT_EQ(opens[0].Result, E_ACCESSDENIED);
  EXPECT_EQ(opens[1].Flags & MAPI_MODIFY, 0u);
  // The hierarchy table opens it the same way.
  EXPECT_FALSE(FInbox->FindFolder(L"read only")->GetWritable());
}

TEST_F(MailboxTest, FoldersHandedOutStayUsableAfterARefresh) {
  TMAPIFolders& folders = FInbox->GetFolders();
  TMAPIFolder* projects = FInbox->FindFolder(L"Projects");
  ASSERT_NE(projects, nullptr);
  folders.Refresh(false);
  EXPECT_EQ(projects->GetDisplayName(), L"Projects");
  EXPECT_NE(projects->FindFolder(L"2026"), nullptr);
  FInbox->Reload();
  EXPECT_EQ(projects->GetFolders().GetCount(), 1);
  TMAPIFolder* again = FInbox->FindFolder(L"Projects");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, projects) << "a new list after the refresh";
}

TEST_F(MailboxTest, OpenObjectWrapsByKind) {
  const TBytes inboxID = FInbox->GetEntryID();
  const std::unique_ptr<TMAPIProperty> folder = FSession->OpenObject(inboxID, omUndefined, alReadOnly);
  ASSERT_NE(dynamic_cast<TMAPIFolder*>(folder.get()), nullptr);
  EXPECT_EQ(folder->GetDisplayName(), L"Inbox");
  EXPECT_EQ(folder->GetOwner(), nullptr);

  const std::unique_ptr<TMAPIProperty> store = FSession->OpenObject(FMailbox->GetEntryID(), omSTORE, alReadOnly);
  auto* wrapped = dynamic_cast<TMAPIExchangePrivateStore*>(store.get());
  ASSERT_NE(wrapped, nullptr);
  EXPECT_FALSE(wrapped->GetWritable());

  const TBytes messageID = SavedMessage(*FInbox, L"opened by id");
  const std::unique_ptr<TMAPIProperty> message = FSession->OpenObject(messageID, omMESSAGE, alReadOnly);
  EXPECT_TRUE(IsMessageWrapper(*message));
  EXPECT_EQ(message->GetAsString(PR_SUBJECT_W), L"opened by id");
  EXPECT_EQ(CodeOf([&] { FInbox->OpenMessage(SubFolderID(*FInbox, L"Projects")); }), MAPI_E_NOT_FOUND);
}

TEST_F(MailboxTest, CreateMessageMarksItemClassesRead) {
  // What the provider gives a new message; mail keeps it.
  TComPtr<IMessage> raw;
  ASSERT_EQ(FInbox->GetMAPIObject()->CreateMessage(nullptr, 0, raw.put()), S_OK);
  const LONG providerFlags = ReadPropInteger(raw.get(), PR_MESSAGE_FLAGS);
  ASSERT_NE(providerFlags, LONG{MSGFLAG_READ}) << "the test needs the provider's flags to differ from read alone";
  const std::pair<const wchar_t*, bool> classes[] = {
      {L"IPM.Note", false},   {L"IPM.Contact", true},    {L"ipm.task", true}, {L"IPM.Appointment.Birthday", true},
      {L"IPM.Postal", false}, {L"IPM.StickyNote", true},
  };
  for (const auto& [messageClass, read] : classes) {
    const std::unique_ptr<TMAPIProperty> message = FInbox->CreateMessage(messageClass);
    EXPECT_TRUE(IsMessageWrapper(*message));
    EXPECT_EQ(message->GetOwner(), FInbox);
    EXPECT_EQ(message->GetAsString(PR_MESSAGE_CLASS_W), messageClass);
    EXPECT_EQ(message->GetAsInteger(PR_MESSAGE_FLAGS), read ? LONG{MSGFLAG_READ} : providerFlags) << messageClass;
  }
}

TEST_F(MailboxTest, MessageOperationsReloadTheChangedFolders) {
  const std::unique_ptr<TMAPIFolder> a = FInbox->CreateSubFolder(L" Work A ", Shared::oFolderUndefined, L"", L"");
  const std::unique_ptr<TMAPIFolder> b = FInbox->CreateSubFolder(L"Work B", Shared::oFolderTasks, L"to do", L"");
  EXPECT_EQ(a->GetDisplayName(), L"Work A");
  EXPECT_EQ(a->GetFolderClass(), L"IPF.Note");
  EXPECT_EQ(b->GetFolderType(), Shared::oFolderTasks);
  TMAPIFolderMessages& inA = a->GetMessages();
  TMAPIFolderMessages& inB = b->GetMessages();
  ASSERT_EQ(inA.GetCount(), 0);

  const TBytes first = SavedMessage(*a, L"first");
  const TBytes second = SavedMessage(*a, L"second");
  a->Reload();
  ASSERT_EQ(inA.GetCount(), 2);
  EXPECT_EQ(inA.OpenMessage(first)->GetAsString(PR_SUBJECT_W), L"first");

  a->CopyMessagesTo(*b, {first});
  EXPECT_EQ(inB.GetCount(), 1);
  EXPECT_EQ(inA.GetCount(), 2);
  a->MoveMessagesTo(*b, {second});
  EXPECT_EQ(inA.GetCount(), 1);
  EXPECT_EQ(inB.GetCount(), 2);
  const std::unique_ptr<TMAPIProperty> found =
      b->Find(NewEqualRestriction(PR_SUBJECT_W, TValue(std::wstring(L"second"))).get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(b->FindAll(nullptr).size(), 2u);

  b->DeleteMessages({found->GetID()}, true);
  EXPECT_EQ(inB.GetCount(), 1);
  TMAPIFolderMessages& deletedItems = FMailbox->GetIPMFolder(Shared::oFolderDeletedItems).GetMessages();
  const int wasDeleted = deletedItems.GetCount();
  a->DeleteMessages({first}, false);
  EXPECT_EQ(inA.GetCount(), 0);
  FMailbox->GetIPMFolder(Shared::oFolderDeletedItems).Reload();
  EXPECT_EQ(deletedItems.GetCount(), wasDeleted + 1) << "moved to Deleted Items";
  b->EmptyFolder();
  EXPECT_EQ(inB.GetCount(), 0);
}

TEST_F(MailboxTest, TheInboxTableStaysLiveAcrossItsReload) {
  TMAPIFolderMessages& messages = FInbox->GetMessages();
  messages.SetColumnsTags({PR_ENTRYID, PR_SUBJECT_W});
  messages.Filter(NewEqualRestriction(PR_SUBJECT_W, TValue(std::wstring(L"wanted"))).get());
  std::vector<std::wstring> added;
  messages.OnRowAdd = [&](TMAPITable&, TTableEventType, const TBytes&, const TBytes&, TMAPITableRow* AFields, bool&) {
    added.push_back(AFields ? RowTextOf(*AFields, PR_SUBJECT_W) : L"(no row)");
  };
  messages.SetAllowEvents(true);
  const TSortOrders descending{{PR_SUBJECT_W, TABLE_SORT_DESCEND}};
  messages.Sort(descending);
  IMAPITable* before = messages.GetRawTable();
  CorvaneTest::SimCallLogClear();
  const std::unique_ptr<TMAPIFolder> sub = FInbox->CreateSubFolder(L"Reloads", Shared::oFolderUndefined, L"", L"");
  ASSERT_NE(messages.GetRawTable(), before) << "the folder operation re-opened the Inbox's contents table";

  SavedMessage(*FInbox, L"unwanted");
  const TBytes wanted = SavedMessage(*FInbox, L"wanted");
  EXPECT_TRUE(CorvaneTest::PumpUntil([&] { return !added.empty(); }));
  EXPECT_EQ(added, std::vector<std::wstring>{L"wanted"}) << "the filter still applies to what is reported";
  EXPECT_TRUE(messages.GetIsFiltered());
  ASSERT_EQ(messages.GetCount(), 1);
  EXPECT_EQ(messages.GetMAPITableRows(0)->GetEntryID(), wanted);
  // The sort order came along too: the live table reports it and reads "wanted" before "unwanted".
  const TSortOrders kept = messages.GetSortOrder();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].PropTag, PR_SUBJECT_W);
  EXPECT_EQ(kept[0].OrderDescend, TABLE_SORT_DESCEND);
  messages.Filter(nullptr);
  std::vector<std::wstring> subjects;
  for (int i = 0; i < messages.GetCount(); ++i)
    subjects.push_back(RowTextOf(*messages.GetMAPITableRows(i), PR_SUBJECT_W));
  const auto wantedAt = std::find(subjects.begin(), subjects.end(), L"wanted");
  EXPECT_LT(wantedAt, std::find(subjects.begin(), subjects.end(), L"unwanted"));

  messages.SetAllowEvents(false);
  // Every connection was closed on the table that held it: one open, one close each, none refused.
  const auto advises = CallsOf(L"IMAPITable::Advise");
  const auto unadvises = CallsOf(L"IMAPITable::Unadvise");
  ASSERT_EQ(advises.size(), 1u);
  ASSERT_EQ(unadvises.size(), 2u);
  for (const auto& call : unadvises) EXPECT_EQ(call.Result, S_OK) << call.Detail;
  EXPECT_EQ(unadvises[1].Detail, L"connection=" + advises[0].Detail.substr(advises[0].Detail.rfind(L' ') + 1));
}

TEST_F(MailboxTest, SubfolderOperationsReloadTheChangedFolders) {
  TMAPIFolders& inboxFolders = FInbox->GetFolders();
  const int before = inboxFolders.GetCount();
  const std::unique_ptr<TMAPIFolder> a =
      FInbox->CreateSubFolder(L"Work A", Shared::oFolderUndefined, L"", L"IPF.Custom");
  const std::unique_ptr<TMAPIFolder> b = FInbox->CreateSubFolder(L"Work B", Shared::oFolderUndefined, L"", L"");
  EXPECT_EQ(inboxFolders.GetCount(), before + 2);
  EXPECT_EQ(a->GetFolderClass(), L"IPF.Custom");
  EXPECT_EQ(CodeOf([&] { FInbox->CreateSubFolder(L"  ", Shared::oFolderUndefined, L"", L""); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { FInbox->CreateSubFolder(L"Mail", Shared::oFolderInbox, L"", L""); }), E_INVALIDARG);

  const std::unique_ptr<TMAPIFolder> sub = a->CreateSubFolder(L"Sub", Shared::oFolderUndefined, L"", L"");
  sub->CreateSubFolder(L"Leaf", Shared::oFolderUndefined, L"", L"");
  TMAPIFolders& inA = a->GetFolders();
  TMAPIFolders& inB = b->GetFolders();
  ASSERT_EQ(inA.GetCount(), 1);
  ASSERT_EQ(inB.GetCount(), 0);

  a->CopyFolderTo(sub->GetEntryID(), *b, L"Copied", true);
  ASSERT_EQ(inB.GetCount(), 1);
  EXPECT_NE(b->FindFolder(L"Copied\\Leaf"), nullptr) << "with its subfolders";
  a->MoveFolderTo(sub->GetEntryID(), *b, L"", false);
  EXPECT_EQ(inA.GetCount(), 0);
  EXPECT_EQ(inB.GetCount(), 2);
  EXPECT_NE(b->FindFolder(L"Sub"), nullptr);

  b->DeleteSubFolder(SubFolderID(*b, L"Copied"));
  EXPECT_EQ(inB.GetCount(), 1);
  EXPECT_EQ(CodeOf([&] { b->DeleteSubFolder({}); }), E_INVALIDARG);
  // Messages too: DEL_MESSAGES is 0x1 (0x8, sent before, is EmptyFolder's DEL_ASSOCIATED).
  SavedMessage(*b, L"Goes with its folder");
  FInbox->DeleteSubFolder(b->GetEntryID());
  EXPECT_EQ(inboxFolders.GetCount(), before + 1) << "a folder with content goes as a whole";
}

}  // namespace
}  // namespace SessionTest

namespace SessionTest {
namespace {

TEST_F(MailboxTest, AnAnsiOnlyProviderGetsTheEightBitForms) {
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"AnsiOnly", 1), S_OK);
  CorvaneTest::SimCallLogClear();
  TMAPIFolder* reports = FInbox->FindFolder(L"Projects\\2026\\Reports");
  ASSERT_NE(reports, nullptr);
  const auto tables = CallsOf(L"IMAPIContainer::GetHierarchyTable");
  ASSERT_GE(tables.size(), 2u);
  EXPECT_EQ(tables[0].Flags & MAPI_UNICODE, MAPI_UNICODE);
  EXPECT_EQ(tables[1].Flags & MAPI_UNICODE, 0u) << "repeated without MAPI_UNICODE";
  const std::unique_ptr<TMAPIFolder> created =
      reports->CreateSubFolder(L"Caf\u00E9", Shared::oFolderUndefined, L"", L"");
  EXPECT_EQ(SubFolderID(*reports, L"Caf\u00E9"), created->GetEntryID()) << "the name went in the ANSI code page";

  TMAPISession other({}, true);
  other.SetProfileName(L"Work");
  TMAPIStores& stores = other.GetMsgStores();
  ASSERT_EQ(stores.GetCount(), 3);
  EXPECT_EQ(stores.GetStoreRow(1)->GetDisplayName(), L"Public Folders");
  EXPECT_EQ(stores.GetStoreRow(0)->GetProviderDisplay().empty(), false);
}

}  // namespace
}  // namespace SessionTest
