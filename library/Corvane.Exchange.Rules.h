// Server-side rules of an Exchange folder (MS-OXORULE): the actions of a rule and the recipients of
// its forward and delegate actions, checked and converted to and from the MAPI ACTIONS structure.
#pragma once

#include "Corvane.Common.Holders.h"
#include "Corvane.Restriction.h"
#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIFolder;

// A recipient of a forward or delegate action.
struct TMAPIRuleRecipient {
  std::wstring DisplayName;
  std::wstring EmailAddress;
  std::wstring AddressType;  // empty means SMTP
  ULONG RecipientType = 0;   // MAPI_TO, MAPI_CC, MAPI_BCC
  TBytes EntryId;            // may be empty

  static TMAPIRuleRecipient Create(const std::wstring& ADisplayName, const std::wstring& AEmailAddress,
                                   const std::wstring& AAddressType, ULONG ARecipientType);
};

// One action of a rule; ActionType holds the MAPI ACTTYPE value.
struct TMAPIRuleAction {
  uint8_t ActionType = 0;
  ULONG ActionFlavor = 0;
  TBytes StoreEntryId;   // OP_MOVE, OP_COPY
  TBytes FolderEntryId;  // OP_MOVE, OP_COPY
  TBytes ReplyEntryId;   // OP_REPLY, OP_OOF_REPLY: the reply template message
  GUID ReplyTemplateGuid{};
  ULONG TagPropTag = 0;                        // OP_TAG
  TValue TagValue;                             // OP_TAG
  std::vector<TMAPIRuleRecipient> Recipients;  // OP_FORWARD, OP_DELEGATE

  static TMAPIRuleAction NewMove(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId);
  static TMAPIRuleAction NewCopy(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId);
  static TMAPIRuleAction NewDelete();
  // AReplyTemplateGuid is the template's PidTagReplyTemplateId.
  static TMAPIRuleAction NewOofReply(const TBytes& AReplyEntryId, const GUID& AReplyTemplateGuid);
  static TMAPIRuleAction NewTag(ULONG APropTag, const TValue& AValue);
  static TMAPIRuleAction NewForward(const std::vector<TMAPIRuleRecipient>& ARecipients, ULONG AFlavor);
  static TMAPIRuleAction NewDelegate(const std::vector<TMAPIRuleRecipient>& ARecipients);
};

// Raises Exception with the rule the action breaks (MS-OXORULE 2.2.5).
void ValidateRuleAction(const TMAPIRuleAction& AAction);

// A new ACTIONS (version EDK_RULES_VERSION) with every block allocated under AParent, which must be
// a MAPI block. Every action is checked before anything is allocated.
MAPI::ACTIONS* ActionsToMAPI(const std::vector<TMAPIRuleAction>& AActions, void* AParent);
// The actions of an ACTIONS; empty for null. Unknown action types keep only type and flavor.
std::vector<TMAPIRuleAction> ActionsFromMAPI(const MAPI::ACTIONS* AActions);

// An ADRLIST with 4 values per recipient (5 with an entry id), allocated under AParent.
MAPI::ADRLIST* RecipientsToADRLIST(const std::vector<TMAPIRuleRecipient>& ARecipients, void* AParent);
// Empty for null; values of type PT_ERROR and unknown properties are skipped.
std::vector<TMAPIRuleRecipient> RecipientsFromADRLIST(const MAPI::ADRLIST* AList);

// One server-side rule. A rule that Entries returns owns its condition; Add and Modify only read it.
struct TMAPIRule {
  int64_t RuleId = 0;  // 0 for a rule not yet stored
  ULONG Sequence = 0;
  ULONG State = 0;  // ST_ENABLED, ST_ONLY_WHEN_OOF, ...
  std::wstring Name;
  std::wstring Provider;  // the owner of the rule; required by Add
  ULONG Level = 0;        // Add always stores 0
  ULONG UserFlags = 0;
  TBytes ProviderData;
  std::unique_ptr<TRestriction> Condition;  // null: every message
  std::vector<TMAPIRuleAction> Actions;
};

// The rules of an Exchange folder (the IExchangeModifyTable behind PR_RULES_TABLE).
class TMAPIRulesTable {
 public:
  // Opens the folder's rules table; raises EMAPIError with the provider's explanation.
  explicit TMAPIRulesTable(TMAPIFolder& AFolder);

  // The rules in the provider's order.
  std::vector<TMAPIRule> Entries();
  // The server assigns the id. Input is checked before anything is sent (Exception).
  void Add(const TMAPIRule& ARule);
  // ARule.RuleId selects the rule.
  void Modify(const TMAPIRule& ARule);
  void Remove(int64_t ARuleId);

 private:
  TComPtr<MAPI::IExchangeModifyTable> FModifyTable;
};

// ---- Out of Office -----------------------------------------------------------------------------

// The provider and message class of the Out-of-Office reply rule and its template.
inline constexpr wchar_t kOofRuleProvider[] = L"MSFT:TDX OOF Rules";
inline constexpr wchar_t kOofTemplateClass[] = L"IPM.Note.Rules.OofTemplate.Microsoft";

// PR_OOF_STATE of the mailbox store; a store without it is off.
bool GetOofState(MAPI::IMAPIProp* AStore);
// Taken by the store at once, without SaveChanges. A store that refuses (not an Exchange mailbox,
// opened read-only) raises EMAPIError with its HRESULT.
void SetOofState(MAPI::IMAPIProp* AStore, bool AOn);
// A new reply template (an associated message of AFolder with AReplyText as its body and a newly
// generated PidTagReplyTemplateId) and a new Out-of-Office rule in ARules whose action names it by
// entry id and that GUID; returns the template's entry id. Each call adds one more of both. Out of
// Office itself is not switched on.
TBytes InstallOofReply(TMAPIFolder& AFolder, TMAPIRulesTable& ARules, const std::wstring& AReplyText);

}  // namespace Corvane
