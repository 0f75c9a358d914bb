// The computed properties of folders and messages (MS-OXCFOLD, MS-OXCMSG, MS-OXCPRPT), as objects and
// table rows show them.
#include "store/Computed.h"

#include "core/Modes.h"
#include "store/Attachments.h"
#include "store/EntryIds.h"
#include "store/Persistence.h"
#include "store/Recipients.h"

#include <algorithm>

namespace mapisim {
namespace {

std::wstring TextOf(const PropBag& bag, ULONG id) {
  const PropBag::Entry* entry = bag.Find(id);
  if (!entry) return {};
  const SPropValue& v = entry->value.Value();
  if (PROP_TYPE(v.ulPropTag) == PT_UNICODE) return v.Value.lpszW;
  if (PROP_TYPE(v.ulPropTag) == PT_STRING8) return ConvertWidth(v, PT_UNICODE, CP_ACP).Value().Value.lpszW;
  return {};
}

// The subject without its prefix: PR_SUBJECT_PREFIX when set, else up to three characters and ": ".
std::wstring NormalizedSubject(const PropBag& bag) {
  const std::wstring subject = TextOf(bag, PROP_ID(PR_SUBJECT_W));
  const std::wstring prefix = TextOf(bag, PROP_ID(PR_SUBJECT_PREFIX_W));
  if (!prefix.empty() && subject.compare(0, prefix.size(), prefix) == 0) return subject.substr(prefix.size());
  const size_t colon = subject.find(L':');
  if (colon != std::wstring::npos && colon >= 1 && colon <= 3 && colon + 1 < subject.size() &&
      subject[colon + 1] == L' ' &&
      std::all_of(subject.begin(), subject.begin() + colon, [](wchar_t c) { return !iswdigit(c) && c != L' '; }))
    return subject.substr(colon + 2);
  return subject;
}

// PR_DISPLAY_TO, _CC and _BCC (MS-OXCMSG 2.2.1.7): the recipients' display names by type. A message
// without recipients keeps what it stores (mail delivered by rules carries its own).
void AddDisplayRecipients(const MailboxObject& message, PropBag& out) {
  if (message.recipients.empty()) return;
  for (const auto& [tag, type] : {std::pair{PR_DISPLAY_TO_W, MAPI_TO}, std::pair{PR_DISPLAY_CC_W, MAPI_CC},
                                  std::pair{PR_DISPLAY_BCC_W, MAPI_BCC}})
    out.Put(tag, StoredValue::Unicode(tag, RecipientNames(message.recipients, type)));
}

}  // namespace

// What every simulated store supports besides STORE_UNICODE_OK (PidTagStoreSupportMask, MS-OXCSTOR).
constexpr ULONG kStoreSupport = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_MODIFY_OK | STORE_CREATE_OK |
                                STORE_ATTACH_OK | STORE_OLE_OK | STORE_SUBMIT_OK | STORE_NOTIFY_OK | STORE_MV_PROPS_OK |
                                STORE_CATEGORIZE_OK | STORE_RTF_OK | STORE_RESTRICTION_OK | STORE_SORT_OK |
                                STORE_HTML_OK | STORE_ANSI_OK;

ULONG StoreSupportMask(StoreKind kind) {
  ULONG mask = kStoreSupport | (CurrentModes().eightBitStore ? 0 : STORE_UNICODE_OK);
  if (kind == StoreKind::ExchangePublic) mask |= STORE_PUBLIC_FOLDERS;
  return mask;
}

void PutBinary(PropBag& bag, ULONG tag, const std::vector<BYTE>& bytes) {
  bag.Put(tag, StoredValue::Binary(tag, bytes.data(), bytes.size()));
}
void PutLong(PropBag& bag, ULONG tag, ULONG value) { bag.Put(tag, StoredValue::Long(tag, static_cast<LONG>(value))); }
void PutBool(PropBag& bag, ULONG tag, bool value) {
  SPropValue v{tag, 0, {}};
  v.Value.b = value;
  StoredValue stored;
  StoredValue::Make(v, stored);
  bag.Put(tag, std::move(stored));
}

std::string EncodeBag(const PropBag& bag) {
  PayloadWriter writer;
  WriteBag(bag, writer);
  return writer.Data();
}

// ---- Computed properties ----

void AddFolderComputed(const StoreSession& session, const MailboxContent& content, const MailboxObject& folder,
                       PropBag& out) {
  const StoreConfig& config = session.config;
  PutBinary(out, PR_ENTRYID, ObjectEntryId(config, ObjectKind::Folder, folder.number));
  // The root folder is its own parent (MS-OXCFOLD).
  PutBinary(out, PR_PARENT_ENTRYID,
            ObjectEntryId(config, ObjectKind::Folder, folder.parent ? folder.parent : folder.number));
  PutBinary(out, PR_STORE_ENTRYID, StoreEntryId(config));
  PutBinary(out, PR_RECORD_KEY, ObjectRecordKey(config, folder.number));
  const MAPIUID uid = ObjectUidOfStore(config);
  PutBinary(out, PR_MAPPING_SIGNATURE, std::vector<BYTE>(uid.ab, uid.ab + 16));
  const MAPIUID& provider = MdbProviderOf(config.kind);
  PutBinary(out, PR_MDB_PROVIDER, std::vector<BYTE>(provider.ab, provider.ab + 16));
  PutLong(out, PR_OBJECT_TYPE, MAPI_FOLDER);
  PutLong(out, PR_FOLDER_TYPE, folder.folderType);
  PutLong(out, PR_STORE_SUPPORT_MASK, StoreSupportMask(config.kind));
  ULONG count = 0;
  ULONG unread = 0;
  for (const MailboxObject* message : content.Messages(folder.number, false)) {
    ++count;
    const PropBag::Entry* flags = message->props.Find(PROP_ID(PR_MESSAGE_FLAGS));
    if (!flags || !(flags->value.Value().Value.l & MSGFLAG_READ)) ++unread;
  }
  PutLong(out, PR_CONTENT_COUNT, count);
  PutLong(out, PR_CONTENT_UNREAD, unread);
  PutLong(out, PR_ASSOC_CONTENT_COUNT, static_cast<ULONG>(content.Messages(folder.number, true).size()));
  PutBool(out, PR_SUBFOLDERS, !content.Children(folder.number).empty());
  // PR_ACCESS: what the user may do with the folder through this store.
  const bool modify = session.writable && !folder.readOnly;
  PutLong(out, PR_ACCESS,
          modify ? MAPI_ACCESS_READ | MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE | MAPI_ACCESS_CREATE_HIERARCHY |
                       MAPI_ACCESS_CREATE_CONTENTS | MAPI_ACCESS_CREATE_ASSOCIATED
                 : MAPI_ACCESS_READ);
  PutLong(out, PR_ACCESS_LEVEL, modify ? MAPI_MODIFY : 0);
  out.Put(PR_CREATION_TIME, StoredValue::Time(PR_CREATION_TIME, folder.created));
  out.Put(PR_LAST_MODIFICATION_TIME, StoredValue::Time(PR_LAST_MODIFICATION_TIME, folder.modified));
}

void AddMessageComputed(const StoreSession& session, const MailboxObject& message, PropBag& out) {
  const StoreConfig& config = session.config;
  if (message.number) {
    PutBinary(out, PR_ENTRYID, ObjectEntryId(config, ObjectKind::Message, message.number));
    PutBinary(out, PR_RECORD_KEY, ObjectRecordKey(config, message.number));
    PutBinary(out, PR_SEARCH_KEY, ObjectRecordKey(config, message.number));
    out.Put(PR_CREATION_TIME, StoredValue::Time(PR_CREATION_TIME, message.created));
    out.Put(PR_LAST_MODIFICATION_TIME, StoredValue::Time(PR_LAST_MODIFICATION_TIME, message.modified));
  }
  PutBinary(out, PR_PARENT_ENTRYID, ObjectEntryId(config, ObjectKind::Folder, message.parent));
  PutBinary(out, PR_STORE_ENTRYID, StoreEntryId(config));
  const MAPIUID& provider = MdbProviderOf(config.kind);
  PutBinary(out, PR_MDB_PROVIDER, std::vector<BYTE>(provider.ab, provider.ab + 16));
  PutLong(out, PR_OBJECT_TYPE, MAPI_MESSAGE);
  PutLong(out, PR_STORE_SUPPORT_MASK, StoreSupportMask(config.kind));
  size_t size = AttachmentsSize(message.attachments);
  for (const auto& [id, entry] : message.props.Entries()) size += entry.value.Size();
  PutLong(out, PR_MESSAGE_SIZE, static_cast<ULONG>(std::min<size_t>(size, 0x7FFFFFFF)));
  PutBool(out, PR_HASATTACH, !message.attachments.empty());
  AddDisplayRecipients(message, out);
  if (message.props.Find(PROP_ID(PR_SUBJECT_W)))
    out.Put(PR_NORMALIZED_SUBJECT_W, StoredValue::Unicode(PR_NORMALIZED_SUBJECT_W, NormalizedSubject(message.props)));
  PutLong(out, PR_ACCESS, MAPI_ACCESS_READ | (session.writable ? MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE : 0));
  PutLong(out, PR_ACCESS_LEVEL, session.writable ? MAPI_MODIFY : 0);
}

void ApplyChanges(const PropBag& before, const PropBag& after, PropBag& target) {
  const auto encoded = [](const PropBag::Entry& entry) {
    PropBag one;
    one.Put(entry.tag, entry.value);
    return EncodeBag(one);
  };
  for (const auto& [id, entry] : after.Entries()) {
    const PropBag::Entry* old = before.Find(id);
    if (!old || encoded(*old) != encoded(entry)) target.Put(entry.tag, entry.value);
  }
  for (const auto& [id, entry] : before.Entries())
    if (!after.Find(id)) target.Erase(id);
}

PropBag RowBag(const StoreSession& session, const MailboxContent& content, const MailboxObject& object) {
  PropBag bag;
  for (const auto& [id, entry] : object.props.Entries())
    if (PROP_TYPE(entry.tag) != PT_OBJECT) bag.Put(entry.tag, entry.value);
  PropBag computed;
  if (object.kind == ObjectKind::Folder)
    AddFolderComputed(session, content, object, computed);
  else
    AddMessageComputed(session, object, computed);
  for (const auto& [id, entry] : computed.Entries()) bag.Put(entry.tag, entry.value);
  if (object.kind == ObjectKind::Folder)
    PutBinary(bag, PR_LONGTERM_ENTRYID_FROM_TABLE, ObjectEntryId(session.config, ObjectKind::Folder, object.number));
  return bag;
}

}  // namespace mapisim
