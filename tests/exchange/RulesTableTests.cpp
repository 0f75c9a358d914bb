// Server-side rules on the simulator's rules table: what Add, Modify and Remove send, what Entries
// reads back, input refused before anything is sent, and the caller's condition left alone.
#include "../restrictions/RestrictionDump.h"
#include "Corvane.Exchange.Rules.h"
#include "Corvane.PropUtils.h"
#include "ExchangeFixture.h"

using namespace ExchangeTest;

namespace {

class RulesTable : public TMailboxTest {};

constexpr ULONG kHasRules = 0x663A000B;  // PidTagHasRules (MS-OXORULE 2.2.8.1)

TMAPIRule ExampleRule() {
  TMAPIRule rule;
  rule.Name = L"Important mail";
  rule.Provider = L"Corvane.Tests";
  rule.Sequence = 7;
  rule.State = ST_ENABLED;
  rule.Level = 5;  // Add stores 0 whatever the record says
  rule.Condition = NewContentRestriction(PR_SUBJECT_W, L"urgent", true, true);
  rule.Actions = {TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{2}), TMAPIRuleAction::NewDelete()};
  return rule;
}

std::wstring DumpCondition(const TRestriction* ACondition) {
  TMAPIBuffer<SRestriction> mapi(RestrictionToMAPI(ACondition, nullptr));
  return RestrictionTest::Dump(mapi.get());
}

std::wstring ValuesSent() {
  const auto calls = CallsOf(L"IExchangeModifyTable::ModifyTable");
  return calls.empty() ? L"(none)" : calls.back().Detail;
}

TEST_F(RulesTable, AddStoresTheRuleAsSent) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  EXPECT_TRUE(rules.Entries().empty());
  TMAPIRule rule = ExampleRule();
  const std::wstring conditionBefore = DumpCondition(rule.Condition.get());
  CorvaneTest::SimCallLogClear();
  rules.Add(rule);
  EXPECT_EQ(ValuesSent(), L"ROW_ADD values=8");
  rule.ProviderData = {1, 2, 3};
  rules.Add(rule);
  EXPECT_EQ(ValuesSent(), L"ROW_ADD values=9");
  // The caller's condition is untouched.
  EXPECT_EQ(DumpCondition(rule.Condition.get()), conditionBefore);

  LogOnAgain();
  EXPECT_TRUE(ReadPropBoolean(Inbox().GetMAPIObject(), kHasRules));  // MS-OXORULE 3.2.5.2
  const auto entries = TMAPIRulesTable(Inbox()).Entries();
  ASSERT_EQ(entries.size(), 2u);
  const TMAPIRule& stored = entries[0];
  EXPECT_NE(stored.RuleId, 0);
  EXPECT_NE(stored.RuleId, entries[1].RuleId);
  EXPECT_EQ(stored.Sequence, 7u);
  EXPECT_EQ(stored.State, static_cast<ULONG>(ST_ENABLED));
  EXPECT_EQ(stored.Name, L"Important mail");
  EXPECT_EQ(stored.Provider, L"Corvane.Tests");
  EXPECT_EQ(stored.Level, 0u);
  EXPECT_TRUE(stored.ProviderData.empty());
  EXPECT_EQ(entries[1].ProviderData, (TBytes{1, 2, 3}));
  ASSERT_NE(stored.Condition, nullptr);
  EXPECT_EQ(stored.Condition->GetResType(), resCONTENT);
  ASSERT_EQ(stored.Actions.size(), 2u);
  EXPECT_EQ(stored.Actions[0].ActionType, OP_TAG);
  EXPECT_EQ(stored.Actions[0].TagValue, TValue(int32_t{2}));
  EXPECT_EQ(stored.Actions[1].ActionType, OP_DELETE);
}

TEST_F(RulesTable, ModifySendsNineValuesAndRemoveOne) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  rules.Add(ExampleRule());
  TMAPIRule rule = std::move(rules.Entries()[0]);
  rule.Name = L"Renamed";
  rule.Condition.reset();
  CorvaneTest::SimCallLogClear();
  rules.Modify(rule);
  EXPECT_EQ(ValuesSent(), L"ROW_MODIFY values=9");
  auto entries = rules.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, L"Renamed");
  EXPECT_EQ(entries[0].Condition, nullptr);  // a rule for every message
  rules.Remove(rule.RuleId);
  EXPECT_EQ(ValuesSent(), L"ROW_REMOVE values=1");
  EXPECT_TRUE(rules.Entries().empty());
  LogOnAgain();
  EXPECT_FALSE(ReadPropBoolean(Inbox().GetMAPIObject(), kHasRules));
  EXPECT_EQ(CodeOf([&] { TMAPIRulesTable(Inbox()).Remove(rule.RuleId); }), static_cast<HRESULT>(0x8004010F));
}

TEST_F(RulesTable, InvalidInputIsRefusedBeforeAnythingIsSent) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  TMAPIRule noProvider = ExampleRule();
  noProvider.Provider.clear();
  TMAPIRule noId = ExampleRule();
  TMAPIRule modifyWithoutProvider = ExampleRule();
  modifyWithoutProvider.RuleId = 1;
  modifyWithoutProvider.Provider.clear();
  TMAPIRule badAction = ExampleRule();
  badAction.Actions.push_back(TMAPIRuleAction::NewForward({}, 0));
  TMAPIRule oneChildAnd = ExampleRule();
  auto single = std::make_unique<TRestrictionAnd>();
  single->Add(NewContentRestriction(PR_SUBJECT_W, L"x", true, true));
  oneChildAnd.Condition = std::move(single);
  const struct {
    const char* name;
    std::function<void()> call;
    std::wstring raised;
  } cases[] = {
      {"add without provider", [&] { rules.Add(noProvider); },
       L"Exception: TMAPIRulesTable.Add: PidTagRuleProvider MUST be set (MS-OXORULE 3.1.4.2.1)."},
      {"modify without id", [&] { rules.Modify(noId); },
       L"Exception: TMAPIRulesTable.Modify: PidTagRuleId MUST be set (MS-OXORULE 3.1.4.2.1)."},
      {"modify without provider", [&] { rules.Modify(modifyWithoutProvider); },
       L"Exception: TMAPIRulesTable.Modify: PidTagRuleProvider MUST be set (MS-OXORULE 2.2.1.3.1.5)."},
      {"forward without recipients", [&] { rules.Add(badAction); },
       L"Exception: OP_FORWARD / OP_DELEGATE: RecipientCount MUST be greater than zero (MS-OXORULE 2.2.5.1.2.4)."},
      {"AND of one child", [&] { rules.Add(oneChildAnd); }, L"EMAPIError: SubRestriction is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CorvaneTest::SimCallLogClear();
    EXPECT_EQ(Raised(c.call), c.raised);
    EXPECT_TRUE(CallsOf(L"IExchangeModifyTable::ModifyTable").empty());
  }
  EXPECT_TRUE(rules.Entries().empty());
}

TEST_F(RulesTable, ErrorColumnsLeaveDefaults) {
  LogOn();
  // A rule written by another client without condition, name and provider data.
  TMAPIRulesTable rules(Inbox());
  {
    TComPtr<IExchangeModifyTable> raw;
    ASSERT_EQ(Inbox().GetMAPIObject()->OpenProperty(PR_RULES_TABLE, &IID_IExchangeModifyTable, 0, 0,
                                                    reinterpret_cast<IUnknown**>(raw.put())),
              S_OK);
    ACTION action{};
    action.acttype = OP_DELETE;
    ACTIONS actions{EDK_RULES_VERSION, 1, &action};
    SPropValue values[2]{};
    values[0].ulPropTag = PR_RULE_PROVIDER_A;
    values[0].Value.lpszA = const_cast<char*>("Other client");
    values[1].ulPropTag = PR_RULE_ACTIONS;
    values[1].Value.lpv = &actions;
    ROWLIST list{1, {{ROW_ADD, 2, values}}};
    ASSERT_EQ(raw->ModifyTable(0, &list), S_OK);
  }
  const auto entries = rules.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Provider, L"Other client");  // stored as 8 bits, read as text
  EXPECT_EQ(entries[0].Name, L"");
  EXPECT_EQ(entries[0].Condition, nullptr);
  EXPECT_TRUE(entries[0].ProviderData.empty());
  EXPECT_EQ(entries[0].Sequence, 0u);
  ASSERT_EQ(entries[0].Actions.size(), 1u);
}

// MS-OXORULE 3.2.5.2: a condition the server could not evaluate is refused with Restrict's answer
// for the same tree, and nothing is stored; delivery goes on as before.
TEST_F(RulesTable, AConditionTheServerCannotEvaluateIsRefused) {
  LogOn();
  TComPtr<IExchangeModifyTable> raw;
  ASSERT_EQ(Inbox().GetMAPIObject()->OpenProperty(PR_RULES_TABLE, &IID_IExchangeModifyTable, 0, 0,
                                                  reinterpret_cast<IUnknown**>(raw.put())),
            S_OK);
  SPropValue number{};
  number.ulPropTag = CHANGE_PROP_TYPE(PR_SUBJECT, PT_LONG);
  number.Value.l = 42;
  SRestriction numericPattern{};
  numericPattern.rt = RES_CONTENT;
  numericPattern.res.resContent = {FL_SUBSTRING, PR_SUBJECT_W, &number};
  SRestriction noChild{};
  noChild.rt = RES_NOT;
  const struct {
    const char* Name;
    SRestriction* Condition;
    HRESULT Expected;
  } cases[] = {
      {"CONTENT with a PT_LONG pattern", &numericPattern, MAPI_E_TOO_COMPLEX},
      {"NOT without its restriction", &noChild, MAPI_E_INVALID_PARAMETER},
  };
  ACTION action{};
  action.acttype = OP_DELETE;
  ACTIONS actions{EDK_RULES_VERSION, 1, &action};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SPropValue values[3]{};
    values[0].ulPropTag = PR_RULE_PROVIDER_A;
    values[0].Value.lpszA = const_cast<char*>("Other client");
    values[1].ulPropTag = PR_RULE_ACTIONS;
    values[1].Value.lpv = &actions;
    values[2].ulPropTag = PR_RULE_CONDITION;
    values[2].Value.lpv = c.Condition;
    ROWLIST list{1, {{ROW_ADD, 3, values}}};
    EXPECT_EQ(raw->ModifyTable(0, &list), c.Expected);
  }
  EXPECT_TRUE(TMAPIRulesTable(Inbox()).Entries().empty());
  ASSERT_EQ(MAPISIM_FN(MAPISimDeliverMessage)(L"Exchange", L"Still here", L"Sender", L"pat@example.org"), S_OK);
  Inbox().Reload();
  const auto subject = NewContentRestriction(PR_SUBJECT_W, L"Still here", false, false);
  EXPECT_NE(Inbox().Find(subject.get()), nullptr);
}

TEST_F(RulesTable, ReadOnlyOpenRefusesChanges) {
  LogOn(L"Exchange", true);
  TMAPIRulesTable rules(Inbox());
  const std::wstring raised = Raised([&] { rules.Add(ExampleRule()); });
  EXPECT_EQ(raised.rfind(L"EMAPIError: ", 0), 0u) << raised;
  EXPECT_NE(raised.find(L"read-only"), std::wstring::npos) << raised;
}

TEST_F(RulesTable, EveryRuleIsReadWhenTheProviderReturnsFewerThanAsked) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  for (int i = 0; i < 3; ++i) rules.Add(ExampleRule());
  // The counted rows end the read: no QueryRows whose answer is empty.
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(rules.Entries().size(), 3u);
  EXPECT_EQ(CallsOf(L"IMAPITable::QueryRows").size(), 1u);
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"RowsPerQueryCap", 2), S_OK);
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(rules.Entries().size(), 3u);
  EXPECT_EQ(CallsOf(L"IMAPITable::QueryRows").size(), 2u) << "two rows, then one";
}

}  // namespace
