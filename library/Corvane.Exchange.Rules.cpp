#include "Corvane.Exchange.Rules.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"

#include <cstdio>
#include <cstring>

namespace Corvane {

using namespace MAPI;

namespace {

constexpr ULONG kForwardFlavorBits = FWD_PRESERVE_SENDER | FWD_DO_NOT_MUNGE_MSG | FWD_AS_ATTACHMENT | FWD_AS_SMS_ALERT;

std::wstring WithHex(const wchar_t* AFormat, ULONG AValue) {
  wchar_t buffer[160];
  std::swprintf(buffer, std::size(buffer), AFormat, static_cast<unsigned>(AValue));
  return buffer;
}

// A copy of ABytes in a block of their length under AParent (also for none).
ENTRYID* CopyBytes(const TBytes& ABytes, void* AParent, ULONG& ACount) {
  auto* block = AllocateUnder<BYTE>(AParent, ABytes.size());
  if (!ABytes.empty()) std::memcpy(block, ABytes.data(), ABytes.size());
  ACount = static_cast<ULONG>(ABytes.size());
  return reinterpret_cast<ENTRYID*>(block);
}

wchar_t* CopyText(const std::wstring& AText, void* AParent) {
  auto* block = AllocateUnder<wchar_t>(AParent, AText.size() + 1);
  std::memcpy(block, AText.c_str(), AText.size() * sizeof(wchar_t));
  return block;
}

bool CarriesReply(uint8_t AType) { return AType == OP_REPLY || AType == OP_OOF_REPLY; }
bool CarriesRecipients(uint8_t AType) { return AType == OP_FORWARD || AType == OP_DELEGATE; }
bool CarriesFolder(uint8_t AType) { return AType == OP_MOVE || AType == OP_COPY; }

void ValidateFlavor(const TMAPIRuleAction& AAction) {
  // Reply flavors (MS-OXORULE 2.2.5.1.1) are the server's business: they are not checked.
  if (CarriesReply(AAction.ActionType)) return;
  const ULONG flavor = AAction.ActionFlavor;
  if (AAction.ActionType != OP_FORWARD) {
    if (flavor != 0)
      throw Exception(
          WithHex(L"ActionFlavor MUST be 0 for this action type (MS-OXORULE 2.2.5.1.1), got 0x%.8X.", flavor));
    return;
  }
  if ((flavor & ~kForwardFlavorBits) != 0)
    throw Exception(WithHex(L"OP_FORWARD: unused ActionFlavor bits MUST be 0 (MS-OXORULE 2.2.5.1.1), got 0x%.8X.",
                            flavor));
  if ((flavor & FWD_AS_ATTACHMENT) != 0 && flavor != FWD_AS_ATTACHMENT)
    throw Exception(L"OP_FORWARD: FWD_AS_ATTACHMENT MUST NOT be combined with other flavors (MS-OXORULE 2.2.5.1.1).");
  if ((flavor & FWD_AS_SMS_ALERT) != 0 && flavor != FWD_AS_SMS_ALERT)
    throw Exception(L"OP_FORWARD: FWD_AS_SMS_ALERT MUST NOT be combined with other flavors (MS-OXORULE 2.2.5.1.1).");
}

void ValidateRecipients(const TMAPIRuleAction& AAction) {
  if (!CarriesRecipients(AAction.ActionType)) return;
  if (AAction.Recipients.empty())
    throw Exception(L"OP_FORWARD / OP_DELEGATE: RecipientCount MUST be greater than zero (MS-OXORULE 2.2.5.1.2.4).");
  for (const TMAPIRuleRecipient& recipient : AAction.Recipients)
    if (recipient.DisplayName.empty() || recipient.EmailAddress.empty())
      throw Exception(
          L"OP_FORWARD / OP_DELEGATE: every recipient MUST carry PidTagDisplayName and PidTagEmailAddress "
          L"(MS-OXORULE 2.2.5.1.2.4.1).");
}

Exception TagValueRefused(ULONG ATag) {
  return Exception(WithHex(L"OP_TAG: cannot convert the value for property 0x%.8X.", ATag));
}

// Everything that can refuse an action, before any memory is taken: the MS-OXORULE checks and
// whether an OP_TAG value fits its tag's type.
void CheckBeforeWriting(const TMAPIRuleAction& AAction) {
  ValidateRuleAction(AAction);
  if (AAction.ActionType == OP_TAG && !CanValueToPropRaw(AAction.TagValue, PROP_TYPE(AAction.TagPropTag)))
    throw TagValueRefused(AAction.TagPropTag);
}

void WritePayload(const TMAPIRuleAction& AAction, ACTION& ADest, void* AParent) {
  switch (AAction.ActionType) {
    case OP_MOVE:
    case OP_COPY:
      ADest.actMoveCopy.lpStoreEntryId = CopyBytes(AAction.StoreEntryId, AParent, ADest.actMoveCopy.cbStoreEntryId);
      ADest.actMoveCopy.lpFldEntryId = CopyBytes(AAction.FolderEntryId, AParent, ADest.actMoveCopy.cbFldEntryId);
      break;
    case OP_REPLY:
    case OP_OOF_REPLY:
      ADest.actReply.lpEntryId = CopyBytes(AAction.ReplyEntryId, AParent, ADest.actReply.cbEntryId);
      ADest.actReply.guidReplyTemplate = AAction.ReplyTemplateGuid;
      break;
    case OP_FORWARD:
    case OP_DELEGATE:
      ADest.lpadrlist = RecipientsToADRLIST(AAction.Recipients, AParent);
      break;
    case OP_TAG:
      ADest.propTag.ulPropTag = AAction.TagPropTag;
      if (!ValueToProp(AAction.TagValue, ADest.propTag, AParent, nullptr)) throw TagValueRefused(AAction.TagPropTag);
      break;
    default:
      break;
  }
}

void ReadPayload(const ACTION& ASource, TMAPIRuleAction& AAction) {
  const uint8_t type = AAction.ActionType;
  if (CarriesFolder(type)) {
    const auto& data = ASource.actMoveCopy;
    AAction.StoreEntryId = BufferToBytes(data.cbStoreEntryId, data.lpStoreEntryId);
    AAction.FolderEntryId = BufferToBytes(data.cbFldEntryId, data.lpFldEntryId);
  } else if (CarriesReply(type)) {
    AAction.ReplyEntryId = BufferToBytes(ASource.actReply.cbEntryId, ASource.actReply.lpEntryId);
    AAction.ReplyTemplateGuid = ASource.actReply.guidReplyTemplate;
  } else if (CarriesRecipients(type)) {
    AAction.Recipients = RecipientsFromADRLIST(ASource.lpadrlist);
  } else if (type == OP_TAG) {
    AAction.TagPropTag = ASource.propTag.ulPropTag;
    AAction.TagValue = PropToValue(&ASource.propTag, nullptr);
  }
}

}  // namespace

TMAPIRuleRecipient TMAPIRuleRecipient::Create(const std::wstring& ADisplayName, const std::wstring& AEmailAddress,
                                              const std::wstring& AAddressType, ULONG ARecipientType) {
  TMAPIRuleRecipient recipient;
  recipient.DisplayName = ADisplayName;
  recipient.EmailAddress = AEmailAddress;
  recipient.AddressType = AAddressType;
  recipient.RecipientType = ARecipientType;
  return recipient;
}

TMAPIRuleAction TMAPIRuleAction::NewMove(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId) {
  TMAPIRuleAction action;
  action.ActionType = OP_MOVE;
  action.StoreEntryId = AStoreEntryId;
  action.FolderEntryId = AFolderEntryId;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewCopy(const TBytes& AStoreEntryId, const TBytes& AFolderEntryId) {
  TMAPIRuleAction action = NewMove(AStoreEntryId, AFolderEntryId);
  action.ActionType = OP_COPY;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewDelete() {
  TMAPIRuleAction action;
  action.ActionType = OP_DELETE;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewOofReply(const TBytes& AReplyEntryId) {
  TMAPIRuleAction action;
  action.ActionType = OP_OOF_REPLY;
  action.ReplyEntryId = AReplyEntryId;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewTag(ULONG APropTag, const TValue& AValue) {
  TMAPIRuleAction action;
  action.ActionType = OP_TAG;
  action.TagPropTag = APropTag;
  action.TagValue = AValue;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewForward(const std::vector<TMAPIRuleRecipient>& ARecipients, ULONG AFlavor) {
  TMAPIRuleAction action;
  action.ActionType = OP_FORWARD;
  action.ActionFlavor = AFlavor;
  action.Recipients = ARecipients;
  return action;
}

TMAPIRuleAction TMAPIRuleAction::NewDelegate(const std::vector<TMAPIRuleRecipient>& ARecipients) {
  TMAPIRuleAction action;
  action.ActionType = OP_DELEGATE;
  action.Recipients = ARecipients;
  return action;
}

void ValidateRuleAction(const TMAPIRuleAction& AAction) {
  ValidateFlavor(AAction);
  ValidateRecipients(AAction);
}

ACTIONS* ActionsToMAPI(const std::vector<TMAPIRuleAction>& AActions, void* AParent) {
  for (const TMAPIRuleAction& action : AActions) CheckBeforeWriting(action);
  auto* actions = AllocateUnder<ACTIONS>(AParent, 1);
  actions->ulVersion = EDK_RULES_VERSION;
  actions->cActions = static_cast<UINT>(AActions.size());
  if (AActions.empty()) return actions;
  actions->lpAction = AllocateUnder<ACTION>(AParent, AActions.size());
  for (size_t i = 0; i < AActions.size(); ++i) {
    ACTION& dest = actions->lpAction[i];
    dest.acttype = static_cast<ACTTYPE>(AActions[i].ActionType);
    dest.ulActionFlavor = AActions[i].ActionFlavor;
    WritePayload(AActions[i], dest, AParent);
  }
  return actions;
}

std::vector<TMAPIRuleAction> ActionsFromMAPI(const ACTIONS* AActions) {
  std::vector<TMAPIRuleAction> result;
  if (AActions == nullptr || AActions->lpAction == nullptr) return result;
  result.reserve(AActions->cActions);
  for (UINT i = 0; i < AActions->cActions; ++i) {
    const ACTION& source = AActions->lpAction[i];
    TMAPIRuleAction action;
    action.ActionType = static_cast<uint8_t>(source.acttype & 0xFF);
    action.ActionFlavor = source.ulActionFlavor;
    ReadPayload(source, action);
    result.push_back(std::move(action));
  }
  return result;
}

ADRLIST* RecipientsToADRLIST(const std::vector<TMAPIRuleRecipient>& ARecipients, void* AParent) {
  // ADRLIST declares one entry inline; the list holds cEntries of them.
  const size_t size = offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * ARecipients.size();
  auto* list = reinterpret_cast<ADRLIST*>(AllocateUnder<BYTE>(AParent, size));
  list->cEntries = static_cast<ULONG>(ARecipients.size());
  for (size_t i = 0; i < ARecipients.size(); ++i) {
    const TMAPIRuleRecipient& recipient = ARecipients[i];
    const ULONG count = recipient.EntryId.empty() ? 4 : 5;
    SPropValue* values = AllocateUnder<SPropValue>(AParent, count);
    values[0].ulPropTag = PR_DISPLAY_NAME_W;
    values[0].Value.lpszW = CopyText(recipient.DisplayName, AParent);
    values[1].ulPropTag = PR_EMAIL_ADDRESS_W;
    values[1].Value.lpszW = CopyText(recipient.EmailAddress, AParent);
    values[2].ulPropTag = PR_ADDRTYPE_W;
    values[2].Value.lpszW = CopyText(recipient.AddressType.empty() ? L"SMTP" : recipient.AddressType, AParent);
    values[3].ulPropTag = PR_RECIPIENT_TYPE;
    values[3].Value.l = static_cast<LONG>(recipient.RecipientType);
    if (count == 5) {
      values[4].ulPropTag = PR_ENTRYID;
      values[4].Value.bin.lpb =
          reinterpret_cast<BYTE*>(CopyBytes(recipient.EntryId, AParent, values[4].Value.bin.cb));
    }
    list->aEntries[i].cValues = count;
    list->aEntries[i].rgPropVals = values;
  }
  return list;
}

std::vector<TMAPIRuleRecipient> RecipientsFromADRLIST(const ADRLIST* AList) {
  std::vector<TMAPIRuleRecipient> result;
  if (AList == nullptr) return result;
  result.reserve(AList->cEntries);
  for (ULONG i = 0; i < AList->cEntries; ++i) {
    const ADRENTRY& entry = AList->aEntries[i];
    TMAPIRuleRecipient recipient = TMAPIRuleRecipient::Create(L"", L"", L"", MAPI_TO);
    for (ULONG v = 0; v < entry.cValues && entry.rgPropVals != nullptr; ++v) {
      const SPropValue& value = entry.rgPropVals[v];
      if (PROP_TYPE(value.ulPropTag) == PT_ERROR) continue;
      switch (PROP_ID(value.ulPropTag)) {
        case PROP_ID(PR_RECIPIENT_TYPE): recipient.RecipientType = static_cast<ULONG>(value.Value.l); break;
        case PROP_ID(PR_ENTRYID):
          // Only a binary value holds bytes; another type under this id would be read as a pointer.
          if (PROP_TYPE(value.ulPropTag) == PT_BINARY) recipient.EntryId = BinaryToBytes(value.Value.bin);
          break;
        case PROP_ID(PR_DISPLAY_NAME_W): recipient.DisplayName = PropToString(&value); break;
        case PROP_ID(PR_ADDRTYPE_W): recipient.AddressType = PropToString(&value); break;
        case PROP_ID(PR_EMAIL_ADDRESS_W): recipient.EmailAddress = PropToString(&value); break;
        default: break;
      }
    }
    result.push_back(std::move(recipient));
  }
  return result;
}

}  // namespace Corvane
