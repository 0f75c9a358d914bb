#include "Corvane.Exchange.Rules.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Exchange.ModifyTable.h"
#include "Corvane.Folder.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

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
  const ULONG flavor = AAction.ActionFlavor;
  if (CarriesReply(AAction.ActionType)) {
    if (flavor != 0 && flavor != DO_NOT_SEND_TO_ORIGINATOR && flavor != STOCK_REPLY_TEMPLATE)
      throw Exception(
          WithHex(L"OP_REPLY / OP_OOF_REPLY: ActionFlavor MUST be 0, DO_NOT_SEND_TO_ORIGINATOR or "
                  L"STOCK_REPLY_TEMPLATE (MS-OXORULE 2.2.5.1.1), got 0x%.8X.",
                  flavor));
    return;
  }
  if (AAction.ActionType != OP_FORWARD) {
    if (flavor != 0)
      throw Exception(
          WithHex(L"ActionFlavor MUST be 0 for this action type (MS-OXORULE 2.2.5.1.1), got 0x%.8X.", flavor));
    return;
  }
  if ((flavor & ~kForwardFlavorBits) != 0)
    throw Exception(
        WithHex(L"OP_FORWARD: unused ActionFlavor bits MUST be 0 (MS-OXORULE 2.2.5.1.1), got 0x%.8X.", flavor));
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
    case OP_DELEGATE: ADest.lpadrlist = RecipientsToADRLIST(AAction.Recipients, AParent); break;
    case OP_TAG:
      ADest.propTag.ulPropTag = AAction.TagPropTag;
      if (!ValueToProp(AAction.TagValue, ADest.propTag, AParent, nullptr)) throw TagValueRefused(AAction.TagPropTag);
      break;
    default: break;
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

TMAPIRuleAction TMAPIRuleAction::NewOofReply(const TBytes& AReplyEntryId, const GUID& AReplyTemplateGuid) {
  TMAPIRuleAction action;
  action.ActionType = OP_OOF_REPLY;
  action.ReplyEntryId = AReplyEntryId;
  action.ReplyTemplateGuid = AReplyTemplateGuid;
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
      values[4].Value.bin.lpb = reinterpret_cast<BYTE*>(CopyBytes(recipient.EntryId, AParent, values[4].Value.bin.cb));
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

// ---- The rules table ---------------------------------------------------------------------------

namespace {

// Read by position: the order is part of the contract.
constexpr ULONG kRuleColumns[] = {PR_RULE_ID,         PR_RULE_SEQUENCE, PR_RULE_STATE,      PR_RULE_NAME_W,
                                  PR_RULE_PROVIDER_W, PR_RULE_LEVEL,    PR_RULE_USER_FLAGS, PR_RULE_PROVIDER_DATA,
                                  PR_RULE_CONDITION,  PR_RULE_ACTIONS};

TMAPIRule RuleFromRow(const SRow& ARow) {
  TMAPIRule rule;
  const auto withTag = [&](ULONG AIndex, ULONG ATag) {
    return AIndex < ARow.cValues && ARow.lpProps[AIndex].ulPropTag == ATag ? &ARow.lpProps[AIndex] : nullptr;
  };
  const auto present = [&](ULONG AIndex) {
    return AIndex < ARow.cValues && PROP_TYPE(ARow.lpProps[AIndex].ulPropTag) != PT_ERROR ? &ARow.lpProps[AIndex]
                                                                                          : nullptr;
  };
  if (const SPropValue* v = withTag(0, PR_RULE_ID)) rule.RuleId = v->Value.li.QuadPart;
  if (const SPropValue* v = withTag(1, PR_RULE_SEQUENCE)) rule.Sequence = static_cast<ULONG>(v->Value.l);
  if (const SPropValue* v = withTag(2, PR_RULE_STATE)) rule.State = static_cast<ULONG>(v->Value.l);
  if (const SPropValue* v = present(3)) rule.Name = PropToString(v);
  if (const SPropValue* v = present(4)) rule.Provider = PropToString(v);
  if (const SPropValue* v = withTag(5, PR_RULE_LEVEL)) rule.Level = static_cast<ULONG>(v->Value.l);
  if (const SPropValue* v = withTag(6, PR_RULE_USER_FLAGS)) rule.UserFlags = static_cast<ULONG>(v->Value.l);
  // The typed columns are read only with the type they are asked for: another type's union member
  // would be read as a pointer.
  if (const SPropValue* v = withTag(7, PR_RULE_PROVIDER_DATA)) rule.ProviderData = BinaryToBytes(v->Value.bin);
  if (const SPropValue* v = withTag(8, PR_RULE_CONDITION); v && v->Value.lpv != nullptr)
    rule.Condition = RestrictionFromMAPI(static_cast<const SRestriction*>(v->Value.lpv));
  if (const SPropValue* v = withTag(9, PR_RULE_ACTIONS); v && v->Value.lpv != nullptr)
    rule.Actions = ActionsFromMAPI(static_cast<const ACTIONS*>(v->Value.lpv));
  return rule;
}

// PR_RULE_PROVIDER goes as 8-bit text in the ANSI code page.
SPropValue ProviderValue(const std::wstring& AProvider, void* AParent) {
  const TBytes bytes = Shared::TextToBytes(AProvider, CP_ACP);
  auto* text = AllocateUnder<char>(AParent, bytes.size() + 1);
  if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size());
  SPropValue value{};
  value.ulPropTag = PR_RULE_PROVIDER_A;
  value.Value.lpszA = text;
  return value;
}

SPropValue ProviderDataValue(const TBytes& AData, void* AParent) {
  SPropValue value{};
  value.ulPropTag = PR_RULE_PROVIDER_DATA;
  value.Value.bin.lpb = reinterpret_cast<BYTE*>(CopyBytes(AData, AParent, value.Value.bin.cb));
  return value;
}

SPropValue NameValue(const std::wstring& AName, void* AParent, const wchar_t* AFailure) {
  SPropValue value{};
  value.ulPropTag = PR_RULE_NAME_W;
  if (!ValueToProp(TValue(AName), value, AParent, nullptr)) throw Exception(AFailure);
  return value;
}

SPropValue ConditionValue(const TRestriction* ACondition, void* AParent) {
  SPropValue value{};
  value.ulPropTag = PR_RULE_CONDITION;
  value.Value.lpv = RestrictionToMAPI(ACondition, AParent);
  return value;
}

SPropValue ActionsValue(const std::vector<TMAPIRuleAction>& AActions, void* AParent) {
  SPropValue value{};
  value.ulPropTag = PR_RULE_ACTIONS;
  value.Value.lpv = ActionsToMAPI(AActions, AParent);
  return value;
}

}  // namespace

TMAPIRulesTable::TMAPIRulesTable(TMAPIFolder& AFolder) : FModifyTable(OpenModifyTable(AFolder, PR_RULES_TABLE)) {}

std::vector<TMAPIRule> TMAPIRulesTable::Entries() {
  std::vector<TMAPIRule> result;
  ForEachModifyTableRow(FModifyTable.get(), 0, kRuleColumns,
                        [&](const SRow& ARow) { result.push_back(RuleFromRow(ARow)); });
  return result;
}

void TMAPIRulesTable::Add(const TMAPIRule& ARule) {
  if (ARule.Provider.empty())
    throw Exception(L"TMAPIRulesTable.Add: PidTagRuleProvider MUST be set (MS-OXORULE 3.1.4.2.1).");
  const bool withData = !ARule.ProviderData.empty();
  TSingleRowList row(ROW_ADD, withData ? 9 : 8);
  SPropValue* values = row.Values();
  void* parent = row.Parent();
  values[0] = LongProp(PR_RULE_SEQUENCE, ARule.Sequence);
  values[1] = LongProp(PR_RULE_STATE, ARule.State);
  values[2] = ProviderValue(ARule.Provider, parent);
  values[3] = LongProp(PR_RULE_USER_FLAGS, ARule.UserFlags);
  values[4] = ConditionValue(ARule.Condition.get(), parent);
  values[5] = ActionsValue(ARule.Actions, parent);
  values[6] = NameValue(ARule.Name, parent, L"TMAPIRulesTable.Add: cannot convert Name to a property.");
  values[7] = LongProp(PR_RULE_LEVEL, 0);
  if (withData) values[8] = ProviderDataValue(ARule.ProviderData, parent);
  SubmitRow(FModifyTable.get(), 0, row);
}

void TMAPIRulesTable::Modify(const TMAPIRule& ARule) {
  if (ARule.RuleId == 0) throw Exception(L"TMAPIRulesTable.Modify: PidTagRuleId MUST be set (MS-OXORULE 3.1.4.2.1).");
  // The provider is sent with every change; an empty one would take the rule from its owner.
  if (ARule.Provider.empty())
    throw Exception(L"TMAPIRulesTable.Modify: PidTagRuleProvider MUST be set (MS-OXORULE 2.2.1.3.1.5).");
  TSingleRowList row(ROW_MODIFY, 9);
  SPropValue* values = row.Values();
  void* parent = row.Parent();
  values[0] = Int64Prop(PR_RULE_ID, ARule.RuleId);
  values[1] = LongProp(PR_RULE_SEQUENCE, ARule.Sequence);
  values[2] = LongProp(PR_RULE_STATE, ARule.State);
  values[3] = ProviderValue(ARule.Provider, parent);
  values[4] = LongProp(PR_RULE_USER_FLAGS, ARule.UserFlags);
  values[5] = ProviderDataValue(ARule.ProviderData, parent);
  values[6] = NameValue(ARule.Name, parent, L"TMAPIRulesTable.Modify: cannot convert Name to a property.");
  values[7] = ConditionValue(ARule.Condition.get(), parent);
  values[8] = ActionsValue(ARule.Actions, parent);
  SubmitRow(FModifyTable.get(), 0, row);
}

void TMAPIRulesTable::Remove(int64_t ARuleId) {
  TSingleRowList row(ROW_REMOVE, 1);
  row.Values()[0] = Int64Prop(PR_RULE_ID, ARuleId);
  SubmitRow(FModifyTable.get(), 0, row);
}

// ---- Out of Office -----------------------------------------------------------------------------

bool GetOofState(IMAPIProp* AStore) {
  bool on = false;
  if (const HRESULT hr = HrReadPropBoolean(AStore, PR_OOF_STATE, on); hr != MAPI_E_NOT_FOUND) MAPICheck(AStore, hr);
  return on;
}

void SetOofState(IMAPIProp* AStore, bool AOn) {
  MAPICheck(HrWritePropBoolean(AStore, PR_OOF_STATE, AOn),
            L"The store refused PR_OOF_STATE (Out-of-Office is an Exchange mailbox feature).");
}

// A saved reply template deleted again unless the install completes, so that a failed install leaves
// no template without its rule. The delete is best effort: the error that ended the install is the
// one the caller sees.
class TTemplateRollback {
 public:
  TTemplateRollback(IMAPIFolder* AFolder, TBytes AEntryId) : FFolder(AFolder), FEntryId(std::move(AEntryId)) {}
  TTemplateRollback(const TTemplateRollback&) = delete;
  TTemplateRollback& operator=(const TTemplateRollback&) = delete;
  ~TTemplateRollback() {
    if (FFolder == nullptr) return;
    SBinary id{static_cast<ULONG>(FEntryId.size()), FEntryId.data()};
    ENTRYLIST list{1, &id};
    FFolder->DeleteMessages(&list, 0, nullptr, 0);
  }
  void Keep() { FFolder = nullptr; }

 private:
  IMAPIFolder* FFolder;
  TBytes FEntryId;
};

TBytes InstallOofReply(TMAPIFolder& AFolder, TMAPIRulesTable& ARules, const std::wstring& AReplyText) {
  IMAPIFolder* folder = AFolder.GetMAPIObject();
  if (folder == nullptr) throw EMAPIError(L"NULL Interface.");
  TComPtr<IMessage> message;
  MAPICheck(folder, folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()));
  const auto check = [&](HRESULT AResult) { MAPICheck(message.get(), AResult); };
  // MS-OXORULE 3.1.4.2.5: a newly generated GUID identifies the template; the action repeats it.
  GUID templateId{};
  MAPICheck(::CoCreateGuid(&templateId), L"No GUID could be generated for the reply template.");
  check(HrWritePropPointer(message.get(), PR_MESSAGE_CLASS_W, kOofTemplateClass));
  check(HrWritePropBinary(message.get(), PR_REPLY_TEMPLATE_ID, sizeof(templateId), &templateId));
  check(HrWritePropPointer(message.get(), PR_BODY_W, AReplyText.c_str()));
  check(message->SaveChanges(KEEP_OPEN_READWRITE));
  ULONG count = 0;
  TMAPIBuffer<uint8_t> block;
  check(HrReadPropBinary(message.get(), PR_ENTRYID, count, block));
  const TBytes entryId = BufferToBytes(count, block.get());
  TTemplateRollback rollback(folder, entryId);

  TMAPIRule rule;
  rule.State = ST_ENABLED | ST_ONLY_WHEN_OOF | ST_KEEP_OOF_HIST;
  rule.Provider = kOofRuleProvider;
  rule.Actions.push_back(TMAPIRuleAction::NewOofReply(entryId, templateId));
  ARules.Add(rule);
  rollback.Keep();
  return entryId;
}

}  // namespace Corvane
