#include "exchange/RuleMail.h"

#include "core/Text.h"
#include "exchange/ReplyTemplates.h"
#include "exchange/Submission.h"

namespace mapisim {
namespace {

constexpr wchar_t kForwardPrefix[] = L"FW: ";
constexpr wchar_t kReplyPrefix[] = L"Automatic reply: ";
constexpr LONG kReasonTransferFailed = 0;  // MAPI_REASON_TRANSFER_FAILED
constexpr LONG kSuppressOof = 0x10;
constexpr LONG kSuppressAutoReply = 0x20;
constexpr LONG kNotRendered = -1;  // PR_RENDERING_POSITION 0xFFFFFFFF (MS-OXCMSG 2.2.2.16)

// The properties that name one party of a message, or a recipient row; 0 where a group has none.
struct AddressTags {
  ULONG name, type, address, smtp, entryId, searchKey;
};
constexpr AddressTags kSender{PR_SENDER_NAME_W,         PR_SENDER_ADDRTYPE_W, PR_SENDER_EMAIL_ADDRESS_W,
                              PR_SENDER_SMTP_ADDRESS_W, PR_SENDER_ENTRYID,    PR_SENDER_SEARCH_KEY};
constexpr AddressTags kSentRepresenting{PR_SENT_REPRESENTING_NAME_W,          PR_SENT_REPRESENTING_ADDRTYPE_W,
                                        PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, PR_SENT_REPRESENTING_SMTP_ADDRESS_W,
                                        PR_SENT_REPRESENTING_ENTRYID,         PR_SENT_REPRESENTING_SEARCH_KEY};
constexpr AddressTags kReceivedRepresenting{PR_RCVD_REPRESENTING_NAME_W,          PR_RCVD_REPRESENTING_ADDRTYPE_W,
                                            PR_RCVD_REPRESENTING_EMAIL_ADDRESS_W, 0,
                                            PR_RCVD_REPRESENTING_ENTRYID,         PR_RCVD_REPRESENTING_SEARCH_KEY};
constexpr AddressTags kRow{PR_DISPLAY_NAME_W, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W,
                           PR_SMTP_ADDRESS_W, PR_ENTRYID,    PR_SEARCH_KEY};

std::wstring TextOf(const PropBag& bag, ULONG wideTag) {
  if (const SPropValue* value = bag.ValueOf(wideTag)) return value->Value.lpszW;
  const SPropValue* narrow = bag.ValueOf(CHANGE_PROP_TYPE(wideTag, PT_STRING8));
  return narrow ? FromCodePage(narrow->Value.lpszA, CP_ACP) : std::wstring();
}

bool FlagOf(const PropBag& bag, ULONG tag) {
  const SPropValue* value = bag.ValueOf(tag);
  return value && value->Value.b;
}

StoredValue Flag(ULONG tag) {
  SPropValue value{tag, 0, {}};
  value.Value.b = TRUE;
  StoredValue stored;
  StoredValue::Make(value, stored);
  return stored;
}

// Copies the values of group `source` in `from` to group `target` in `to`, in the width they have.
void CopyAddress(const PropBag& from, const AddressTags& source, PropBag& to, const AddressTags& target) {
  const std::pair<ULONG, ULONG> pairs[] = {{source.name, target.name},       {source.type, target.type},
                                           {source.address, target.address}, {source.smtp, target.smtp},
                                           {source.entryId, target.entryId}, {source.searchKey, target.searchKey}};
  for (const auto& [sourceTag, targetTag] : pairs) {
    const PropBag::Entry* entry = sourceTag && targetTag ? from.Find(PROP_ID(sourceTag)) : nullptr;
    if (!entry || PROP_TYPE(entry->tag) == PT_ERROR) continue;
    SPropValue value = entry->value.Value();
    value.ulPropTag = PROP_TAG(PROP_TYPE(value.ulPropTag), PROP_ID(targetTag));
    StoredValue stored;
    if (SUCCEEDED(StoredValue::Make(value, stored))) to.Put(value.ulPropTag, std::move(stored));
  }
}

void EraseAddress(PropBag& bag, const AddressTags& group) {
  for (const ULONG tag : {group.name, group.type, group.address, group.smtp, group.entryId, group.searchKey})
    if (tag) bag.Erase(PROP_ID(tag));
}

// A To row for the party `group` names in `bag`.
PropBag RowFor(const PropBag& bag, const AddressTags& group) {
  PropBag row;
  CopyAddress(bag, group, row, kRow);
  row.Put(PR_RECIPIENT_TYPE, StoredValue::Long(PR_RECIPIENT_TYPE, MAPI_TO));
  return row;
}

bool Addressed(const PropBag& row) { return !TextOf(row, PR_EMAIL_ADDRESS_W).empty() || row.ValueOf(PR_ENTRYID); }

std::vector<PropBag> RowsOf(const ADRLIST& list) {
  std::vector<PropBag> rows;
  for (ULONG i = 0; i < list.cEntries; ++i) {
    PropBag row;
    const ADRENTRY& entry = list.aEntries[i];
    for (ULONG v = 0; v < entry.cValues; ++v) {
      StoredValue stored;
      if (PROP_TYPE(entry.rgPropVals[v].ulPropTag) != PT_ERROR &&
          SUCCEEDED(StoredValue::Make(entry.rgPropVals[v], stored)))
        row.Put(entry.rgPropVals[v].ulPropTag, std::move(stored));
    }
    if (!row.ValueOf(PR_RECIPIENT_TYPE)) row.Put(PR_RECIPIENT_TYPE, StoredValue::Long(PR_RECIPIENT_TYPE, MAPI_TO));
    rows.push_back(std::move(row));
  }
  return rows;
}

// `rows` as the recipient table of `message`, each with a fresh PR_ROWID.
void SetRecipients(MailboxObject& message, std::vector<PropBag> rows) {
  message.recipients.clear();
  message.nextRowId = 0;
  for (PropBag& row : rows) {
    row.Put(PR_ROWID, StoredValue::Long(PR_ROWID, static_cast<LONG>(message.nextRowId++)));
    message.recipients.push_back(std::move(row));
  }
}

}  // namespace

bool ArrivedByRule(const PropBag& message) {
  const std::wstring messageClass = TextOf(message, PR_MESSAGE_CLASS_W);
  return FlagOf(message, PR_AUTO_FORWARDED) || FlagOf(message, PR_DELEGATED_BY_RULE) ||
         ClassHasPrefix(messageClass, L"REPORT.") || ClassHasPrefix(messageClass, kReplyTemplateClass) ||
         ClassHasPrefix(messageClass, kOofTemplateClass);
}

bool ResponseSuppressed(const PropBag& message, bool outOfOffice) {
  const SPropValue* suppress = message.ValueOf(PR_AUTO_RESPONSE_SUPPRESS);
  return suppress && (suppress->Value.l & (outOfOffice ? kSuppressOof : kSuppressAutoReply)) != 0;
}

bool ForwardOf(const StoreConfig& config, const MailboxObject& original, ULONG flavor, const ADRLIST& recipients,
               RuleMail& out) {
  MailboxObject forward = original;
  forward.props.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
  forward.props.Put(PR_AUTO_FORWARDED, Flag(PR_AUTO_FORWARDED));
  if (!(flavor & FWD_PRESERVE_SENDER)) {
    EraseAddress(forward.props, kSender);
    EraseAddress(forward.props, kSentRepresenting);
    if (!PutSender(config, forward.props)) return false;
  }
  out.to = RowsOf(recipients);
  if (!(flavor & FWD_DO_NOT_MUNGE_MSG)) {
    forward.props.Erase(PROP_ID(PR_SUBJECT_PREFIX_W));
    forward.props.Put(PR_SUBJECT_W,
                      StoredValue::Unicode(PR_SUBJECT_W, kForwardPrefix + TextOf(original.props, PR_SUBJECT_W)));
    SetRecipients(forward, out.to);
  }
  out.message = std::move(forward);
  return true;
}

bool ForwardAsAttachmentOf(const StoreConfig& config, const MailboxObject& original, const ADRLIST& recipients,
                           RuleMail& out, std::wstring& why) {
  // Embedded, the message belongs to no folder of the store.
  MailboxObject inner = original;
  inner.number = 0;
  inner.parent = 0;
  std::vector<BYTE> embedded;
  if (FAILED(EncodeEmbeddedMessage(inner, embedded))) {
    why = L"the message cannot be embedded";
    return false;
  }
  const std::wstring subject = TextOf(original.props, PR_SUBJECT_W);
  MailboxObject forward;
  forward.kind = ObjectKind::Message;
  PropBag& p = forward.props;
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, kForwardPrefix + subject));
  p.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
  p.Put(PR_AUTO_FORWARDED, Flag(PR_AUTO_FORWARDED));
  if (!PutSender(config, p)) {
    why = L"the mailbox has no owner in the organisation";
    return false;
  }
  StoredAttachment attachment{0, {}};
  PropBag& a = attachment.props;
  a.Put(PR_ATTACH_METHOD, StoredValue::Long(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG));
  a.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, subject));
  a.Put(PR_RENDERING_POSITION, StoredValue::Long(PR_RENDERING_POSITION, kNotRendered));
  a.Put(PR_ATTACH_DATA_OBJ, StoredValue::Binary(PR_ATTACH_DATA_BIN, embedded.data(), embedded.size()));
  forward.attachments.push_back(std::move(attachment));
  forward.nextAttachNum = 1;
  out.to = RowsOf(recipients);
  SetRecipients(forward, out.to);
  out.message = std::move(forward);
  return true;
}

bool DelegateOf(const StoreConfig& config, const MailboxObject& original, const ADRLIST& recipients, RuleMail& out) {
  PropBag owner;
  if (!PutSender(config, owner)) return false;
  out.message = original;
  CopyAddress(owner, kSender, out.message.props, kReceivedRepresenting);
  out.message.props.Put(PR_DELEGATED_BY_RULE, Flag(PR_DELEGATED_BY_RULE));
  out.to = RowsOf(recipients);
  return true;
}

bool ReplyOf(const StoreConfig& config, const MailboxObject& original, const MailboxObject& replyTemplate, ULONG flavor,
             RuleMail& out) {
  MailboxObject reply;
  reply.kind = ObjectKind::Message;
  PropBag& p = reply.props;
  p.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, TextOf(replyTemplate.props, PR_MESSAGE_CLASS_W)));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, kReplyPrefix + TextOf(original.props, PR_SUBJECT_W)));
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, TextOf(replyTemplate.props, PR_BODY_W)));
  if (!PutSender(config, p)) return false;
  std::vector<PropBag> to;
  if (flavor & DO_NOT_SEND_TO_ORIGINATOR)
    to = replyTemplate.recipients;
  else if (PropBag sender = RowFor(original.props, kSender); Addressed(sender))
    to.push_back(std::move(sender));
  if (to.empty()) return false;
  SetRecipients(reply, to);
  out.message = std::move(reply);
  out.to = std::move(to);
  return true;
}

bool BounceReportOf(const StoreConfig& config, const MailboxObject& original, SCODE bounceCode, RuleMail& out) {
  PropBag owner;
  PropBag sender = RowFor(original.props, kSender);
  if (!PutSender(config, owner) || !Addressed(sender)) return false;
  out.message = NonDeliveryReport(original, {{RowFor(owner, kSender), bounceCode}}, kReasonTransferFailed);
  out.to = {std::move(sender)};
  return true;
}

std::wstring RowLabels(const std::vector<PropBag>& rows) {
  std::wstring labels;
  for (const PropBag& row : rows) {
    std::wstring label = TextOf(row, PR_EMAIL_ADDRESS_W);
    if (label.empty()) label = TextOf(row, PR_DISPLAY_NAME_W);
    labels += (labels.empty() ? L"" : L"; ") + label;
  }
  return labels;
}

}  // namespace mapisim
