/*
 * Keeps each mailbox file's content in memory as a snapshot shared by all its users, and stores it
 * as a list of property-bag records: a bookkeeping record, the store's properties, the
 * named-property names, each object with its recipients and attachments, then folders' permission
 * and rule tables. A process-wide registry hands out one Mailbox per file identity and keeps the
 * last few used loaded. Reads and changes run under the data directory's lock. LoadLocked compares
 * the file's state with what it last read, then either applies only the journal entries appended
 * since or reads the whole file again. Change loads first, applies the caller's edit to a copy,
 * checks it, and writes either a journal entry of the difference or the whole file; each new
 * content raises the generation, and observers are told once the lock is released.
 */
#include "store/Mailbox.h"

#include "core/Faults.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace mapisim {
namespace {

// Tags of the file's own bookkeeping records (never mixed with an object's properties).
constexpr ULONG kTagLastNumber = PROP_TAG(PT_LONG, 0x0001);
constexpr ULONG kTagReceive = PROP_TAG(PT_LONG, 0x0002);
constexpr ULONG kTagNameCount = PROP_TAG(PT_LONG, 0x0003);
constexpr ULONG kTagObjectCount = PROP_TAG(PT_LONG, 0x0004);
constexpr ULONG kTagTableCount = PROP_TAG(PT_LONG, 0x0005);  // absent in files without tables
// A journal entry's own: the first name it adds, the objects it removes, whether the store's record follows.
constexpr ULONG kTagNamesFrom = PROP_TAG(PT_LONG, 0x0006);
constexpr ULONG kTagRemoved = PROP_TAG(PT_MV_LONG, 0x0007);
constexpr ULONG kTagStoreChanged = PROP_TAG(PT_LONG, 0x0008);

// The ids start again at 1 here and below. A tables record, a name record and an object's
// bookkeeping record are each read only where the layout puts that kind of record, so their tags
// may repeat those of the file's own record.
constexpr ULONG kTagTableFolder = PROP_TAG(PT_LONG, 0x0001);
constexpr ULONG kTagAclCount = PROP_TAG(PT_LONG, 0x0002);
constexpr ULONG kTagRuleCount = PROP_TAG(PT_LONG, 0x0003);
constexpr ULONG kTagLastMember = PROP_TAG(PT_I8, 0x0004);
constexpr ULONG kTagLastRule = PROP_TAG(PT_I8, 0x0005);

constexpr ULONG kTagGuid = PROP_TAG(PT_BINARY, 0x0001);
constexpr ULONG kTagNameKind = PROP_TAG(PT_LONG, 0x0002);
constexpr ULONG kTagNameId = PROP_TAG(PT_LONG, 0x0003);
constexpr ULONG kTagName = PROP_TAG(PT_UNICODE, 0x0004);

constexpr ULONG kTagNumber = PROP_TAG(PT_LONG, 0x0001);
constexpr ULONG kTagParent = PROP_TAG(PT_LONG, 0x0002);
constexpr ULONG kTagKind = PROP_TAG(PT_LONG, 0x0003);
constexpr ULONG kTagAssociated = PROP_TAG(PT_LONG, 0x0004);
constexpr ULONG kTagReadOnly = PROP_TAG(PT_LONG, 0x0005);
constexpr ULONG kTagFolderType = PROP_TAG(PT_LONG, 0x0006);
constexpr ULONG kTagCreated = PROP_TAG(PT_SYSTIME, 0x0007);
constexpr ULONG kTagModified = PROP_TAG(PT_SYSTIME, 0x0008);
// A message's recipients follow its property record, one record each; absent in files without them.
constexpr ULONG kTagRecipientCount = PROP_TAG(PT_LONG, 0x0009);
constexpr ULONG kTagNextRowId = PROP_TAG(PT_LONG, 0x000A);
// A message's attachments follow its recipients, one record each (its values and PR_ATTACH_NUM);
// absent in files without them.
constexpr ULONG kTagAttachmentCount = PROP_TAG(PT_LONG, 0x000B);
constexpr ULONG kTagNextAttachNum = PROP_TAG(PT_LONG, 0x000C);

// The value is stored as a signed LONG and GetLong reads the same 32 bits back, so values above
// 0x7FFFFFFF survive the round trip.
void PutLong(PropBag& bag, ULONG tag, uint32_t value) {
  bag.Put(tag, StoredValue::Long(tag, static_cast<LONG>(value)));
}

// Looks the property up by id, then demands the whole tag, so a record holding that id with
// another type reads as absent rather than as a wrong value. On false `value` is untouched, which
// lets callers keep a default of 0 for optional tags.
bool GetLong(const PropBag& bag, ULONG tag, uint32_t& value) {
  const PropBag::Entry* entry = bag.Find(PROP_ID(tag));
  if (!entry || entry->tag != tag) return false;
  value = static_cast<uint32_t>(entry->value.Value().Value.l);
  return true;
}

// Builds an SPropValue holding the 64-bit value and has StoredValue::Make store it under `tag`.
// GetI8 reads it back with the same id-and-tag check as GetLong.
void PutI8(PropBag& bag, ULONG tag, int64_t value) {
  SPropValue v{tag, 0, {}};
  v.Value.li.QuadPart = value;
  StoredValue stored;
  StoredValue::Make(v, stored);
  bag.Put(tag, std::move(stored));
}

bool GetI8(const PropBag& bag, ULONG tag, int64_t& value) {
  const PropBag::Entry* entry = bag.Find(PROP_ID(tag));
  if (!entry || entry->tag != tag) return false;
  value = entry->value.Value().Value.li.QuadPart;
  return true;
}

bool GetTime(const PropBag& bag, ULONG tag, FILETIME& value) {
  const PropBag::Entry* entry = bag.Find(PROP_ID(tag));
  if (!entry || entry->tag != tag) return false;
  value = entry->value.Value().Value.ft;
  return true;
}

// CharUpperBuffW changes the buffer in place; the comparisons of names and paths below go through
// this to ignore case.
std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The process's mailboxes, one per file, by FileKey. The last few used stay loaded while no object
// holds them, so that a logon, an open, a close and the next open read a large file once; each use
// still compares the file's header and time with what was read.
constexpr size_t kKeptMailboxes = 4;

// `open` holds every loaded mailbox weakly, so an entry lives only while someone holds it; `kept`
// holds up to kKeptMailboxes strong references, so those stay loaded with no other user. Both are
// guarded by `mutex`.
struct Registry {
  std::mutex mutex;
  std::map<std::wstring, std::weak_ptr<Mailbox>> open;
  std::deque<std::shared_ptr<Mailbox>> kept;  // most recently used first

  // Moves the mailbox to the front, dropping an earlier place in the list so it is never kept
  // twice. With kept A,B,C,D, Keep(E) gives E,A,B,C,D and then drops D.
  void Keep(const std::shared_ptr<Mailbox>& mailbox) {
    std::erase(kept, mailbox);
    kept.push_front(mailbox);
    if (kept.size() > kKeptMailboxes) kept.pop_back();
  }
};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;  // never destroyed, like all shared state
  return registry;
}

// A file's identity: its data directory's (every spelling of the path names one directory) and its
// name, ignoring case as the file system does. A directory that cannot be opened holds no file; its
// path's text serves until the read says the file is missing.
std::wstring FileKey(const std::wstring& directory, const std::wstring& fileName) {
  // When DirectoryIdentity fails, a directory "C:\Data" and a file "box.mbx" give the key
  // "C:\DATA\BOX.MBX".
  std::wstring identity;
  if (!DirectoryIdentity(directory, identity).Ok()) identity = Upper(directory);
  return identity + L'\\' + Upper(fileName);
}

Outcome Corrupt(const std::wstring& path) {
  return {MAPI_E_CORRUPT_DATA, L"the mailbox file '" + path + L"' is damaged: its records are not well formed"};
}

}  // namespace

// Registers each name the file stores with `names`; a name already known there is found rather
// than added again.
void LoadNames(const MailboxContent& content, NameMap& names) {
  for (const StoredName& stored : content.names)
    names.FindOrCreate(PropName{stored.guid, stored.kind, stored.id, stored.name});
}

// A name already known keeps its id. A new one is refused once kFirstNamedId plus the number of
// stored names passes kLastNamedId. Otherwise it is appended to content.names, so the file
// remembers it, with its id kept only for MNID_ID names and 0 for string names.
std::optional<ULONG> AssignName(MailboxContent& content, NameMap& names, const PropName& name) {
  if (const std::optional<ULONG> known = names.Find(name)) return known;
  if (kFirstNamedId + content.names.size() > kLastNamedId) return std::nullopt;
  content.names.push_back(StoredName{name.guid, name.kind, name.kind == MNID_ID ? name.id : 0, name.name});
  return names.FindOrCreate(name);
}

FILETIME NowFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

// Scans content.names in stored order and answers 0x8000 plus the index of the first match, so the
// third stored name gives 0x8002. Numeric names match on `lid`, string names on `name`; 0 means
// the name is not stored.
ULONG NamedPropertyId(const MailboxContent& content, const GUID& set, ULONG kind, LONG lid, const std::wstring& name) {
  for (size_t i = 0; i < content.names.size(); ++i) {
    const StoredName& known = content.names[i];
    if (known.kind == kind && IsEqualGUID(known.guid, set) && (kind == MNID_ID ? known.id == lid : known.name == name))
      return static_cast<ULONG>(0x8000 + i);
  }
  return 0;
}

// PT_UNICODE text is returned as it is; PT_STRING8 is converted from the ANSI code page; any other
// type gives an empty string. cch counts the terminating NUL, which the resize drops. If
// conversion fails, cch is 0 and the one-NUL buffer shrinks to an empty string.
std::wstring DisplayNameOf(const MailboxObject& object) {
  const PropBag::Entry* entry = object.props.Find(PROP_ID(PR_DISPLAY_NAME_W));
  if (!entry) return {};
  const SPropValue& v = entry->value.Value();
  if (PROP_TYPE(v.ulPropTag) == PT_UNICODE) return v.Value.lpszW;
  if (PROP_TYPE(v.ulPropTag) != PT_STRING8) return {};
  const int cch = MultiByteToWideChar(CP_ACP, 0, v.Value.lpszA, -1, nullptr, 0);
  std::wstring text(cch > 0 ? cch : 1, L'\0');
  if (cch > 0) MultiByteToWideChar(CP_ACP, 0, v.Value.lpszA, -1, text.data(), cch);
  text.resize(text.size() - 1);
  return text;
}

const MailboxObject* MailboxContent::Find(uint32_t number) const {
  const auto it = objects.find(number);
  return it == objects.end() ? nullptr : &it->second;
}

MailboxObject* MailboxContent::Find(uint32_t number) {
  const auto it = objects.find(number);
  return it == objects.end() ? nullptr : &it->second;
}

// Scans every object, so the cost grows with the whole mailbox, not with the folder. Only folders
// directly under `folder` count, not deeper ones.
std::vector<const MailboxObject*> MailboxContent::Children(uint32_t folder) const {
  std::vector<const MailboxObject*> found;
  for (const auto& [number, object] : objects)
    if (object.parent == folder && object.kind == ObjectKind::Folder) found.push_back(&object);
  return found;
}

// `associated` selects either the folder's associated messages or its ordinary ones, never both in
// one call.
std::vector<const MailboxObject*> MailboxContent::Messages(uint32_t folder, bool associated) const {
  std::vector<const MailboxObject*> found;
  for (const auto& [number, object] : objects)
    if (object.parent == folder && object.kind == ObjectKind::Message && object.associated == associated)
      found.push_back(&object);
  return found;
}

// The first child folder whose display name matches while ignoring case is returned; with several
// equal names, which one comes first depends on how `objects` iterates.
const MailboxObject* MailboxContent::ChildNamed(uint32_t folder, const std::wstring& name) const {
  const std::wstring wanted = Upper(name);
  for (const MailboxObject* child : Children(folder))
    if (Upper(DisplayNameOf(*child)) == wanted) return child;
  return nullptr;
}

// Walks from `folder` up through parents until parent 0 or a missing object. A folder counts as
// within itself, and a `folder` that does not exist is within nothing.
bool MailboxContent::IsWithin(uint32_t folder, uint32_t ancestor) const {
  for (const MailboxObject* at = Find(folder); at; at = at->parent ? Find(at->parent) : nullptr)
    if (at->number == ancestor) return true;
  return false;
}

// The counter rises before use, so with lastNumber 5 the new object gets 6. Any number already in
// `object` is replaced. If the counter wraps to 0, Problem reports it and ChangeLocked refuses the
// change.
uint32_t MailboxContent::Add(MailboxObject object) {
  object.number = ++lastNumber;
  object.created = object.modified = NowFileTime();
  const uint32_t number = object.number;
  objects.emplace(number, std::move(object));
  return number;
}

// Children go first, recursively, so the whole subtree is removed; each removed number also loses
// its permission and rule tables.
void MailboxContent::Remove(uint32_t number) {
  std::vector<uint32_t> below;
  for (const auto& [n, object] : objects)
    if (object.parent == number) below.push_back(n);
  for (const uint32_t n : below) Remove(n);
  objects.erase(number);
  tables.erase(number);
}

// Returns an empty string when the content is sound, otherwise the first problem found. Numbering
// is checked first, then the root, then that every other object's parent is a folder. ChangeLocked
// and DecodeMailbox both refuse content this rejects.
std::wstring MailboxContent::Problem() const {
  const auto number = [](uint32_t n) { return std::to_wstring(n); };
  for (const auto& [n, object] : objects) {
    if (object.number != n) return L"object " + number(n) + L" is filed under another number";
    if (n == 0) return L"an object has number 0 (the mailbox's object counter has run out)";
    if (n > lastNumber)
      return L"object " + number(n) + L" lies above the last number given (" + number(lastNumber) + L")";
  }
  // Every object hangs off an existing folder; the root exists.
  const MailboxObject* root = Find(kRootFolder);
  if (!root || root->kind != ObjectKind::Folder || root->parent != 0) return L"the root folder is missing";
  for (const auto& [n, object] : objects) {
    if (n == kRootFolder) continue;
    const MailboxObject* parent = Find(object.parent);
    if (!parent || parent->kind != ObjectKind::Folder)
      return L"object " + number(n) + L" lies in " + number(object.parent) + L", which is not a folder";
  }
  return {};
}

namespace {

// One record per name. A string name's id field is written as name.id holds it, which AssignName
// sets to 0.
void EncodeName(const StoredName& name, std::vector<PropBag>& records) {
  PropBag& bag = records.emplace_back();
  bag.Put(kTagGuid, StoredValue::Binary(kTagGuid, &name.guid, sizeof name.guid));
  PutLong(bag, kTagNameKind, name.kind);
  PutLong(bag, kTagNameId, static_cast<uint32_t>(name.id));
  bag.Put(kTagName, StoredValue::Unicode(kTagName, name.name));
}

// Every field must be present with its exact tag, and the GUID must be exactly GUID-sized, before
// anything is copied into `name`.
bool DecodeName(const PropBag& bag, StoredName& name) {
  const PropBag::Entry* guid = bag.Find(PROP_ID(kTagGuid));
  const PropBag::Entry* text = bag.Find(PROP_ID(kTagName));
  uint32_t id = 0;
  uint32_t kind = 0;
  if (!guid || guid->tag != kTagGuid || guid->value.Value().Value.bin.cb != sizeof(GUID) || !text ||
      text->tag != kTagName || !GetLong(bag, kTagNameKind, kind) || !GetLong(bag, kTagNameId, id))
    return false;
  std::memcpy(&name.guid, guid->value.Value().Value.bin.lpb, sizeof(GUID));
  name.id = static_cast<LONG>(id);
  name.kind = kind;
  name.name = text->value.Value().Value.lpszW;
  return true;
}

// EncodeMailboxChange uses this to confirm that the names before a change are an unchanged prefix
// of the names after it.
bool SameName(const StoredName& a, const StoredName& b) {
  return a.guid == b.guid && a.kind == b.kind && a.id == b.id && a.name == b.name;
}

// An object: its bookkeeping record, then its properties.
void EncodeObject(const MailboxObject& object, std::vector<PropBag>& records) {
  PropBag& bag = records.emplace_back();
  PutLong(bag, kTagNumber, object.number);
  PutLong(bag, kTagParent, object.parent);
  PutLong(bag, kTagKind, static_cast<uint32_t>(object.kind));
  PutLong(bag, kTagAssociated, object.associated);
  PutLong(bag, kTagReadOnly, object.readOnly);
  PutLong(bag, kTagFolderType, object.folderType);
  bag.Put(kTagCreated, StoredValue::Time(kTagCreated, object.created));
  bag.Put(kTagModified, StoredValue::Time(kTagModified, object.modified));
  // The counts are written only when there is something to count or the counter has moved, so an
  // object without recipients or attachments writes the same record as in files without these
  // tags; DecodeObject reads an absent count as 0.
  if (!object.recipients.empty() || object.nextRowId) {
    PutLong(bag, kTagRecipientCount, static_cast<uint32_t>(object.recipients.size()));
    PutLong(bag, kTagNextRowId, object.nextRowId);
  }
  if (!object.attachments.empty() || object.nextAttachNum) {
    PutLong(bag, kTagAttachmentCount, static_cast<uint32_t>(object.attachments.size()));
    PutLong(bag, kTagNextAttachNum, object.nextAttachNum);
  }
  // After the bookkeeping record come exactly one property record, then one record per recipient,
  // then one per attachment, the order DecodeObject reads them in.
  records.push_back(object.props);
  records.insert(records.end(), object.recipients.begin(), object.recipients.end());
  for (const StoredAttachment& attachment : object.attachments) {
    PropBag& record = records.emplace_back(attachment.props);
    // PR_ATTACH_NUM goes into the copy placed in `records`, not into attachment.props;
    // DecodeObject takes it out again.
    PutLong(record, PR_ATTACH_NUM, attachment.number);
  }
}

// Reads one object starting at records[at] and leaves `at` past its last record. On false,
// `object` and `at` may be partly filled, and every caller then gives up on the whole read.
bool DecodeObject(const std::vector<PropBag>& records, size_t& at, MailboxObject& object) {
  if (records.size() - at < 2) return false;
  const PropBag& bag = records[at];
  uint32_t kind = 0;
  uint32_t associated = 0;
  uint32_t readOnly = 0;
  if (!GetLong(bag, kTagNumber, object.number) || !GetLong(bag, kTagParent, object.parent) ||
      !GetLong(bag, kTagKind, kind) || !GetLong(bag, kTagAssociated, associated) ||
      !GetLong(bag, kTagReadOnly, readOnly) || !GetLong(bag, kTagFolderType, object.folderType) ||
      !GetTime(bag, kTagCreated, object.created) || !GetTime(bag, kTagModified, object.modified))
    return false;
  // Only kinds 1 and 2 become an ObjectKind; any other number makes the record unreadable.
  if (kind != 1 && kind != 2) return false;
  object.kind = static_cast<ObjectKind>(kind);
  object.associated = associated != 0;
  object.readOnly = readOnly != 0;
  object.props = records[at + 1];
  at += 2;
  uint32_t recipientCount = 0;
  GetLong(bag, kTagRecipientCount, recipientCount);
  GetLong(bag, kTagNextRowId, object.nextRowId);
  // Each count is checked against the records left before any are copied, so a damaged count fails
  // instead of reading past the end.
  if (records.size() - at < recipientCount) return false;
  object.recipients.assign(records.begin() + at, records.begin() + at + recipientCount);
  at += recipientCount;
  uint32_t attachmentCount = 0;
  GetLong(bag, kTagAttachmentCount, attachmentCount);
  GetLong(bag, kTagNextAttachNum, object.nextAttachNum);
  if (records.size() - at < attachmentCount) return false;
  for (uint32_t i = 0; i < attachmentCount; ++i) {
    StoredAttachment& attachment = object.attachments.emplace_back();
    attachment.props = records[at++];
    // An attachment record without PR_ATTACH_NUM is refused. The number moves into
    // attachment.number, so props keeps only the attachment's other values.
    if (!GetLong(attachment.props, PR_ATTACH_NUM, attachment.number)) return false;
    attachment.props.Erase(PROP_ID(PR_ATTACH_NUM));
  }
  return true;
}

// Equal length and every pair passing SharesWith. A mismatch only puts the object or table into
// the journal entry.
bool SameRows(const std::vector<PropBag>& a, const std::vector<PropBag>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PropBag& x, const PropBag& y) { return x.SharesWith(y); });
}

bool SameAttachments(const std::vector<StoredAttachment>& a, const std::vector<StoredAttachment>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StoredAttachment& x, const StoredAttachment& y) {
    return x.number == y.number && x.props.SharesWith(y.props);
  });
}

// Decides which objects EncodeMailboxChange writes: every field that EncodeObject stores is
// compared, so a difference in any of them puts the object into the entry.
bool SameObject(const MailboxObject& a, const MailboxObject& b) {
  return a.number == b.number && a.parent == b.parent && a.kind == b.kind && a.associated == b.associated &&
         a.readOnly == b.readOnly && a.folderType == b.folderType && CompareFileTime(&a.created, &b.created) == 0 &&
         CompareFileTime(&a.modified, &b.modified) == 0 && a.props.SharesWith(b.props) && a.nextRowId == b.nextRowId &&
         SameRows(a.recipients, b.recipients) && a.nextAttachNum == b.nextAttachNum &&
         SameAttachments(a.attachments, b.attachments);
}

// A folder's permission and rule rows: a record with the folder, the counts and the last ids, then the rows.
void EncodeTables(uint32_t folder, const FolderTables& tables, std::vector<PropBag>& records) {
  PropBag& bag = records.emplace_back();
  PutLong(bag, kTagTableFolder, folder);
  PutLong(bag, kTagAclCount, static_cast<uint32_t>(tables.acl.size()));
  PutLong(bag, kTagRuleCount, static_cast<uint32_t>(tables.rules.size()));
  PutI8(bag, kTagLastMember, tables.lastMemberId);
  PutI8(bag, kTagLastRule, tables.lastRuleId);
  records.insert(records.end(), tables.acl.begin(), tables.acl.end());
  records.insert(records.end(), tables.rules.begin(), tables.rules.end());
}

// size_t{aclCount} + ruleCount is summed in size_t, not uint32_t, so two large counts cannot wrap
// around and pass the check.
bool DecodeTables(const std::vector<PropBag>& records, size_t& at, uint32_t& folder, FolderTables& tables) {
  if (at >= records.size()) return false;
  const PropBag& bag = records[at++];
  uint32_t aclCount = 0;
  uint32_t ruleCount = 0;
  if (!GetLong(bag, kTagTableFolder, folder) || !GetLong(bag, kTagAclCount, aclCount) ||
      !GetLong(bag, kTagRuleCount, ruleCount) || !GetI8(bag, kTagLastMember, tables.lastMemberId) ||
      !GetI8(bag, kTagLastRule, tables.lastRuleId) || records.size() - at < size_t{aclCount} + ruleCount)
    return false;
  tables.acl.assign(records.begin() + at, records.begin() + at + aclCount);
  at += aclCount;
  tables.rules.assign(records.begin() + at, records.begin() + at + ruleCount);
  at += ruleCount;
  return true;
}

bool SameTables(const FolderTables& a, const FolderTables& b) {
  return a.lastMemberId == b.lastMemberId && a.lastRuleId == b.lastRuleId && SameRows(a.acl, b.acl) &&
         SameRows(a.rules, b.rules);
}

}  // namespace

// Layout: the bookkeeping record, the store's properties, one record per name, each object's
// records, then the tables of each folder that has any. DecodeMailbox reads the same order.
std::vector<PropBag> EncodeMailbox(const MailboxContent& content) {
  std::vector<PropBag> records;
  PropBag& meta = records.emplace_back();
  PutLong(meta, kTagLastNumber, content.lastNumber);
  PutLong(meta, kTagReceive, content.receiveFolder);
  PutLong(meta, kTagNameCount, static_cast<uint32_t>(content.names.size()));
  PutLong(meta, kTagObjectCount, static_cast<uint32_t>(content.objects.size()));
  uint32_t tableCount = 0;
  // Only non-empty tables are counted and written, so the count matches the records that follow.
  for (const auto& [folder, tables] : content.tables) tableCount += !tables.Empty();
  PutLong(meta, kTagTableCount, tableCount);
  records.push_back(content.storeProps);
  for (const StoredName& name : content.names) EncodeName(name, records);
  for (const auto& [number, object] : content.objects) EncodeObject(object, records);
  for (const auto& [folder, tables] : content.tables)
    if (!tables.Empty()) EncodeTables(folder, tables, records);
  return records;
}

// On false, `content` may hold part of what was read; callers treat the file as damaged.
bool DecodeMailbox(const std::vector<PropBag>& records, MailboxContent& content) {
  if (records.size() < 2) return false;
  uint32_t nameCount = 0;
  uint32_t objectCount = 0;
  const PropBag& meta = records[0];
  if (!GetLong(meta, kTagLastNumber, content.lastNumber) || !GetLong(meta, kTagReceive, content.receiveFolder) ||
      !GetLong(meta, kTagNameCount, nameCount) || !GetLong(meta, kTagObjectCount, objectCount))
    return false;
  uint32_t tableCount = 0;
  // Stays 0 when the tag is absent, which reads files without tables.
  GetLong(meta, kTagTableCount, tableCount);
  // A lower bound checked before decoding: each name takes one record and each object at least
  // two. Recipients and attachments are checked as they are read.
  if (records.size() < 2 + size_t{nameCount} + 2 * size_t{objectCount}) return false;
  content.storeProps = records[1];
  size_t at = 2;
  for (uint32_t i = 0; i < nameCount; ++i)
    if (!DecodeName(records[at++], content.names.emplace_back())) return false;
  for (uint32_t i = 0; i < objectCount; ++i) {
    MailboxObject object;
    if (!DecodeObject(records, at, object)) return false;
    const uint32_t number = object.number;
    // A second object with the same number makes the file damaged instead of replacing the first.
    if (!content.objects.emplace(number, std::move(object)).second) return false;
  }
  for (uint32_t i = 0; i < tableCount; ++i) {
    uint32_t folder = 0;
    FolderTables tables;
    if (!DecodeTables(records, at, folder, tables) || !content.tables.emplace(folder, std::move(tables)).second)
      return false;
  }
  // Every record must be used and the result must pass Problem, so both trailing records and a
  // broken folder tree are refused.
  return at == records.size() && content.Problem().empty();
}

// Serialises one message as a record count followed by its records, in the layout EncodeObject
// gives. The first failure of WriteBag is returned and `bytes` is left as it was.
HRESULT EncodeEmbeddedMessage(const MailboxObject& message, std::vector<BYTE>& bytes) {
  std::vector<PropBag> records;
  EncodeObject(message, records);
  PayloadWriter out;
  out.U32(static_cast<uint32_t>(records.size()));
  for (const PropBag& record : records)
    if (const SCODE sc = WriteBag(record, out); FAILED(sc)) return sc;
  bytes.assign(out.Data().begin(), out.Data().end());
  return S_OK;
}

// Succeeds only if every byte is used, the records form exactly one object, and that object is a
// message.
bool DecodeEmbeddedMessage(const BYTE* bytes, size_t cb, MailboxObject& message) {
  PayloadReader in(std::string_view(reinterpret_cast<const char*>(bytes), cb));
  uint32_t count = 0;
  // A count above the number of bytes is refused before a vector of that many bags is made.
  if (!in.U32(count) || count > cb) return false;
  std::vector<PropBag> records(count);
  for (PropBag& record : records)
    if (!ReadBag(in, record)) return false;
  size_t at = 0;
  return in.AtEnd() && DecodeObject(records, at, message) && at == records.size() &&
         message.kind == ObjectKind::Message;
}

// Returns nullopt when names were removed or changed, and the caller writes the whole file.
// Returns an empty vector when nothing changed. Otherwise returns one journal entry: a bookkeeping
// record, the store's properties if they changed, the new names, the new or changed objects, then
// the changed tables.
std::optional<std::vector<PropBag>> EncodeMailboxChange(const MailboxContent& before, const MailboxContent& after) {
  // Named ids are only ever added; anything else takes a whole write.
  if (after.names.size() < before.names.size() ||
      !std::equal(before.names.begin(), before.names.end(), after.names.begin(), SameName))
    return std::nullopt;
  // records[0] is reserved for the entry's bookkeeping record, which is filled in at the end once
  // the counts are known.
  std::vector<PropBag> records(1);
  const bool storeChanged = !before.storeProps.SharesWith(after.storeProps);
  if (storeChanged) records.push_back(after.storeProps);
  for (size_t i = before.names.size(); i < after.names.size(); ++i) EncodeName(after.names[i], records);
  std::vector<LONG> removed;
  uint32_t objectCount = 0;
  // Removed objects appear only as numbers in the bookkeeping record; applying the entry also
  // drops their tables.
  for (const auto& [number, object] : before.objects)
    if (!after.objects.contains(number)) removed.push_back(static_cast<LONG>(number));
  for (const auto& [number, object] : after.objects) {
    const MailboxObject* old = before.Find(number);
    // New and changed objects are written whole, with all their records; unchanged ones add
    // nothing.
    if (old && SameObject(*old, object)) continue;
    EncodeObject(object, records);
    ++objectCount;
  }
  uint32_t tableCount = 0;
  const FolderTables none;
  // A folder whose non-empty tables disappeared is written as an empty tables record, which
  // ApplyMailboxChange reads as an order to drop them.
  for (const auto& [folder, tables] : before.tables)
    if (!after.tables.contains(folder) && !tables.Empty()) {
      EncodeTables(folder, none, records);
      ++tableCount;
    }
  for (const auto& [folder, tables] : after.tables) {
    const auto old = before.tables.find(folder);
    // A folder that is new in `after` is compared with empty tables, so new but empty tables write
    // nothing.
    if (SameTables(old == before.tables.end() ? none : old->second, tables)) continue;
    EncodeTables(folder, tables, records);
    ++tableCount;
  }
  // Only the reserved record and no counter moved: nothing changed, and the empty vector tells
  // Write to skip the write.
  if (records.size() == 1 && removed.empty() && before.lastNumber == after.lastNumber &&
      before.receiveFolder == after.receiveFolder)
    return std::vector<PropBag>{};
  PropBag& meta = records[0];
  PutLong(meta, kTagLastNumber, after.lastNumber);
  PutLong(meta, kTagReceive, after.receiveFolder);
  // With 3 names before and 5 after, NamesFrom is 3 and NameCount is 2, and records for names 3
  // and 4 follow.
  PutLong(meta, kTagNamesFrom, static_cast<uint32_t>(before.names.size()));
  PutLong(meta, kTagNameCount, static_cast<uint32_t>(after.names.size() - before.names.size()));
  PutLong(meta, kTagObjectCount, objectCount);
  PutLong(meta, kTagTableCount, tableCount);
  // Tells the reader whether a store property record follows the bookkeeping record.
  PutLong(meta, kTagStoreChanged, storeChanged);
  if (!removed.empty()) {
    SPropValue v{kTagRemoved, 0, {}};
    v.Value.MVl = SLongArray{static_cast<ULONG>(removed.size()), removed.data()};
    StoredValue stored;
    StoredValue::Make(v, stored);
    meta.Put(kTagRemoved, std::move(stored));
  }
  return records;
}

// Applies one entry from EncodeMailboxChange to `content` in place. On false, `content` may be
// partly changed, so callers discard it and report damage.
bool ApplyMailboxChange(const std::vector<PropBag>& records, MailboxContent& content) {
  if (records.empty()) return false;
  const PropBag& meta = records[0];
  uint32_t namesFrom = 0;
  uint32_t nameCount = 0;
  uint32_t objectCount = 0;
  uint32_t tableCount = 0;
  uint32_t storeChanged = 0;
  // NamesFrom must equal the number of names already known, so an entry that adds names fits only
  // content holding exactly the names it followed.
  if (!GetLong(meta, kTagLastNumber, content.lastNumber) || !GetLong(meta, kTagReceive, content.receiveFolder) ||
      !GetLong(meta, kTagNamesFrom, namesFrom) || !GetLong(meta, kTagNameCount, nameCount) ||
      !GetLong(meta, kTagObjectCount, objectCount) || !GetLong(meta, kTagTableCount, tableCount) ||
      !GetLong(meta, kTagStoreChanged, storeChanged) || namesFrom != content.names.size())
    return false;
  // Records are read in the order EncodeMailboxChange wrote them: store properties when flagged,
  // new names, changed objects, then tables.
  size_t at = 1;
  if (storeChanged) {
    if (at >= records.size()) return false;
    content.storeProps = records[at++];
  }
  if (records.size() - at < nameCount) return false;
  for (uint32_t i = 0; i < nameCount; ++i)
    if (!DecodeName(records[at++], content.names.emplace_back())) return false;
  // Removal erases only the numbered objects and their tables; children are not searched here,
  // since the entry lists every object that is gone.
  if (const SPropValue* removed = meta.ValueOf(kTagRemoved))
    for (ULONG i = 0; i < removed->Value.MVl.cValues; ++i) {
      const auto number = static_cast<uint32_t>(removed->Value.MVl.lpl[i]);
      content.objects.erase(number);
      content.tables.erase(number);
    }
  for (uint32_t i = 0; i < objectCount; ++i) {
    MailboxObject object;
    if (!DecodeObject(records, at, object)) return false;
    const uint32_t number = object.number;
    // A changed object replaces the old one whole; a new one is added.
    content.objects.insert_or_assign(number, std::move(object));
  }
  for (uint32_t i = 0; i < tableCount; ++i) {
    uint32_t folder = 0;
    FolderTables tables;
    if (!DecodeTables(records, at, folder, tables)) return false;
    // An empty tables record removes the folder's tables; any other replaces them whole.
    if (tables.Empty())
      content.tables.erase(folder);
    else
      content.tables.insert_or_assign(folder, std::move(tables));
  }
  // Records left over mean the entry does not match its own counts.
  return at == records.size();
}

// Unlike OpenToChange, this also reads the file; on failure the caller gets no mailbox.
Outcome Mailbox::Open(const std::wstring& directory, const std::wstring& fileName, std::shared_ptr<Mailbox>& out) {
  if (Outcome outcome = OpenToChange(directory, fileName, out); !outcome.Ok()) return outcome;
  if (Outcome outcome = out->Refresh(); !outcome.Ok()) {
    out.reset();
    return outcome;
  }
  return {};
}

// Finds or makes the shared Mailbox for this file without reading it; the first Refresh or Change
// loads the content. The same key always yields the same object while anyone holds it.
Outcome Mailbox::OpenToChange(const std::wstring& directory, const std::wstring& fileName,
                              std::shared_ptr<Mailbox>& out) {
  out.reset();
  const std::wstring path = JoinPath(directory, fileName);
  const std::wstring key = FileKey(directory, fileName);
  Registry& registry = TheRegistry();
  std::shared_ptr<Mailbox> mailbox;
  {
    std::lock_guard lock(registry.mutex);
    std::weak_ptr<Mailbox>& slot = registry.open[key];
    mailbox = slot.lock();
    // A mailbox whose own spelling no longer names this file (its directory was removed and a new
    // one took its identity) is not this file's any more.
    if (mailbox && mailbox->m_directory != directory && FileKey(mailbox->m_directory, fileName) != key) mailbox.reset();
    if (!mailbox) {
      mailbox.reset(new Mailbox(directory, path));
      slot = mailbox;
    }
    // Every open moves the mailbox to the front of the kept list, so the most recently opened ones
    // stay loaded.
    registry.Keep(mailbox);
  }
  out = std::move(mailbox);
  return {};
}

// One companion per mailbox, held weakly: `make` runs only when none is alive, under
// m_companionMutex so two callers cannot make two. The caller's shared_ptr keeps it alive.
std::shared_ptr<void> Mailbox::Companion(const std::function<std::shared_ptr<void>()>& make) {
  std::lock_guard lock(m_companionMutex);
  std::shared_ptr<void> companion = m_companion.lock();
  if (!companion) m_companion = companion = make();
  return companion;
}

// Returns the current snapshot. A new content replaces the pointer whole, so a caller's copy stays
// unchanged after later reloads or changes.
std::shared_ptr<const MailboxContent> Mailbox::Content() const {
  std::lock_guard lock(m_mutex);
  return m_content;
}

// Raised each time a new content is published, by a reload that found changes or by a change made
// here.
uint64_t Mailbox::Generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

namespace {

// A journal may grow to half the size of the records it follows (at least this much) before the
// next change writes the whole file again.
constexpr uint64_t kLeastJournalAllowance = 256 * 1024;

// A 2,000,000-byte payload allows 1,000,000 bytes of journal; a 100,000-byte one still allows
// 262,144.
uint64_t JournalAllowance(const DataFileHeader& header) {
  return std::max<uint64_t>(header.length / 2, kLeastJournalAllowance);
}

// About what an entry of these records takes in the file (values' sizes in memory are close to it).
uint64_t EstimatedBytes(const std::vector<PropBag>& records) {
  uint64_t bytes = 0;
  for (const PropBag& bag : records)
    for (const auto& [id, entry] : bag.Entries()) bytes += 8 + entry.value.Size();
  return bytes;
}

// Entries are applied in file order; the content is checked with Problem only after the last one,
// as a single entry may leave it incomplete until later ones follow.
Outcome ApplyEntries(const std::wstring& path, const JournalEntries& entries, MailboxContent& content) {
  for (const std::vector<PropBag>& entry : entries)
    if (!ApplyMailboxChange(entry, content)) return Corrupt(path);
  if (!content.Problem().empty()) return Corrupt(path);
  return {};
}

}  // namespace

// Reads the payload, then every journal entry from the start, and applies them. `header` and
// `position` receive what was read so the caller can later read only what is appended. The
// directory's lock must be held.
Outcome ReadMailboxFile(const std::wstring& path, MailboxContent& content, DataFileHeader* header,
                        JournalPosition* position) {
  std::vector<PropBag> records;
  DataFileHeader read;
  Outcome outcome = ReadRecordFile(path, kMailboxContent, records, &read, Trailer::Journal);
  // Any result but S_OK, S_FALSE included, goes back to the caller unchanged.
  if (outcome.hr != S_OK) return outcome;
  content = MailboxContent{};
  if (!DecodeMailbox(records, content)) return Corrupt(path);
  // Freed before the journal is read, as the records are already decoded.
  records.clear();
  JournalPosition end = JournalStart(read);
  JournalEntries entries;
  outcome = ReadJournal(path, kMailboxContent, read, end, entries);
  // Under the directory's lock nobody rewrites the file between the two reads.
  if (outcome.hr == S_FALSE) return Corrupt(path);
  if (!outcome.Ok()) return outcome;
  if (outcome = ApplyEntries(path, entries, content); !outcome.Ok()) return outcome;
  if (header) *header = read;
  if (position) *position = end;
  return {};
}

// Must run under the directory's lock; Refresh and ChangeLocked take it. A failed read leaves
// m_content, m_state and m_journal as they were.
Outcome Mailbox::LoadLocked(bool* changed) {
  if (changed) *changed = false;
  FileState state;
  Outcome outcome = ReadDataFileState(m_path, kMailboxContent, state, Trailer::Journal);
  if (!outcome.Ok()) return outcome;
  if (outcome.hr == S_FALSE)
    return {MAPI_E_NOT_FOUND, L"the mailbox file '" + m_path +
                                  L"' does not exist (a store's file is made with its profile or by mapisim-admin "
                                  L"seed-demo, never in place of a lost one)"};
  std::shared_ptr<const MailboxContent> current;
  FileState known;
  JournalPosition position;
  {
    // The three are copied together under m_mutex, so the comparison below sees one consistent
    // view while the file is read without the lock.
    std::lock_guard lock(m_mutex);
    current = m_content;
    known = m_state;
    position = m_journal;
  }
  // The same header, size and time: the same content. The time catches a file that another program
  // rewrote (a restored copy, damage).
  if (current && state == known) return {};
  std::shared_ptr<MailboxContent> content;
  bool read = false;
  // Example: last read at size 10,000 with the journal ending at 10,000, the file is now 10,600
  // with the same header, so only the entries from 10,000 are read. A different header means the
  // file was rewritten and is read whole.
  if (current && state.header == known.header && state.size >= position.end && state.size != known.size) {
    // The file this process read, grown or cut back to its last whole entry: only the entries
    // appended since are read. One of the same size but another time was rewritten and is read whole.
    JournalEntries entries;
    outcome = ReadJournal(m_path, kMailboxContent, state.header, position, entries);
    if (!outcome.Ok()) return outcome;
    // S_FALSE leaves `read` false, so the whole file is read below.
    read = outcome.hr == S_OK;
    if (read && !entries.empty()) {
      content = std::make_shared<MailboxContent>(*current);
      if (outcome = ApplyEntries(m_path, entries, *content); !outcome.Ok()) return outcome;
    }
  }
  if (!read) {
    content = std::make_shared<MailboxContent>();
    if (outcome = ReadMailboxFile(m_path, *content, nullptr, &position); !outcome.Ok()) return outcome;
  }
  std::lock_guard lock(m_mutex);
  m_state = state;
  m_journal = position;
  if (!content) return {};  // the file's time or a cut-short tail changed, not its content
  m_content = std::move(content);
  // Only a new content raises the generation; a changed time or size alone does not.
  ++m_generation;
  if (changed) *changed = true;
  return {};
}

// Takes the directory's lock only for the load, then tells observers outside it when another
// process's change was picked up.
Outcome Mailbox::Refresh(bool* changed) {
  bool reloaded = false;
  {
    DirectoryLock lock(m_directory);
    if (!lock.Status().Ok()) return lock.Status();
    if (Outcome outcome = LoadLocked(&reloaded); !outcome.Ok()) return outcome;
  }
  if (changed) *changed = reloaded;
  if (reloaded) Notify();
  return {};
}

// Ids start at 1 and are never reused while the mailbox lives; the id returned is the key for
// Unsubscribe.
uint64_t Mailbox::Subscribe(std::function<void()> observer) {
  std::lock_guard lock(m_observersMutex);
  m_observers.emplace(++m_lastSubscription, std::move(observer));
  return m_lastSubscription;
}

void Mailbox::Unsubscribe(uint64_t subscription) {
  std::lock_guard lock(m_observersMutex);
  m_observers.erase(subscription);
}

// Observers are copied under the lock and called without it, so an observer may subscribe or
// unsubscribe without locking m_observersMutex a second time.
void Mailbox::Notify() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(m_observersMutex);
    for (const auto& [id, observer] : m_observers) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer();
}

// Observers hear both of a change made here and of one from another process picked up by the load,
// even when `apply` or the write then failed.
Outcome Mailbox::Change(const std::function<Outcome(MailboxContent&)>& apply) {
  bool reloaded = false;
  Outcome outcome = ChangeLocked(apply, reloaded);
  // Observers hear of the change (or of what another process changed) once the lock is released.
  if (outcome.Ok() || reloaded) Notify();
  return outcome;
}

// The order matters: lock, load the latest file so `apply` sees what other processes wrote, copy,
// apply, check, write, then publish. On any failure before publishing, m_content and the file stay
// as they were.
Outcome Mailbox::ChangeLocked(const std::function<Outcome(MailboxContent&)>& apply, bool& reloaded) {
  DirectoryLock lock(m_directory);
  if (!lock.Status().Ok()) return lock.Status();
  if (Outcome outcome = LoadLocked(&reloaded); !outcome.Ok()) return outcome;
  // The copy shares every property bag with the current content until `apply` changes one.
  auto content = std::make_shared<MailboxContent>(*Content());
  if (Outcome outcome = apply(*content); !outcome.Ok()) return outcome;
  // A file the reader would refuse is never written: the change is refused and the file stays.
  if (const std::wstring problem = content->Problem(); !problem.empty())
    return {MAPI_E_CALL_FAILED,
            L"the change was refused, as the mailbox file '" + m_path + L"' would no longer read back: " + problem};
  // Write diffs against m_content, which still holds the content from before `apply`, so m_content
  // is replaced only after the write succeeds.
  if (Outcome outcome = Write(*content); !outcome.Ok()) return outcome;
  std::lock_guard guard(m_mutex);
  m_content = std::move(content);
  ++m_generation;
  return {};
}

// Writes the difference between the published content and `content` as one journal entry when it
// can, otherwise rewrites the whole file. It then records the file's new state so the next load
// recognises this write as known.
Outcome Mailbox::Write(const MailboxContent& content) {
  FileState state;
  JournalPosition position;
  {
    std::lock_guard lock(m_mutex);
    state = m_state;
    position = m_journal;
  }
  const std::optional<std::vector<PropBag>> entry = EncodeMailboxChange(*Content(), content);
  if (entry && entry->empty()) return {};  // nothing to write
  if (HRESULT injected = S_OK; TakeInjectedFault(kMailboxWriteFault, &injected))
    return {injected, L"writing to the mailbox file '" + m_path + L"' failed (injected fault)"};
  Outcome outcome;
  // A journal entry needs a difference, version 3 or later, and room left. With 200,000 bytes
  // already appended and a 262,144-byte allowance, a 70,000-byte entry makes the whole file be
  // written instead.
  if (entry && state.header.version >= 3 && position.bytes + EstimatedBytes(*entry) <= JournalAllowance(state.header)) {
    outcome = AppendJournal(m_path, kMailboxContent, state.header, position, *entry);
  } else {
    DataFileHeader written;
    // A whole write restarts the journal: the new file's generation follows the last one known,
    // and the position starts right after the new payload.
    outcome = WriteRecordFile(m_path, kMailboxContent, EncodeMailbox(content), position.generation + 1, &written);
    position = JournalStart(written);
  }
  if (!outcome.Ok()) return outcome;
  // Without this, the file's new size and time would differ from m_state, and the next LoadLocked
  // would reread this process's own write.
  if (outcome = ReadDataFileState(m_path, kMailboxContent, state, Trailer::Journal); outcome.hr != S_OK)
    return outcome.Ok() ? Outcome{MAPI_E_NOT_FOUND, L"the mailbox file '" + m_path + L"' went missing"} : outcome;
  std::lock_guard lock(m_mutex);
  m_state = state;
  m_journal = position;
  return {};
}

// Makes a new mailbox file with generation 1 under the directory's lock. An existing file is never
// overwritten: S_FALSE with no message reports that it was already there.
Outcome Mailbox::CreateFile(const std::wstring& directory, const std::wstring& fileName,
                            const MailboxContent& content) {
  if (Outcome outcome = EnsureDirectory(directory); !outcome.Ok()) return outcome;
  DirectoryLock lock(directory);
  if (!lock.Status().Ok()) return lock.Status();
  const std::wstring path = JoinPath(directory, fileName);
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return {S_FALSE, {}};
  return WriteRecordFile(path, kMailboxContent, EncodeMailbox(content), 1);
}

}  // namespace mapisim
