// The example's three reports (the Inbox permissions, the Inbox rules, the Out-of-Office state) and
// its four commands (add or remove its own rule, switch Out of Office on or off).
#pragma once

#include "Corvane.Exchange.Permissions.h"
#include "Corvane.Exchange.Rules.h"

#include <string>

namespace Corvane {
class TMAPIFolder;
class TMAPIStore;
}  // namespace Corvane

namespace Corvane::Example {

inline constexpr wchar_t kExampleRuleName[] = L"Corvane example 22";
inline constexpr wchar_t kExampleRuleProvider[] = L"Corvane.Examples";
inline constexpr wchar_t kExampleRuleSubject[] = L"[Corvane example]";
inline constexpr wchar_t kDefaultOofReply[] = L"I am out of the office.";

// The names of the set rights bits 0 to 12, each followed by one blank; "(none)" when none is named.
std::wstring RightsToText(ULONG ARights);
// One report line of a permission entry.
std::wstring PermissionLine(const TMAPIPermission& AEntry);
std::wstring DescribeAction(const TMAPIRuleAction& AAction);
// The line of a rule (without its action lines).
std::wstring RuleLine(const TMAPIRule& ARule);

void ReportPermissions(TMAPIFolder& AFolder);
void ReportRules(TMAPIFolder& AFolder);
void AddExampleRule(TMAPIFolder& AFolder);
void RemoveExampleRules(TMAPIFolder& AFolder);

void SwitchOofOn(TMAPIStore& AStore, TMAPIFolder& AInbox, const std::wstring& AReplyText);
void SwitchOofOff(TMAPIStore& AStore);
void ReportOof(TMAPIStore& AStore);

}  // namespace Corvane::Example
