// IMessage::SetReadFlag: the flag bits and what they do to PR_MESSAGE_FLAGS, the refused flags and
// combinations (with the client checks the audit records), and the change stored at once.
#include "SimMailbox.h"

namespace {

using namespace SimMailbox;

constexpr LONG kPending = MSGFLAG_RN_PENDING | MSGFLAG_NRN_PENDING;

class ReadFlagTest : public TInboxTest {
 protected:
  // A saved message with those flags that asked for a read receipt; its entry id.
  TBytes Stored(LONG AFlags) {
    TRef<IMessage> message;
    EXPECT_EQ(FInbox->CreateMessage(nullptr, 0, message.put()), S_OK);
    EXPECT_EQ(SetText(message.get(), PR_SUBJECT_W, L"read flag"), S_OK);
    EXPECT_EQ(SetLong(message.get(), PR_MESSAGE_FLAGS, AFlags), S_OK);
    SPropValue receipt{PR_READ_RECEIPT_REQUESTED, 0, {}};
    receipt.Value.b = TRUE;
    EXPECT_EQ(message->SetProps(1, &receipt, nullptr), S_OK);
    EXPECT_EQ(message->SaveChanges(0), S_OK);
    return Bytes(message.get(), PR_ENTRYID);
  }
  TRef<IMessage> Open(const TBytes& AId, ULONG AFlags) { return OpenAs<IMessage>(FStore, AId, AFlags, kIID_IMessage); }
};

struct TReadCase {
  const char* Name;
  LONG Before;
  ULONG Flags;
  HRESULT Result;
  LONG After;
  bool ReceiptRequested;
  const wchar_t* Recorded;  // the section the audit records, or null
};

const TReadCase kReadCases[] = {
    {"ReadSendsThePendingReport", kPending, 0, S_OK, MSGFLAG_READ, true, nullptr},
    {"ReadSuppressingTheReport", kPending, SUPPRESS_RECEIPT, S_OK, MSGFLAG_READ, true, nullptr},
    {"DeferredErrorsChangeNothingElse", kPending, MAPI_DEFERRED_ERRORS, S_OK, MSGFLAG_READ, true, nullptr},
    {"AlreadyReadStaysAsItIs", MSGFLAG_READ | MSGFLAG_RN_PENDING, 0, S_OK, MSGFLAG_READ | MSGFLAG_RN_PENDING, true,
     nullptr},
    {"Unread", MSGFLAG_READ | kPending, CLEAR_READ_FLAG, S_OK, kPending, true, nullptr},
    {"ReceiptOnlyKeepsTheReadState", kPending, GENERATE_RECEIPT_ONLY, S_OK, MSGFLAG_NRN_PENDING, true, nullptr},
    {"ReceiptRequestWithdrawn", kPending, GENERATE_RECEIPT_ONLY | SUPPRESS_RECEIPT, S_OK, MSGFLAG_NRN_PENDING, false,
     nullptr},
    {"ClearReadPending", kPending, CLEAR_RN_PENDING, S_OK, MSGFLAG_NRN_PENDING, true, nullptr},
    {"ClearNonReadPending", kPending, CLEAR_NRN_PENDING, S_OK, MSGFLAG_RN_PENDING, true, nullptr},
    // Refused: nothing changes.
    {"ReservedBit", kPending, 0x2, MAPI_E_UNKNOWN_FLAGS, kPending, true, nullptr},
    {"BitOutsideTheRopTable", kPending, 0x80, MAPI_E_UNKNOWN_FLAGS, kPending, true, L"MS-OXCMSG 2.2.3.11.1"},
    {"ClearWithSuppress", kPending, CLEAR_READ_FLAG | SUPPRESS_RECEIPT, MAPI_E_INVALID_PARAMETER, kPending, true,
     nullptr},
    {"ClearWithReceiptOnly", kPending, CLEAR_READ_FLAG | GENERATE_RECEIPT_ONLY, MAPI_E_INVALID_PARAMETER, kPending,
     true, L"MS-OXCMSG 2.2.3.10.1"},
    {"ClearSuppressAndReceiptOnly", kPending, CLEAR_READ_FLAG | SUPPRESS_RECEIPT | GENERATE_RECEIPT_ONLY,
     MAPI_E_INVALID_PARAMETER, kPending, true, L"MS-OXCMSG 2.2.3.10.1"},
    {"SuppressWithClearPending", kPending, SUPPRESS_RECEIPT | CLEAR_RN_PENDING, MAPI_E_INVALID_PARAMETER, kPending,
     true, L"MS-OXCMSG 2.2.3.10.1"},
};

class ReadFlagCases : public ReadFlagTest, public ::testing::WithParamInterface<TReadCase> {};

// Applied through a copy opened read-only: the read state is not the message's content.
TEST_P(ReadFlagCases, StoredAtOnce) {
  const TReadCase& c = GetParam();
  const TBytes id = Stored(c.Before);
  TRef<IMessage> message = Open(id, 0);
  EXPECT_EQ(message->SetReadFlag(c.Flags), c.Result);
  if (FAILED(c.Result)) {
    EXPECT_FALSE(LastErrorText(message.get(), c.Result).empty());
  }
  EXPECT_EQ(Long(message.get(), PR_MESSAGE_FLAGS), c.After) << "the open copy follows";
  TRef<IMessage> reopened = Open(id, 0);
  EXPECT_EQ(Long(reopened.get(), PR_MESSAGE_FLAGS), c.After) << "stored without SaveChanges";
  EXPECT_EQ(GetProp(reopened.get(), PR_READ_RECEIPT_REQUESTED).Bool, c.ReceiptRequested);
  std::vector<std::wstring> recorded;
  if (c.Recorded) recorded.push_back(c.Recorded);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), recorded);
}

INSTANTIATE_TEST_SUITE_P(SetReadFlag, ReadFlagCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ReadFlagTest, OnlyTheReadStateIsStoredOfAChangedCopy) {
  const TBytes id = Stored(MSGFLAG_READ);
  const LONG unreadBefore = Long(FInbox.get(), PR_CONTENT_UNREAD);
  TRef<IMessage> editing = Open(id, MAPI_MODIFY);
  ASSERT_EQ(SetText(editing.get(), PR_SUBJECT_W, L"edited"), S_OK);
  ASSERT_EQ(editing->SetReadFlag(CLEAR_READ_FLAG), S_OK);
  TRef<IMessage> other = Open(id, 0);
  EXPECT_EQ(Long(other.get(), PR_MESSAGE_FLAGS), 0);
  EXPECT_EQ(GetProp(other.get(), PR_SUBJECT_W).Text, L"read flag") << "the edit waits for SaveChanges";
  EXPECT_EQ(Long(FInbox.get(), PR_CONTENT_UNREAD), unreadBefore + 1);
  ASSERT_EQ(editing->SaveChanges(0), S_OK);
  TRef<IMessage> saved = Open(id, 0);
  EXPECT_EQ(GetProp(saved.get(), PR_SUBJECT_W).Text, L"edited");
  EXPECT_EQ(Long(saved.get(), PR_MESSAGE_FLAGS), 0) << "the save kept the read state";
}

TEST_F(ReadFlagTest, ANewMessageChangesItsCopyAndADeletedOneRefuses) {
  TRef<IMessage> created;
  ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, created.put()), S_OK);
  ASSERT_EQ(created->SetReadFlag(CLEAR_READ_FLAG), S_OK);
  EXPECT_EQ(Long(created.get(), PR_MESSAGE_FLAGS), static_cast<LONG>(MSGFLAG_UNSENT));

  const TBytes id = Stored(0);
  TRef<IMessage> message = Open(id, 0);
  std::vector<SBinary> storage;
  std::vector<TBytes> ids{id};
  ENTRYLIST list = ListOf(storage, ids);
  ASSERT_EQ(FInbox->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  EXPECT_EQ(message->SetReadFlag(0), MAPI_E_OBJECT_DELETED);
}

}  // namespace
