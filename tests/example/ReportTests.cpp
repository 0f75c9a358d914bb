// The example's report lines: rights names, permission lines, rule lines and action texts.
#include "Corvane.Restriction.h"
#include "ExampleReports.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Example;
using namespace Corvane::MAPI;

namespace {

TEST(ExampleReport, RightsToText) {
  const struct {
    ULONG rights;
    std::wstring text;
  } cases[] = {
      {0x00000000, L"(none)"},
      {0x00000004, L"(none)"},  // the unnamed bit
      {0x00000800, L"FreeBusySimple "},
      {0x0000041B, L"ReadAny Create EditOwned DeleteOwned Visible "},
      {0xFFFFE000, L"(none)"},  // bits above 12 have no names
      {0xFFFFFFFF,
       L"ReadAny Create EditOwned DeleteOwned EditAny DeleteAny CreateSubfolder Owner Contact Visible "
       L"FreeBusySimple FreeBusyDetailed "},
  };
  for (const auto& c : cases) EXPECT_EQ(RightsToText(c.rights), c.text) << std::hex << c.rights;
}

TEST(ExampleReport, PermissionLines) {
  TMAPIPermission entry;
  entry.MemberName = L"Named anyway";
  entry.Rights = 0x00000800;
  EXPECT_EQ(PermissionLine(entry), L"  Default                        $00000800  FreeBusySimple ");
  entry.MemberId = -1;
  entry.Rights = 0;
  EXPECT_EQ(PermissionLine(entry), L"  Anonymous                      $00000000  (none)");
  entry.MemberId = 7;
  entry.MemberName = L"A member name of thirty-one chs";
  entry.Rights = 0x00012001;
  EXPECT_EQ(PermissionLine(entry), L"  A member name of thirty-one chs $00012001  ReadAny ");
}

TEST(ExampleReport, ActionTexts) {
  TMAPIRuleAction forward = TMAPIRuleAction::NewForward(
      {TMAPIRuleRecipient::Create(L"a", L"a@x", L"", MAPI_TO), TMAPIRuleRecipient::Create(L"b", L"b@x", L"", MAPI_TO)},
      0);
  TMAPIRuleAction other;
  const struct {
    uint8_t type;
    std::wstring text;
  } byType[] = {{OP_MOVE, L"move"},
                {OP_COPY, L"copy"},
                {OP_REPLY, L"action 3"},
                {OP_OOF_REPLY, L"Out-of-Office reply"},
                {OP_DEFER_ACTION, L"deferred to the client (a client-side rule Outlook runs)"},
                {OP_BOUNCE, L"action 6"},
                {OP_DELETE, L"delete"},
                {OP_MARK_AS_READ, L"action 11"},
                {0x42, L"action 66"}};
  for (const auto& c : byType) {
    other.ActionType = c.type;
    EXPECT_EQ(DescribeAction(other), c.text);
  }
  EXPECT_EQ(DescribeAction(forward), L"forward to 2 recipient(s)");
  forward.ActionType = OP_DELEGATE;
  EXPECT_EQ(DescribeAction(forward), L"delegate to 2 recipient(s)");
  EXPECT_EQ(DescribeAction(TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{2})), L"set property $00170003");
}

TEST(ExampleReport, RuleLines) {
  TMAPIRule rule;
  rule.Sequence = 100;
  rule.State = ST_ENABLED;
  rule.Name = L"Corvane example 22";
  rule.Provider = L"Corvane.Examples";
  rule.Condition = NewContentRestriction(PR_SUBJECT_W, L"[Corvane example]", true, true);
  EXPECT_EQ(RuleLine(rule), L"  #100 Corvane example 22             provider \"Corvane.Examples\", enabled");
  TMAPIRule oof;
  oof.State = 13;
  oof.Provider = L"MSFT:TDX OOF Rules";
  EXPECT_EQ(RuleLine(oof),
            L"  #0                                provider \"MSFT:TDX OOF Rules\", enabled, only when out of "
            L"office, for every message");
  oof.State = 0;
  EXPECT_EQ(RuleLine(oof), L"  #0                                provider \"MSFT:TDX OOF Rules\", for every message");
}

}  // namespace
