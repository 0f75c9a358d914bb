#include "ExampleReports.h"

#include "Corvane.Folder.h"
#include "Corvane.Restriction.h"
#include "Corvane.Store.h"
#include "ExampleUtils.h"

#include <cstdio>

namespace Corvane::Example {

using namespace MAPI;

namespace {

// Indexed by bit number; an empty name is never printed.
const wchar_t* const kRightNames[13] = {
    L"ReadAny",         L"Create", L"",        L"EditOwned", L"DeleteOwned",    L"EditAny",         L"DeleteAny",
    L"CreateSubfolder", L"Owner",  L"Contact", L"Visible",   L"FreeBusySimple", L"FreeBusyDetailed"};

// AText left-aligned in AWidth characters; a longer text is kept whole.
std::wstring Padded(const std::wstring& AText, size_t AWidth) {
  return AText.size() >= AWidth ? AText : AText + std::wstring(AWidth - AText.size(), L' ');
}

std::wstring Hex8(ULONG AValue) {
  wchar_t buffer[9];
  std::swprintf(buffer, std::size(buffer), L"%08X", static_cast<unsigned>(AValue));
  return buffer;
}

}  // namespace

std::wstring RightsToText(ULONG ARights) {
  std::wstring text;
  for (unsigned bit = 0; bit < std::size(kRightNames); ++bit)
    if (*kRightNames[bit] != L'\0' && (ARights & (1u << bit)) != 0) text += std::wstring(kRightNames[bit]) + L' ';
  return text.empty() ? L"(none)" : text;
}

std::wstring PermissionLine(const TMAPIPermission& AEntry) {
  const std::wstring member = AEntry.MemberId == 0    ? L"Default"
                              : AEntry.MemberId == -1 ? L"Anonymous"
                                                      : AEntry.MemberName;
  return L"  " + Padded(member, 30) + L" $" + Hex8(AEntry.Rights) + L"  " + RightsToText(AEntry.Rights);
}

std::wstring DescribeAction(const TMAPIRuleAction& AAction) {
  switch (AAction.ActionType) {
    case OP_MOVE: return L"move";
    case OP_COPY: return L"copy";
    case OP_OOF_REPLY: return L"Out-of-Office reply";
    case OP_DEFER_ACTION: return L"deferred to the client (a client-side rule Outlook runs)";
    case OP_FORWARD: return L"forward to " + std::to_wstring(AAction.Recipients.size()) + L" recipient(s)";
    case OP_DELEGATE: return L"delegate to " + std::to_wstring(AAction.Recipients.size()) + L" recipient(s)";
    case OP_TAG: return L"set property $" + Hex8(AAction.TagPropTag);
    case OP_DELETE: return L"delete";
    default: return L"action " + std::to_wstring(AAction.ActionType);
  }
}

std::wstring RuleLine(const TMAPIRule& ARule) {
  std::wstring line = L"  #" + std::to_wstring(ARule.Sequence) + L" " + Padded(ARule.Name, 30) + L" provider \"" +
                      ARule.Provider + L"\"";
  if (ARule.State & ST_ENABLED) line += L", enabled";
  if (ARule.State & ST_ONLY_WHEN_OOF) line += L", only when out of office";
  if (!ARule.Condition) line += L", for every message";
  return line;
}

void ReportPermissions(TMAPIFolder& AFolder) {
  TMAPIFolderPermissions permissions(AFolder);
  for (const TMAPIPermission& entry : permissions.Entries()) WriteLine(PermissionLine(entry));
}

void ReportRules(TMAPIFolder& AFolder) {
  TMAPIRulesTable rules(AFolder);
  for (const TMAPIRule& rule : rules.Entries()) {
    WriteLine(RuleLine(rule));
    for (const TMAPIRuleAction& action : rule.Actions) WriteLine(L"      -> " + DescribeAction(action));
  }
}

void AddExampleRule(TMAPIFolder& AFolder) {
  TMAPIRulesTable rules(AFolder);
  TMAPIRule rule;
  rule.Name = kExampleRuleName;
  rule.Provider = kExampleRuleProvider;
  rule.Sequence = 100;
  rule.State = ST_ENABLED;
  rule.Condition = NewContentRestriction(PR_SUBJECT_W, kExampleRuleSubject, true, true);
  rule.Actions = {TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{2})};
  rules.Add(rule);
  WriteLine(L"Added the rule \"" + std::wstring(kExampleRuleName) + L"\".");
}

void RemoveExampleRules(TMAPIFolder& AFolder) {
  TMAPIRulesTable rules(AFolder);
  int removed = 0;
  for (const TMAPIRule& rule : rules.Entries()) {
    if (rule.Provider != kExampleRuleProvider) continue;
    rules.Remove(rule.RuleId);
    ++removed;
  }
  WriteLine(L"Removed " + std::to_wstring(removed) + L" rule(s) of this example.");
}

void SwitchOofOn(TMAPIStore& AStore, TMAPIFolder& AInbox, const std::wstring& AReplyText) {
  {
    TMAPIRulesTable rules(AInbox);
    InstallOofReply(AInbox, rules, AReplyText);
  }
  SetOofState(AStore.GetMAPIObject(), true);
  WriteLine(L"Out of Office is ON with the reply \"" + AReplyText + L"\".");
}

void SwitchOofOff(TMAPIStore& AStore) {
  SetOofState(AStore.GetMAPIObject(), false);
  WriteLine(L"Out of Office is OFF.");
}

void ReportOof(TMAPIStore& AStore) { WriteLine(GetOofState(AStore.GetMAPIObject()) ? L"  ON" : L"  off"); }

}  // namespace Corvane::Example
