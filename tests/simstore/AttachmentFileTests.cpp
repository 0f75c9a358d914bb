// A message's attachments in the mailbox file: files written before messages kept attachments
// (checked in under data/) still open with their content; attachments written since, an embedded
// message with its own attachment among them, read back from a whole file and from journal entries.
#include "SimStore.h"

#include "store/Mailbox.h"

#include <functional>
#include <memory>

using namespace mapisim;
using namespace SimStore;

namespace {

constexpr wchar_t kBeforeAttachments[] = L"mailbox-before-attachments.mbx";
constexpr wchar_t kBeforeRecipients[] = L"mailbox-before-recipients.mbx";
constexpr wchar_t kSubject[] = L"Lunch on Friday?";

StoredAttachment Named(uint32_t ANumber, const std::wstring& AName) {
  StoredAttachment attachment{ANumber, {}};
  attachment.props.Put(PR_ATTACH_LONG_FILENAME_W, StoredValue::Unicode(PR_ATTACH_LONG_FILENAME_W, AName));
  attachment.props.Put(PR_ATTACH_METHOD, StoredValue::Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE));
  return attachment;
}

// An attachment holding an embedded message with that subject and one attachment of its own.
StoredAttachment Embedding(uint32_t ANumber, const std::wstring& ASubject) {
  MailboxObject inner;
  inner.kind = ObjectKind::Message;
  inner.props.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, ASubject));
  inner.attachments.push_back(Named(0, L"inner.txt"));
  inner.nextAttachNum = 1;
  std::vector<BYTE> bytes;
  EXPECT_EQ(EncodeEmbeddedMessage(inner, bytes), S_OK);
  StoredAttachment attachment{ANumber, {}};
  attachment.props.Put(PR_ATTACH_METHOD, StoredValue::Long(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG));
  attachment.props.Put(PR_ATTACH_DATA_OBJ, StoredValue::Binary(PR_ATTACH_DATA_BIN, bytes.data(), bytes.size()));
  return attachment;
}

std::wstring FileNameOf(const StoredAttachment& AAttachment) {
  const SPropValue* name = AAttachment.props.ValueOf(PR_ATTACH_LONG_FILENAME_W);
  return name ? name->Value.lpszW : L"";
}

// The message's attachments as written by `AChange`, read back from a fresh load of the file.
const MailboxObject* Changed(Mailbox& AMailbox, const std::function<void(MailboxObject&)>& AChange) {
  const Outcome changed = AMailbox.Change([&](MailboxContent& AContent) {
    auto* message = const_cast<MailboxObject*>(MessageWithSubject(AContent, kSubject));
    if (!message) return Outcome{MAPI_E_NOT_FOUND, L"no message"};
    AChange(*message);
    return Outcome{};
  });
  EXPECT_EQ(changed.hr, S_OK) << Narrow(changed.message);
  return MessageWithSubject(*AMailbox.Content(), kSubject);
}

using AttachmentFile = TSampleFileTest;

TEST_F(AttachmentFile, FilesWrittenBeforeAttachmentsOpenWithTheirContent) {
  for (const wchar_t* sample : {kBeforeAttachments, kBeforeRecipients}) {
    const std::shared_ptr<Mailbox> mailbox = OpenSampleAs(sample, std::wstring(L"copy-") + sample);
    ASSERT_TRUE(mailbox);
    size_t messages = 0;
    for (const auto& [number, object] : mailbox->Content()->objects) {
      if (object.kind != ObjectKind::Message) continue;
      ++messages;
      EXPECT_TRUE(object.attachments.empty());
      EXPECT_EQ(object.nextAttachNum, 0u);
    }
    EXPECT_GT(messages, 0u) << Narrow(sample);
  }
  const std::shared_ptr<Mailbox> demo = OpenFile(std::wstring(L"copy-") + kBeforeAttachments);
  EXPECT_NE(MessageWithSubject(*demo->Content(), kSubject), nullptr);
}

TEST_F(AttachmentFile, AttachmentsReadBackFromTheFileAndFromJournalEntries) {
  const std::shared_ptr<Mailbox> mailbox = OpenSampleAs(kBeforeAttachments, L"before.mbx");
  ASSERT_TRUE(mailbox);
  // The old file is written whole once; later changes go to its journal.
  Changed(*mailbox, [](MailboxObject& AMessage) {
    AMessage.attachments = {Named(0, L"a.txt"), Embedding(2, L"Forwarded")};
    AMessage.nextAttachNum = 3;
  });
  Changed(*mailbox, [](MailboxObject& AMessage) {
    AMessage.attachments.erase(AMessage.attachments.begin());
    AMessage.attachments.push_back(Named(3, L"c.txt"));
    AMessage.nextAttachNum = 4;
  });
  const std::shared_ptr<Mailbox> again = ReloadAs(L"before.mbx", L"again.mbx");
  ASSERT_TRUE(again);
  const MailboxObject* message = MessageWithSubject(*again->Content(), kSubject);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->nextAttachNum, 4u);
  ASSERT_EQ(message->attachments.size(), 2u);
  EXPECT_EQ(message->attachments[0].number, 2u);
  EXPECT_EQ(message->attachments[1].number, 3u);
  EXPECT_EQ(FileNameOf(message->attachments[1]), L"c.txt");
  // PR_ATTACH_NUM is the record's bookkeeping, not a stored value.
  EXPECT_EQ(message->attachments[1].props.Find(PROP_ID(PR_ATTACH_NUM)), nullptr);
  const SPropValue* data =
      message->attachments[0].props.ValueOf(PR_ATTACH_DATA_BIN);  // an object value holds its bytes
  ASSERT_NE(data, nullptr);
  MailboxObject inner;
  ASSERT_TRUE(DecodeEmbeddedMessage(data->Value.bin.lpb, data->Value.bin.cb, inner));
  EXPECT_STREQ(inner.props.ValueOf(PR_SUBJECT_W)->Value.lpszW, L"Forwarded");
  ASSERT_EQ(inner.attachments.size(), 1u);
  EXPECT_EQ(FileNameOf(inner.attachments[0]), L"inner.txt");
  EXPECT_EQ(inner.nextAttachNum, 1u);
}

TEST_F(AttachmentFile, BytesThatAreNoEmbeddedMessageAreRefused) {
  MailboxObject message;
  message.kind = ObjectKind::Message;
  message.props.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, L"Whole"));
  std::vector<BYTE> bytes;
  ASSERT_EQ(EncodeEmbeddedMessage(message, bytes), S_OK);
  MailboxObject decoded;
  ASSERT_TRUE(DecodeEmbeddedMessage(bytes.data(), bytes.size(), decoded));
  const std::vector<BYTE> compoundFile = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0};
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"cut short", std::vector<BYTE>(bytes.begin(), bytes.end() - 1)},
      {"with a tail",
       [&] {
         std::vector<BYTE> longer = bytes;
         longer.push_back(0);
         return longer;
       }()},
      {"a compound file", compoundFile},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    MailboxObject out;
    EXPECT_FALSE(DecodeEmbeddedMessage(c.bytes.data(), c.bytes.size(), out)) << c.what;
  }
}

}  // namespace
