// Out of Office: the store's state, the reply template and rule that InstallOofReply adds, and the
// refusal of stores that are not Exchange mailboxes.
#include "Corvane.Exchange.Rules.h"
#include "Corvane.PropUtils.h"
#include "ExchangeFixture.h"

using namespace ExchangeTest;

namespace {

class OutOfOffice : public TMailboxTest {};

// The entry ids of the associated messages of the Inbox.
std::vector<TBytes> Templates(TMAPIFolder& AInbox) {
  std::unique_ptr<TMAPITable> table = AInbox.GetContents(ctAssociated);
  std::vector<TBytes> ids;
  for (int i = 0; i < table->GetCount(); ++i) ids.push_back(table->GetMAPITableRows(i)->GetEntryID());
  return ids;
}

TEST_F(OutOfOffice, StateIsOffUntilSwitchedAndPersists) {
  LogOn();
  EXPECT_FALSE(GetOofState(Mailbox().GetMAPIObject()));  // never written: off, no error
  SetOofState(Mailbox().GetMAPIObject(), true);
  EXPECT_TRUE(GetOofState(Mailbox().GetMAPIObject()));
  LogOnAgain(true);
  EXPECT_TRUE(GetOofState(Mailbox().GetMAPIObject()));
  LogOnAgain();
  SetOofState(Mailbox().GetMAPIObject(), false);
  EXPECT_FALSE(GetOofState(Mailbox().GetMAPIObject()));
}

TEST_F(OutOfOffice, EachInstallAddsATemplateAndARulePointingAtIt) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  const TBytes first = InstallOofReply(Inbox(), rules, L"Away until Monday.");
  const TBytes second = InstallOofReply(Inbox(), rules, L"");
  EXPECT_NE(first, second);
  const auto templates = Templates(Inbox());
  EXPECT_EQ(templates.size(), 2u);

  const auto entries = rules.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].State, 13u);
    EXPECT_EQ(entries[i].Provider, L"MSFT:TDX OOF Rules");
    EXPECT_EQ(entries[i].Condition, nullptr);
    ASSERT_EQ(entries[i].Actions.size(), 1u);
    EXPECT_EQ(entries[i].Actions[0].ActionType, OP_OOF_REPLY);
    EXPECT_EQ(entries[i].Actions[0].ReplyEntryId, i == 0 ? first : second);
    // The template's newly generated PidTagReplyTemplateId is the action's ReplyTemplateGUID.
    auto replyTemplate = Inbox().OpenMessage(entries[i].Actions[0].ReplyEntryId);
    const GUID& guid = entries[i].Actions[0].ReplyTemplateGuid;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
    EXPECT_EQ(replyTemplate->GetAsBytes(PR_REPLY_TEMPLATE_ID), TBytes(bytes, bytes + sizeof(GUID)));
  }
  EXPECT_NE(entries[0].Actions[0].ReplyTemplateGuid, entries[1].Actions[0].ReplyTemplateGuid);
  EXPECT_NE(entries[0].Actions[0].ReplyTemplateGuid, GUID{});
  // The template carries the class and the text, nothing more; the state stays off.
  auto message = Inbox().OpenMessage(second);
  EXPECT_EQ(ReadPropString(message->GetMAPIObject(), PR_MESSAGE_CLASS_W), L"IPM.Note.Rules.OofTemplate.Microsoft");
  EXPECT_EQ(ReadPropString(message->GetMAPIObject(), PR_BODY_W), L"");
  EXPECT_EQ(ReadPropString(message->GetMAPIObject(), PR_SUBJECT_W), L"");
  EXPECT_FALSE(GetOofState(Mailbox().GetMAPIObject()));
}

// A rule the server refuses leaves no template behind.
TEST_F(OutOfOffice, AFailedInstallDeletesItsTemplateAgain) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  const size_t before = Templates(Inbox()).size();
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IExchangeModifyTable::ModifyTable", MAPI_E_CALL_FAILED), S_OK);
  EXPECT_THROW(InstallOofReply(Inbox(), rules, L"Away."), EMAPIError);
  EXPECT_EQ(Templates(Inbox()).size(), before);
  EXPECT_TRUE(rules.Entries().empty());
}

TEST_F(OutOfOffice, StoresThatAreNoExchangeMailboxRefuseTheState) {
  LogOn(L"Personal");
  TMAPIStore* store = FSession->GetDefaultStore();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(GetOofState(store->GetMAPIObject()));
  try {
    SetOofState(store->GetMAPIObject(), true);
    FAIL() << "no exception";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.Message(), L"The store refused PR_OOF_STATE (Out-of-Office is an Exchange mailbox feature).");
    EXPECT_EQ(e.GetErrorCode(), static_cast<HRESULT>(0x80040102));  // the store's MAPI_E_NO_SUPPORT
  }
  EXPECT_FALSE(GetOofState(store->GetMAPIObject()));
}

TEST_F(OutOfOffice, ReadOnlyMailboxRefusesTheState) {
  LogOn(L"Exchange", true);
  EXPECT_EQ(CodeOf([&] { SetOofState(Mailbox().GetMAPIObject(), true); }), static_cast<HRESULT>(0x80070005));
}

}  // namespace
