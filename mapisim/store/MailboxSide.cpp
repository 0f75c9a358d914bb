// The process's side of each mailbox: the model loaded from the store's file, the named-property
// map, the open contents and hierarchy tables that follow its changes, and store notifications.
#include "store/MailboxSide.h"

#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/ComRef.h"
#include "core/Modes.h"
#include "core/Text.h"
#include "props/NamedProps.h"
#include "store/Computed.h"
#include "store/EntryIds.h"

#include <algorithm>

namespace mapisim {
namespace {

// Depth-first under `folder` (CONVENIENT_DEPTH) or its direct children, with their depth.
void CollectFolders(const MailboxContent& content, uint32_t folder, bool deep, LONG depth,
                    std::vector<std::pair<const MailboxObject*, LONG>>& out) {
  for (const MailboxObject* child : content.Children(folder)) {
    out.emplace_back(child, depth);
    if (deep) CollectFolders(content, child->number, deep, depth + 1, out);
  }
}

}  // namespace

Outcome MailboxSide::Get(const StoreConfig& config, std::shared_ptr<MailboxSide>& out) {
  out.reset();
  // Opening re-reads the file; a side that exists follows through its subscription.
  std::shared_ptr<Mailbox> mailbox;
  if (Outcome outcome = Mailbox::Open(config.dataDirectory, config.fileName, mailbox); !outcome.Ok()) return outcome;
  out = std::static_pointer_cast<MailboxSide>(mailbox->Companion([&]() -> std::shared_ptr<void> {
    auto side = std::make_shared<MailboxSide>();
    side->m_mailbox = mailbox;
    side->m_directory = config.dataDirectory;
    side->m_sim = std::make_shared<SimStore>(config.number);
    std::weak_ptr<MailboxSide> weak = side;
    side->m_sim->SetNameCreator([weak](const PropName& name) -> std::optional<ULONG> {
      const std::shared_ptr<MailboxSide> owner = weak.lock();
      return owner ? owner->CreateName(name) : std::nullopt;
    });
    side->SyncNames(*side->Content());
    side->m_subscription = mailbox->Subscribe([weak] {
      if (const std::shared_ptr<MailboxSide> owner = weak.lock()) owner->FollowChanges();
    });
    return side;
  }));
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
    LoadNames(content, fresh);
    if (!(assigned = AssignName(content, fresh, name))) return {MAPI_E_NOT_ENOUGH_RESOURCES, L"no named ids left"};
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

Outcome MailboxSide::CopyChange(const std::function<Outcome(MailboxContent&, CopyNotes&)>& apply) {
  CopyNotes notes;
  const Outcome outcome = m_mailbox->Change([&](MailboxContent& content) -> Outcome {
    notes.clear();
    Outcome applied = apply(content, notes);
    // In place before the change is notified, which happens before Change returns.
    if (applied.Ok()) {
      std::lock_guard lock(m_adviseMutex);
      if (!m_advises.empty()) m_copies.insert(notes.begin(), notes.end());
    }
    return applied;
  });
  if (!outcome.Ok()) {
    // Numbers of a change that was not stored are handed out again.
    std::lock_guard lock(m_adviseMutex);
    for (const auto& [copy, source] : notes) m_copies.erase(copy);
  }
  return outcome;
}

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
      std::string encoded = EncodeBag(bag);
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
  Advise(const StoreConfig& config, std::vector<BYTE> entryId, ULONG mask, IMAPIAdviseSink* sink)
      : config(config), entryId(std::move(entryId)), mask(mask), sink(sink, L"IMsgStore sink") {}
  StoreConfig config;
  std::vector<BYTE> entryId;
  ULONG mask = 0;
  ClientRef<IMAPIAdviseSink> sink;
};

ULONG MailboxSide::AddAdvise(const StoreConfig& config, std::vector<BYTE> entryId, ULONG mask, IMAPIAdviseSink* sink) {
  auto advise = std::make_shared<Advise>(config, std::move(entryId), mask, sink);
  std::lock_guard lock(m_adviseMutex);
  if (!m_notified) m_notified = Content();
  if (!m_watch) {
    // Another process's writes are read on the watch's thread; the notifications follow from there.
    std::weak_ptr<MailboxSide> weak = weak_from_this();
    m_watch = std::make_unique<DirectoryWatch>(m_directory, [weak] {
      if (const std::shared_ptr<MailboxSide> owner = weak.lock()) owner->Refresh();
    });
  }
  m_advises[++m_lastConnection] = std::move(advise);
  return m_lastConnection;
}

bool MailboxSide::RemoveAdvise(ULONG connection) {
  // Released outside the lock: the sink's Release may call back, and the watch's thread may be
  // delivering (it takes the lock) while it is stopped.
  std::shared_ptr<Advise> removed;
  std::unique_ptr<DirectoryWatch> watch;
  std::lock_guard lock(m_adviseMutex);
  const auto it = m_advises.find(connection);
  if (it == m_advises.end()) return false;
  removed = std::move(it->second);
  m_advises.erase(it);
  if (m_advises.empty()) watch = std::move(m_watch);
  return true;
}

namespace {

// One object event with the entry ids it names, kept alive while it is delivered.
struct ObjectEvent {
  ULONG type = 0;  // fnevObjectCreated, ...
  ULONG objectType = 0;
  uint32_t number = 0, parent = 0;
  uint32_t oldNumber = 0, oldParent = 0;  // moved and copied objects: where they were
  std::vector<ULONG> tags;                // modified objects: cValues, then the changed tags
  std::vector<BYTE> id, parentId, oldId, oldParentId;
  std::wstring messageClass;
  std::string messageClassAnsi;
  ULONG messageFlags = 0;
};

bool Concerns(const StoreConfig& config, const std::vector<BYTE>& filter, const ObjectEvent& event) {
  if (filter.empty()) return true;
  ObjectKind kind{};
  uint32_t number = 0;
  if (!ParseObjectEntryId(config, filter.data(), static_cast<ULONG>(filter.size()), kind, number)) return false;
  return event.number == number || event.parent == number || event.oldParent == number;
}

// The stored properties that differ between two versions of an object (added, changed or removed),
// by their stored tags, as an SPropTagArray's ULONGs.
std::vector<ULONG> ChangedTags(const PropBag& before, const PropBag& after) {
  const auto encoded = [](const PropBag::Entry& entry) {
    PropBag one;
    one.Put(entry.tag, entry.value);
    return EncodeBag(one);
  };
  std::vector<ULONG> tags{0};
  for (const auto& [id, entry] : after.Entries()) {
    const PropBag::Entry* old = before.Find(id);
    if (!old || old->tag != entry.tag || encoded(*old) != encoded(entry)) tags.push_back(entry.tag);
  }
  for (const auto& [id, entry] : before.Entries())
    if (!after.Find(id)) tags.push_back(entry.tag);
  tags[0] = static_cast<ULONG>(tags.size() - 1);
  return tags;
}

ObjectEvent EventOf(ULONG type, const MailboxObject& object) {
  ObjectEvent event;
  event.type = type;
  event.objectType = object.kind == ObjectKind::Folder ? ULONG{MAPI_FOLDER} : ULONG{MAPI_MESSAGE};
  event.number = object.number;
  event.parent = object.parent;
  if (object.kind == ObjectKind::Message) {
    event.messageClass = L"IPM.Note";
    // 8-bit text is stored in the ANSI code page.
    if (const PropBag::Entry* c = object.props.Find(PROP_ID(PR_MESSAGE_CLASS_W)); c && PROP_TYPE(c->tag) == PT_UNICODE)
      event.messageClass = c->value.Value().Value.lpszW;
    else if (c && PROP_TYPE(c->tag) == PT_STRING8)
      event.messageClass = FromCodePage(c->value.Value().Value.lpszA, CP_ACP);
    if (const PropBag::Entry* f = object.props.Find(PROP_ID(PR_MESSAGE_FLAGS)); f && f->tag == PR_MESSAGE_FLAGS)
      event.messageFlags = static_cast<ULONG>(f->value.Value().Value.l);
  }
  return event;
}

// The events of the step from `before` to `after`; `copies` says which new objects are copies.
std::vector<ObjectEvent> EventsOf(const MailboxContent& before, const MailboxContent& after,
                                  const MailboxSide::CopyNotes& copies) {
  std::vector<ObjectEvent> events;
  for (const auto& [number, object] : after.objects) {
    const MailboxObject* old = before.Find(number);
    if (!old) {
      if (const auto copy = copies.find(number); copy != copies.end()) {
        ObjectEvent event = EventOf(fnevObjectCopied, object);
        event.oldNumber = copy->second;
        const MailboxObject* source = before.Find(copy->second);
        if (!source) source = after.Find(copy->second);
        event.oldParent = source ? source->parent : 0;
        events.push_back(std::move(event));
        continue;
      }
      events.push_back(EventOf(fnevObjectCreated, object));
      // A sent message that arrives in the receive folder (not a draft a client saved there): new mail.
      if (object.kind == ObjectKind::Message && !object.associated && object.parent == after.receiveFolder &&
          !(events.back().messageFlags & MSGFLAG_UNSENT))
        events.push_back(EventOf(fnevNewMail, object));
    } else if (old->parent != object.parent) {
      ObjectEvent event = EventOf(fnevObjectMoved, object);
      event.oldNumber = number;
      event.oldParent = old->parent;
      events.push_back(std::move(event));
    } else if (CompareFileTime(&old->modified, &object.modified) != 0) {
      ObjectEvent event = EventOf(fnevObjectModified, object);
      event.tags = ChangedTags(old->props, object.props);
      events.push_back(std::move(event));
    }
  }
  for (const auto& [number, object] : before.objects)
    if (!after.Find(number)) events.push_back(EventOf(fnevObjectDeleted, object));
  return events;
}

// `e` as a NOTIFICATION for a connection of `config`; the ids it points to are kept in `e`.
NOTIFICATION NotificationOf(const StoreConfig& config, ObjectEvent& e, bool ansi) {
  const ObjectKind kind = e.objectType == MAPI_FOLDER ? ObjectKind::Folder : ObjectKind::Message;
  e.id = ObjectEntryId(config, kind, e.number);
  e.parentId = ObjectEntryId(config, ObjectKind::Folder, e.parent ? e.parent : e.number);
  if (e.oldNumber) e.oldId = ObjectEntryId(config, kind, e.oldNumber);
  if (e.oldParent) e.oldParentId = ObjectEntryId(config, ObjectKind::Folder, e.oldParent);
  const auto bytes = [](std::vector<BYTE>& id) {
    return id.empty() ? nullptr : reinterpret_cast<LPENTRYID>(id.data());
  };
  NOTIFICATION n{};
  n.ulEventType = e.type;
  if (e.type == fnevNewMail) {
    NEWMAIL_NOTIFICATION& m = n.info.newmail;
    m.cbEntryID = static_cast<ULONG>(e.id.size());
    m.lpEntryID = bytes(e.id);
    m.cbParentID = static_cast<ULONG>(e.parentId.size());
    m.lpParentID = bytes(e.parentId);
    // A provider that speaks only 8-bit text sends the class in the ANSI code page.
    if (ansi) {
      e.messageClassAnsi = ToCodePage(e.messageClass, CP_ACP);
      m.lpszMessageClass = reinterpret_cast<LPTSTR>(e.messageClassAnsi.data());
    } else {
      m.ulFlags = MAPI_UNICODE;
      m.lpszMessageClass = reinterpret_cast<LPTSTR>(e.messageClass.data());
    }
    m.ulMessageFlags = e.messageFlags;
    return n;
  }
  OBJECT_NOTIFICATION& o = n.info.obj;
  o.cbEntryID = static_cast<ULONG>(e.id.size());
  o.lpEntryID = bytes(e.id);
  o.ulObjType = e.objectType;
  o.cbParentID = static_cast<ULONG>(e.parentId.size());
  o.lpParentID = bytes(e.parentId);
  o.cbOldID = static_cast<ULONG>(e.oldId.size());
  o.lpOldID = bytes(e.oldId);
  o.cbOldParentID = static_cast<ULONG>(e.oldParentId.size());
  o.lpOldParentID = bytes(e.oldParentId);
  if (!e.tags.empty()) o.lpPropTagArray = reinterpret_cast<LPSPropTagArray>(e.tags.data());
  return n;
}

}  // namespace

void MailboxSide::NotifyAdvises(const MailboxContent& before, const MailboxContent& after) {
  std::vector<std::shared_ptr<Advise>> advises;
  CopyNotes copies;
  {
    std::lock_guard lock(m_adviseMutex);
    for (const auto& [id, advise] : m_advises) advises.push_back(advise);
    for (auto it = m_copies.begin(); it != m_copies.end();) {
      if (!after.Find(it->first)) {
        ++it;
        continue;
      }
      copies.insert(*it);
      it = m_copies.erase(it);
    }
  }
  if (advises.empty()) return;
  const std::vector<ObjectEvent> events = EventsOf(before, after, copies);
  const bool ansi = CurrentModes().ansiOnly;
  for (const std::shared_ptr<Advise>& advise : advises) {
    std::vector<ObjectEvent> mine;
    for (const ObjectEvent& event : events)
      if ((advise->mask & event.type) && Concerns(advise->config, advise->entryId, event)) mine.push_back(event);
    if (mine.empty()) continue;
    std::vector<NOTIFICATION> notifications;
    for (ObjectEvent& e : mine) notifications.push_back(NotificationOf(advise->config, e, ansi));
    advise->sink->OnNotify(static_cast<ULONG>(notifications.size()), notifications.data());
  }
}

ULONG MailboxSide::RaiseObjectEvent(ULONG type, uint32_t number) {
  const std::shared_ptr<const MailboxContent> content = Content();
  const MailboxObject* object = content->Find(number);
  if (!object) return 0;
  const ObjectEvent event = EventOf(type, *object);
  std::vector<std::shared_ptr<Advise>> advises;
  {
    std::lock_guard lock(m_adviseMutex);
    for (const auto& [id, advise] : m_advises)
      if ((advise->mask & type) && Concerns(advise->config, advise->entryId, event)) advises.push_back(advise);
  }
  for (const std::shared_ptr<Advise>& advise : advises) {
    ObjectEvent mine = event;
    NOTIFICATION n = NotificationOf(advise->config, mine, CurrentModes().ansiOnly);
    advise->sink->OnNotify(1, &n);
  }
  return static_cast<ULONG>(advises.size());
}

// ---- IMsgStore ----

}  // namespace mapisim
