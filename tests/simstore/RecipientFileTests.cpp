// A message's recipients in the mailbox file: a file written before messages kept recipients (checked
// in under data/) still opens with its content, and recipients written since read back with their row
// ids and the message's next row id.
#include "SimStore.h"

#include "store/Mailbox.h"

#include <memory>

using namespace mapisim;
using namespace SimStore;

namespace {

constexpr wchar_t kSample[] = L"mailbox-before-recipients.mbx";
constexpr wchar_t kSubject[] = L"Kept from before";

PropBag Recipient(LONG ARowId, const std::wstring& AName, LONG AType) {
  PropBag row;
  row.Put(PR_ROWID, StoredValue::Long(PR_ROWID, ARowId));
  row.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, AName));
  row.Put(PR_RECIPIENT_TYPE, StoredValue::Long(PR_RECIPIENT_TYPE, AType));
  return row;
}

using RecipientFile = TSampleFileTest;

TEST_F(RecipientFile, AFileWrittenBeforeRecipientsOpensWithItsContent) {
  const std::shared_ptr<Mailbox> mailbox = OpenSampleAs(kSample, L"before.mbx");
  ASSERT_TRUE(mailbox);
  const auto content = mailbox->Content();
  const MailboxObject* message = MessageWithSubject(*content, kSubject);
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->recipients.empty());
  EXPECT_EQ(message->nextRowId, 0u);
  EXPECT_NE(content->ChildNamed(kRootFolder, L"Top of Personal Folders"), nullptr);
}

TEST_F(RecipientFile, RecipientsAddedToAnOldFileReadBackInAnotherLoad) {
  const std::shared_ptr<Mailbox> mailbox = OpenSampleAs(kSample, L"before.mbx");
  ASSERT_TRUE(mailbox);
  const Outcome changed = mailbox->Change([](MailboxContent& AContent) {
    auto* message = const_cast<MailboxObject*>(MessageWithSubject(AContent, kSubject));
    if (!message) return Outcome{MAPI_E_NOT_FOUND, L"no message"};
    message->recipients = {Recipient(0, L"Kim Ortega", MAPI_TO), Recipient(2, L"Sam Lee", MAPI_CC)};
    message->nextRowId = 3;
    return Outcome{};
  });
  ASSERT_EQ(changed.hr, S_OK) << Narrow(changed.message);
  const std::shared_ptr<Mailbox> again = ReloadAs(L"before.mbx", L"again.mbx");
  ASSERT_TRUE(again);
  const MailboxObject* message = MessageWithSubject(*again->Content(), kSubject);
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(message->recipients.size(), 2u);
  EXPECT_EQ(message->nextRowId, 3u);
  const struct {
    LONG rowId;
    const wchar_t* name;
    LONG type;
  } expected[] = {{0, L"Kim Ortega", MAPI_TO}, {2, L"Sam Lee", MAPI_CC}};
  for (size_t i = 0; i < 2; ++i) {
    const PropBag& row = message->recipients[i];
    EXPECT_EQ(row.ValueOf(PR_ROWID)->Value.l, expected[i].rowId);
    EXPECT_STREQ(row.ValueOf(PR_DISPLAY_NAME_W)->Value.lpszW, expected[i].name);
    EXPECT_EQ(row.ValueOf(PR_RECIPIENT_TYPE)->Value.l, expected[i].type);
  }
  // Every other object kept its place after the message's recipient records.
  EXPECT_EQ(again->Content()->objects.size(), mailbox->Content()->objects.size());
}

}  // namespace
