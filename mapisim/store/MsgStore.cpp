// IMsgStore (MS-OXCSTOR, the MAPI reference) over a mailbox, the process's shared side of each
// mailbox (names, open tables), and the computed properties of folders and messages.
#include "store/MsgStore.h"

#include "core/Audit.h"
#include "core/CallLog.h"
#include "store/EntryIds.h"
#include "core/Memory.h"
#include "core/Modes.h"
#include "props/NamedProps.h"

#include <algorithm>
#include <cstring>

#ifndef MDB_ONLINE
#define MDB_ONLINE ((ULONG)0x00000100)
#endif

namespace mapisim {
namespace {

// What every simulated store supports besides STORE_UNICODE_OK (PidTagStoreSupportMask, MS-OXCSTOR).
constexpr ULONG kStoreSupport = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_MODIFY_OK | STORE_CREATE_OK |
                                STORE_ATTACH_OK | STORE_OLE_OK | STORE_SUBMIT_OK | STORE_NOTIFY_OK | STORE_MV_PROPS_OK |
                                STORE_CATEGORIZE_OK | STORE_RTF_OK | STORE_RESTRICTION_OK | STORE_SORT_OK |
                                STORE_HTML_OK | STORE_ANSI_OK;

ULONG SupportMask(StoreKind kind) {
  ULONG mask = kStoreSupport | (CurrentModes().eightBitStore ? 0 : STORE_UNICODE_OK);
  if (kind == StoreKind::ExchangePublic) mask |= STORE_PUBLIC_FOLDERS;
  return mask;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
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

// An Exchange address-book entry id of the mailbox owner (MS-OXCDATA 2.2.5.2): flags, the EMS
// provider UID, version 1, type DT_MAILUSER, the legacy DN.
std::vector<BYTE> OwnerEntryId(const std::wstring& legacyDN) {
  static constexpr BYTE kEmsAb[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                      0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
  std::vector<BYTE> id(4, 0);
  id.insert(id.end(), kEmsAb, kEmsAb + 16);
  const BYTE fixed[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  id.insert(id.end(), fixed, fixed + 8);
  for (wchar_t c : legacyDN) id.push_back(static_cast<BYTE>(c < 0x80 ? c : '?'));
  id.push_back(0);
  return id;
}

struct SideRegistry {
  std::mutex mutex;
  std::map<std::wstring, std::weak_ptr<MailboxSide>> sides;
};

SideRegistry& TheSides() {
  static SideRegistry& registry = *new SideRegistry;  // never destroyed, like all shared state
  return registry;
}

// Depth-first under `folder` (CONVENIENT_DEPTH) or its direct children, with their depth.
void CollectFolders(const MailboxContent& content, uint32_t folder, bool deep, LONG depth,
                    std::vector<std::pair<const MailboxObject*, LONG>>& out) {
  for (const MailboxObject* child : content.Children(folder)) {
    out.emplace_back(child, depth);
    if (deep) CollectFolders(content, child->number, deep, depth + 1, out);
  }
}

std::string Encode(const PropBag& bag) {
  PayloadWriter writer;
  WriteBag(bag, writer);
  return writer.Data();
}

}  // namespace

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
  PutLong(out, PR_STORE_SUPPORT_MASK, SupportMask(config.kind));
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
  PutLong(out, PR_STORE_SUPPORT_MASK, SupportMask(config.kind));
  size_t size = 0;
  for (const auto& [id, entry] : message.props.Entries()) size += entry.value.Size();
  PutLong(out, PR_MESSAGE_SIZE, static_cast<ULONG>(std::min<size_t>(size, 0x7FFFFFFF)));
  PutBool(out, PR_HASATTACH, false);
  if (message.props.Find(PROP_ID(PR_SUBJECT_W)))
    out.Put(PR_NORMALIZED_SUBJECT_W, StoredValue::Unicode(PR_NORMALIZED_SUBJECT_W, NormalizedSubject(message.props)));
  PutLong(out, PR_ACCESS, MAPI_ACCESS_READ | (session.writable ? MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE : 0));
  PutLong(out, PR_ACCESS_LEVEL, session.writable ? MAPI_MODIFY : 0);
}

void ApplyChanges(const PropBag& before, const PropBag& after, PropBag& target) {
  const auto encoded = [](const PropBag::Entry& entry) {
    PropBag one;
    one.Put(entry.tag, entry.value);
    return Encode(one);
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

// ---- The process's side of a mailbox ----

Outcome MailboxSide::Get(const StoreConfig& config, std::shared_ptr<MailboxSide>& out) {
  out.reset();
  const std::wstring key = Upper(JoinPath(config.dataDirectory, config.fileName));
  SideRegistry& registry = TheSides();
  std::shared_ptr<MailboxSide> side;
  {
    std::lock_guard lock(registry.mutex);
    side = registry.sides[key].lock();
  }
  if (side) {
    // Outside the registry's lock: re-reading notifies open tables, whose sinks may open stores.
    if (Outcome outcome = side->Refresh(); !outcome.Ok()) return outcome;
    out = std::move(side);
    return {};
  }
  std::lock_guard lock(registry.mutex);
  std::weak_ptr<MailboxSide>& slot = registry.sides[key];
  if ((side = slot.lock())) {  // another thread made it meanwhile
    out = std::move(side);
    return {};
  }
  side = std::make_shared<MailboxSide>();
  if (Outcome outcome = Mailbox::Open(config.dataDirectory, config.fileName, side->m_mailbox); !outcome.Ok())
    return outcome;
  side->m_sim = std::make_shared<SimStore>(config.number);
  std::weak_ptr<MailboxSide> weak = side;
  side->m_sim->SetNameCreator([weak](const PropName& name) -> std::optional<ULONG> {
    const std::shared_ptr<MailboxSide> owner = weak.lock();
    return owner ? owner->CreateName(name) : std::nullopt;
  });
  side->SyncNames(*side->Content());
  side->m_subscription = side->m_mailbox->Subscribe([weak] {
    if (const std::shared_ptr<MailboxSide> owner = weak.lock()) owner->FollowChanges();
  });
  slot = side;
  out = std::move(side);
  return {};
}

void MailboxSide::SyncNames(const MailboxContent& content) {
  std::lock_guard lock(m_namesMutex);
  NameMap& names = m_sim->Names();
  // Ids are handed out in the file's order and never reused: the map is a prefix of the file's list.
  for (size_t i = names.All().size(); i < content.names.size(); ++i) {
    const StoredName& stored = content.names[i];
    names.FindOrCreate(PropName{stored.guid, stored.kind, stored.id, stored.name});
  }
}

std::optional<ULONG> MailboxSide::CreateName(const PropName& name) {
  SyncNames(*Content());
  if (const std::optional<ULONG> known = m_sim->Names().Find(name)) return known;
  std::optional<ULONG> assigned;
  const Outcome outcome = m_mailbox->Change([&](MailboxContent& content) -> Outcome {
    // Another process may have named it meanwhile: look again in the file's list.
    NameMap fresh;
    for (const StoredName& s : content.names) fresh.FindOrCreate(PropName{s.guid, s.kind, s.id, s.name});
    if ((assigned = fresh.Find(name))) return {};
    if (kFirstNamedId + content.names.size() > kLastNamedId) return {MAPI_E_NOT_ENOUGH_RESOURCES, L"no named ids left"};
    content.names.push_back(StoredName{name.guid, name.kind, name.kind == MNID_ID ? name.id : 0, name.name});
    assigned = kFirstNamedId + static_cast<ULONG>(content.names.size() - 1);
    return {};
  });
  if (!outcome.Ok()) return std::nullopt;
  SyncNames(*Content());
  return assigned;
}

MailboxSide::~MailboxSide() {
  if (m_mailbox) m_mailbox->Unsubscribe(m_subscription);
}

Outcome MailboxSide::Change(const std::function<Outcome(MailboxContent&)>& apply) { return m_mailbox->Change(apply); }

Outcome MailboxSide::Refresh() { return m_mailbox->Refresh(); }

// One open table: the rows it shows by object number. Its own lock is recursive, since a client's
// sink may call back into the store while a change is being delivered.
struct MailboxSide::LiveTable {
  std::weak_ptr<TableSource> source;
  StoreSession session;
  uint32_t folder = 0;
  TableKind kind = TableKind::Contents;
  bool depth = false;
  std::map<uint32_t, std::pair<uint32_t, std::string>> rows;  // object -> row id, encoded values
  std::recursive_mutex mutex;
  bool busy = false;   // an update is running on this thread
  bool again = false;  // a nested update asked for another pass
};

HRESULT MailboxSide::OpenTable(const StoreSession& session, uint32_t folder, TableKind kind, bool depth,
                               IMAPITable** view) {
  std::vector<ULONG> columns;
  if (kind == TableKind::Hierarchy) {
    columns = {PR_INSTANCE_KEY,
               PR_ENTRYID,
               PR_LONGTERM_ENTRYID_FROM_TABLE,
               PR_PARENT_ENTRYID,
               PR_STORE_ENTRYID,
               PR_MDB_PROVIDER,
               PR_MAPPING_SIGNATURE,
               PR_STORE_SUPPORT_MASK,
               PR_FOLDER_TYPE,
               PROP_TAG(PT_UNICODE, 0x3613),
               PR_DISPLAY_NAME_W,
               PR_COMMENT_W,
               PR_CONTENT_COUNT,
               PR_CONTENT_UNREAD,
               PR_SUBFOLDERS,
               PR_ATTR_HIDDEN,
               PR_ACCESS,
               PR_ACCESS_LEVEL};
    if (depth) columns.push_back(PR_DEPTH);
  } else {
    columns = {PR_INSTANCE_KEY,          PR_ENTRYID,       PR_MESSAGE_CLASS_W,       PR_SUBJECT_W,
               PR_SENDER_NAME_W,         PR_MESSAGE_FLAGS, PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_SIZE,
               PR_LAST_MODIFICATION_TIME};
  }
  std::shared_ptr<TableSource> source = TableSource::Create(columns);
  auto table = std::make_shared<LiveTable>();
  table->source = source;
  table->session = StoreSession{session.config, nullptr, session.writable, session.offline};
  table->folder = folder;
  table->kind = kind;
  table->depth = depth;
  UpdateTable(*table);
  {
    std::lock_guard lock(m_tablesMutex);
    std::erase_if(m_tables, [](const std::shared_ptr<LiveTable>& t) { return t->source.expired(); });
    m_tables.push_back(table);
  }
  *view = source->OpenView();
  return S_OK;
}

void MailboxSide::FollowChanges() {
  const std::shared_ptr<const MailboxContent> now = Content();
  SyncNames(*now);
  std::shared_ptr<const MailboxContent> before;
  {
    std::lock_guard lock(m_adviseMutex);
    before = std::exchange(m_notified, now);
  }
  if (before && before != now) NotifyAdvises(*before, *now);
  std::vector<std::shared_ptr<LiveTable>> tables;
  {
    std::lock_guard lock(m_tablesMutex);
    tables = m_tables;
  }
  for (const std::shared_ptr<LiveTable>& table : tables) UpdateTable(*table);
}

void MailboxSide::UpdateTable(LiveTable& table) {
  std::lock_guard lock(table.mutex);
  if (table.busy) {
    table.again = true;  // the update running below this call takes the newer content
    return;
  }
  const std::shared_ptr<TableSource> source = table.source.lock();
  if (!source) return;
  table.busy = true;
  do {
    table.again = false;
    const std::shared_ptr<const MailboxContent> content = Content();
    // The rows the folder has now, in natural order.
    std::vector<std::pair<const MailboxObject*, LONG>> wanted;
    if (content->Find(table.folder)) {
      if (table.kind == TableKind::Hierarchy) {
        CollectFolders(*content, table.folder, table.depth, 1, wanted);
      } else {
        for (const MailboxObject* m : content->Messages(table.folder, table.kind == TableKind::Associated))
          wanted.emplace_back(m, 0);
      }
    }
    std::map<uint32_t, bool> present;
    for (const auto& [object, depth] : wanted) present[object->number] = true;
    std::vector<uint32_t> gone;
    for (const auto& [number, row] : table.rows)
      if (!present.count(number)) gone.push_back(number);
    for (const uint32_t number : gone) {
      const uint32_t rowId = table.rows[number].first;
      table.rows.erase(number);
      source->DeleteRow(rowId);
    }
    uint32_t next = 0;  // the row that follows in natural order
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
      const MailboxObject& object = *it->first;
      PropBag bag = RowBag(table.session, *content, object);
      if (table.depth) PutLong(bag, PR_DEPTH, static_cast<ULONG>(it->second));
      std::string encoded = Encode(bag);
      std::vector<SPropValue> values;
      for (const auto& [id, entry] : bag.Entries()) values.push_back(entry.value.Value());
      const auto known = table.rows.find(object.number);
      if (known == table.rows.end()) {
        uint32_t rowId = 0;
        if (FAILED(source->AddRow(next, values.data(), static_cast<ULONG>(values.size()), &rowId))) continue;
        table.rows[object.number] = {rowId, std::move(encoded)};
        next = rowId;
        continue;
      }
      const uint32_t rowId = known->second.first;
      if (known->second.second != encoded) {
        // Values the row had and no longer has go as PT_NULL.
        PropBag old;
        PayloadReader reader(known->second.second);
        ReadBag(reader, old);
        for (const auto& [id, entry] : old.Entries())
          if (!bag.Find(id)) values.push_back(SPropValue{PROP_TAG(PT_NULL, id), 0, {}});
        known->second.second = std::move(encoded);
        source->ModifyRow(rowId, values.data(), static_cast<ULONG>(values.size()));
      }
      next = rowId;
    }
  } while (table.again);
  table.busy = false;
}

struct MailboxSide::Advise {
  StoreConfig config;
  std::vector<BYTE> entryId;
  ULONG mask = 0;
  IMAPIAdviseSink* sink = nullptr;
  ~Advise() {
    if (sink) sink->Release();
  }
};

ULONG MailboxSide::AddAdvise(const StoreConfig& config, std::vector<BYTE> entryId, ULONG mask, IMAPIAdviseSink* sink) {
  auto advise = std::make_shared<Advise>();
  advise->config = config;
  advise->entryId = std::move(entryId);
  advise->mask = mask;
  sink->AddRef();
  advise->sink = sink;
  std::lock_guard lock(m_adviseMutex);
  if (!m_notified) m_notified = Content();
  m_advises[++m_lastConnection] = std::move(advise);
  return m_lastConnection;
}

bool MailboxSide::RemoveAdvise(ULONG connection) {
  std::shared_ptr<Advise> removed;  // released outside the lock: the sink's Release may call back
  std::lock_guard lock(m_adviseMutex);
  const auto it = m_advises.find(connection);
  if (it == m_advises.end()) return false;
  removed = std::move(it->second);
  m_advises.erase(it);
  return true;
}

namespace {

// One object event with the entry ids it names, kept alive while it is delivered.
struct ObjectEvent {
  ULONG type;  // fnevObjectCreated, ...
  ULONG objectType;
  uint32_t number, parent, oldParent;
  std::vector<BYTE> id, parentId, oldParentId;
  std::wstring messageClass;
  ULONG messageFlags = 0;
};

bool Concerns(const StoreConfig& config, const std::vector<BYTE>& filter, const ObjectEvent& event) {
  if (filter.empty()) return true;
  ObjectKind kind{};
  uint32_t number = 0;
  if (!ParseObjectEntryId(config, filter.data(), static_cast<ULONG>(filter.size()), kind, number)) return false;
  return event.number == number || event.parent == number || event.oldParent == number;
}

}  // namespace

void MailboxSide::NotifyAdvises(const MailboxContent& before, const MailboxContent& after) {
  std::vector<std::shared_ptr<Advise>> advises;
  {
    std::lock_guard lock(m_adviseMutex);
    for (const auto& [id, advise] : m_advises) advises.push_back(advise);
  }
  if (advises.empty()) return;
  std::vector<ObjectEvent> events;
  const auto add = [&events](ULONG type, const MailboxObject& object, uint32_t oldParent) {
    ObjectEvent event{type,
                      object.kind == ObjectKind::Folder ? ULONG{MAPI_FOLDER} : ULONG{MAPI_MESSAGE},
                      object.number,
                      object.parent,
                      oldParent,
                      {},
                      {},
                      {},
                      {},
                      0};
    if (object.kind == ObjectKind::Message) {
      event.messageClass = L"IPM.Note";
      if (const PropBag::Entry* c = object.props.Find(PROP_ID(PR_MESSAGE_CLASS_W));
          c && PROP_TYPE(c->tag) == PT_UNICODE)
        event.messageClass = c->value.Value().Value.lpszW;
      if (const PropBag::Entry* f = object.props.Find(PROP_ID(PR_MESSAGE_FLAGS)); f && f->tag == PR_MESSAGE_FLAGS)
        event.messageFlags = static_cast<ULONG>(f->value.Value().Value.l);
    }
    events.push_back(std::move(event));
  };
  for (const auto& [number, object] : after.objects) {
    const MailboxObject* old = before.Find(number);
    if (!old) {
      add(fnevObjectCreated, object, 0);
      // A sent message that arrives in the receive folder (not a draft a client saved there): new mail.
      if (object.kind == ObjectKind::Message && !object.associated && object.parent == after.receiveFolder &&
          !(events.back().messageFlags & MSGFLAG_UNSENT))
        add(fnevNewMail, object, 0);
    } else if (old->parent != object.parent) {
      add(fnevObjectMoved, object, old->parent);
    } else if (CompareFileTime(&old->modified, &object.modified) != 0) {
      add(fnevObjectModified, object, 0);
    }
  }
  for (const auto& [number, object] : before.objects)
    if (!after.Find(number)) add(fnevObjectDeleted, object, 0);

  for (const std::shared_ptr<Advise>& advise : advises) {
    std::vector<ObjectEvent> mine;
    for (const ObjectEvent& event : events)
      if ((advise->mask & event.type) && Concerns(advise->config, advise->entryId, event)) mine.push_back(event);
    if (mine.empty()) continue;
    std::vector<NOTIFICATION> notifications(mine.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      ObjectEvent& e = mine[i];
      const ObjectKind kind = e.objectType == MAPI_FOLDER ? ObjectKind::Folder : ObjectKind::Message;
      e.id = ObjectEntryId(advise->config, kind, e.number);
      e.parentId = ObjectEntryId(advise->config, ObjectKind::Folder, e.parent ? e.parent : e.number);
      if (e.oldParent) e.oldParentId = ObjectEntryId(advise->config, ObjectKind::Folder, e.oldParent);
      NOTIFICATION& n = notifications[i];
      n = NOTIFICATION{};
      n.ulEventType = e.type;
      if (e.type == fnevNewMail) {
        n.info.newmail.cbEntryID = static_cast<ULONG>(e.id.size());
        n.info.newmail.lpEntryID = reinterpret_cast<LPENTRYID>(e.id.data());
        n.info.newmail.cbParentID = static_cast<ULONG>(e.parentId.size());
        n.info.newmail.lpParentID = reinterpret_cast<LPENTRYID>(e.parentId.data());
        n.info.newmail.ulFlags = MAPI_UNICODE;
        n.info.newmail.lpszMessageClass = reinterpret_cast<LPTSTR>(e.messageClass.data());
        n.info.newmail.ulMessageFlags = e.messageFlags;
        continue;
      }
      OBJECT_NOTIFICATION& o = n.info.obj;
      o.cbEntryID = static_cast<ULONG>(e.id.size());
      o.lpEntryID = reinterpret_cast<LPENTRYID>(e.id.data());
      o.ulObjType = e.objectType;
      o.cbParentID = static_cast<ULONG>(e.parentId.size());
      o.lpParentID = reinterpret_cast<LPENTRYID>(e.parentId.data());
      if (e.type == fnevObjectMoved) {
        o.cbOldID = o.cbEntryID;
        o.lpOldID = o.lpEntryID;
        o.cbOldParentID = static_cast<ULONG>(e.oldParentId.size());
        o.lpOldParentID = reinterpret_cast<LPENTRYID>(e.oldParentId.data());
      }
    }
    advise->sink->OnNotify(static_cast<ULONG>(notifications.size()), notifications.data());
  }
}

// ---- IMsgStore ----

namespace {

class StoreCore : public PropCore {
 public:
  StoreCore(IUnknown& owner, SessionPtr session)
      : PropCore(owner, Identity{session->side->Names(), MAPI_STORE, !session->writable}),
        m_session(std::move(session)) {
    m_opened = m_session->side->Content()->storeProps;
    for (const auto& [id, entry] : m_opened.Entries()) Bag().Put(entry.tag, entry.value);
  }
  const SessionPtr& Session() const { return m_session; }
  using PropCore::Errors;

 protected:
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    const StoreConfig& config = m_session->config;
    PutBinary(computed, PR_ENTRYID, StoreEntryId(config));
    const MAPIUID uid = ObjectUidOfStore(config);
    PutBinary(computed, PR_RECORD_KEY, std::vector<BYTE>(uid.ab, uid.ab + 16));
    PutBinary(computed, PR_STORE_RECORD_KEY, std::vector<BYTE>(uid.ab, uid.ab + 16));
    PutBinary(computed, PR_MAPPING_SIGNATURE, std::vector<BYTE>(uid.ab, uid.ab + 16));
    computed.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, config.displayName));
    PutBool(computed, PR_DEFAULT_STORE, config.isDefault);
    const MAPIUID& provider = MdbProviderOf(config.kind);
    PutBinary(computed, PR_MDB_PROVIDER, std::vector<BYTE>(provider.ab, provider.ab + 16));
    PutLong(computed, PR_STORE_SUPPORT_MASK, SupportMask(config.kind));
    PutBinary(computed, PR_SERVICE_UID, std::vector<BYTE>(config.serviceUid.ab, config.serviceUid.ab + 16));
    if (IsExchangeKind(config.kind)) {
      PutBool(computed, PR_STORE_OFFLINE, m_session->offline);
      PutBinary(computed, PR_EMSMDB_SECTION_UID,
                std::vector<BYTE>(config.emsmdbSectionUid.ab, config.emsmdbSectionUid.ab + 16));
      if (config.kind != StoreKind::ExchangePublic) {
        computed.Put(PR_MAILBOX_OWNER_NAME_W, StoredValue::Unicode(PR_MAILBOX_OWNER_NAME_W, config.ownerName));
        PutBinary(computed, PR_MAILBOX_OWNER_ENTRYID, OwnerEntryId(config.ownerLegacyDN));
      }
    }
  }
  // The store's own stored properties (the standard folder ids, later PR_OOF_STATE) go to the file.
  HRESULT Commit(ULONG) override {
    const PropBag& now = Bag();
    const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
      ApplyChanges(m_opened, now, content.storeProps);
      return {};
    });
    if (outcome.Ok()) m_opened = now;
    return outcome.hr;
  }

 private:
  SessionPtr m_session;
  PropBag m_opened;  // the stored properties as this handle last read or wrote them
};

class MsgStore final : public PropObject<IMsgStore, StoreCore>, public IExchangeManageStoreEx {
 public:
  explicit MsgStore(SessionPtr session) : PropObject(L"IMsgStore", kIID_IMsgStore, std::move(session)) {}

  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override { return PropObject::QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return PropObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PropObject::Release(); }
  // IExchangeManageStore(Ex) belong to Exchange stores.
  void* OtherInterface(REFIID riid) override {
    const StoreConfig& config = TheCore().Session()->config;
    const bool exchange = IsExchangeKind(config.kind);
    if ((exchange && IsEqualIID(riid, IID_IExchangeManageStore)) ||
        (exchange && config.manageStoreEx && IsEqualIID(riid, kIID_IExchangeManageStoreEx)))
      return static_cast<IExchangeManageStoreEx*>(this);
    return PropObject::OtherInterface(riid);
  }

  // PR_OOF_STATE belongs to Exchange mailboxes and takes effect at once, without SaveChanges.
  STDMETHODIMP SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override {
    const SPropValue* oof = nullptr;
    for (ULONG i = 0; lpPropArray && i < cValues; ++i)
      if (lpPropArray[i].ulPropTag == PR_OOF_STATE) oof = &lpPropArray[i];
    const SessionPtr& session = TheCore().Session();
    const StoreKind kind = session->config.kind;
    if (oof && session->writable && kind != StoreKind::ExchangePrivate && kind != StoreKind::ExchangeDelegate) {
      MethodCall call(TheCore().Errors(), L"IMAPIProp::SetProps", 0, L"values=" + std::to_wstring(cValues));
      if (lppProblems) *lppProblems = nullptr;
      if (call.Fault()) return call.Result();
      return call.Answer(MAPI_E_NO_SUPPORT, L"PR_OOF_STATE exists on Exchange mailboxes only");
    }
    const HRESULT hr = PropObject::SetProps(cValues, lpPropArray, lppProblems);
    if (FAILED(hr) || !oof) return hr;
    StoredValue value;
    StoredValue::Make(*oof, value);
    const Outcome outcome = session->side->Change([&](MailboxContent& content) -> Outcome {
      content.storeProps.Put(PR_OOF_STATE, value);
      return {};
    });
    if (!outcome.Ok()) {
      if (lppProblems && *lppProblems) {
        FreeBuffer(*lppProblems);
        *lppProblems = nullptr;
      }
      MethodCall call(TheCore().Errors(), L"IMAPIProp::SetProps", 0, L"PR_OOF_STATE");
      return call.Answer(outcome.hr, outcome.message);
    }
    return hr;
  }

  ~MsgStore() override {
    // Connections left open are leaks (the audit keeps counting them); the sinks are let go.
    for (const ULONG connection : m_connections) TheCore().Session()->side->RemoveAdvise(connection);
  }

  STDMETHODIMP Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                      ULONG* lpulConnection) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::Advise", ulEventMask, L"cb=" + std::to_wstring(cbEntryID));
    if (lpulConnection) *lpulConnection = 0;
    if (call.Fault()) return call.Result();
    if (!lpAdviseSink || !lpulConnection || (cbEntryID && !lpEntryID))
      return call.Answer(MAPI_E_INVALID_PARAMETER, L"no sink, connection pointer or entry id");
    constexpr ULONG kSupported = fnevNewMail | fnevObjectCreated | fnevObjectDeleted | fnevObjectModified |
                                 fnevObjectMoved | fnevObjectCopied | fnevCriticalError | fnevSearchComplete;
    if (!ulEventMask || (ulEventMask & ~kSupported)) return call.Answer(MAPI_E_INVALID_PARAMETER, L"bad event mask");
    const SessionPtr& session = TheCore().Session();
    const auto* id = reinterpret_cast<const BYTE*>(lpEntryID);
    std::vector<BYTE> filter;
    if (cbEntryID && !IsEntryIdOfStore(session->config, id, cbEntryID)) {
      ObjectKind kind{};
      uint32_t number = 0;
      if (!ParseObjectEntryId(session->config, id, cbEntryID, kind, number))
        return call.Answer(MAPI_E_INVALID_ENTRYID, L"the entry id does not name an object of this store");
      filter.assign(id, id + cbEntryID);
    }
    const ULONG connection = session->side->AddAdvise(session->config, std::move(filter), ulEventMask, lpAdviseSink);
    m_connections.push_back(connection);
    AuditAdviseOpened(L"IMsgStore advise");
    *lpulConnection = connection;
    return call.Ok();
  }
  STDMETHODIMP Unadvise(ULONG ulConnection) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::Unadvise", 0, L"connection=" + std::to_wstring(ulConnection));
    if (call.Fault()) return call.Result();
    const auto it = std::find(m_connections.begin(), m_connections.end(), ulConnection);
    if (it == m_connections.end()) return call.Answer(MAPI_E_NOT_FOUND, L"no such connection of this store");
    m_connections.erase(it);
    TheCore().Session()->side->RemoveAdvise(ulConnection);
    AuditAdviseClosed(L"IMsgStore advise");
    return call.Ok();
  }

  STDMETHODIMP CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG ulFlags,
                               ULONG* lpulResult) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::CompareEntryIDs", ulFlags, {});
    if (call.Fault()) return call.Result();
    if (!lpulResult || !id1 || !id2) return call.Answer(MAPI_E_INVALID_PARAMETER, L"missing entry ids or result");
    *lpulResult = FALSE;
    const StoreConfig& config = TheCore().Session()->config;
    const auto* a = reinterpret_cast<const BYTE*>(id1);
    const auto* b = reinterpret_cast<const BYTE*>(id2);
    const bool storeA = IsEntryIdOfStore(config, a, cb1);
    const bool storeB = IsEntryIdOfStore(config, b, cb2);
    ObjectKind kindA{}, kindB{};
    uint32_t numberA = 0, numberB = 0;
    const bool objectA = !storeA && ParseObjectEntryId(config, a, cb1, kindA, numberA);
    const bool objectB = !storeB && ParseObjectEntryId(config, b, cb2, kindB, numberB);
    if ((!storeA && !objectA) || (!storeB && !objectB))
      return call.Answer(MAPI_E_UNKNOWN_ENTRYID, L"an entry id does not belong to this store");
    *lpulResult = (storeA && storeB) || (objectA && objectB && kindA == kindB && numberA == numberB);
    return call.Ok();
  }

  STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, ULONG* lpulObjType,
                         LPUNKNOWN* lppUnk) override {
    return OpenEntryCall(TheCore().Errors(), L"IMsgStore::OpenEntry", TheCore().Session(), cbEntryID, lpEntryID,
                         ulFlags, lpulObjType, lppUnk);
  }

  STDMETHODIMP SetReceiveFolder(LPTSTR, ULONG ulFlags, ULONG, LPENTRYID) override {
    return Unsupported(L"IMsgStore::SetReceiveFolder", ulFlags);
  }

  STDMETHODIMP GetReceiveFolder(LPTSTR, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
                                LPTSTR* lppszExplicitClass) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::GetReceiveFolder", ulFlags, {});
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    if (lppszExplicitClass) *lppszExplicitClass = nullptr;
    if (call.Fault()) return call.Result();
    if (!lpcbEntryID || !lppEntryID) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
    if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (CurrentModes().ansiOnly && (ulFlags & MAPI_UNICODE))
      return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
    const SessionPtr& session = TheCore().Session();
    const uint32_t inbox = session->side->Content()->receiveFolder;
    // Public folders receive no mail; Exchange answers MAPI_E_NO_SUPPORT there.
    if (!inbox) return call.Answer(MAPI_E_NO_SUPPORT, L"this store has no receive folder");
    const std::vector<BYTE> id = ObjectEntryId(session->config, ObjectKind::Folder, inbox);
    void* block = nullptr;
    if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc))
      return call.Answer(sc, L"no memory for the entry id");
    std::memcpy(block, id.data(), id.size());
    if (lppszExplicitClass) {
      // Every class goes to the Inbox: the explicit class is the default one, "".
      void* text = nullptr;
      if (const SCODE sc = AllocateBuffer(sizeof(wchar_t), &text); FAILED(sc)) {
        FreeBuffer(block);
        return call.Answer(sc, L"no memory for the class");
      }
      std::memset(text, 0, sizeof(wchar_t));
      *lppszExplicitClass = static_cast<LPTSTR>(text);
    }
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return call.Ok();
  }

  STDMETHODIMP GetReceiveFolderTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IMsgStore::GetReceiveFolderTable", ulFlags);
  }
  STDMETHODIMP StoreLogoff(ULONG* lpulFlags) override {
    MethodCall call(TheCore().Errors(), L"IMsgStore::StoreLogoff", lpulFlags ? *lpulFlags : 0, {});
    if (call.Fault()) return call.Result();
    if (!lpulFlags) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no flags pointer");
    *lpulFlags = LOGOFF_COMPLETE;
    return call.Ok();
  }
  STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG ulFlags) override {
    return Unsupported(L"IMsgStore::AbortSubmit", ulFlags);
  }
  STDMETHODIMP GetOutgoingQueue(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IMsgStore::GetOutgoingQueue", ulFlags);
  }
  STDMETHODIMP SetLockState(LPMESSAGE, ULONG ulLockState) override {
    return Unsupported(L"IMsgStore::SetLockState", ulLockState);
  }
  STDMETHODIMP FinishedMsg(ULONG ulFlags, ULONG, LPENTRYID) override {
    return Unsupported(L"IMsgStore::FinishedMsg", ulFlags);
  }
  STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override { return Unsupported(L"IMsgStore::NotifyNewMail", 0); }

  // ---- IExchangeManageStore(Ex) ----
  STDMETHODIMP CreateStoreEntryID(LPSTR lpszMsgStoreDN, LPSTR lpszMailboxDN, ULONG ulFlags, ULONG* lpcbEntryID,
                                  LPENTRYID* lppEntryID) override {
    MethodCall call(TheCore().Errors(), L"IExchangeManageStore::CreateStoreEntryID", ulFlags,
                    lpszMailboxDN ? Widen(lpszMailboxDN) : std::wstring(L"NULL"));
    (void)lpszMsgStoreDN;  // one server: the mailbox DN alone names the mailbox
    if (call.Fault()) return call.Result();
    return HandOutMailboxId(call, lpszMailboxDN ? Widen(lpszMailboxDN) : std::wstring(), lpcbEntryID, lppEntryID);
  }
  STDMETHODIMP EntryIDFromSourceKey(ULONG, BYTE*, ULONG, BYTE*, ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    return Unsupported(L"IExchangeManageStore::EntryIDFromSourceKey", 0);
  }
  STDMETHODIMP GetRights(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG* lpulRights) override {
    if (lpulRights) *lpulRights = 0;
    return Unsupported(L"IExchangeManageStore::GetRights", 0);
  }
  STDMETHODIMP GetMailboxTable(LPSTR, LPMAPITABLE* lppTable, ULONG ulFlags) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IExchangeManageStore::GetMailboxTable", ulFlags);
  }
  STDMETHODIMP GetPublicFolderTable(LPSTR, LPMAPITABLE* lppTable, ULONG ulFlags) override {
    if (lppTable) *lppTable = nullptr;
    return Unsupported(L"IExchangeManageStore::GetPublicFolderTable", ulFlags);
  }
  STDMETHODIMP CreateStoreEntryID2(ULONG cValues, LPSPropValue lpPropArray, ULONG ulFlags, ULONG* lpcbEntryID,
                                   LPENTRYID* lppEntryID) override {
    MethodCall call(TheCore().Errors(), L"IExchangeManageStoreEx::CreateStoreEntryID2", ulFlags,
                    L"values=" + std::to_wstring(cValues));
    if (call.Fault()) return call.Result();
    if (cValues && !lpPropArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no properties");
    // PR_PROFILE_MAILBOX (0x660B) names the mailbox, in either width.
    std::wstring legacyDN;
    for (ULONG i = 0; i < cValues; ++i) {
      const SPropValue& v = lpPropArray[i];
      if (PROP_ID(v.ulPropTag) != 0x660B) continue;
      if (PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA) legacyDN = Widen(v.Value.lpszA);
      if (PROP_TYPE(v.ulPropTag) == PT_UNICODE && v.Value.lpszW) legacyDN = v.Value.lpszW;
    }
    return HandOutMailboxId(call, legacyDN, lpcbEntryID, lppEntryID);
  }

 private:
  static std::wstring Widen(const char* text) {
    const int cch = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(cch > 0 ? cch : 1, L'\0');
    if (cch > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), cch);
    wide.resize(wide.size() - 1);
    return wide;
  }

  HRESULT HandOutMailboxId(MethodCall& call, const std::wstring& legacyDN, ULONG* lpcbEntryID, LPENTRYID* lppEntryID) {
    if (lpcbEntryID) *lpcbEntryID = 0;
    if (lppEntryID) *lppEntryID = nullptr;
    if (!lpcbEntryID || !lppEntryID) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
    if (legacyDN.empty()) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no mailbox DN");
    StoreConfig found;
    const Outcome outcome = FindMailboxByLegacyDN(TheCore().Session()->config.dataDirectory, legacyDN, found);
    if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    const std::vector<BYTE> id = StoreEntryId(found);
    void* block = nullptr;
    if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc))
      return call.Answer(sc, L"no memory for the entry id");
    std::memcpy(block, id.data(), id.size());
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return call.Ok();
  }

  HRESULT Unsupported(const wchar_t* method, ULONG flags) {
    MethodCall call(TheCore().Errors(), method, flags, {});
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, std::wstring(method) + L" is not supported by this store");
  }

  std::vector<ULONG> m_connections;  // this store's advise connections
};

}  // namespace

Outcome OpenStoreObject(const StoreConfig& config, ULONG flags, IMsgStore** store) {
  if (!store) return {MAPI_E_INVALID_PARAMETER, L"no result pointer"};
  *store = nullptr;
  if ((flags & MDB_ONLINE) && !config.knowsOnline)
    return {MAPI_E_UNKNOWN_FLAGS, L"this provider does not know MDB_ONLINE; the mailbox opens from its offline cache"};
  auto session = std::make_shared<StoreSession>();
  session->config = config;
  if (Outcome outcome = MailboxSide::Get(config, session->side); !outcome.Ok()) return outcome;
  // Without MDB_WRITE every write is refused (the MAPI reference: OpenMsgStore).
  session->writable = (flags & MDB_WRITE) != 0;
  session->offline = IsExchangeKind(config.kind) && config.cached && !(flags & MDB_ONLINE);
  *store = new MsgStore(std::move(session));
  return {};
}

HRESULT TestOpenStore(const wchar_t* directory, uint32_t kind, uint32_t number, uint32_t options, uint32_t flags,
                      IUnknown** store, std::wstring& error) {
  if (!directory || !store || kind > static_cast<uint32_t>(StoreKind::PersonalFolders)) return E_INVALIDARG;
  *store = nullptr;
  StoreConfig config;
  config.dataDirectory = directory;
  config.number = number;
  config.kind = static_cast<StoreKind>(kind);
  config.fileName = L"store-" + std::to_wstring(number) + L".mbx";
  config.displayName = config.kind == StoreKind::ExchangePublic ? L"Public Folders" : L"Mailbox - Test User";
  config.ownerName = L"Test User";
  config.ownerLegacyDN = L"/o=Corvane/ou=Exchange Administrative Group/cn=Recipients/cn=testuser";
  config.isDefault = config.kind == StoreKind::ExchangePrivate;
  config.cached = (options & 0x1) != 0;
  config.manageStoreEx = (options & 0x4) == 0;
  config.pstPath = L"C:\\Mail\\test.pst";
  for (int i = 0; i < 16; ++i) {
    config.serviceUid.ab[i] = static_cast<BYTE>(0x10 + i);
    config.emsmdbSectionUid.ab[i] = static_cast<BYTE>(0x40 + i);
  }
  if (Outcome outcome = EnsureStoreFile(config, (options & 0x2) != 0); !outcome.Ok()) {
    error = outcome.message;
    return outcome.hr;
  }
  IMsgStore* opened = nullptr;
  const Outcome outcome = OpenStoreObject(config, flags, &opened);
  if (!outcome.Ok()) {
    error = outcome.message;
    return outcome.hr;
  }
  *store = opened;
  return S_OK;
}

}  // namespace mapisim
