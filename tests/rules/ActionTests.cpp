// Rule actions: the MS-OXORULE checks, the ACTIONS and ADRLIST structures written under a caller's
// block, and reading them back.
#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.Exchange.Rules.h"
#include "MAPIMacros.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr ULONG kImportance = 0x00170003;
constexpr ULONG kKeywords = 0x8001101F;
const wchar_t kUnusedBits[] = L"OP_FORWARD: unused ActionFlavor bits MUST be 0 (MS-OXORULE 2.2.5.1.1), got 0x00000010.";
const wchar_t kAsAttachment[] =
    L"OP_FORWARD: FWD_AS_ATTACHMENT MUST NOT be combined with other flavors (MS-OXORULE 2.2.5.1.1).";
const wchar_t kAsSms[] =
    L"OP_FORWARD: FWD_AS_SMS_ALERT MUST NOT be combined with other flavors (MS-OXORULE 2.2.5.1.1).";
const wchar_t kReplyFlavor[] =
    L"OP_REPLY / OP_OOF_REPLY: ActionFlavor MUST be 0, DO_NOT_SEND_TO_ORIGINATOR or STOCK_REPLY_TEMPLATE "
    L"(MS-OXORULE 2.2.5.1.1), got ";
const wchar_t kNoRecipients[] =
    L"OP_FORWARD / OP_DELEGATE: RecipientCount MUST be greater than zero (MS-OXORULE 2.2.5.1.2.4).";
const wchar_t kRecipientIncomplete[] =
    L"OP_FORWARD / OP_DELEGATE: every recipient MUST carry PidTagDisplayName and PidTagEmailAddress "
    L"(MS-OXORULE 2.2.5.1.2.4.1).";

TMAPIRuleRecipient Someone() { return TMAPIRuleRecipient::Create(L"Kim Adler", L"kim@example.org", L"", MAPI_TO); }

// The message of the Exception the call raises, "(EMAPIError)" for an EMAPIError, or "" for none.
std::wstring Refusal(const std::function<void()>& ACall) {
  try {
    ACall();
  } catch (const EMAPIError&) {
    return L"(EMAPIError)";
  } catch (const Exception& e) {
    return e.Message();
  }
  return L"";
}

size_t CountCalls(const wchar_t* AMethod) {
  size_t count = 0;
  for (const auto& call : CorvaneTest::SimCallLog()) count += call.Method == AMethod;
  return count;
}

TMAPIRuleAction OfType(uint8_t AType, ULONG AFlavor = 0) {
  TMAPIRuleAction action;
  action.ActionType = AType;
  action.ActionFlavor = AFlavor;
  return action;
}

GUID SomeGuid() { return {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}; }

class RuleActions : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    ASSERT_NE(CorvaneTest::SimModule(), nullptr);
    ASSERT_EQ(MAPIAllocateBuffer(8, FParent.put_void()), S_OK);
    CorvaneTest::SimCallLogClear();
  }
  void* Parent() const { return FParent.get(); }

 private:
  TMAPIBuffer<uint8_t> FParent;
};

TEST_F(RuleActions, FlavorAndRecipientChecks) {
  TMAPIRuleRecipient noAddress = Someone();
  noAddress.EmailAddress.clear();
  noAddress.EntryId = {1, 2, 3};
  TMAPIRuleRecipient noName = Someone();
  noName.DisplayName.clear();
  auto withFlavor = [](TMAPIRuleAction AAction, ULONG AFlavor) {
    AAction.ActionFlavor = AFlavor;
    return AAction;
  };
  const auto forward = [](ULONG AFlavor) { return TMAPIRuleAction::NewForward({Someone()}, AFlavor); };
  const struct {
    const char* name;
    TMAPIRuleAction action;
    std::wstring refusal;
  } cases[] = {
      {"forward 0", forward(0), L""},
      {"forward 1", forward(1), L""},
      {"forward 2", forward(2), L""},
      {"forward 3", forward(3), L""},
      {"forward 4", forward(4), L""},
      {"forward 8", forward(8), L""},
      {"forward 5", forward(5), kAsAttachment},
      {"forward C: the attachment check runs first", forward(0xC), kAsAttachment},
      {"forward 9", forward(9), kAsSms},
      {"forward 10", forward(0x10), kUnusedBits},
      {"delete 1", withFlavor(TMAPIRuleAction::NewDelete(), 1),
       L"ActionFlavor MUST be 0 for this action type (MS-OXORULE 2.2.5.1.1), got 0x00000001."},
      {"move FF", withFlavor(TMAPIRuleAction::NewMove({1}, {2}), 0xFF),
       L"ActionFlavor MUST be 0 for this action type (MS-OXORULE 2.2.5.1.1), got 0x000000FF."},
      {"tag 2", withFlavor(TMAPIRuleAction::NewTag(kImportance, int32_t{2}), 2),
       L"ActionFlavor MUST be 0 for this action type (MS-OXORULE 2.2.5.1.1), got 0x00000002."},
      {"oof reply 0", TMAPIRuleAction::NewOofReply({1}, {}), L""},
      {"oof reply 1", withFlavor(TMAPIRuleAction::NewOofReply({1}, {}), 1), L""},
      {"reply 2", OfType(OP_REPLY, 2), L""},
      {"reply 3", OfType(OP_REPLY, 3), kReplyFlavor + std::wstring(L"0x00000003.")},
      {"oof reply FFFF", withFlavor(TMAPIRuleAction::NewOofReply({1}, {}), 0xFFFF),
       kReplyFlavor + std::wstring(L"0x0000FFFF.")},
      {"unknown type with flavor 0", OfType(0x42), L""},
      {"delegate without recipients", TMAPIRuleAction::NewDelegate({}), kNoRecipients},
      {"forward without recipients", TMAPIRuleAction::NewForward({}, 0), kNoRecipients},
      {"recipient without address, with entry id", TMAPIRuleAction::NewDelegate({Someone(), noAddress}),
       kRecipientIncomplete},
      {"recipient without name", TMAPIRuleAction::NewForward({noName}, 0), kRecipientIncomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal([&] { ValidateRuleAction(c.action); }), c.refusal);
  }
}

TEST_F(RuleActions, EveryActionIsCheckedBeforeAnythingIsAllocated) {
  const std::vector<std::vector<TMAPIRuleAction>> refused = {
      {TMAPIRuleAction::NewDelete(), TMAPIRuleAction::NewForward({Someone()}, 0x5)},
      {TMAPIRuleAction::NewDelete(), TMAPIRuleAction::NewTag(kImportance, std::wstring(L"high"))},
  };
  const std::wstring messages[] = {kAsAttachment, L"OP_TAG: cannot convert the value for property 0x00170003."};
  for (size_t i = 0; i < refused.size(); ++i) {
    CorvaneTest::SimCallLogClear();
    EXPECT_EQ(Refusal([&] { ActionsToMAPI(refused[i], Parent()); }), messages[i]);
    EXPECT_EQ(CountCalls(L"MAPIAllocateMore"), 0u);
  }
}

TEST_F(RuleActions, NoActionsGiveAnEmptyVersionOneList) {
  const ACTIONS* actions = ActionsToMAPI({}, Parent());
  EXPECT_EQ(actions->ulVersion, EDK_RULES_VERSION);
  EXPECT_EQ(actions->cActions, 0u);
  EXPECT_EQ(actions->lpAction, nullptr);
  EXPECT_TRUE(ActionsFromMAPI(actions).empty());
  EXPECT_TRUE(ActionsFromMAPI(nullptr).empty());
}

TEST_F(RuleActions, RecipientsAreWrittenWithFourOrFiveValues) {
  TMAPIRuleRecipient withId = TMAPIRuleRecipient::Create(L"Lee Park", L"/o=Org/cn=lee", L"EX", MAPI_CC);
  withId.EntryId = {0, 0, 0, 0, 0xAA};
  const ADRLIST* list = RecipientsToADRLIST({Someone(), withId}, Parent());
  ASSERT_EQ(list->cEntries, 2u);
  const ADRENTRY& first = list->aEntries[0];
  ASSERT_EQ(first.cValues, 4u);
  EXPECT_EQ(first.rgPropVals[0].ulPropTag, PR_DISPLAY_NAME_W);
  EXPECT_STREQ(first.rgPropVals[0].Value.lpszW, L"Kim Adler");
  EXPECT_EQ(first.rgPropVals[1].ulPropTag, PR_EMAIL_ADDRESS_W);
  EXPECT_STREQ(first.rgPropVals[1].Value.lpszW, L"kim@example.org");
  EXPECT_EQ(first.rgPropVals[2].ulPropTag, PR_ADDRTYPE_W);
  EXPECT_STREQ(first.rgPropVals[2].Value.lpszW, L"SMTP");
  EXPECT_EQ(first.rgPropVals[3].ulPropTag, PR_RECIPIENT_TYPE);
  EXPECT_EQ(first.rgPropVals[3].Value.l, 1);
  const ADRENTRY& second = list->aEntries[1];
  ASSERT_EQ(second.cValues, 5u);
  EXPECT_STREQ(second.rgPropVals[2].Value.lpszW, L"EX");
  EXPECT_EQ(second.rgPropVals[3].Value.l, 2);
  EXPECT_EQ(second.rgPropVals[4].ulPropTag, PR_ENTRYID);
  ASSERT_EQ(second.rgPropVals[4].Value.bin.cb, 5u);
  EXPECT_EQ(second.rgPropVals[4].Value.bin.lpb[4], 0xAA);
  // Nothing of it is a root of its own: the caller's block holds it all.
  EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u);
}

bool SameAction(const TMAPIRuleAction& A, const TMAPIRuleAction& B) {
  auto sameRecipients = [](const std::vector<TMAPIRuleRecipient>& X, const std::vector<TMAPIRuleRecipient>& Y) {
    if (X.size() != Y.size()) return false;
    for (size_t i = 0; i < X.size(); ++i)
      if (X[i].DisplayName != Y[i].DisplayName || X[i].EmailAddress != Y[i].EmailAddress ||
          X[i].AddressType != Y[i].AddressType || X[i].RecipientType != Y[i].RecipientType ||
          X[i].EntryId != Y[i].EntryId)
        return false;
    return true;
  };
  return A.ActionType == B.ActionType && A.ActionFlavor == B.ActionFlavor && A.StoreEntryId == B.StoreEntryId &&
         A.FolderEntryId == B.FolderEntryId && A.ReplyEntryId == B.ReplyEntryId &&
         std::memcmp(&A.ReplyTemplateGuid, &B.ReplyTemplateGuid, sizeof(GUID)) == 0 && A.TagPropTag == B.TagPropTag &&
         A.TagValue == B.TagValue && sameRecipients(A.Recipients, B.Recipients);
}

TEST_F(RuleActions, EveryActionTypeRoundTrips) {
  TMAPIRuleRecipient ex = TMAPIRuleRecipient::Create(L"Lee Park", L"/o=Org/cn=lee", L"EX", MAPI_BCC);
  ex.EntryId = {9, 8, 7};
  TMAPIRuleAction oof = TMAPIRuleAction::NewOofReply({0x10, 0x20}, SomeGuid());
  TMAPIRuleAction reply = OfType(OP_REPLY, 2);
  reply.ReplyEntryId = {0x30};
  reply.ReplyTemplateGuid = SomeGuid();
  const std::vector<TMAPIRuleAction> actions = {
      TMAPIRuleAction::NewMove({1, 2, 3}, {4, 5}),
      TMAPIRuleAction::NewCopy({}, {6}),
      reply,
      oof,
      OfType(OP_DEFER_ACTION),
      OfType(OP_BOUNCE),
      TMAPIRuleAction::NewForward({Someone(), ex}, FWD_PRESERVE_SENDER | FWD_DO_NOT_MUNGE_MSG),
      TMAPIRuleAction::NewDelegate({ex}),
      TMAPIRuleAction::NewTag(kImportance, int32_t{2}),
      TMAPIRuleAction::NewTag(kKeywords, TValueArray{L"a", L"b"}),
      TMAPIRuleAction::NewDelete(),
      OfType(OP_MARK_AS_READ),
  };
  const ACTIONS* mapi = ActionsToMAPI(actions, Parent());
  ASSERT_EQ(mapi->cActions, actions.size());
  EXPECT_EQ(mapi->lpAction[3].actReply.cbEntryId, 2u);
  const GUID given = SomeGuid();
  EXPECT_EQ(std::memcmp(&mapi->lpAction[3].actReply.guidReplyTemplate, &given, sizeof(GUID)), 0);
  EXPECT_EQ(mapi->lpAction[4].actDeferAction.cbData, 0u);  // written without payload
  // A recipient without an address type was written as "SMTP" and reads back so.
  std::vector<TMAPIRuleAction> expected = actions;
  expected[6].Recipients[0].AddressType = L"SMTP";
  const std::vector<TMAPIRuleAction> back = ActionsFromMAPI(mapi);
  ASSERT_EQ(back.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameAction(back[i], expected[i]));
  }
}

TEST_F(RuleActions, ReadingSkipsErrorsAndTakesEightBitText) {
  SPropValue values[4]{};
  values[0].ulPropTag = PR_DISPLAY_NAME_A;
  values[0].Value.lpszA = const_cast<char*>("Ana");
  values[1].ulPropTag = CHANGE_PROP_TYPE(PR_EMAIL_ADDRESS, PT_ERROR);
  values[1].Value.err = MAPI_E_NOT_FOUND;
  values[2].ulPropTag = CHANGE_PROP_TYPE(PR_ENTRYID, PT_LONG);  // an entry id that is no binary
  values[2].Value.l = 0x1234;
  values[3].ulPropTag = 0x5FF6001F;  // not a recipient field
  values[3].Value.lpszW = const_cast<wchar_t*>(L"ignored");
  ADRLIST list{1, {{0, 4, values}}};
  const auto recipients = RecipientsFromADRLIST(&list);
  ASSERT_EQ(recipients.size(), 1u);
  EXPECT_EQ(recipients[0].DisplayName, L"Ana");
  EXPECT_EQ(recipients[0].EmailAddress, L"");
  EXPECT_EQ(recipients[0].RecipientType, static_cast<ULONG>(MAPI_TO));
  EXPECT_TRUE(recipients[0].EntryId.empty());
  EXPECT_TRUE(RecipientsFromADRLIST(nullptr).empty());
}

TEST_F(RuleActions, AFailedAllocationRaisesItsResult) {
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"MAPIAllocateMore", MAPI_E_NOT_ENOUGH_MEMORY), S_OK);
  try {
    ActionsToMAPI({TMAPIRuleAction::NewDelete()}, Parent());
    FAIL() << "no exception";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.GetErrorCode(), MAPI_E_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace
