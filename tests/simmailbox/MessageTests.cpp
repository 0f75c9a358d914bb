// Messages: a private working copy per opened IMessage, committed by SaveChanges; computed properties.
#include "SimMailbox.h"

namespace {

using namespace SimMailbox;

class MessageTest : public TInboxTest {
 protected:
  MessageTest() : TInboxTest(MAPISIM_TESTSTORE_DEMO) {}
};

TEST_F(MessageTest, DemoMailboxHasReadAndUnreadMessages) {
  EXPECT_EQ(Subjects(FInbox.get()),
            (std::vector<std::wstring>{L"Welcome to your mailbox", L"Project status for this week", L"Lunch on Friday?",
                                       L"Quarterly figures", L"Site visit notes"}));
  EXPECT_EQ(Long(FInbox.get(), PR_CONTENT_COUNT), 5);
  EXPECT_EQ(Long(FInbox.get(), PR_CONTENT_UNREAD), 3);
}

TEST_F(MessageTest, EachOpenedMessageIsAPrivateWorkingCopy) {
  TRef<IMessage> created;
  ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, created.put()), S_OK);
  EXPECT_EQ(GetProp(created.get(), PR_ENTRYID).Error, MAPI_E_NOT_FOUND);  // until the first save
  EXPECT_EQ(GetProp(created.get(), PR_MESSAGE_CLASS_W).Text, L"IPM.Note");
  EXPECT_EQ(Long(created.get(), PR_MESSAGE_FLAGS), static_cast<LONG>(MSGFLAG_READ | MSGFLAG_UNSENT));
  ASSERT_EQ(SetText(created.get(), PR_SUBJECT_W, L"Draft"), S_OK);
  EXPECT_EQ(Long(FInbox.get(), PR_CONTENT_COUNT), 5);
  ASSERT_EQ(created->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TBytes id = Bytes(created.get(), PR_ENTRYID);
  ASSERT_EQ(id.size(), 28u);
  EXPECT_EQ(Long(FInbox.get(), PR_CONTENT_COUNT), 6);

  TRef<IMessage> other = OpenAs<IMessage>(FStore, id, MAPI_MODIFY, kIID_IMessage);
  ASSERT_EQ(SetText(created.get(), PR_SUBJECT_W, L"Changed, not saved"), S_OK);
  EXPECT_EQ(GetProp(other.get(), PR_SUBJECT_W).Text, L"Draft");
  EXPECT_EQ(GetProp(OpenAs<IMessage>(FStore, id, 0, kIID_IMessage).get(), PR_SUBJECT_W).Text, L"Draft");
  ASSERT_EQ(created->SaveChanges(0), S_OK);
  EXPECT_EQ(SetText(created.get(), PR_SUBJECT_W, L"after close"), MAPI_E_NO_ACCESS);
  EXPECT_EQ(GetProp(other.get(), PR_SUBJECT_W).Text, L"Draft");  // its own copy
  EXPECT_EQ(GetProp(OpenAs<IMessage>(FStore, id, 0, kIID_IMessage).get(), PR_SUBJECT_W).Text, L"Changed, not saved");
  // The other copy's save replaces the stored state with its own.
  ASSERT_EQ(SetLong(other.get(), PR_IMPORTANCE, IMPORTANCE_HIGH), S_OK);
  ASSERT_EQ(other->SaveChanges(0), S_OK);
  TRef<IMessage> reopened = OpenAs<IMessage>(FStore, id, 0, kIID_IMessage);
  EXPECT_EQ(GetProp(reopened.get(), PR_SUBJECT_W).Text, L"Draft");
  EXPECT_EQ(Long(reopened.get(), PR_IMPORTANCE), IMPORTANCE_HIGH);
  EXPECT_EQ(SetText(reopened.get(), PR_SUBJECT_W, L"read-only"), MAPI_E_NO_ACCESS);
}

TEST_F(MessageTest, ComputedPropertiesOfAStoredMessage) {
  const TBytes id = NewMessage(FInbox.get(), L"RE: Budget");
  TRef<IMessage> message = OpenAs<IMessage>(FStore, id, MAPI_BEST_ACCESS, kIID_IMessage);
  EXPECT_EQ(GetProp(message.get(), PR_NORMALIZED_SUBJECT_W).Text, L"Budget");
  EXPECT_EQ(Bytes(message.get(), PR_PARENT_ENTRYID), Bytes(FInbox.get(), PR_ENTRYID));
  EXPECT_EQ(Bytes(message.get(), PR_STORE_ENTRYID), Bytes(FStore, PR_ENTRYID));
  EXPECT_EQ(Long(message.get(), PR_OBJECT_TYPE), static_cast<LONG>(MAPI_MESSAGE));
  EXPECT_FALSE(GetProp(message.get(), PR_HASATTACH).Bool);
  EXPECT_TRUE(GetProp(message.get(), PR_HASATTACH).Ok());
  EXPECT_GT(Long(message.get(), PR_MESSAGE_SIZE), 0);
  EXPECT_EQ(Long(message.get(), PR_ACCESS_LEVEL), static_cast<LONG>(MAPI_MODIFY));
  EXPECT_EQ(Bytes(message.get(), PR_RECORD_KEY).size(), 20u);
  EXPECT_TRUE(GetProp(message.get(), PR_CREATION_TIME).Ok());
  EXPECT_EQ(GetProp(message.get(), PR_ENTRYID).Bytes, id);
  // A message without attachments has an empty attachment table.
  TRef<IMAPITable> table;
  ASSERT_EQ(message->GetAttachmentTable(0, table.put()), S_OK);
  ULONG count = 1;
  EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(message->SubmitMessage(0), MAPI_E_NO_SUPPORT);
}

TEST_F(MessageTest, SavingAMessageWhoseFolderWasDeletedFails) {
  TRef<IMAPIFolder> doomed = NewFolder(FInbox.get(), L"Doomed");
  TRef<IMessage> message;
  ASSERT_EQ(doomed->CreateMessage(nullptr, 0, message.put()), S_OK);
  TBytes folderId = Bytes(doomed.get(), PR_ENTRYID);
  ASSERT_EQ(FInbox->DeleteFolder(static_cast<ULONG>(folderId.size()), reinterpret_cast<LPENTRYID>(folderId.data()), 0,
                                 nullptr, DEL_FOLDERS | DEL_MESSAGES),
            S_OK);
  EXPECT_EQ(message->SaveChanges(0), MAPI_E_OBJECT_DELETED);
}

}  // namespace
