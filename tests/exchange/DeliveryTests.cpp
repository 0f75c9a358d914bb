// Server-side rules at work: messages delivered by the simulator into the Inbox run the Inbox's
// rules, and the Out-of-Office reply goes out only while Out of Office is on.
#include "Corvane.Exchange.Rules.h"
#include "ExchangeFixture.h"

using namespace ExchangeTest;

namespace {

// A deferred error message's properties (MS-OXORULE 2.2.7).
constexpr ULONG kDamOriginalEntryId = 0x66460102;
constexpr ULONG kRuleError = 0x66480003;
constexpr ULONG kRuleActionType = 0x66490003;
constexpr ULONG kRuleActionNumber = 0x66500003;
constexpr ULONG kRuleFolderEntryId = 0x66510102;

TMAPIRuleAction MarkAsRead() {
  TMAPIRuleAction action;
  action.ActionType = OP_MARK_AS_READ;
  return action;
}

class Delivery : public TMailboxTest {
 protected:
  void Deliver(const std::wstring& ASubject, const wchar_t* AAddress = L"pat@example.org") {
    ASSERT_EQ(MAPISIM_FN(MAPISimDeliverMessage)(L"Exchange", ASubject.c_str(), L"Sender", AAddress), S_OK);
  }
  // The message of that exact subject in AFolder, or null.
  std::unique_ptr<TMAPIProperty> Message(TMAPIFolder& AFolder, const std::wstring& ASubject) {
    const auto subject = NewContentRestriction(PR_SUBJECT_W, ASubject, false, false);
    return AFolder.Find(subject.get());
  }
  void AddRule(const std::wstring& AKeyword, std::vector<TMAPIRuleAction> AActions, ULONG AState = ST_ENABLED) {
    AddSubjectRule(Inbox(), AKeyword, std::move(AActions), AState);
  }
};

TEST_F(Delivery, TheInboxRulesRunOnEachMessage) {
  LogOn();
  TMAPIFolder* reports = Inbox().FindFolder(L"Projects\\2026\\Reports");
  ASSERT_NE(reports, nullptr);
  AddRule(L"[Corvane example]", {TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{2})});
  AddRule(L"read-me", {MarkAsRead()});
  AddRule(L"file-me", {TMAPIRuleAction::NewMove(Mailbox().GetEntryID(), reports->GetEntryID())});
  AddRule(L"drop-me", {TMAPIRuleAction::NewDelete()});
  AddRule(L"only-when-away", {TMAPIRuleAction::NewDelete()}, ST_ENABLED | ST_ONLY_WHEN_OOF);

  for (const wchar_t* subject : {L"Numbers [corvane EXAMPLE] inside", L"Plain mail", L"Please read-me",
                                 L"file-me: minutes", L"drop-me now", L"only-when-away test"})
    Deliver(subject);
  Inbox().Reload();
  EXPECT_EQ(Message(Inbox(), L"Numbers [corvane EXAMPLE] inside")->GetAsInteger(PR_IMPORTANCE), 2);
  EXPECT_EQ(Message(Inbox(), L"Plain mail")->GetAsInteger(PR_IMPORTANCE), 1);
  EXPECT_EQ(Message(Inbox(), L"Plain mail")->GetAsInteger(PR_MESSAGE_FLAGS) & MSGFLAG_READ, 0);
  EXPECT_NE(Message(Inbox(), L"Please read-me")->GetAsInteger(PR_MESSAGE_FLAGS) & MSGFLAG_READ, 0);
  EXPECT_EQ(Message(Inbox(), L"file-me: minutes"), nullptr);
  EXPECT_NE(Message(*reports, L"file-me: minutes"), nullptr);
  EXPECT_EQ(Message(Inbox(), L"drop-me now"), nullptr);
  EXPECT_NE(Message(Inbox(), L"only-when-away test"), nullptr);  // Out of Office is off
}

// The rule InstallOofReply adds keeps its history: each sender is answered once.
TEST_F(Delivery, TheOutOfOfficeReplyGoesOutWhileOutOfOfficeIsOn) {
  LogOn();
  {
    TMAPIRulesTable rules(Inbox());
    InstallOofReply(Inbox(), rules, L"Back on Monday.");
  }
  TMAPIFolder& sent = Mailbox().GetIPMFolder(Shared::oFolderSentMail);
  Deliver(L"Before");
  EXPECT_EQ(Message(sent, L"Automatic reply: Before"), nullptr);
  SetOofState(Mailbox().GetMAPIObject(), true);
  Deliver(L"While away");
  const auto reply = Message(sent, L"Automatic reply: While away");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->GetAsString(PR_BODY_W), L"Back on Monday.");
  Deliver(L"Once more");
  Deliver(L"From someone else", L"kim@example.org");
  EXPECT_EQ(Message(sent, L"Automatic reply: Once more"), nullptr);
  EXPECT_NE(Message(sent, L"Automatic reply: From someone else"), nullptr);
}

// MS-OXORULE 2.2.5.1.2.2: the action names its template by entry id and GUID. A template the server
// cannot retrieve by both (rule error 0x0000000A, 2.2.7.2) answers nobody; the message still arrives.
// The first time, the rule gets ST_ERROR and a deferred error message (2.2.7) goes to the Deferred Action
// Folder (3.2.5.1.3); later errors of the rule add none.
TEST_F(Delivery, NoReplyWhenTheTemplateGuidDoesNotMatch) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  InstallOofReply(Inbox(), rules, L"Back on Monday.");
  TMAPIRule rule = std::move(rules.Entries().at(0));
  rule.Actions[0].ReplyTemplateGuid.Data1 ^= 1;
  rules.Modify(rule);
  const std::wstring report = CorvaneTest::SimTakeProtocolReport();
  EXPECT_NE(report.find(L"MS-OXORULE 2.2.5.1.2.2: Action 0: ReplyTemplateGUID differs"), std::wstring::npos) << report;
  SetOofState(Mailbox().GetMAPIObject(), true);
  Deliver(L"While away");
  EXPECT_EQ(Message(Mailbox().GetIPMFolder(Shared::oFolderSentMail), L"Automatic reply: While away"), nullptr);
  Inbox().Reload();
  EXPECT_NE(Message(Inbox(), L"While away"), nullptr);

  Deliver(L"Still away");
  const TMAPIRule stored = std::move(TMAPIRulesTable(Inbox()).Entries().at(0));
  EXPECT_EQ(stored.State & ST_ERROR, ST_ERROR);
  // The store's root (an empty entry id), above the IPM subtree.
  TComPtr<IMAPIFolder> rootFolder;
  ASSERT_EQ(Mailbox().OpenEntry({}, true).QueryInterface(IID_IMAPIFolder, rootFolder), S_OK);
  TMAPIFolder root(rootFolder.get());
  TMAPIFolder* deferred = root.FindFolder(L"Deferred Action");
  ASSERT_NE(deferred, nullptr);
  EXPECT_EQ(deferred->GetAsInteger(PR_CONTENT_COUNT), 1);
  const auto errorClass =
      NewContentRestriction(PR_MESSAGE_CLASS_W, L"IPC.Microsoft Exchange 4.0.Deferred Error", false, false);
  const std::unique_ptr<TMAPIProperty> dem = deferred->Find(errorClass.get());
  ASSERT_NE(dem, nullptr);
  EXPECT_EQ(dem->GetAsInteger(kRuleError), 0x0000000A);
  EXPECT_EQ(dem->GetAsInteger(kRuleActionType), OP_OOF_REPLY);
  EXPECT_EQ(dem->GetAsInteger(kRuleActionNumber), 0);
  EXPECT_EQ(dem->GetAsString(PR_RULE_PROVIDER_W), stored.Provider);
  EXPECT_EQ(dem->GetAsInt64(PR_RULE_ID), stored.RuleId);
  EXPECT_EQ(dem->GetAsBytes(kRuleFolderEntryId), Inbox().GetEntryID());
  const std::unique_ptr<TMAPIProperty> first = Message(Inbox(), L"While away");
  EXPECT_EQ(dem->GetAsBytes(kDamOriginalEntryId), first->GetAsBytes(PR_ENTRYID));
}

}  // namespace
