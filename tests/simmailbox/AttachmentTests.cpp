// Attachments of a message: the attachment table (numbers never reused, any column), OpenAttach's
// access, CreateAttach and DeleteAttach, IAttach as a working copy saved into the message's copy,
// each attach method's data (a stream, an embedded message at any depth, an OLE 2 storage, a file by
// reference), the message's computed properties, and attachments carried by copies.
#include "SimMailbox.h"

#include <algorithm>

namespace {

using namespace SimMailbox;

constexpr IID kIID_IAttachment = {0x00020308, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIID_IStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIID_IStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr ULONG kAttachContentId = PROP_TAG(PT_UNICODE, 0x3712);
const CLSID kPackage = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A saved attachment with those values; its number.
ULONG AddAttachment(IMessage* AMessage, const std::wstring& AName, LONG AMethod = ATTACH_BY_VALUE) {
  // The number comes from CreateAttach, and the attachment enters the message's table only after
  // the SaveChanges below, so a failed save still returns the spent number.
  ULONG number = 0;
  TRef<IAttach> attach;
  EXPECT_EQ(AMessage->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  // Without an attachment object nothing can be set or saved, so the helper returns 0, which is
  // also the first real number.
  if (!attach) return 0;
  EXPECT_EQ(SetText(attach.get(), PR_ATTACH_LONG_FILENAME_W, AName), S_OK);
  EXPECT_EQ(SetLong(attach.get(), PR_ATTACH_METHOD, AMethod), S_OK);
  EXPECT_EQ(attach->SaveChanges(0), S_OK);
  return number;
}

// The table's rows: PR_ATTACH_NUM and the texts of one more column (or "error <hex>").
std::vector<std::pair<LONG, std::wstring>> AttachmentRows(IMessage* AMessage, ULONG AColumn) {
  // The caller asks for one column, and PR_INSTANCE_KEY rides along as a third so each row's
  // column order can be checked.
  TRef<IMAPITable> table;
  EXPECT_EQ(AMessage->GetAttachmentTable(MAPI_UNICODE, table.put()), S_OK);
  std::vector<std::pair<LONG, std::wstring>> rows;
  if (!table) return rows;
  SizedSPropTagArray(3, columns) = {3, {PR_ATTACH_NUM, AColumn, PR_INSTANCE_KEY}};
  EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows set;
  // Up to 100 rows in one call; these tests make at most a few attachments per message.
  EXPECT_EQ(table->QueryRows(100, 0, set.put()), S_OK);
  for (ULONG i = 0; i < set->cRows; ++i) {
    const SPropValue* v = set->aRow[i].lpProps;
    EXPECT_EQ(v[2].ulPropTag, PR_INSTANCE_KEY);
    // A PT_UNICODE value gives its text and a PT_ERROR value gives "error " plus the SCODE in
    // decimal. Anything else is read as a long, which is how PR_ATTACH_METHOD comes out when
    // Numbers asks for it.
    std::wstring text = PROP_TYPE(v[1].ulPropTag) == PT_UNICODE ? v[1].Value.lpszW
                        : PROP_TYPE(v[1].ulPropTag) == PT_ERROR ? L"error " + std::to_wstring(v[1].Value.err)
                                                                : std::to_wstring(v[1].Value.l);
    rows.emplace_back(v[0].Value.l, text);
  }
  return rows;
}

// Attachment numbers in table order. PR_ATTACH_METHOD only fills the second column, and its text
// is dropped.
std::vector<LONG> Numbers(IMessage* AMessage) {
  std::vector<LONG> numbers;
  for (const auto& [number, text] : AttachmentRows(AMessage, PR_ATTACH_METHOD)) numbers.push_back(number);
  return numbers;
}

// The default MAPI_BEST_ACCESS gives a writable attachment on a writable message and a read-only
// one on a read-only message, as the access test checks.
TRef<IAttach> OpenAttachment(IMessage* AMessage, ULONG ANumber, ULONG AFlags = MAPI_BEST_ACCESS) {
  TRef<IAttach> attach;
  EXPECT_EQ(AMessage->OpenAttach(ANumber, nullptr, AFlags, attach.put()), S_OK);
  return attach;
}

// i * 7 alone repeats every 256 bytes, and adding i / 251 shifts the run by one every 251 bytes,
// so data placed at a wrong offset still differs. Byte 1 is 7, and byte 251 is (1757 + 1) mod 256
// = 222.
TBytes Pattern(size_t ACount) {
  TBytes bytes(ACount);
  for (size_t i = 0; i < ACount; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
  return bytes;
}

// The stream is created and opened for writing, so this works only on an attachment opened with
// write access.
HRESULT WriteStream(IMAPIProp* AObject, ULONG ATag, const TBytes& ABytes) {
  TRef<IStream> stream;
  if (const HRESULT hr = AObject->OpenProperty(ATag, &kIID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                               reinterpret_cast<LPUNKNOWN*>(stream.put()));
      FAILED(hr))
    return hr;
  // Writes in 64 KiB pieces. A size of 3 MiB + 17 takes 48 full writes and a 17-byte tail, and an
  // empty pattern writes nothing and only commits.
  for (size_t at = 0; at < ABytes.size(); at += 65536) {
    const ULONG cb = static_cast<ULONG>(std::min<size_t>(65536, ABytes.size() - at));
    ULONG written = 0;
    if (const HRESULT hr = stream->Write(ABytes.data() + at, cb, &written); FAILED(hr)) return hr;
  }
  return stream->Commit(STGC_DEFAULT);
}

// Opened with flags 0, so this also reads from read-only attachments.
TBytes ReadStream(IMAPIProp* AObject, ULONG ATag) {
  TRef<IStream> stream;
  EXPECT_EQ(AObject->OpenProperty(ATag, &kIID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put())), S_OK);
  TBytes bytes;
  if (!stream) return bytes;
  BYTE chunk[65536];
  ULONG read = 0;
  // Stops at the first failing Read or at a read of zero bytes, so a failure part way returns the
  // bytes read so far.
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0)
    bytes.insert(bytes.end(), chunk, chunk + read);
  return bytes;
}

// Each test starts from a new, unsaved inbox message with a subject, held in FMessage.
class AttachmentTest : public TInboxTest {
 protected:
  void SetUp() override {
    TInboxTest::SetUp();
    ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, FMessage.put()), S_OK);
    ASSERT_EQ(SetText(FMessage.get(), PR_SUBJECT_W, L"With attachments"), S_OK);
  }
  // Saves the message and opens it again from the store.
  TRef<IMessage> SaveAndReopen(ULONG AFlags = MAPI_BEST_ACCESS) {
    // KEEP_OPEN_READWRITE keeps FMessage writable after the save, so a test can go on changing it
    // and compare it with the store's copy.
    EXPECT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    // The entry ID exists once the message is saved. AFlags 0 gives the read-only copies that
    // several tests use.
    return OpenAs<IMessage>(FStore, Bytes(FMessage.get(), PR_ENTRYID), AFlags, kIID_IMessage);
  }
  TRef<IMessage> FMessage;
};

TEST_F(AttachmentTest, NumbersAreNeverReusedAndTheTableAnswersAnyColumn) {
  EXPECT_TRUE(Numbers(FMessage.get()).empty());
  // a, b and c get 0, 1 and 2, and deleting 1 leaves a gap in the numbers.
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) AddAttachment(FMessage.get(), name);
  ASSERT_EQ(FMessage->DeleteAttach(1, 0, nullptr, 0), S_OK);
  // A number CreateAttach handed out is spent even when the attachment is never saved.
  ULONG unsaved = 0;
  {
    TRef<IAttach> dropped;
    ASSERT_EQ(FMessage->CreateAttach(nullptr, 0, &unsaved, dropped.put()), S_OK);
  }
  // 3 follows 0, 1 and 2, although 1 was deleted and this attachment is released unsaved at the
  // end of the block.
  EXPECT_EQ(unsaved, 3u);
  // The next number is therefore 4, and the table lists 0, 2 and 4, leaving out both the deleted
  // number and the unsaved one.
  EXPECT_EQ(AddAttachment(FMessage.get(), L"d.txt"), 4u);
  EXPECT_EQ(AttachmentRows(FMessage.get(), PR_ATTACH_LONG_FILENAME_W),
            (std::vector<std::pair<LONG, std::wstring>>{{0, L"a.txt"}, {2, L"c.txt"}, {4, L"d.txt"}}));
  // A column no attachment has comes back as PT_ERROR.
  for (const auto& [number, text] : AttachmentRows(FMessage.get(), kAttachContentId))
    EXPECT_EQ(text, L"error " + std::to_wstring(MAPI_E_NOT_FOUND)) << number;
  // The message's next number is saved with it.
  TRef<IMessage> reopened = SaveAndReopen();
  EXPECT_EQ(Numbers(reopened.get()), (std::vector<LONG>{0, 2, 4}));
  // The result is 5 and not 3. The saved counter decides the next number, not the highest number
  // present.
  EXPECT_EQ(AddAttachment(reopened.get(), L"e.txt"), 5u);
}

TEST_F(AttachmentTest, OpenAttachGivesTheAccessItsFlagsAskFor) {
  AddAttachment(FMessage.get(), L"a.txt");
  TRef<IMessage> readOnly = SaveAndReopen(0);
  // Each case pairs a message and OpenAttach flags with the expected open result and, for opens
  // that succeed, the result of a later SetProps. Failed opens skip the write, so their written
  // value is never compared.
  const struct {
    IMessage* message;
    ULONG flags;
    HRESULT opened;
    HRESULT written;  // SetProps on the opened attachment
  } cases[] = {
      {FMessage.get(), 0, S_OK, MAPI_E_NO_ACCESS},           {FMessage.get(), MAPI_MODIFY, S_OK, S_OK},
      {FMessage.get(), MAPI_BEST_ACCESS, S_OK, S_OK},        {readOnly.get(), MAPI_BEST_ACCESS, S_OK, MAPI_E_NO_ACCESS},
      {readOnly.get(), MAPI_MODIFY, MAPI_E_NO_ACCESS, S_OK}, {FMessage.get(), 0x10000000, MAPI_E_UNKNOWN_FLAGS, S_OK},
  };
  for (const auto& c : cases) {
    TRef<IAttach> attach;
    // Attachment 0 is a.txt, which was saved before readOnly was opened.
    ASSERT_EQ(c.message->OpenAttach(0, nullptr, c.flags, attach.put()), c.opened) << std::hex << c.flags;
    if (FAILED(c.opened)) {
      // A refused open must leave the out pointer empty.
      EXPECT_FALSE(attach) << std::hex << c.flags;
      continue;
    }
    EXPECT_EQ(SetText(attach.get(), PR_DISPLAY_NAME_W, L"renamed"), c.written) << std::hex << c.flags;
  }
  TRef<IAttach> missing;
  // 7 was never handed out, and the message's error text names the number.
  EXPECT_EQ(FMessage->OpenAttach(7, nullptr, 0, missing.put()), MAPI_E_NOT_FOUND);
  EXPECT_NE(LastErrorText(FMessage.get(), MAPI_E_NOT_FOUND).find(L"no attachment 7"), std::wstring::npos);
  // A null number pointer is rejected as a bad argument before the message's access is checked.
  EXPECT_EQ(readOnly->CreateAttach(nullptr, 0, nullptr, missing.put()), MAPI_E_INVALID_PARAMETER);
  ULONG number = 0;
  EXPECT_EQ(readOnly->CreateAttach(nullptr, 0, &number, missing.put()), MAPI_E_NO_ACCESS);
  EXPECT_EQ(readOnly->DeleteAttach(0, 0, nullptr, 0), MAPI_E_NO_ACCESS);
  // An attachment opened for changes cannot save into a message that takes no more.
  TRef<IAttach> late = OpenAttachment(FMessage.get(), 0, MAPI_MODIFY);
  // A save with flags 0 instead of KEEP_OPEN_* leaves the message taking no more changes, so
  // late's save is refused although late was opened with MAPI_MODIFY.
  ASSERT_EQ(FMessage->SaveChanges(0), S_OK);
  EXPECT_EQ(late->SaveChanges(0), MAPI_E_NO_ACCESS);
}

TEST_F(AttachmentTest, AnAttachmentIsAWorkingCopySavedIntoTheMessagesCopy) {
  AddAttachment(FMessage.get(), L"first.txt");
  TRef<IMessage> stored = SaveAndReopen();
  // Opened on FMessage, the writable message, and not on the stored copy.
  TRef<IAttach> attach = OpenAttachment(FMessage.get(), 0);
  ASSERT_EQ(SetText(attach.get(), PR_ATTACH_LONG_FILENAME_W, L"second.txt"), S_OK);
  // A second open reads the message's copy, which keeps the old name until the first handle saves.
  EXPECT_EQ(GetProp(OpenAttachment(FMessage.get(), 0).get(), PR_ATTACH_LONG_FILENAME_W).Text, L"first.txt");
  // The attachment's save writes only into FMessage's copy, not into the store.
  ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  EXPECT_EQ(GetProp(OpenAttachment(FMessage.get(), 0).get(), PR_ATTACH_LONG_FILENAME_W).Text, L"second.txt");
  // The store has it only when the message is saved.
  EXPECT_EQ(GetProp(OpenAttachment(stored.get(), 0).get(), PR_ATTACH_LONG_FILENAME_W).Text, L"first.txt");
  TRef<IMessage> again = SaveAndReopen();
  EXPECT_EQ(GetProp(OpenAttachment(again.get(), 0).get(), PR_ATTACH_LONG_FILENAME_W).Text, L"second.txt");
}

TEST_F(AttachmentTest, DeletingAnAttachmentLeavesItsOpenHandlesSafe) {
  AddAttachment(FMessage.get(), L"doomed.txt");
  TRef<IAttach> open = OpenAttachment(FMessage.get(), 0);
  ASSERT_EQ(FMessage->DeleteAttach(0, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(Numbers(FMessage.get()).empty());
  // The open handle keeps its own copy after the delete, so reading and changing it still succeed.
  EXPECT_EQ(GetProp(open.get(), PR_ATTACH_LONG_FILENAME_W).Text, L"doomed.txt");
  ASSERT_EQ(SetText(open.get(), PR_ATTACH_LONG_FILENAME_W, L"back?"), S_OK);
  // Its save is refused, and the deleted number stays out of the table.
  EXPECT_EQ(open->SaveChanges(0), MAPI_E_OBJECT_DELETED);
  EXPECT_TRUE(Numbers(FMessage.get()).empty());
  // A second delete of 0 finds nothing.
  EXPECT_EQ(FMessage->DeleteAttach(0, 0, nullptr, 0), MAPI_E_NOT_FOUND);
}

TEST_F(AttachmentTest, ComputedPropertiesFollowTheAttachments) {
  EXPECT_FALSE(GetProp(FMessage.get(), PR_HASATTACH).Bool);
  // The size without attachments, used as the base for the growth check below.
  const LONG emptySize = Long(FMessage.get(), PR_MESSAGE_SIZE);
  const ULONG number = AddAttachment(FMessage.get(), L"sized.bin");
  TRef<IAttach> attach = OpenAttachment(FMessage.get(), number);
  // Writes 5000 pattern bytes into attachment 0, the number AddAttachment returned here.
  ASSERT_EQ(WriteStream(attach.get(), PR_ATTACH_DATA_BIN, Pattern(5000)), S_OK);
  ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // After the save, the attachment reports its object type and number. Its size is only checked
  // with >= because just the 5000 data bytes are known.
  EXPECT_EQ(Long(attach.get(), PR_OBJECT_TYPE), static_cast<LONG>(MAPI_ATTACH));
  EXPECT_EQ(Long(attach.get(), PR_ATTACH_NUM), static_cast<LONG>(number));
  EXPECT_GE(Long(attach.get(), PR_ATTACH_SIZE), 5000);
  // An attachment has no entry ID of its own and is reached through its message.
  EXPECT_EQ(GetProp(attach.get(), PR_ENTRYID).Error, MAPI_E_NOT_FOUND);
  // Both the boolean and the flag bit follow the attachment before the message is saved.
  EXPECT_TRUE(GetProp(FMessage.get(), PR_HASATTACH).Bool);
  EXPECT_TRUE(Long(FMessage.get(), PR_MESSAGE_FLAGS) & MSGFLAG_HASATTACH);
  EXPECT_GE(Long(FMessage.get(), PR_MESSAGE_SIZE), emptySize + 5000);
  // The contents table's row says so once the message is saved.
  TRef<IMessage> stored = SaveAndReopen();
  EXPECT_TRUE(GetProp(stored.get(), PR_HASATTACH).Bool);
  TRef<IMAPITable> contents;
  ASSERT_EQ(FInbox->GetContentsTable(0, contents.put()), S_OK);
  SizedSPropTagArray(2, columns) = {2, {PR_HASATTACH, PR_MESSAGE_FLAGS}};
  ASSERT_EQ(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(contents->QueryRows(10, 0, rows.put()), S_OK);
  // The assertion pins the inbox to this one message, so row 0 is its row.
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_TRUE(rows->aRow[0].lpProps[0].Value.b);
  EXPECT_TRUE(rows->aRow[0].lpProps[1].Value.l & MSGFLAG_HASATTACH);
  // A delete clears both again.
  ASSERT_EQ(stored->DeleteAttach(number, 0, nullptr, 0), S_OK);
  EXPECT_FALSE(GetProp(stored.get(), PR_HASATTACH).Bool);
  EXPECT_FALSE(Long(stored.get(), PR_MESSAGE_FLAGS) & MSGFLAG_HASATTACH);
}

TEST_F(AttachmentTest, BinaryDataOfEveryByteMethodReadsBackThroughAStream) {
  const struct {
    LONG method;
    size_t size;
  } cases[] = {{ATTACH_BY_VALUE, 0}, {ATTACH_BY_VALUE, 3 * 1024 * 1024 + 17}, {ATTACH_OLE, 4096}};
  std::vector<ULONG> numbers;
  for (const auto& c : cases) {
    const ULONG number = AddAttachment(FMessage.get(), L"data.bin", c.method);
    TRef<IAttach> attach = OpenAttachment(FMessage.get(), number);
    ASSERT_EQ(WriteStream(attach.get(), PR_ATTACH_DATA_BIN, Pattern(c.size)), S_OK);
    ASSERT_EQ(attach->SaveChanges(0), S_OK);
    numbers.push_back(number);
  }
  // Reopened read-only, so the reads come from the store's copy and the write-mode open below is
  // refused.
  TRef<IMessage> reopened = SaveAndReopen(0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    TRef<IAttach> attach = OpenAttachment(reopened.get(), numbers[i], 0);
    // The index ties numbers to cases because both were filled in the same order.
    EXPECT_EQ(ReadStream(attach.get(), PR_ATTACH_DATA_BIN), Pattern(cases[i].size)) << i;
    // A read-only attachment gives no writable stream.
    TRef<IStream> stream;
    EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, &kIID_IStream, 0, MAPI_MODIFY,
                                   reinterpret_cast<LPUNKNOWN*>(stream.put())),
              MAPI_E_NO_ACCESS);
  }
}

// The table's rows leave the data out: its column is missing there while the attachment answers it.
TEST_F(AttachmentTest, TheTableAnswersTheDataColumnAsMissing) {
  const ULONG number = AddAttachment(FMessage.get(), L"data.bin");
  TRef<IAttach> attach = OpenAttachment(FMessage.get(), number);
  ASSERT_EQ(WriteStream(attach.get(), PR_ATTACH_DATA_BIN, Pattern(100)), S_OK);
  ASSERT_EQ(attach->SaveChanges(0), S_OK);
  using TRowsSeen = std::vector<std::pair<LONG, std::wstring>>;
  // The row reports the data column as MAPI_E_NOT_FOUND, while the file name in the same row is
  // present.
  EXPECT_EQ(AttachmentRows(FMessage.get(), PR_ATTACH_DATA_BIN),
            (TRowsSeen{{static_cast<LONG>(number), L"error " + std::to_wstring(MAPI_E_NOT_FOUND)}}));
  EXPECT_EQ(AttachmentRows(FMessage.get(), PR_ATTACH_LONG_FILENAME_W),
            (TRowsSeen{{static_cast<LONG>(number), L"data.bin"}}));
  // The attachment itself still answers the data property in full.
  EXPECT_EQ(Bytes(OpenAttachment(FMessage.get(), number).get(), PR_ATTACH_DATA_BIN), Pattern(100));
}

// Adds an embedded message with that subject to AMessage; the embedded message, still open.
TRef<IMessage> AddEmbedded(IMessage* AMessage, const std::wstring& ASubject, TRef<IAttach>& AAttach) {
  // AAttach receives the new attachment so the caller can save it after the embedded message.
  // Nothing is saved here, so the subject lives only in the open embedded message.
  ULONG number = 0;
  EXPECT_EQ(AMessage->CreateAttach(nullptr, 0, &number, AAttach.put()), S_OK);
  EXPECT_EQ(SetLong(AAttach.get(), PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG), S_OK);
  TRef<IMessage> embedded;
  // The method is set first. MAPI_CREATE | MAPI_MODIFY then makes a new writable message inside
  // PR_ATTACH_DATA_OBJ.
  EXPECT_EQ(AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                                  reinterpret_cast<LPUNKNOWN*>(embedded.put())),
            S_OK);
  if (embedded) {
    EXPECT_EQ(SetText(embedded.get(), PR_SUBJECT_W, ASubject), S_OK);
  }
  return embedded;
}

TRef<IMessage> OpenEmbedded(IMessage* AMessage, ULONG ANumber) {
  // Both steps open read-only: the attachment with flags 0 and its embedded message with flags 0.
  TRef<IAttach> attach = OpenAttachment(AMessage, ANumber, 0);
  TRef<IMessage> embedded;
  EXPECT_EQ(
      attach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IMessage, 0, 0, reinterpret_cast<LPUNKNOWN*>(embedded.put())),
      S_OK);
  return embedded;
}

TEST_F(AttachmentTest, EmbeddedMessagesNestAndSaveIntoTheirAttachments) {
  TRef<IAttach> outerAttach;
  TRef<IMessage> outer = AddEmbedded(FMessage.get(), L"Level 1", outerAttach);
  TRef<IAttach> innerAttach;
  TRef<IMessage> inner = AddEmbedded(outer.get(), L"Level 2", innerAttach);
  AddAttachment(inner.get(), L"deepest.txt");
  // An embedded message cannot be submitted.
  EXPECT_EQ(inner->SubmitMessage(0), MAPI_E_NO_SUPPORT);
  // Each level saves into the one above: embedded message, attachment, message.
  ASSERT_EQ(inner->SaveChanges(0), S_OK);
  ASSERT_EQ(innerAttach->SaveChanges(0), S_OK);
  ASSERT_EQ(outer->SaveChanges(0), S_OK);
  // outer was saved into outerAttach, but outerAttach itself is not saved yet, so FMessage's table
  // is still empty.
  EXPECT_EQ(Numbers(FMessage.get()).size(), 0u);  // the outer attachment is not saved yet
  ASSERT_EQ(outerAttach->SaveChanges(0), S_OK);
  // Like an attachment, an embedded message has no entry ID.
  EXPECT_EQ(GetProp(outer.get(), PR_ENTRYID).Error, MAPI_E_NOT_FOUND);

  TRef<IMessage> reopened = SaveAndReopen(0);
  TRef<IMessage> level1 = OpenEmbedded(reopened.get(), 0);
  ASSERT_TRUE(level1);
  EXPECT_EQ(GetProp(level1.get(), PR_SUBJECT_W).Text, L"Level 1");
  // Level 1's PR_HASATTACH is computed from its attachment, which holds Level 2.
  EXPECT_TRUE(GetProp(level1.get(), PR_HASATTACH).Bool);
  TRef<IMessage> level2 = OpenEmbedded(level1.get(), 0);
  ASSERT_TRUE(level2);
  EXPECT_EQ(GetProp(level2.get(), PR_SUBJECT_W).Text, L"Level 2");
  EXPECT_EQ(AttachmentRows(level2.get(), PR_ATTACH_LONG_FILENAME_W),
            (std::vector<std::pair<LONG, std::wstring>>{{0, L"deepest.txt"}}));
  // Read-only all the way down.
  EXPECT_EQ(SetText(level2.get(), PR_SUBJECT_W, L"changed"), MAPI_E_NO_ACCESS);
}

TEST_F(AttachmentTest, AnOle2ObjectIsACompoundFileKeptInTheAttachment) {
  ULONG number = 0;
  TRef<IAttach> attach;
  ASSERT_EQ(FMessage->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  ASSERT_EQ(SetLong(attach.get(), PR_ATTACH_METHOD, ATTACH_OLE), S_OK);
  // 10000 pattern bytes serve as the package's native data.
  const TBytes native = Pattern(10000);
  {
    TRef<IStorage> storage;
    ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IStorage, 0, MAPI_CREATE | MAPI_MODIFY,
                                   reinterpret_cast<LPUNKNOWN*>(storage.put())),
              S_OK);
    // The class ID is stored with the storage and is checked through Stat after the reopen.
    ASSERT_EQ(storage->SetClass(kPackage), S_OK);
    TRef<IStream> stream;
    ASSERT_EQ(storage->CreateStream(L"\001Ole10Native", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.put()),
              S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(native.data(), static_cast<ULONG>(native.size()), &written), S_OK);
    // The exclusively opened stream is released before the storage commits into the attachment.
    stream.Reset();
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }
  ASSERT_EQ(attach->SaveChanges(0), S_OK);
  TRef<IMessage> reopened = SaveAndReopen(0);
  TRef<IAttach> stored = OpenAttachment(reopened.get(), number, 0);
  TRef<IStorage> storage;
  ASSERT_EQ(stored->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IStorage, 0, 0, reinterpret_cast<LPUNKNOWN*>(storage.put())),
            S_OK);
  STATSTG stat{};
  ASSERT_EQ(storage->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(IsEqualCLSID(stat.clsid, kPackage));
  TRef<IStream> stream;
  ASSERT_EQ(storage->OpenStream(L"\001Ole10Native", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
  // Ten spare bytes, so a stream longer than what was written would show as cb above the native
  // size.
  TBytes read(native.size() + 10);
  ULONG cb = 0;
  ASSERT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &cb), S_OK);
  read.resize(cb);
  EXPECT_EQ(read, native);
  // The same data does not open as another kind of object.
  TRef<IMessage> asMessage;
  // The data was created as a storage, so asking for it as a message is refused.
  EXPECT_EQ(
      stored->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IMessage, 0, 0, reinterpret_cast<LPUNKNOWN*>(asMessage.put())),
      MAPI_E_INTERFACE_NOT_SUPPORTED);
}

TEST_F(AttachmentTest, AFileByReferenceHasNoDataInTheStore) {
  ULONG number = 0;
  TRef<IAttach> attach;
  ASSERT_EQ(FMessage->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  ASSERT_EQ(SetLong(attach.get(), PR_ATTACH_METHOD, ATTACH_BY_REFERENCE), S_OK);
  // Only the path is set; nothing is written to PR_ATTACH_DATA_BIN.
  ASSERT_EQ(SetText(attach.get(), PR_ATTACH_PATHNAME_W, L"\\\\files\\share\\plan.docx"), S_OK);
  ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // Neither a stream nor a storage opens on a by-reference attachment, and each error text names
  // the method and the path.
  for (const IID* iid : {&kIID_IStream, &kIID_IStorage}) {
    TRef<IUnknown> data;
    EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, iid, 0, 0, data.put()), MAPI_E_NOT_FOUND);
    EXPECT_FALSE(data);
    const std::wstring text = LastErrorText(attach.get(), MAPI_E_NOT_FOUND);
    EXPECT_NE(text.find(L"by reference"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"\\\\files\\share\\plan.docx"), std::wstring::npos) << text;
  }
}

TEST_F(AttachmentTest, CopiesOfTheMessageCarryItsAttachments) {
  TRef<IAttach> embeddedAttach;
  // The embedded message becomes attachment 0, and notes.txt below becomes 1.
  TRef<IMessage> embedded = AddEmbedded(FMessage.get(), L"Inside", embeddedAttach);
  ASSERT_EQ(embedded->SaveChanges(0), S_OK);
  ASSERT_EQ(embeddedAttach->SaveChanges(0), S_OK);
  AddAttachment(FMessage.get(), L"notes.txt");
  ASSERT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // The saved message's entry ID, the single entry given to CopyMessages.
  TBytes id = Bytes(FMessage.get(), PR_ENTRYID);

  // Into a folder of this store and into another store.
  TOpened other = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE, 0, 8);
  ASSERT_EQ(other.Result, S_OK);
  TRef<IMAPIFolder> otherInbox = OpenFolder(other.Store.get(), ReceiveFolder(other.Store.get()), MAPI_MODIFY);
  TRef<IMAPIFolder> here = NewFolder(FInbox.get(), L"Kept");
  std::vector<TBytes> ids{id};
  std::vector<SBinary> storage;
  ENTRYLIST list = ListOf(storage, ids);
  // Each destination must then hold exactly one row, the copy, which is opened read-only by its
  // new entry ID.
  for (IMAPIFolder* dest : {here.get(), otherInbox.get()}) {
    ASSERT_EQ(FInbox->CopyMessages(&list, nullptr, dest, 0, nullptr, 0), S_OK);
    TRef<IMAPITable> contents;
    ASSERT_EQ(dest->GetContentsTable(0, contents.put()), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    ASSERT_EQ(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    TRows rows;
    ASSERT_EQ(contents->QueryRows(10, 0, rows.put()), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    const SBinary& copyId = rows->aRow[0].lpProps[0].Value.bin;
    TRef<IMessage> copy = OpenAs<IMessage>(dest, TBytes(copyId.lpb, copyId.lpb + copyId.cb), 0, kIID_IMessage);
    // The embedded attachment has no long file name, so its row shows MAPI_E_NOT_FOUND. Numbers 0
    // and 1 carry over.
    EXPECT_EQ(AttachmentRows(copy.get(), PR_ATTACH_LONG_FILENAME_W),
              (std::vector<std::pair<LONG, std::wstring>>{{0, L"error " + std::to_wstring(MAPI_E_NOT_FOUND)},
                                                          {1, L"notes.txt"}}));
    TRef<IMessage> inside = OpenEmbedded(copy.get(), 0);
    ASSERT_TRUE(inside);
    EXPECT_EQ(GetProp(inside.get(), PR_SUBJECT_W).Text, L"Inside");
    // PR_HASATTACH is computed on the copy as well.
    EXPECT_TRUE(GetProp(copy.get(), PR_HASATTACH).Bool);
  }

  // CopyTo adds them to the destination's, unless PR_MESSAGE_ATTACHMENTS is excluded.
  const struct {
    bool exclude;
    std::vector<LONG> numbers;
  } cases[] = {{false, {0, 1, 2}}, {true, {0}}};
  for (const auto& c : cases) {
    TRef<IMessage> target;
    ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, target.put()), S_OK);
    AddAttachment(target.get(), L"own.txt");
    SizedSPropTagArray(1, excluded) = {1, {PR_MESSAGE_ATTACHMENTS}};
    ASSERT_EQ(FMessage->CopyTo(0, nullptr, c.exclude ? reinterpret_cast<LPSPropTagArray>(&excluded) : nullptr, 0,
                               nullptr, &kIID_IMessage, target.get(), 0, nullptr),
              S_OK);
    EXPECT_EQ(Numbers(target.get()), c.numbers) << c.exclude;
    // The subject is copied whether or not attachments are excluded.
    EXPECT_EQ(GetProp(target.get(), PR_SUBJECT_W).Text, L"With attachments");
  }
}

}  // namespace
