// Mail that server-side rules send: forwards in their flavors, delegated copies, replies made from a
// template, bounces with their non-delivery report, the Out-of-Office reply to a sender of the
// organisation; mail that arrived by a rule goes no further.
#include "Corvane.Attachment.h"
#include "Corvane.Common.Errors.h"
#include "Corvane.Exchange.ModifyTable.h"
#include "Corvane.Exchange.Rules.h"
#include "Corvane.Message.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Recipient.h"
#include "Corvane.Streams.h"
#include "BuildTree.h"
#include "ChildProcess.h"
#include "ExchangeFixture.h"
#include "Organisation.h"

using namespace CorvaneTest;
using namespace ExchangeTest;

namespace {

const wchar_t kKimSmtp[] = L"kim.ortega@corvane.example";

constexpr ULONG kAutoForwarded = 0x0005000B;            // PR_AUTO_FORWARDED
constexpr ULONG kDelegatedByRule = 0x3FE3000B;          // PR_DELEGATED_BY_RULE
constexpr ULONG kRcvdRepresentingName = 0x0044001F;     // PR_RCVD_REPRESENTING_NAME_W
constexpr ULONG kRcvdRepresentingAddress = 0x0078001F;  // PR_RCVD_REPRESENTING_EMAIL_ADDRESS_W
constexpr ULONG kOriginalSubject = 0x0049001F;          // PR_ORIGINAL_SUBJECT_W
constexpr ULONG kNdrReasonCode = 0x0C040003;            // PR_NDR_REASON_CODE
constexpr ULONG kNdrDiagCode = 0x0C050003;              // PR_NDR_DIAG_CODE
constexpr SCODE kBounceAccessDenied = 0x26;             // MS-OXORULE 2.2.5.1.2.5
constexpr ULONG kClearOofHistory = 0x80000000;          // ST_CLEAR_OOF_HIST (MS-OXORULE 2.2.1.3.1.3)

TMAPIRuleRecipient Kim() { return TMAPIRuleRecipient::Create(L"Kim Ortega", kKimSmtp, L"SMTP", MAPI_TO); }
TMAPIRuleRecipient Robin() {
  return TMAPIRuleRecipient::Create(L"Robin Hale", L"robin.hale@corvane.example", L"SMTP", MAPI_TO);
}

bool Flag(TMAPIMessage& AMessage, ULONG ATag) { return AMessage.IsPropExists(ATag) && AMessage.GetAsBoolean(ATag); }

class RuleMail : public TMailboxTest {
 protected:
  void SetUp() override {
    TMailboxTest::SetUp();
    LogOn();
  }
  TMAPIFolder& InboxOf(const std::wstring& ALegacyDN) {
    return FSession->GetMsgStores()
        .OpenMailbox(ALegacyDN, kHomeMdbDN, kServerDN, L"", 0)
        .GetIPMFolder(Shared::oFolderInbox);
  }
  // Mail from outside (or, by its SMTP address, from a user of the organisation) arriving in Robin's
  // Inbox, whose rules run on it.
  void Deliver(const std::wstring& ASubject, const wchar_t* AName = L"Pat Sender",
               const wchar_t* AAddress = L"pat@example.org") {
    ASSERT_EQ(MAPISIM_FN(MAPISimDeliverMessage)(L"Exchange", ASubject.c_str(), AName, AAddress), S_OK);
  }
  // The messages of AFolder with exactly that subject.
  int CountOf(TMAPIFolder& AFolder, const std::wstring& ASubject) {
    AFolder.Reload();
    TMAPIFolderMessages& rows = AFolder.GetMessages();
    int count = 0;
    for (int i = 0; i < rows.GetCount(); ++i) count += rows.GetMessageRow(i)->GetSubject() == ASubject;
    return count;
  }
  int TotalOf(TMAPIFolder& AFolder) {
    AFolder.Reload();
    return AFolder.GetMessages().GetCount();
  }
  std::unique_ptr<TMAPIMessage> Message(TMAPIFolder& AFolder, const std::wstring& ASubject) {
    const auto subject = NewContentRestriction(PR_SUBJECT_W, ASubject, false, false);
    return AFolder.Find(subject.get());
  }
  // A reply template of the Inbox (MS-OXORULE 3.1.4.2.5) and the OP_REPLY action that names it.
  TMAPIRuleAction ReplyFromTemplate(const std::wstring& AText) {
    IMAPIFolder* folder = Inbox().GetMAPIObject();
    TComPtr<IMessage> message;
    MAPICheck(folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()));
    const GUID id{0x5EED0001, 0x0203, 0x0405, {6, 7, 8, 9, 10, 11, 12, 13}};
    MAPICheck(HrWritePropPointer(message.get(), PR_MESSAGE_CLASS_W, L"IPM.Note.Rules.ReplyTemplate.Microsoft"));
    MAPICheck(HrWritePropBinary(message.get(), PR_REPLY_TEMPLATE_ID, sizeof id, &id));
    MAPICheck(HrWritePropPointer(message.get(), PR_BODY_W, AText.c_str()));
    MAPICheck(message->SaveChanges(KEEP_OPEN_READONLY));
    ULONG count = 0;
    TMAPIBuffer<uint8_t> entryId;
    MAPICheck(HrReadPropBinary(message.get(), PR_ENTRYID, count, entryId));
    TMAPIRuleAction action;
    action.ActionType = OP_REPLY;
    action.ReplyEntryId = BufferToBytes(count, entryId.get());
    action.ReplyTemplateGuid = id;
    return action;
  }
  // The wrapper writes OP_BOUNCE without its code: the rule's actions are replaced by a bounce with ACode.
  void SetBounceCode(TMAPIFolder& AFolder, SCODE ACode) {
    const int64_t ruleId = TMAPIRulesTable(AFolder).Entries().at(0).RuleId;
    TComPtr<IExchangeModifyTable> table = OpenModifyTable(AFolder, PR_RULES_TABLE);
    TSingleRowList row(ROW_MODIFY, 2);
    row.Values()[0] = Int64Prop(PR_RULE_ID, ruleId);
    TMAPIRuleAction bounce;
    bounce.ActionType = OP_BOUNCE;
    row.Values()[1].ulPropTag = PR_RULE_ACTIONS;
    auto* actions = ActionsToMAPI({bounce}, row.Parent());
    actions->lpAction[0].scBounceCode = ACode;
    row.Values()[1].Value.lpv = actions;
    SubmitRow(table.get(), 0, row);
  }
};

// Each arrives unread in Kim's Inbox, and Robin keeps the original: a forward made by Robin (flavor 0)
// gets "FW: ", Robin as sender and Kim as its recipient; FWD_PRESERVE_SENDER keeps Pat as sender;
// with FWD_DO_NOT_MUNGE_MSG subject and recipient table stay; a delegated copy is unchanged and says
// for whom Kim received it.
TEST_F(RuleMail, ForwardsAndDelegatedCopiesReachTheirRecipientWithTheirMarks) {
  struct TCase {
    const wchar_t* Keyword;
    TMAPIRuleAction Action;
    const wchar_t* Subject;  // at Kim
    const wchar_t* Sender;
    const wchar_t* DisplayTo;
    bool AutoForwarded;
    bool Delegated;
  };
  const TCase cases[] = {
      {L"plain-forward", TMAPIRuleAction::NewForward({Kim()}, 0), L"FW: plain-forward mail", L"Robin Hale",
       L"Kim Ortega", true, false},
      {L"preserving-forward", TMAPIRuleAction::NewForward({Kim()}, FWD_PRESERVE_SENDER), L"FW: preserving-forward mail",
       L"Pat Sender", L"Kim Ortega", true, false},
      {L"redirect", TMAPIRuleAction::NewForward({Kim()}, FWD_PRESERVE_SENDER | FWD_DO_NOT_MUNGE_MSG), L"redirect mail",
       L"Pat Sender", L"", true, false},
      {L"delegate", TMAPIRuleAction::NewDelegate({Kim()}), L"delegate mail", L"Pat Sender", L"", false, true},
  };
  for (const TCase& c : cases) AddSubjectRule(Inbox(), c.Keyword, {c.Action});
  for (const TCase& c : cases) Deliver(std::wstring(c.Keyword) + L" mail");

  TMAPIFolder& kim = InboxOf(kKimDN);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.Keyword, c.Keyword + wcslen(c.Keyword)));
    EXPECT_EQ(CountOf(Inbox(), std::wstring(c.Keyword) + L" mail"), 1);
    ASSERT_EQ(CountOf(kim, c.Subject), 1);
    const std::unique_ptr<TMAPIMessage> copy = Message(kim, c.Subject);
    EXPECT_TRUE(copy->GetUnread());
    EXPECT_EQ(copy->GetSenderName(), c.Sender);
    EXPECT_EQ(copy->GetDisplayTo(), c.DisplayTo);
    EXPECT_EQ(Flag(*copy, kAutoForwarded), c.AutoForwarded);
    EXPECT_EQ(Flag(*copy, kDelegatedByRule), c.Delegated);
    EXPECT_EQ(copy->IsPropExists(kRcvdRepresentingName) ? copy->GetAsString(kRcvdRepresentingName) : L"",
              c.Delegated ? L"Robin Hale" : L"");
    if (c.Delegated) {
      EXPECT_EQ(copy->GetAsString(kRcvdRepresentingAddress), kRobinDN);
    }
  }
  EXPECT_EQ(TotalOf(InboxOf(kSamDN)), 0);
}

// mapisim-admin folder, run as another process, marks what rules sent: forwards as auto-forwarded,
// the delegated copy as delegated by rule; the originals Robin keeps carry neither mark.
TEST_F(RuleMail, TheAdminFolderListingMarksForwardedAndDelegatedMail) {
  AddSubjectRule(Inbox(), L"plain-forward", {TMAPIRuleAction::NewForward({Kim()}, 0)});
  AddSubjectRule(Inbox(), L"preserving-forward", {TMAPIRuleAction::NewForward({Kim()}, FWD_PRESERVE_SENDER)});
  AddSubjectRule(Inbox(), L"delegate", {TMAPIRuleAction::NewDelegate({Kim()})});
  for (const wchar_t* keyword : {L"plain-forward", L"preserving-forward", L"delegate"})
    Deliver(std::wstring(keyword) + L" mail");
  const auto folder = [this](const std::wstring& AWhose, const std::wstring& AWho) {
    const TRun run = RunProgramWith(BuiltFile(CORVANE_ADMIN_EXE), {L"folder", AWhose, AWho, L"--data", DataDirectory()},
                                    TChildOptions{false, {}, {}, true, false});
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    return run.Output;
  };
  const std::string kim = folder(L"--user", L"kortega");
  const std::string robin = folder(L"Exchange", L"Inbox");
  const std::pair<const char*, const char*> atKim[] = {
      {"  \"FW: plain-forward mail\"  IPM.Note  unread auto-forwarded\r\n", "      From: Robin Hale\r\n"},
      {"  \"FW: preserving-forward mail\"  IPM.Note  unread auto-forwarded\r\n", "      From: Pat Sender\r\n"},
      {"  \"delegate mail\"  IPM.Note  unread delegated-by-rule\r\n", "      From: Pat Sender\r\n"},
  };
  EXPECT_EQ(kim.find("Inbox of Mailbox - Kim Ortega: 3 message(s)\r\n"), 0u) << kim;
  for (const auto& [heading, from] : atKim) EXPECT_NE(kim.find(std::string(heading) + from), std::string::npos) << kim;
  for (const char* original : {"plain-forward mail", "preserving-forward mail", "delegate mail"})
    EXPECT_NE(robin.find("  \"" + std::string(original) + "\"  IPM.Note  unread\r\n"), std::string::npos) << robin;
  EXPECT_EQ(robin.find("auto-forwarded"), std::string::npos) << robin;
  EXPECT_EQ(robin.find("delegated-by-rule"), std::string::npos) << robin;
}

// Forwarding as an attachment: Kim gets a new "FW: " message from Robin, auto-forwarded, whose one
// attachment is the mail Robin received, embedded whole (subject, sender, body, recipients and its own
// file attachment); Robin keeps the original.
TEST_F(RuleMail, ForwardAsAttachmentEmbedsTheReceivedMessage) {
  AddSubjectRule(Inbox(), L"as-attachment", {TMAPIRuleAction::NewForward({Kim()}, FWD_AS_ATTACHMENT)});
  const TBytes figures = {'Q', '3', ',', '1', '3', '1', '7', '2', '0', '\r', '\n'};
  std::unique_ptr<TMAPIMessage> note = Mailbox().GetIPMFolder(Shared::oFolderDrafts).CreateMessage(L"IPM.Note");
  note->SetSubject(L"as-attachment note");
  MAPICheck(HrWritePropPointer(note->GetMAPIObject(), PR_BODY_W, L"The figures are attached.\r\n"));
  note->GetRecipients().Add(L"Robin Hale", L"robin.hale@corvane.example", rtTo, L"SMTP");
  TMemoryStream data(figures);
  note->GetAttachments().Add(data, L"figures.csv", L"");
  note->Save();
  note->Send(false);

  EXPECT_EQ(CountOf(Inbox(), L"as-attachment note"), 1);
  TMAPIFolder& kim = InboxOf(kKimDN);
  EXPECT_EQ(TotalOf(kim), 1);
  ASSERT_EQ(CountOf(kim, L"FW: as-attachment note"), 1);
  const std::unique_ptr<TMAPIMessage> forward = Message(kim, L"FW: as-attachment note");
  EXPECT_EQ(forward->GetSenderName(), L"Robin Hale");
  EXPECT_EQ(forward->GetDisplayTo(), L"Kim Ortega");
  EXPECT_TRUE(Flag(*forward, kAutoForwarded));
  EXPECT_FALSE(forward->IsPropExists(PR_BODY_W));

  TMAPIAttachments& attachments = forward->GetAttachments();
  ASSERT_EQ(attachments.GetCount(), 1);
  TMAPIAttachment& attachment = *attachments.GetItem(0);
  EXPECT_EQ(attachment.GetAsInteger(PR_ATTACH_METHOD), ATTACH_EMBEDDED_MSG);
  EXPECT_EQ(attachment.GetAsString(PR_DISPLAY_NAME_W), L"as-attachment note");
  TMAPIMessage& original = forward->EmbeddedMessage(attachment);
  EXPECT_EQ(original.GetSubject(), L"as-attachment note");
  EXPECT_EQ(original.GetSenderName(), L"Robin Hale");
  EXPECT_EQ(original.GetSenderEmailAddress(), kRobinDN);
  EXPECT_EQ(original.GetAsString(PR_BODY_W), L"The figures are attached.\r\n");
  EXPECT_EQ(original.GetDisplayTo(), L"Robin Hale");
  EXPECT_FALSE(Flag(original, kAutoForwarded));
  TMAPIAttachments& inner = original.GetAttachments();
  ASSERT_EQ(inner.GetCount(), 1);
  EXPECT_EQ(inner.GetItem(0)->GetLongFileName(), L"figures.csv");
  EXPECT_EQ(inner.GetItem(0)->OpenAsStream()->Bytes(), figures);
}

TEST_F(RuleMail, ReplyAnswersTheSenderWithTheTemplate) {
  AddSubjectRule(Inbox(), L"question", {ReplyFromTemplate(L"Thanks, I will answer soon.")});
  Deliver(L"A question", kKimName, kKimSmtp);

  const std::unique_ptr<TMAPIMessage> reply = Message(InboxOf(kKimDN), L"Automatic reply: A question");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->GetMessageClass(), L"IPM.Note.Rules.ReplyTemplate.Microsoft");
  EXPECT_EQ(reply->GetAsString(PR_BODY_W), L"Thanks, I will answer soon.");
  EXPECT_EQ(reply->GetSenderName(), L"Robin Hale");
  EXPECT_EQ(reply->GetDisplayTo(), kKimName);
  EXPECT_TRUE(reply->GetUnread());
  EXPECT_EQ(CountOf(Mailbox().GetIPMFolder(Shared::oFolderSentMail), L"Automatic reply: A question"), 1);
  EXPECT_EQ(CountOf(Inbox(), L"A question"), 1);
}

// The bounced message leaves Robin's Inbox; Sam gets a non-delivery report naming Robin with code 0x26.
TEST_F(RuleMail, BounceSendsANonDeliveryReportWithTheCode) {
  TMAPIRuleAction bounce;
  bounce.ActionType = OP_BOUNCE;
  AddSubjectRule(Inbox(), L"unwanted", {bounce});
  SetBounceCode(Inbox(), kBounceAccessDenied);
  Deliver(L"unwanted offer", L"Sam Whitfield", L"sam.whitfield@corvane.example");

  EXPECT_EQ(CountOf(Inbox(), L"unwanted offer"), 0);
  const std::unique_ptr<TMAPIMessage> report = Message(InboxOf(kSamDN), L"Undeliverable: unwanted offer");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->GetMessageClass(), L"REPORT.IPM.Note.NDR");
  EXPECT_EQ(report->GetAsString(kOriginalSubject), L"unwanted offer");
  TMAPIRecipients failed(static_cast<IMessage*>(report->GetMAPIObject()));
  ASSERT_EQ(failed.GetCount(), 1);
  TMAPIRecipient* robin = failed.GetRecipientRow(0);
  EXPECT_EQ(robin->GetAddress(), kRobinDN);
  ASSERT_NE(robin->FindValue(kNdrDiagCode), nullptr);
  EXPECT_EQ(robin->FindValue(kNdrDiagCode)->Value.l, kBounceAccessDenied);
  EXPECT_EQ(robin->FindValue(kNdrReasonCode)->Value.l, 0);
}

// Robin forwards to Kim and Kim forwards to Robin: Kim's rule does not forward what Robin's rule sent.
TEST_F(RuleMail, AForwardPairPassesAMessageOnce) {
  AddSubjectRule(Inbox(), L"ping", {TMAPIRuleAction::NewForward({Kim()}, 0)});
  TMAPIFolder& kim = InboxOf(kKimDN);
  AddSubjectRule(kim, L"ping", {TMAPIRuleAction::NewForward({Robin()}, 0)});
  Deliver(L"ping");

  EXPECT_EQ(CountOf(kim, L"FW: ping"), 1);
  EXPECT_EQ(TotalOf(kim), 1);
  EXPECT_EQ(CountOf(Inbox(), L"ping"), 1);
  EXPECT_EQ(CountOf(Inbox(), L"FW: FW: ping"), 0);
  EXPECT_EQ(TotalOf(Inbox()), 1);
}

// Kim is answered once while the rule keeps its history; ST_CLEAR_OOF_HIST clears it, and the next mail
// is answered again. The reply is an Out-of-Office message of Robin's.
TEST_F(RuleMail, OutOfOfficeReachesAnOrganisationSenderOnceUntilTheHistoryIsCleared) {
  TMAPIRulesTable rules(Inbox());
  InstallOofReply(Inbox(), rules, L"Back on Monday.");
  SetOofState(Mailbox().GetMAPIObject(), true);
  TMAPIFolder& kim = InboxOf(kKimDN);

  Deliver(L"first", kKimName, kKimSmtp);
  const std::unique_ptr<TMAPIMessage> reply = Message(kim, L"Automatic reply: first");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->GetMessageClass(), L"IPM.Note.Rules.OofTemplate.Microsoft");
  EXPECT_EQ(reply->GetAsString(PR_BODY_W), L"Back on Monday.");
  Deliver(L"second", kKimName, kKimSmtp);
  EXPECT_EQ(CountOf(kim, L"Automatic reply: second"), 0);

  TMAPIRule rule = std::move(rules.Entries().at(0));
  rule.State |= kClearOofHistory;
  rules.Modify(rule);
  EXPECT_EQ(rules.Entries().at(0).State, ST_ENABLED | ST_ONLY_WHEN_OOF | ST_KEEP_OOF_HIST);
  Deliver(L"third", kKimName, kKimSmtp);
  EXPECT_EQ(CountOf(kim, L"Automatic reply: third"), 1);
  EXPECT_EQ(TotalOf(kim), 2);
}

}  // namespace
