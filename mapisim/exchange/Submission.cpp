#include "exchange/Submission.h"

#include "exchange/Delivery.h"
#include "core/Text.h"
#include "exchange/FolderTables.h"
#include "session/AddressIds.h"
#include "session/Fixtures.h"
#include "store/EntryIds.h"
#include "store/Transfer.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <optional>

namespace mapisim {
namespace {

constexpr ULONG kNonTransmittableFirst = 0x0E00;  // MS-OXPROPS: the MAPI non-transmittable range
constexpr ULONG kNonTransmittableLast = 0x0FFF;
constexpr LONG kReasonTransferFailed = 0;  // MAPI_REASON_TRANSFER_FAILED

bool SameText(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring TextOf(const PropBag& bag, ULONG wideTag) {
  if (const SPropValue* value = bag.ValueOf(wideTag)) return value->Value.lpszW;
  const SPropValue* narrow = bag.ValueOf(CHANGE_PROP_TYPE(wideTag, PT_STRING8));
  return narrow ? FromCodePage(narrow->Value.lpszA, CP_ACP) : std::wstring();
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The addresses a recipient row names: its address, its SMTP address, and what its entry id carries.
std::vector<std::wstring> AddressesOf(const PropBag& row) {
  std::vector<std::wstring> addresses{TextOf(row, PR_EMAIL_ADDRESS_W), TextOf(row, PR_SMTP_ADDRESS_W)};
  if (const SPropValue* id = row.ValueOf(PR_ENTRYID)) {
    addresses.push_back(LegacyDNOfEntryId(id->Value.bin.lpb, id->Value.bin.cb));
    if (OneOffFields oneOff; ParseOneOffEntryId(id->Value.bin.lpb, id->Value.bin.cb, oneOff))
      addresses.push_back(oneOff.address);
  }
  return addresses;
}

const MailboxUser* UserOf(const PropBag& row) {
  for (const std::wstring& address : AddressesOf(row))
    for (const MailboxUser& user : OrganisationUsers())
      if (SameText(address, user.legacyDN) || SameText(address, user.smtpAddress)) return &user;
  return nullptr;
}

// An address of the organisation that no user has: an SMTP address in its domain or an EX address
// under its DN.
bool InOrganisation(const PropBag& row) {
  const std::wstring suffix = std::wstring(L"@") + kOrganisationDomain;
  for (const std::wstring& address : AddressesOf(row)) {
    if (address.size() > suffix.size() && SameText(address.substr(address.size() - suffix.size()), suffix)) return true;
    if (address.size() > OrganisationDN().size() &&
        SameText(address.substr(0, OrganisationDN().size()), OrganisationDN()))
      return true;
  }
  return false;
}

std::wstring RecipientLabel(const PropBag& row) {
  const std::wstring address = TextOf(row, PR_EMAIL_ADDRESS_W);
  return address.empty() ? TextOf(row, PR_DISPLAY_NAME_W) : address;
}

bool IsBcc(const PropBag& row) {
  const SPropValue* type = row.ValueOf(PR_RECIPIENT_TYPE);
  return type && (type->Value.l & 0x0F) == MAPI_BCC;
}

// MAPI_SUBMITTED: the recipient already received the message and is not sent it again (MS-OXOMSG
// 3.3.5.1.3 for a resend; the MAPI reference of PR_RECIPIENT_TYPE for every message).
bool AlreadyReceived(const PropBag& row) {
  const SPropValue* type = row.ValueOf(PR_RECIPIENT_TYPE);
  return type && (static_cast<ULONG>(type->Value.l) & MAPI_SUBMITTED) != 0;
}

// The message as it travels to `to`: no Bcc rows, no non-transmittable values, named properties
// under the receiving store's ids.
MailboxObject TravellingCopy(const MailboxObject& sent, const NameMap& names, MailboxContent& to) {
  MailboxObject copy;
  NameMap received;
  LoadNames(to, received);
  for (const auto& [id, entry] : sent.props.Entries()) {
    if (id >= kNonTransmittableFirst && id <= kNonTransmittableLast) continue;
    if (id < kFirstNamedId) {
      copy.props.Put(entry.tag, entry.value);
      continue;
    }
    const std::optional<PropName> name = names.NameOf(id);
    const std::optional<ULONG> mapped = name ? AssignName(to, received, *name) : std::nullopt;
    if (!mapped) continue;
    SPropValue value = entry.value.Value();
    value.ulPropTag = PROP_TAG(PROP_TYPE(value.ulPropTag), *mapped);
    StoredValue stored;
    if (SUCCEEDED(StoredValue::Make(value, stored))) copy.props.Put(value.ulPropTag, std::move(stored));
  }
  for (const PropBag& row : sent.recipients)
    if (!IsBcc(row)) copy.recipients.push_back(row);
  copy.nextRowId = sent.nextRowId;
  copy.attachments = AttachmentsForStore(sent.attachments, names,
                                         [&](const PropName& name) { return AssignName(to, received, name); });
  copy.nextAttachNum = sent.nextAttachNum;
  return copy;
}

// Every mailbox of the organisation exists on the server: its file is made on first delivery.
Outcome DeliverTo(const StoreConfig& config, const std::function<MailboxObject(MailboxContent&)>& make,
                  std::vector<std::wstring>& log) {
  if (const Outcome made = EnsureStoreFile(config, false); !made.Ok()) return made;
  DeliveryResult result;
  return DeliverAndSend(config, make, result, log);
}

}  // namespace

bool PutSender(const StoreConfig& config, PropBag& props) {
  const MailboxUser* owner = nullptr;
  for (const MailboxUser& user : OrganisationUsers())
    if (SameText(user.legacyDN, config.ownerLegacyDN)) owner = &user;
  if (!owner) return false;
  const std::vector<BYTE> entryId = AddressBookEntryId(owner->legacyDN);
  const std::string key = ToCodePage(L"EX:" + Upper(owner->legacyDN), CP_ACP);
  const auto put = [&](ULONG name, ULONG type, ULONG address, ULONG smtp, ULONG id, ULONG search) {
    props.Put(name, StoredValue::Unicode(name, owner->displayName));
    props.Put(type, StoredValue::Unicode(type, L"EX"));
    props.Put(address, StoredValue::Unicode(address, owner->legacyDN));
    props.Put(smtp, StoredValue::Unicode(smtp, owner->smtpAddress));
    props.Put(id, StoredValue::Binary(id, entryId.data(), entryId.size()));
    props.Put(search, StoredValue::Binary(search, reinterpret_cast<const BYTE*>(key.c_str()), key.size() + 1));
  };
  put(PR_SENDER_NAME_W, PR_SENDER_ADDRTYPE_W, PR_SENDER_EMAIL_ADDRESS_W, PR_SENDER_SMTP_ADDRESS_W, PR_SENDER_ENTRYID,
      PR_SENDER_SEARCH_KEY);
  // A message sent on nobody's behalf represents its sender (MS-OXOMSG 3.2.5.1).
  if (!props.ValueOf(PR_SENT_REPRESENTING_ENTRYID) && TextOf(props, PR_SENT_REPRESENTING_EMAIL_ADDRESS_W).empty())
    put(PR_SENT_REPRESENTING_NAME_W, PR_SENT_REPRESENTING_ADDRTYPE_W, PR_SENT_REPRESENTING_EMAIL_ADDRESS_W,
        PR_SENT_REPRESENTING_SMTP_ADDRESS_W, PR_SENT_REPRESENTING_ENTRYID, PR_SENT_REPRESENTING_SEARCH_KEY);
  return true;
}

HRESULT SentMailFolder(const StoreConfig& config, const MailboxContent& content, const PropBag& props, uint32_t& folder,
                       std::wstring& why) {
  folder = 0;
  const SPropValue* id = props.ValueOf(PR_SENTMAIL_ENTRYID);
  if (!id) return S_OK;
  ObjectKind kind{};
  uint32_t number = 0;
  const MailboxObject* found = nullptr;
  if (ParseObjectEntryId(config, id->Value.bin.lpb, id->Value.bin.cb, kind, number)) found = content.Find(number);
  if (!found || found->kind != ObjectKind::Folder) {
    why = L"PR_SENTMAIL_ENTRYID names no folder of the store '" + config.displayName + L"'";
    return MAPI_E_NOT_FOUND;
  }
  folder = number;
  return S_OK;
}

MailboxObject NonDeliveryReport(const MailboxObject& original, const std::vector<Undelivered>& failed, LONG reason) {
  MailboxObject report;
  PropBag& p = report.props;
  const std::wstring subject = TextOf(original.props, PR_SUBJECT_W);
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"REPORT.IPM.Note.NDR"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, L"Undeliverable: " + subject));
  p.Put(PR_ORIGINAL_SUBJECT_W, StoredValue::Unicode(PR_ORIGINAL_SUBJECT_W, subject));
  p.Put(PR_SENDER_NAME_W, StoredValue::Unicode(PR_SENDER_NAME_W, L"Microsoft Exchange"));
  p.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
  if (const SPropValue* submitted = original.props.ValueOf(PR_CLIENT_SUBMIT_TIME))
    p.Put(PR_ORIGINAL_SUBMIT_TIME, StoredValue::Time(PR_ORIGINAL_SUBMIT_TIME, submitted->Value.ft));
  for (const auto& [failedRow, diagnostic] : failed) {
    PropBag row = failedRow;
    row.Put(PR_NDR_REASON_CODE, StoredValue::Long(PR_NDR_REASON_CODE, reason));
    row.Put(PR_NDR_DIAG_CODE, StoredValue::Long(PR_NDR_DIAG_CODE, diagnostic));
    row.Put(PR_ROWID, StoredValue::Long(PR_ROWID, static_cast<LONG>(report.nextRowId++)));
    report.recipients.push_back(std::move(row));
  }
  return report;
}

Outcome DeliverAndSend(const StoreConfig& config, const std::function<MailboxObject(MailboxContent&)>& make,
                       DeliveryResult& result, std::vector<std::wstring>& log) {
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::OpenToChange(config.dataDirectory, config.fileName, mailbox); !opened.Ok())
    return opened;
  NameMap names;  // the store's, for the mail its rules send
  const Outcome delivered = mailbox->Change([&](MailboxContent& content) {
    const Outcome outcome = DeliverObject(config, content, make(content), result);
    LoadNames(content, names);
    return outcome;
  });
  log.insert(log.end(), result.log.begin(), result.log.end());
  if (!delivered.Ok()) return delivered;
  // Rule mail leaves once the delivery is stored: a reply to this very mailbox is a change of its own.
  for (const RuleMail& mail : result.outgoing)
    if (const Outcome sentOut = SendToOrganisation(config, mail.message, mail.to, names, log); !sentOut.Ok())
      return sentOut;
  return {};
}

Outcome SendToOrganisation(const StoreConfig& from, const MailboxObject& message, const std::vector<PropBag>& to,
                           const NameMap& names, std::vector<std::wstring>& log) {
  std::vector<Undelivered> undeliverable;
  std::vector<const MailboxUser*> reached;
  for (const PropBag& row : to) {
    if (AlreadyReceived(row)) {
      log.push_back(RecipientLabel(row) + L": already received the message, not sent again");
      continue;
    }
    const MailboxUser* user = UserOf(row);
    if (!user) {
      if (InOrganisation(row)) {
        undeliverable.push_back({row});
        log.push_back(RecipientLabel(row) + L": no such user in the organisation, reported undeliverable");
      } else {
        log.push_back(RecipientLabel(row) + L": leaves the organisation");
      }
      continue;
    }
    if (std::find(reached.begin(), reached.end(), user) != reached.end()) continue;  // one copy per user
    reached.push_back(user);
    std::vector<std::wstring> deliveryLog;
    const Outcome delivered = DeliverTo(
        MailboxStore(from.dataDirectory, *user),
        [&](MailboxContent& receiving) { return TravellingCopy(message, names, receiving); }, deliveryLog);
    // A mailbox that cannot take the copy fails this recipient alone: the message was accepted for
    // sending and others may have it, so the sender learns of it by a non-delivery report.
    if (!delivered.Ok()) {
      undeliverable.push_back({row, MAPI_DIAG_RECIPIENT_UNAVAILABLE});
      log.push_back(RecipientLabel(row) + L": delivery to " + user->displayName + L" failed (" + delivered.message +
                    L"), reported undeliverable");
      continue;
    }
    log.push_back(RecipientLabel(row) + L": delivered to " + user->displayName);
    for (const std::wstring& line : deliveryLog) log.push_back(L"  " + line);  // under its recipient
  }
  if (undeliverable.empty()) return {};
  return DeliverTo(
      from, [&](MailboxContent&) { return NonDeliveryReport(message, undeliverable, kReasonTransferFailed); }, log);
}

Outcome TransmitSubmitted(const StoreConfig& config, Mailbox& mailbox, const NameMap& names, uint32_t number,
                          std::vector<std::wstring>& log) {
  const std::shared_ptr<const MailboxContent> content = mailbox.Content();
  const MailboxObject* stored = content->Find(number);
  if (!stored) return {MAPI_E_OBJECT_DELETED, L"the message was deleted"};
  const MailboxObject sent = *stored;
  if (const Outcome sentOut = SendToOrganisation(config, sent, sent.recipients, names, log); !sentOut.Ok())
    return sentOut;
  return mailbox.Change([&](MailboxContent& after) -> Outcome {
    MailboxObject* message = after.Find(number);
    if (!message) return {};
    const SPropValue* drop = message->props.ValueOf(PR_DELETE_AFTER_SUBMIT);
    uint32_t folder = 0;
    std::wstring why;
    if (drop && drop->Value.b) {
      after.Remove(number);
    } else if (const HRESULT hr = SentMailFolder(config, after, message->props, folder, why); FAILED(hr)) {
      return {hr, why};
    } else if (folder) {
      message->parent = folder;
    }
    return {};
  });
}

}  // namespace mapisim
