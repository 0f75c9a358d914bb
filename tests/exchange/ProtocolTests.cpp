// The simulator's protocol audit on the Exchange tables: requests that break a rule the published
// documents set for the client are recorded with the section, and the server's answer stays what a
// server does (what it keeps of such a request).
#include "Corvane.Exchange.ModifyTable.h"
#include "Corvane.Exchange.Permissions.h"
#include "Corvane.Exchange.Rules.h"
#include "Corvane.PropUtils.h"
#include "ExchangeFixture.h"

#include <algorithm>

using namespace ExchangeTest;

namespace {

class ProtocolAudit : public TMailboxTest {};

// One raw change sent to a table of the Inbox.
struct TRawChange {
  const char* Name;
  ULONG TableTag;  // PR_ACL_TABLE or PR_RULES_TABLE
  ULONG RowFlags;  // ROW_ADD, ROW_MODIFY, ROW_REMOVE
  std::vector<SPropValue> Values;
  const wchar_t* Section;  // what the audit names
  ULONG TableFlags = 0;    // ModifyTable's
};

void Send(TMAPIFolder& AFolder, const TRawChange& AChange) {
  TComPtr<IExchangeModifyTable> table = OpenModifyTable(AFolder, AChange.TableTag);
  TSingleRowList row(AChange.RowFlags, static_cast<ULONG>(AChange.Values.size()));
  for (size_t i = 0; i < AChange.Values.size(); ++i) row.Values()[i] = AChange.Values[i];
  SubmitRow(table.get(), AChange.TableFlags, row);
}

SPropValue Binary(ULONG ATag, TBytes& ABytes) {
  SPropValue value{};
  value.ulPropTag = ATag;
  value.Value.bin.cb = static_cast<ULONG>(ABytes.size());
  value.Value.bin.lpb = ABytes.data();
  return value;
}

TEST_F(ProtocolAudit, TableRequestsThatBreakAClientRuleAreRecordedWithTheirSection) {
  LogOn();
  TBytes kim = KimEntryId();
  const TRawChange cases[] = {
      {"member id on add",
       PR_ACL_TABLE,
       ROW_ADD,
       {Binary(PR_MEMBER_ENTRYID, kim), LongProp(PR_MEMBER_RIGHTS, 1), Int64Prop(PR_MEMBER_ID, 5)},
       L"MS-OXCPERM 3.1.4.2"},
      {"undefined rights flag",
       PR_ACL_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_MEMBER_ID, 0), LongProp(PR_MEMBER_RIGHTS, frightsReadAny | frightsVisible | 0x00000004)},
       L"MS-OXCPERM 2.2.7"},
      {"EditAny without EditOwned",
       PR_ACL_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_MEMBER_ID, 0), LongProp(PR_MEMBER_RIGHTS, frightsReadAny | frightsEditAny)},
       L"MS-OXCPERM 2.2.7"},
      {"DeleteAny without DeleteOwned",
       PR_ACL_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_MEMBER_ID, 0), LongProp(PR_MEMBER_RIGHTS, frightsReadAny | frightsDeleteAny)},
       L"MS-OXCPERM 2.2.7"},
      // The library used to send IncludeFreeBusy for every folder.
      {"IncludeFreeBusy on the Inbox",
       PR_ACL_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_MEMBER_ID, 0), LongProp(PR_MEMBER_RIGHTS, frightsReadAny)},
       L"MS-OXCPERM 2.2.2.1",
       ACLTABLE_FREEBUSY},
      {"free/busy rights without IncludeFreeBusy",
       PR_ACL_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_MEMBER_ID, 0), LongProp(PR_MEMBER_RIGHTS, frightsReadAny | frightsFreeBusySimple)},
       L"MS-OXCPERM 2.2.2.1"},
  };
  for (const TRawChange& change : cases) {
    SCOPED_TRACE(change.Name);
    Send(Inbox(), change);
    EXPECT_EQ(CorvaneTest::SimReadAudit().protocolProblems, 1u);
    EXPECT_NE(CorvaneTest::SimAuditReport().find(L"protocol problems: 1\n  IExchangeModifyTable::ModifyTable: "),
              std::wstring::npos);
    const std::wstring report = CorvaneTest::SimTakeProtocolReport();
    EXPECT_NE(report.find(L"IExchangeModifyTable::ModifyTable: " + std::wstring(change.Section) + L": "),
              std::wstring::npos)
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), L'\n'), 1) << report;
  }
  // The undefined flag was not kept; the free/busy bit sent without the flag was ignored.
  TMAPIFolderPermissions permissions(Inbox());
  EXPECT_EQ(permissions.Entries()[0].Rights, frightsReadAny);
  EXPECT_EQ(CorvaneTest::SimProtocolReport(), L"");  // the library reads the Inbox without the flag

  TComPtr<IExchangeModifyTable> table = OpenModifyTable(Inbox(), PR_ACL_TABLE);
  TComPtr<IMAPITable> rows;
  ASSERT_EQ(table->GetTable(ACLTABLE_FREEBUSY, rows.put()), S_OK);
  const std::wstring report = CorvaneTest::SimTakeProtocolReport();
  EXPECT_NE(report.find(L"IExchangeModifyTable::GetTable: MS-OXCPERM 2.2.1.1: ACLTABLE_FREEBUSY"), std::wstring::npos)
      << report;
}

TEST_F(ProtocolAudit, RuleRequestsThatBreakAClientRuleAreRecordedWithTheirSection) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  TMAPIRule rule;
  rule.Provider = L"Corvane.Tests";
  rule.State = ST_ENABLED;
  rule.Actions = {TMAPIRuleAction::NewDelete()};
  rules.Add(rule);
  const int64_t id = rules.Entries().at(0).RuleId;
  // A condition whose content restriction has FuzzyLevelLow 3, none of the defined ones.
  SPropValue pattern{};
  pattern.ulPropTag = PR_SUBJECT_W;
  pattern.Value.lpszW = const_cast<wchar_t*>(L"x");
  SRestriction fuzzy{};
  fuzzy.rt = RES_CONTENT;
  fuzzy.res.resContent.ulFuzzyLevel = 3;
  fuzzy.res.resContent.ulPropTag = PR_SUBJECT_W;
  fuzzy.res.resContent.lpProp = &pattern;
  SPropValue condition{};
  condition.ulPropTag = PR_RULE_CONDITION;
  condition.Value.lpv = &fuzzy;
  const TRawChange cases[] = {
      {"rule id on add", PR_RULES_TABLE, ROW_ADD, {Int64Prop(PR_RULE_ID, 77)}, L"MS-OXORULE 3.1.4.2.1"},
      {"undefined fuzzy level in the condition",
       PR_RULES_TABLE,
       ROW_MODIFY,
       {Int64Prop(PR_RULE_ID, id), condition},
       L"MS-OXCDATA 2.12.4.1"},
      {"more than the id on remove",
       PR_RULES_TABLE,
       ROW_REMOVE,
       {Int64Prop(PR_RULE_ID, id), LongProp(PR_RULE_SEQUENCE, 1)},
       L"MS-OXORULE 3.1.4.2.1"},
  };
  for (const TRawChange& change : cases) {
    SCOPED_TRACE(change.Name);
    try {
      Send(Inbox(), change);
    } catch (const EMAPIError&) {
      // a server refuses the incomplete rule as well; what matters here is what was recorded
    }
    const std::wstring report = CorvaneTest::SimTakeProtocolReport();
    EXPECT_NE(report.find(std::wstring(change.Section) + L": "), std::wstring::npos) << report;
  }
  EXPECT_TRUE(rules.Entries().empty());  // the remove was carried out
}

// The Out-of-Office rule as the library used to install it: a template without PidTagReplyTemplateId
// and an action with a zero ReplyTemplateGUID. InstallOofReply now sends nothing the audit records.
TEST_F(ProtocolAudit, AReplyTemplateWithoutItsGuidIsRecorded) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  TComPtr<IMessage> message;
  ASSERT_EQ(Inbox().GetMAPIObject()->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()), S_OK);
  ASSERT_EQ(HrWritePropPointer(message.get(), PR_MESSAGE_CLASS_W, kOofTemplateClass), S_OK);
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  TMAPIRule rule;
  rule.State = ST_ENABLED | ST_ONLY_WHEN_OOF;
  rule.Provider = kOofRuleProvider;
  rule.Actions = {TMAPIRuleAction::NewOofReply(TMAPIProperty(message.get()).GetAsBytes(PR_ENTRYID), GUID{})};
  rules.Add(rule);
  const std::wstring report = CorvaneTest::SimTakeProtocolReport();
  EXPECT_NE(report.find(L"MS-OXORULE 3.1.4.2.5: Action 0: the reply template carries no PidTagReplyTemplateId"),
            std::wstring::npos)
      << report;

  InstallOofReply(Inbox(), rules, L"Away.");
  EXPECT_EQ(CorvaneTest::SimProtocolReport(), L"");
}

// Refusals a server answers with an error: a reply flavor outside the documented values and a change
// that would leave a rule without its provider.
TEST_F(ProtocolAudit, RulesTheServerRefuses) {
  LogOn();
  TMAPIRulesTable rules(Inbox());
  TMAPIRule rule;
  rule.Provider = L"Corvane.Tests";
  rule.Actions = {TMAPIRuleAction::NewDelete()};
  rules.Add(rule);
  const int64_t id = rules.Entries().at(0).RuleId;
  TComPtr<IExchangeModifyTable> table = OpenModifyTable(Inbox(), PR_RULES_TABLE);

  TSingleRowList blank(ROW_MODIFY, 2);
  blank.Values()[0] = Int64Prop(PR_RULE_ID, id);
  blank.Values()[1].ulPropTag = PR_RULE_PROVIDER_W;
  blank.Values()[1].Value.lpszW = const_cast<wchar_t*>(L"");
  EXPECT_EQ(table->ModifyTable(0, blank.get()), static_cast<HRESULT>(0x80070057));  // MAPI_E_INVALID_PARAMETER
  EXPECT_EQ(rules.Entries().at(0).Provider, L"Corvane.Tests");

  TSingleRowList flavored(ROW_MODIFY, 2);
  flavored.Values()[0] = Int64Prop(PR_RULE_ID, id);
  TMAPIRuleAction reply = TMAPIRuleAction::NewOofReply({1}, GUID{});
  flavored.Values()[1].ulPropTag = PR_RULE_ACTIONS;
  flavored.Values()[1].Value.lpv = ActionsToMAPI({reply}, flavored.Parent());
  reinterpret_cast<ACTIONS*>(flavored.Values()[1].Value.lpv)->lpAction[0].ulActionFlavor = 3;
  EXPECT_EQ(table->ModifyTable(0, flavored.get()), static_cast<HRESULT>(0x80070057));
  const std::wstring report = CorvaneTest::SimTakeProtocolReport();
  EXPECT_NE(report.find(L"MS-OXORULE 2.2.5.1.1: A reply takes the flavor 0"), std::wstring::npos) << report;
  EXPECT_EQ(rules.Entries().at(0).Actions.at(0).ActionType, OP_DELETE);
}

}  // namespace
