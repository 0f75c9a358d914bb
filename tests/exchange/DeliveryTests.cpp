// Server-side rules at work: messages delivered by the simulator into the Inbox run the Inbox's
// rules, and the Out-of-Office reply goes out only while Out of Office is on.
#include "Corvane.Exchange.Rules.h"
#include "ExchangeFixture.h"

using namespace ExchangeTest;

namespace {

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
    TMAPIRule rule;
    rule.Name = AKeyword;
    rule.Provider = L"Corvane.Tests";
    rule.State = AState;
    rule.Condition = NewContentRestriction(PR_SUBJECT_W, AKeyword, true, true);
    rule.Actions = std::move(AActions);
    TMAPIRulesTable(Inbox()).Add(rule);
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
}

}  // namespace
