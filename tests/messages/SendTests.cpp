// Sending inside the organisation: TMAPIMessage::Send over the simulator, which delivers one copy to
// each organisation user among the recipients, reports unknown organisation addresses undeliverable
// and deletes or files the sent message.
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

MAPI::IMessage* RawMessage(TMAPIMessage& AMessage) { return static_cast<MAPI::IMessage*>(AMessage.GetMAPIObject()); }

class SendTest : public MailboxTest {
 protected:
  TMAPIFolder& Drafts() { return FMailbox->GetIPMFolder(Shared::oFolderDrafts); }
  TMAPIFolder& SentItems() { return FMailbox->GetIPMFolder(Shared::oFolderSentMail); }
  TMAPIFolder& InboxOf(const std::wstring& ALegacyDN) {
    return FSession->GetMsgStores()
        .OpenMailbox(ALegacyDN, kHomeMdbDN, kServerDN, L"", 0)
        .GetIPMFolder(Shared::oFolderInbox);
  }

  // A saved draft to Kim (To, SMTP), Sam (Cc, EX) and an outside Bcc.
  std::unique_ptr<TMAPIMessage> Draft(const std::wstring& ASubject) {
    std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
    draft->SetSubject(ASubject);
    TMAPIRecipients recipients(RawMessage(*draft));
    recipients.Add(L"Kim Ortega", L"Kim.Ortega@Corvane.example", rtTo, L"SMTP");
    recipients.Add(L"Sam Whitfield", kSamDN, rtCC, L"EX");
    recipients.Add(L"Pat Outside", L"pat@example.org", rtBCC, L"SMTP");
    draft->Save();
    return draft;
  }

  // The messages of AFolder with that subject, opened.
  std::vector<std::unique_ptr<TMAPIMessage>> WithSubject(TMAPIFolder& AFolder, const std::wstring& ASubject) {
    AFolder.Reload();
    TMAPIFolderMessages& rows = AFolder.GetMessages();
    std::vector<std::unique_ptr<TMAPIMessage>> found;
    for (int i = 0; i < rows.GetCount(); ++i)
      if (rows.GetMessageRow(i)->GetSubject() == ASubject)
        found.push_back(AFolder.OpenMessage(rows.GetMessageRow(i)->GetEntryID()));
    return found;
  }

  // The received copy: one, unread, delivered, sent by Robin, with ARows rows and no Bcc row.
  void ExpectOneCopy(const std::wstring& AUserDN, const std::wstring& ASubject, int ARows = 2) {
    const auto copies = WithSubject(InboxOf(AUserDN), ASubject);
    ASSERT_EQ(copies.size(), 1u) << AUserDN;
    TMAPIMessage& copy = *copies[0];
    EXPECT_TRUE(copy.GetUnread());
    EXPECT_EQ(copy.GetMessageFlags() & MSGFLAG_UNSENT, 0);
    EXPECT_NE(copy.GetReceivedTime(), 0.0);
    EXPECT_EQ(copy.GetSenderName(), L"Robin Hale");
    EXPECT_EQ(copy.GetDisplayBcc(), L"");
    EXPECT_FALSE(copy.IsPropExists(PR_SENTMAIL_ENTRYID));
    TMAPIRecipients rows(RawMessage(copy));
    ASSERT_EQ(rows.GetCount(), ARows);
    for (int i = 0; i < rows.GetCount(); ++i) EXPECT_NE(rows.GetRecipientRow(i)->GetRecipientType(), rtBCC);
  }
};

TEST_F(SendTest, SendToSentItemsDeliversOneUnreadCopyPerUserWithoutBcc) {
  Draft(L"quarterly figures")->Send(true);
  EXPECT_TRUE(WithSubject(Drafts(), L"quarterly figures").empty());
  const auto sent = WithSubject(SentItems(), L"quarterly figures");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->GetMessageFlags() & MSGFLAG_UNSENT, 0);
  EXPECT_NE(sent[0]->GetSentOn(), 0.0);
  EXPECT_EQ(sent[0]->GetSenderEmailAddress(), kOrganisation + L"/cn=Recipients/cn=rhale");
  EXPECT_EQ(TMAPIRecipients(RawMessage(*sent[0])).GetCount(), 3) << "the sent message keeps its Bcc";
  ExpectOneCopy(kKimDN, L"quarterly figures");
  ExpectOneCopy(kSamDN, L"quarterly figures");
  EXPECT_TRUE(WithSubject(*FInbox, L"quarterly figures").empty()) << "the sender is no recipient";
}

TEST_F(SendTest, SendWithoutSentItemsLeavesNoCopy) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"no copy kept");
  draft->Send(false);
  EXPECT_TRUE(WithSubject(Drafts(), L"no copy kept").empty());
  EXPECT_TRUE(WithSubject(SentItems(), L"no copy kept").empty());
  ExpectOneCopy(kKimDN, L"no copy kept");
}

TEST_F(SendTest, RefusedSendsLeaveTheDraftUnsent) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TMAPIMessage>()> Make;
    std::function<void(TMAPIMessage&)> Send;
    HRESULT Code;
    std::wstring Text;
  };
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
    try {
      c.Send(*draft);
    } catch (const EMAPIError& e) {
      code = e.GetErrorCode();
      text = e.Message();
    }
    EXPECT_EQ(code, c.Code) << c.Name;
    EXPECT_NE(text.find(c.Text), std::wstring::npos) << c.Name << ": " << text;
    const auto drafts = WithSubject(Drafts(), L"refused");
    ASSERT_EQ(drafts.size(), 1u) << c.Name;
    EXPECT_NE(drafts[0]->GetMessageFlags() & MSGFLAG_UNSENT, 0) << c.Name;
    Drafts().DeleteMessages({drafts[0]->GetID()}, true);
  }
  EXPECT_TRUE(WithSubject(InboxOf(kKimDN), L"refused").empty());
}

// A recipient reaches a user by any of its addresses, ignoring case; rows without an address are
// matched by their entry id.
TEST_F(SendTest, RecipientsReachUsersByEveryAddressFormIgnoringCase) {
  const std::string dn = "/O=CORVANE/OU=EXCHANGE ADMINISTRATIVE GROUP (FYDIBOHF23SPDLT)/CN=RECIPIENTS/CN=SWHITFIELD";
  TBytes addressBookID = {0,    0,    0,    0,    0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A, 0xB4, 0xB9,
                          0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82, 1,    0,    0,    0,    0,    0,    0,    0};
  addressBookID.insert(addressBookID.end(), dn.begin(), dn.end());
  addressBookID.push_back(0);
  struct TCase {
    const char* Name;
    TRecipientHead Head;
    std::wstring User;
  };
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
    const std::wstring subject = L"reached by " + std::wstring(c.Name, c.Name + std::char_traits<char>::length(c.Name));
    std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
    draft->SetSubject(subject);
    AddResolvedRecipients(RawMessage(*draft), {c.Head});
    draft->Send(false);
    EXPECT_EQ(WithSubject(InboxOf(c.User), subject).size(), 1u) << c.Name;
    EXPECT_TRUE(WithSubject(InboxOf(c.User == kSamDN ? kKimDN : kSamDN), subject).empty()) << c.Name;
  }
}

TEST_F(SendTest, AnUnknownOrganisationAddressIsReportedAndOutsideMailLeaves) {
  std::unique_ptr<TMAPIMessage> draft = Drafts().CreateMessage(L"IPM.Note");
  draft->SetSubject(L"lost");
  TMAPIRecipients recipients(RawMessage(*draft));
  recipients.Add(L"Nobody", L"nobody@CORVANE.example", rtTo, L"SMTP");
  recipients.Add(L"Pat Outside", L"pat@example.org", rtCC, L"SMTP");
  recipients.Add(L"Kim Ortega", L"kim.ortega@corvane.example", rtCC, L"SMTP");
  CorvaneTest::SimCallLogClear();
  draft->Send(false);

  const auto reports = WithSubject(*FInbox, L"Undeliverable: lost");
  ASSERT_EQ(reports.size(), 1u);
  TMAPIMessage& report = *reports[0];
  EXPECT_EQ(report.GetMessageClass(), L"REPORT.IPM.Note.NDR");
  EXPECT_TRUE(report.GetUnread());
  EXPECT_EQ(report.GetAsString(kOriginalSubject), L"lost");
  TMAPIRecipients failed(RawMessage(report));
  ASSERT_EQ(failed.GetCount(), 1);
  EXPECT_EQ(failed.GetRecipientRow(0)->GetAddress(), L"nobody@CORVANE.example");
  ExpectOneCopy(kKimDN, L"lost", 3);

  std::wstring detail;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == L"IMessage::SubmitMessage") detail = call.Detail;
  EXPECT_NE(detail.find(L"pat@example.org: leaves the organisation"), std::wstring::npos) << detail;
  EXPECT_NE(detail.find(L"nobody@CORVANE.example: no such user"), std::wstring::npos) << detail;
}

// The simulator's own refusals, through the raw interface; the message stays unsent.
TEST_F(SendTest, SubmitMessageRefusals) {
  std::unique_ptr<TMAPIMessage> draft = Draft(L"raw refusal");
  draft->SetAsBytes(PR_SENTMAIL_ENTRYID, TBytes(28, 0x11));
  draft->Save();
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(0x2), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(RawMessage(*draft)->SubmitMessage(FORCE_SUBMIT), MAPI_E_NOT_FOUND);
  std::unique_ptr<TMAPIMessage> reopened = Drafts().OpenMessage(draft->GetID());
  EXPECT_NE(reopened->GetMessageFlags() & MSGFLAG_UNSENT, 0);
  EXPECT_TRUE(WithSubject(InboxOf(kKimDN), L"raw refusal").empty());
}

}  // namespace
}  // namespace SessionTest
