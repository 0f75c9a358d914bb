// Server-side rules of an Exchange folder (MS-OXORULE): the actions of a rule and the recipients of
// its forward and delegate actions, checked and converted to and from the MAPI ACTIONS structure.
#pragma once

#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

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
  ULONG TagPropTag = 0;  // OP_TAG
  TValue TagValue;       // OP_TAG
  std::vector<TMAPIRuleRecipient> Recipients;  // OP_FORWARD, OP_DELEGATE

  static TMAPIRuleAction NewMove(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId);
  static TMAPIRuleAction NewCopy(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId);
  static TMAPIRuleAction NewDelete();
  // The template GUID stays all zero.
  static TMAPIRuleAction NewOofReply(const TBytes& AReplyEntryId);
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

}  // namespace Corvane
