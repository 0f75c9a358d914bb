// Sending inside the organisation: TMAPIMessage::Send over the simulator, which delivers one copy to
// each organisation user among the recipients, reports unknown organisation addresses undeliverable
// and deletes or files the sent message.
#include "Corvane.Common.Holders.h"
#include "Corvane.Message.h"
#include "Corvane.MsgUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Recipient.h"
#include "Organisation.h"
#include "SessionFixture.h"
#include "SimAudit.h"

#include <functional>
#include <string>
#include <vector>

namespace SessionTest {
namespace {

using namespace CorvaneTest;

constexpr ULONG kOriginalSubject = 0x0049001F;  // PR_ORIGINAL_SUBJECT_W
constexpr ULONG kNdrReasonCode = 0x0C040003;    // PR_NDR_REASON_CODE
constexpr ULONG kNdrDiagCode = 0x0C050003;      // PR_NDR_DIAG_CODE
constexpr ULONG kDeferredSendNumber = 0x3FEB0003;
constexpr ULONG kDeferredSendUnits = 0x3FEC0003;
// Cast to LONG because 0x80000000 does not fit a positive LONG; it is ORed into PR_RECIPIENT_TYPE
// below.
constexpr LONG kRecipientSubmitted = static_cast<LONG>(0x80000000);  // MAPI_SUBMITTED
constexpr LONG kDiagRecipientUnavailable = 4;                        // MAPI_DIAG_RECIPIENT_UNAVAILABLE

// The object GetMAPIObject returns is cast straight to IMessage, so this is called only with
// messages.
MAPI::IMessage* RawMessage(TMAPIMessage& AMessage) { return static_cast<MAPI::IMessage*>(AMessage.GetMAPIObject()); }

// A FlatEntryList (MS-OXCDATA 2.3.3) of AEntries, each padded to 4 bytes.
TBytes FlatEntryList(const std::vector<TBytes>& AEntries) {
  TBytes entries;
  // Writes a 32-bit value least significant byte first.
  const auto put = [](TBytes& AOut, uint32_t AValue) {
    for (int i = 0; i < 4; ++i) AOut.push_back(static_cast<uint8_t>(AValue >> (8 * i)));
  };
  for (const TBytes& entry : AEntries) {
    // Each entry is written as its unpadded size, then its bytes, then zeros up to a multiple of
    // 4.
    put(entries, static_cast<uint32_t>(entry.size()));
    entries.insert(entries.end(), entry.begin(), entry.end());
    // Rounds the whole buffer; since each entry begins on a 4-byte boundary, that pads just this
    // entry. Entries of 22 and 24 bytes give 4+22=26 rounded to 28, then 28+4+24=56.
    entries.resize((entries.size() + 3) / 4 * 4, 0);
  }
  TBytes list;
  // Header: the entry count, then the byte size of the padded entries; with the example above 2
  // and 56, so 64 bytes in all.
  put(list, static_cast<uint32_t>(AEntries.size()));
  put(list, static_cast<uint32_t>(entries.size()));
  list.insert(list.end(), entries.begin(), entries.end());
  return list;
}

// The calls' detail of the last IMessage::SubmitMessage in the call log.
std::wstring SubmitDetail() {
  std::wstring detail;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == L"IMessage::SubmitMessage") detail = call.Detail;
  return detail;
}

class SendTest : public MailboxTest {
 protected:
  TMAPIFolder& Drafts() { return FMailbox->GetIPMFolder(Shared::oFolderDrafts); }
  TMAPIFolder& SentItems() { return FMailbox->GetIPMFolder(Shared::oFolderSentMail); }
  // Opens another user's mailbox by legacy DN with the fixture's home-store and server DNs, then
  // its Inbox, so delivery can be checked in the receiver's own store.
  TMAPIFolder& InboxOf(const std::wstring& ALegacyDN) {
    return FSession->GetMsgStores()
        .OpenMailbox(ALegacyDN, kHomeMdbDN, kServerDN, L"", 0)
        .GetIPMFolder(Shared::oFolderInbox);
  }

  // A saved draft to Kim (To, SMTP), Sam (Cc, EX) and an outside Bcc.
  std::unique_ptr<TMAPIMessage> Draft(const std::wstring& ASubject) {
    std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
    draft->SetSubject(ASubject);
    // Recipient rows are written through the raw message and the draft saved after, so the rows
    // are stored with it.
    TMAPIRecipients recipients(RawMessage(*draft));
    recipients.Add(L"Kim Ortega", L"Kim.Ortega@Corvane.example", rtTo, L"SMTP");
    recipients.Add(L"Sam Whitfield", kSamDN, rtCC, L"EX");
    recipients.Add(L"Pat Outside", L"pat@example.org", rtBCC, L"SMTP");
    draft->Save();
    return draft;
  }

  // The messages of AFolder with that subject, opened.
  std::vector<std::unique_ptr<TMAPIMessage>> WithSubject(TMAPIFolder& AFolder, const std::wstring& ASubject) {
    // Reload first so messages delivered or moved since the rows were last read are listed.
    AFolder.Reload();
    TMAPIFolderMessages& rows = AFolder.GetMessages();
    std::vector<std::unique_ptr<TMAPIMessage>> found;
    // Subjects are compared on the rows, and only matching messages are opened, by the row's entry
    // id.
    for (int i = 0; i < rows.GetCount(); ++i)
      if (rows.GetMessageRow(i)->GetSubject() == ASubject)
        found.push_back(AFolder.OpenMessage(rows.GetMessageRow(i)->GetEntryID()));
    return found;
  }

  // The received copy: one, unread, delivered, sent by Robin, with ARows rows and no Bcc row.
  void ExpectOneCopy(const std::wstring& AUserDN, const std::wstring& ASubject, int ARows = 2) {
    // ARows defaults to 2 because the received copy keeps the To and Cc rows and drops the Bcc
    // one.
    const auto copies = WithSubject(InboxOf(AUserDN), ASubject);
    ASSERT_EQ(copies.size(), 1u) << AUserDN;
    TMAPIMessage& copy = *copies[0];
    EXPECT_TRUE(copy.GetUnread());
    // The received copy must not carry MSGFLAG_UNSENT, and must have a received time.
    EXPECT_EQ(copy.GetMessageFlags() & MSGFLAG_UNSENT, 0);
    EXPECT_NE(copy.GetReceivedTime(), 0.0);
    EXPECT_EQ(copy.GetSenderName(), L"Robin Hale");
    EXPECT_EQ(copy.GetDisplayBcc(), L"");
    // PR_SENTMAIL_ENTRYID belongs to the sender's message and must not travel to the copy.
    EXPECT_FALSE(copy.IsPropExists(PR_SENTMAIL_ENTRYID));
    TMAPIRecipients rows(RawMessage(copy));
    ASSERT_EQ(rows.GetCount(), ARows);
    for (int i = 0; i < rows.GetCount(); ++i) EXPECT_NE(rows.GetRecipientRow(i)->GetRecipientType(), rtBCC);
  }
};

TEST_F(SendTest, SendToSentItemsDeliversOneUnreadCopyPerUserWithoutBcc) {
  // Send(true) files the sent message in Sent Items and takes it out of Drafts.
  Draft(L"quarterly figures")->Send(true);
  EXPECT_TRUE(WithSubject(Drafts(), L"quarterly figures").empty());
  const auto sent = WithSubject(SentItems(), L"quarterly figures");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->GetMessageFlags() & MSGFLAG_UNSENT, 0);
  EXPECT_NE(sent[0]->GetSentOn(), 0.0);
  // The sender address is the sending mailbox's legacy DN, built from kOrganisation.
  EXPECT_EQ(sent[0]->GetSenderEmailAddress(), kOrganisation + L"/cn=Recipients/cn=rhale");
  EXPECT_EQ(TMAPIRecipients(RawMessage(*sent[0])).GetCount(), 3) << "the sent message keeps its Bcc";
  ExpectOneCopy(kKimDN, L"quarterly figures");
  ExpectOneCopy(kSamDN, L"quarterly figures");
  // The sending user is not among the recipients, so the sender's own Inbox receives nothing.
  EXPECT_TRUE(WithSubject(*FInbox, L"quarterly figures").empty()) << "the sender is no recipient";
}

TEST_F(SendTest, SendWithoutSentItemsLeavesNoCopy) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"no copy kept");
  draft->Send(false);
  EXPECT_TRUE(WithSubject(Drafts(), L"no copy kept").empty());
  // Send(false) files nothing, so the draft is gone from both Drafts and Sent Items, yet delivery
  // still happens.
  EXPECT_TRUE(WithSubject(SentItems(), L"no copy kept").empty());
  ExpectOneCopy(kKimDN, L"no copy kept");
}

// Saves attachment values set through SetProps on a new attachment of AMessage; the attachment, open.
TComPtr<IAttach> NewAttachment(IMessage* AMessage, std::vector<SPropValue> AValues) {
  ULONG number = 0;
  TComPtr<IAttach> attach;
  // If CreateAttach fails, attach stays empty, SetProps is skipped and the caller receives a null
  // pointer.
  EXPECT_EQ(AMessage->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  if (attach) {
    EXPECT_EQ(attach->SetProps(static_cast<ULONG>(AValues.size()), AValues.data(), nullptr), S_OK);
  }
  return attach;
}

// The embedded message of AAttach, opened with AFlags (MAPI_CREATE | MAPI_MODIFY: a new one).
TComPtr<IMessage> EmbeddedOf(IAttach* AAttach, ULONG AFlags) {
  TComPtr<IMessage> embedded;
  EXPECT_EQ(
      AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, AFlags, reinterpret_cast<LPUNKNOWN*>(embedded.put())),
      S_OK);
  return embedded;
}

// Each received copy and the Sent Items copy keep the attachments: the file's bytes and the embedded
// message, which the receiver opens as a message.
TEST_F(SendTest, CopiesCarryTheAttachments) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"figures attached");
  IMessage* raw = RawMessage(*draft);
  TBytes data(3000);
  // i*13 alone repeats every 256 bytes; adding i/256 shifts each block, so i=256 gives 1 where i=0
  // gives 0.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 256);
  std::wstring name = L"figures.bin";
  SPropValue file[3] = {};
  file[0].ulPropTag = PR_ATTACH_METHOD;
  file[0].Value.l = ATTACH_BY_VALUE;
  file[1].ulPropTag = PR_ATTACH_LONG_FILENAME_W;
  // Points into the local name, which lives until after the attachment's SaveChanges.
  file[1].Value.lpszW = name.data();
  file[2].ulPropTag = PR_ATTACH_DATA_BIN;
  file[2].Value.bin = SBinary{static_cast<ULONG>(data.size()), data.data()};
  ASSERT_EQ(NewAttachment(raw, {file[0], file[1], file[2]})->SaveChanges(0), S_OK);
  SPropValue method{};
  method.ulPropTag = PR_ATTACH_METHOD;
  method.Value.l = ATTACH_EMBEDDED_MSG;
  // Second attachment: an embedded message, whose content is written through EmbeddedOf below.
  TComPtr<IAttach> holder = NewAttachment(raw, {method});
  ASSERT_TRUE(holder);
  {
    TComPtr<IMessage> embedded = EmbeddedOf(holder.get(), MAPI_CREATE | MAPI_MODIFY);
    ASSERT_TRUE(embedded);
    TMAPIProperty(embedded.get()).SetAsString(PR_SUBJECT_W, L"The inner note");
    ASSERT_EQ(embedded->SaveChanges(0), S_OK);
  }
  ASSERT_EQ(holder->SaveChanges(0), S_OK);
  // Saving the draft after both attachments are saved stores them with the message before it is
  // sent.
  draft->Save();
  draft->Send(true);

  std::vector<std::unique_ptr<TMAPIMessage>> copies = WithSubject(InboxOf(kKimDN), L"figures attached");
  // The receiver's copy comes first and the Sent Items copy second, matching the trace labels
  // below.
  for (auto& kept : WithSubject(SentItems(), L"figures attached")) copies.push_back(std::move(kept));
  ASSERT_EQ(copies.size(), 2u);
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "Kim's copy" : "Sent Items");
    TMAPIMessage* copy = copies[i].get();
    // Both PR_HASATTACH and the MSGFLAG_HASATTACH bit must be set on each copy.
    EXPECT_TRUE(copy->GetAsBoolean(PR_HASATTACH));
    EXPECT_NE(copy->GetMessageFlags() & MSGFLAG_HASATTACH, 0);
    TComPtr<IAttach> first, second;
    // Attachment numbers 0 and 1 follow creation order: the file, then the embedded message.
    ASSERT_EQ(RawMessage(*copy)->OpenAttach(0, nullptr, 0, first.put()), S_OK);
    TMAPIProperty fileCopy(first.get());
    EXPECT_EQ(fileCopy.GetAsString(PR_ATTACH_LONG_FILENAME_W), name);
    EXPECT_EQ(fileCopy.GetAsBytes(PR_ATTACH_DATA_BIN), data);
    ASSERT_EQ(RawMessage(*copy)->OpenAttach(1, nullptr, 0, second.put()), S_OK);
    EXPECT_EQ(TMAPIProperty(second.get()).GetAsInteger(PR_ATTACH_METHOD), static_cast<LONG>(ATTACH_EMBEDDED_MSG));
    // Opened with flags 0, the embedded message reads as a message holding the inner subject.
    TComPtr<IMessage> inner = EmbeddedOf(second.get(), 0);
    ASSERT_TRUE(inner);
    EXPECT_EQ(TMAPIProperty(inner.get()).GetAsString(PR_SUBJECT_W), L"The inner note");
  }
}

TEST_F(SendTest, RefusedSendsLeaveTheDraftUnsent) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TMAPIMessage>()> Make;
    std::function<void(TMAPIMessage&)> Send;
    HRESULT Code;
    std::wstring Text;
  };
  // First case: a saved draft with no recipients; second: the store's Sent Items id is deleted and
  // Update called, so Send(true) has nowhere to file the message.
  const TCase cases[] = {
      {"NoRecipients",
       [&] {
         std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
         draft->SetSubject(L"refused");
         draft->Save();
         return draft;
       },
       [](TMAPIMessage& m) { m.Send(true); }, MAPI_E_NO_RECIPIENTS, L"the message has no recipients"},
      {"StoreWithoutSentItems",
       [&] {
         FMailbox->DeleteProperty(PR_IPM_SENTMAIL_ENTRYID);
         FMailbox->Update();
         return Draft(L"refused");
       },
       [](TMAPIMessage& m) { m.Send(true); }, MAPI_E_NOT_FOUND, L"MAPI_E_NOT_FOUND ($8004010F)"},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TMAPIMessage> draft = c.Make();
    std::wstring text;
    HRESULT code = S_OK;
    // code stays S_OK if nothing is thrown, which then fails the check against the case's code.
    try {
      c.Send(*draft);
    } catch (const EMAPIError& e) {
      code = e.GetErrorCode();
      text = e.Message();
    }
    EXPECT_EQ(code, c.Code) << c.Name;
    // The error text needs only to contain the expected fragment.
    EXPECT_NE(text.find(c.Text), std::wstring::npos) << c.Name << ": " << text;
    const auto drafts = WithSubject(Drafts(), L"refused");
    ASSERT_EQ(drafts.size(), 1u) << c.Name;
    // A refused send leaves exactly one draft in Drafts, still marked unsent.
    EXPECT_NE(drafts[0]->GetMessageFlags() & MSGFLAG_UNSENT, 0) << c.Name;
    // Deleted for good, so the next case finds only its own draft with that subject.
    Drafts().DeleteMessages({drafts[0]->GetID()}, true);
  }
  // No refused send delivered anything.
  EXPECT_TRUE(WithSubject(InboxOf(kKimDN), L"refused").empty());
}

// A recipient reaches a user by any of its addresses, ignoring case; rows without an address are
// matched by their entry id.
TEST_F(SendTest, RecipientsReachUsersByEveryAddressFormIgnoringCase) {
  // The DN is upper-cased to show that matching ignores case.
  const std::string dn = "/O=CORVANE/OU=EXCHANGE ADMINISTRATIVE GROUP (FYDIBOHF23SPDLT)/CN=RECIPIENTS/CN=SWHITFIELD";
  TBytes addressBookID = {0,    0,    0,    0,    0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A, 0xB4, 0xB9,
                          0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82, 1,    0,    0,    0,    0,    0,    0,    0};
  // The DN and a terminating zero follow the fixed bytes, making the address-book entry id carry
  // the DN.
  addressBookID.insert(addressBookID.end(), dn.begin(), dn.end());
  addressBookID.push_back(0);
  struct TCase {
    const char* Name;
    TRecipientHead Head;
    std::wstring User;
  };
  // The cases reach a user by an upper-cased SMTP address, a lower-cased legacy DN, an
  // address-book entry id with no address, and a one-off entry id with no address.
  const TCase cases[] = {
      {"Smtp", {L"Sam", L"SAM.WHITFIELD@CORVANE.EXAMPLE", L"SMTP", rtTo, {}, L""}, kSamDN},
      {"LegacyDN",
       {L"Kim",
        L"/o=corvane/ou=exchange administrative group (fydibohf23spdlt)/cn=recipients/cn=KORTEGA",
        L"EX",
        rtTo,
        {},
        L""},
       kKimDN},
      {"AddressBookEntryID", {L"Sam", L"", L"EX", rtTo, addressBookID, L""}, kSamDN},
      {"OneOffEntryID",
       {L"Kim", L"", L"SMTP", rtTo, OneOffEntryID(L"Kim", L"SMTP", L"Kim.Ortega@corvane.example", 0x8000), L""},
       kKimDN},
  };
  for (const TCase& c : cases) {
    // Widens the ASCII case name one character at a time to build a wide subject.
    const std::wstring subject = L"reached by " + std::wstring(c.Name, c.Name + std::char_traits<char>::length(c.Name));
    std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
    draft->SetSubject(subject);
    AddResolvedRecipients(RawMessage(*draft), {c.Head});
    draft->Send(false);
    EXPECT_EQ(WithSubject(InboxOf(c.User), subject).size(), 1u) << c.Name;
    // The other user must get nothing, so one match does not reach both users.
    EXPECT_TRUE(WithSubject(InboxOf(c.User == kSamDN ? kKimDN : kSamDN), subject).empty()) << c.Name;
  }
}

TEST_F(SendTest, AnUnknownOrganisationAddressIsReportedAndOutsideMailLeaves) {
  std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
  draft->SetSubject(L"lost");
  TMAPIRecipients recipients(RawMessage(*draft));
  // The domain matches the organisation, ignoring case, but no user has this address, so it is
  // reported undeliverable.
  recipients.Add(L"Nobody", L"nobody@CORVANE.example", rtTo, L"SMTP");
  recipients.Add(L"Pat Outside", L"pat@example.org", rtCC, L"SMTP");
  recipients.Add(L"Kim Ortega", L"kim.ortega@corvane.example", rtCC, L"SMTP");
  // Clearing the log means SubmitDetail reads this submission's detail.
  CorvaneTest::SimCallLogClear();
  draft->Send(false);

  // The report lands in the sender's Inbox, its subject prefixed with Undeliverable.
  const auto reports = WithSubject(*FInbox, L"Undeliverable: lost");
  ASSERT_EQ(reports.size(), 1u);
  TMAPIMessage& report = *reports[0];
  EXPECT_EQ(report.GetMessageClass(), L"REPORT.IPM.Note.NDR");
  EXPECT_TRUE(report.GetUnread());
  EXPECT_EQ(report.GetAsString(kOriginalSubject), L"lost");
  TMAPIRecipients failed(RawMessage(report));
  // Only the unknown organisation address is on the report; the outside address leaves without
  // being reported.
  ASSERT_EQ(failed.GetCount(), 1);
  EXPECT_EQ(failed.GetRecipientRow(0)->GetAddress(), L"nobody@CORVANE.example");
  // The delivered copy keeps all three To and Cc rows, hence 3 instead of the default 2.
  ExpectOneCopy(kKimDN, L"lost", 3);

  const std::wstring detail = SubmitDetail();
  EXPECT_NE(detail.find(L"pat@example.org: leaves the organisation"), std::wstring::npos) << detail;
  EXPECT_NE(detail.find(L"nobody@CORVANE.example: no such user"), std::wstring::npos) << detail;
}

// The simulator's own refusals, through the raw interface; the message stays unsent.
TEST_F(SendTest, SubmitMessageRefusals) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"raw refusal");
  // 28 bytes of 0x11 as the sent-mail id, which the FORCE_SUBMIT case below expects to match no
  // folder.
  draft->SetAsBytes(PR_SENTMAIL_ENTRYID, TBytes(28, 0x11));
  draft->Save();
  // 0x2 is refused as unknown flags; FORCE_SUBMIT passes the flag check and then fails on the
  // sent-mail id.
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(0x2), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(FORCE_SUBMIT), MAPI_E_NOT_FOUND);
  std::unique_ptr<TMAPIMessage> reopened = Drafts().OpenMessage(draft->GetID());
  // After both refusals the stored draft is still marked unsent, and nothing was delivered.
  EXPECT_NE(reopened->GetMessageFlags() & MSGFLAG_UNSENT, 0);
  EXPECT_TRUE(WithSubject(InboxOf(kKimDN), L"raw refusal").empty());
}

// What a submitted message breaks of the client's rules is recorded once per rule; a message that
// keeps them leaves the audit clean. The message is sent either way.
TEST_F(SendTest, SubmissionBreaksAreRecordedOnceEach) {
  const TBytes kim = OneOffEntryID(L"Kim", L"SMTP", L"kim.ortega@corvane.example", 0x8000);
  const TBytes sam = OneOffEntryID(L"Sam", L"SMTP", L"sam.whitfield@corvane.example", 0x8000);
  struct TCase {
    const char* Name;
    std::function<void(TMAPIMessage&)> Set;
    std::vector<std::wstring> Sections;
  };
  // Clean pairs two names with two entries and sets 999 and 3; each other case breaks one rule:
  // names or entries alone, two names against one entry, 1000 or 4.
  const TCase cases[] = {
      {"Clean",
       [&](TMAPIMessage& m) {
         m.SetAsString(PR_REPLY_RECIPIENT_NAMES_W, L"Kim; Sam");
         m.SetAsBytes(PR_REPLY_RECIPIENT_ENTRIES, FlatEntryList({kim, sam}));
         m.SetAsInteger(kDeferredSendNumber, 999);
         m.SetAsInteger(kDeferredSendUnits, 3);
       },
       {}},
      {"ReplyNamesAlone",
       [](TMAPIMessage& m) { m.SetAsString(PR_REPLY_RECIPIENT_NAMES_W, L"Kim"); },
       {L"MS-OXOMSG 2.2.1.44"}},
      {"ReplyEntriesAlone",
       [&](TMAPIMessage& m) { m.SetAsBytes(PR_REPLY_RECIPIENT_ENTRIES, FlatEntryList({kim})); },
       {L"MS-OXOMSG 2.2.1.43"}},
      {"ReplyCountsDiffer",
       [&](TMAPIMessage& m) {
         m.SetAsString(PR_REPLY_RECIPIENT_NAMES_W, L"Kim; Sam");
         m.SetAsBytes(PR_REPLY_RECIPIENT_ENTRIES, FlatEntryList({kim}));
       },
       {L"MS-OXOMSG 2.2.1.43"}},
      {"DeferredSendNumber",
       [](TMAPIMessage& m) { m.SetAsInteger(kDeferredSendNumber, 1000); },
       {L"MS-OXOMSG 2.2.3.2"}},
      {"DeferredSendUnits", [](TMAPIMessage& m) { m.SetAsInteger(kDeferredSendUnits, 4); }, {L"MS-OXOMSG 2.2.3.3"}},
  };
  for (const TCase& c : cases) {
    const std::wstring subject = L"checked " + std::wstring(c.Name, c.Name + std::char_traits<char>::length(c.Name));
    std::unique_ptr<TMAPIMessage> draft = Draft(subject);
    c.Set(*draft);
    draft->Send(false);
    // Each case expects exactly its own sections, so nothing recorded by an earlier case may be
    // left behind.
    EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), c.Sections) << c.Name;
    // The message is delivered whether or not rules were broken.
    EXPECT_EQ(WithSubject(InboxOf(kKimDN), subject).size(), 1u) << c.Name;
  }
}

// After SubmitMessage the object takes only Release: a second submission is refused and recorded.
TEST_F(SendTest, SubmittingTwiceThroughOneObjectIsRefusedAndRecorded) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"twice");
  draft->Send(false);
  // The object that already submitted refuses a second SubmitMessage with MAPI_E_NO_ACCESS, and
  // one section is recorded.
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(0), MAPI_E_NO_ACCESS);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), std::vector<std::wstring>{L"MAPI IMessage::SubmitMessage"});
  // Still only one delivered copy.
  EXPECT_EQ(WithSubject(InboxOf(kKimDN), L"twice").size(), 1u);
}

// A mailbox that cannot take its copy fails that recipient alone: the message is sent, the others
// have their copies, and the sender gets a report naming the one that failed.
TEST_F(SendTest, AFailedDeliveryIsReportedForThatRecipientAlone) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"half way");
  // Pointing PR_SENTMAIL_ENTRYID at Sent Items lets the raw SubmitMessage file the sent message
  // there.
  draft->SetAsBytes(PR_SENTMAIL_ENTRYID, SentItems().GetID());
  draft->Save();
  CorvaneTest::SimCallLogClear();
  // The writes of the submission: the sent message, Kim's copy, Sam's copy.
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"Mailbox::Write#3", MAPI_E_DISK_ERROR), S_OK);
  // The submission still succeeds, with only that delivery failing.
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(0), S_OK);

  ExpectOneCopy(kKimDN, L"half way");
  EXPECT_TRUE(WithSubject(InboxOf(kSamDN), L"half way").empty());
  const auto sent = WithSubject(SentItems(), L"half way");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->GetMessageFlags() & MSGFLAG_UNSENT, 0);

  const auto reports = WithSubject(*FInbox, L"Undeliverable: half way");
  ASSERT_EQ(reports.size(), 1u);
  TMAPIRecipients failed(RawMessage(*reports[0]));
  // The report's rows are read with the address and both NDR codes as columns, so FindValue can
  // find the codes.
  failed.SetColumnsTags({PR_EMAIL_ADDRESS_W, kNdrReasonCode, kNdrDiagCode});
  ASSERT_EQ(failed.GetCount(), 1);
  TMAPIRecipient& row = *failed.GetRecipientRow(0);
  EXPECT_EQ(row.GetAddress(), kSamDN);
  ASSERT_TRUE(row.FindValue(kNdrReasonCode));
  // A reason code of 0 is expected.
  EXPECT_EQ(row.FindValue(kNdrReasonCode)->Value.l, 0) << "MAPI_REASON_TRANSFER_FAILED";
  ASSERT_TRUE(row.FindValue(kNdrDiagCode));
  EXPECT_EQ(row.FindValue(kNdrDiagCode)->Value.l, kDiagRecipientUnavailable);
  const std::wstring detail = SubmitDetail();
  EXPECT_NE(detail.find(L"delivery to Sam Whitfield failed"), std::wstring::npos) << detail;
}

// A recipient row marked MAPI_SUBMITTED already has the message (a resend's rows, MSGFLAG_RESEND or
// not): it is not sent again; the other rows are.
TEST_F(SendTest, RecipientsMarkedSubmittedAreNotSentAgain) {
  // Runs once without and once with MSGFLAG_RESEND; the submitted mark alone decides either way.
  for (const bool resend : {false, true}) {
    const std::wstring subject = resend ? L"resent" : L"marked";
    std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
    draft->SetSubject(subject);
    // ORs the resend bit into the current flags, keeping the others.
    if (resend) draft->SetAsInteger(PR_MESSAGE_FLAGS, draft->GetMessageFlags() | MSGFLAG_RESEND);
    TMAPIRecipients recipients(RawMessage(*draft));
    recipients.Add(L"Kim Ortega", L"kim.ortega@corvane.example", rtTo, L"SMTP");
    recipients.Add(L"Sam Whitfield", kSamDN, rtCC, L"EX");
    MAPI::SPropValue type{};
    type.ulPropTag = PR_RECIPIENT_TYPE;
    type.Value.l = MAPI_TO | kRecipientSubmitted;
    // Row 0 is expected to be the first recipient added; its type becomes MAPI_TO with the
    // submitted bit.
    UpdateRecipientProps(RawMessage(*draft), TMAPIRecipients(RawMessage(*draft)).GetRecipientRow(0)->GetRecipientID(),
                         {type}, {});
    CorvaneTest::SimCallLogClear();
    draft->Send(false);
    // The marked recipient gets nothing, the Cc user gets one copy, and the detail records why.
    EXPECT_TRUE(WithSubject(InboxOf(kKimDN), subject).empty()) << resend;
    EXPECT_EQ(WithSubject(InboxOf(kSamDN), subject).size(), 1u) << resend;
    const std::wstring detail = SubmitDetail();
    EXPECT_NE(detail.find(L"kim.ortega@corvane.example: already received the message"), std::wstring::npos) << detail;
  }
}

// The sender's flag travels as PR_SWAPPED_TODO_*: the sent copy swaps it in, the received copy
// carries none of the sender's to-do values.
TEST_F(SendTest, SenderFlagIsSwappedInOnTheSentCopyOnly) {
  // Builds a date-time from a day and an hour in a fixed month.
  const auto date = [](WORD ADay, WORD AHour) {
    return Shared::SystemTimeToDateTime(SYSTEMTIME{2026, 7, 0, ADay, AHour, 0, 0, 0});
  };
  std::unique_ptr<TMAPIMessage> draft = Draft(L"flagged for me");
  // Sets the sender's flag with three date-times and a request text, before sending.
  draft->SetSenderFlag(date(1, 0), date(3, 0), L"Call back", date(2, 9));
  draft->Send(true);

  const auto sent = WithSubject(SentItems(), L"flagged for me");
  ASSERT_EQ(sent.size(), 1u);
  // On the Sent Items copy ProcessSentFlag swaps the flag in and returns true, after which the
  // flag reads with its sender values and request text.
  EXPECT_TRUE(sent[0]->ProcessSentFlag());
  const Shared::TFollowUpFlag flag = sent[0]->FollowUpFlag();
  EXPECT_TRUE(flag.HasSender);
  EXPECT_EQ(flag.Sender.Flags, 0xF9u);
  EXPECT_EQ(flag.FlagRequest, L"Call back");
  // PR_SWAPPED_TODO_STORE is gone after the swap.
  EXPECT_FALSE(sent[0]->IsPropExists(PR_SWAPPED_TODO_STORE));

  const auto received = WithSubject(InboxOf(kKimDN), L"flagged for me");
  ASSERT_EQ(received.size(), 1u);
  // None of the three to-do properties exist on the received copy.
  for (const ULONG tag : {PR_SWAPPED_TODO_DATA, PR_SWAPPED_TODO_STORE, PR_TODO_ITEM_FLAGS})
    EXPECT_FALSE(received[0]->IsPropExists(tag)) << std::hex << tag;
}

}  // namespace
}  // namespace SessionTest
