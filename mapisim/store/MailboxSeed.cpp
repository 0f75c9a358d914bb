// The standard folders of a new store, by kind, and the demo messages.
#include "store/EntryIds.h"
#include "session/Fixtures.h"
#include "exchange/FolderTables.h"
#include "session/AddressIds.h"
#include "store/DemoAttachments.h"
#include "store/Mailbox.h"
#include "session/StoreConfig.h"

#include <string>
#include <vector>

namespace mapisim {
namespace {

// Builds a new store's folder tree directly in a MailboxContent that the caller still owns and
// writes later. The constructor places the root folder, and each Folder call adds one folder below
// an existing one.
class Seeder {
 public:
  // The root is emplaced under kRootFolder itself rather than through Add, which always picks a
  // new number. If `content` already holds object 1, emplace keeps that object and only its
  // display name is replaced.
  Seeder(const StoreConfig& config, MailboxContent& content) : m_config(config), m_content(content) {
    MailboxObject root;
    root.number = kRootFolder;
    root.folderType = FOLDER_ROOT;
    root.created = root.modified = NowFileTime();
    content.objects.emplace(kRootFolder, std::move(root));
    SetText(kRootFolder, PR_DISPLAY_NAME_W, L"Root Container");
  }

  // The folder gets its number from Add, along with the kind, type and stamps that Add and
  // MailboxObject give by default. The optional class and hidden flag only add properties; the
  // number is returned so that later folders can be placed under it.
  uint32_t Folder(uint32_t parent, const std::wstring& name, const wchar_t* containerClass = nullptr,
                  bool hidden = false) {
    MailboxObject folder;
    folder.parent = parent;
    const uint32_t number = m_content.Add(std::move(folder));
    SetText(number, PR_DISPLAY_NAME_W, name);
    if (containerClass) SetText(number, PROP_TAG(PT_UNICODE, 0x3613), containerClass);
    if (hidden) SetBool(number, PR_ATTR_HIDDEN, true);
    return number;
  }

  // Entry ids are built from the store's config, so the same folder number gives different ids in
  // stores that are configured differently.
  std::vector<BYTE> Id(uint32_t number) const { return ObjectEntryId(m_config, ObjectKind::Folder, number); }

  // Writes into any bag, not just an object's. The seed functions use this overload to fill the
  // store's own properties (storeProps).
  void SetId(PropBag& bag, ULONG tag, uint32_t number) const {
    const std::vector<BYTE> id = Id(number);
    bag.Put(tag, StoredValue::Binary(tag, id.data(), id.size()));
  }
  // The object must already exist, because the result of Find is dereferenced directly. The same
  // holds for SetIds, SetText, SetLong and SetBool.
  void SetId(uint32_t object, ULONG tag, uint32_t number) { SetId(m_content.Find(object)->props, tag, number); }

  // All entry ids are made first and held in `ids`. The SBinary entries only point into those
  // buffers, which stay alive until the method returns, after the Put.
  void SetIds(uint32_t object, ULONG tag, const std::vector<uint32_t>& numbers) {
    std::vector<std::vector<BYTE>> ids;
    for (const uint32_t n : numbers) ids.push_back(Id(n));
    std::vector<SBinary> bins;
    for (auto& id : ids) bins.push_back(SBinary{static_cast<ULONG>(id.size()), id.data()});
    // Zero-initialises the pad and value before the multi-valued binary member is filled.
    SPropValue value{tag, 0, {}};
    value.Value.MVbin = SBinaryArray{static_cast<ULONG>(bins.size()), bins.data()};
    StoredValue stored;
    StoredValue::Make(value, stored);
    m_content.Find(object)->props.Put(tag, std::move(stored));
  }

  // Put replaces any value the object already has under `tag`.
  void SetText(uint32_t object, ULONG tag, const std::wstring& text) {
    m_content.Find(object)->props.Put(tag, StoredValue::Unicode(tag, text));
  }
  void SetLong(uint32_t object, ULONG tag, LONG value) {
    m_content.Find(object)->props.Put(tag, StoredValue::Long(tag, value));
  }
  // Goes through an SPropValue and StoredValue::Make, the same way SetIds does.
  void SetBool(uint32_t object, ULONG tag, bool value) {
    SPropValue v{tag, 0, {}};
    v.Value.b = value;
    StoredValue stored;
    StoredValue::Make(v, stored);
    m_content.Find(object)->props.Put(tag, std::move(stored));
  }

 private:
  // Both members are references, so a Seeder must not outlive the config or content it was built
  // with.
  const StoreConfig& m_config;
  MailboxContent& m_content;
};

// The folder numbers that PutStandardIds turns into entry ids. The field order does not matter;
// PutStandardIds fixes the order of the values.
struct StandardIds {
  uint32_t calendar, contacts, journal, notes, tasks, drafts;
  uint32_t conflicts, syncIssues, localFailures, serverFailures, junk;
};

// The ids Outlook keeps on both the root folder and the Inbox.
void PutStandardIds(Seeder& seed, uint32_t folder, const StandardIds& ids) {
  // Each single-valued id is stored on `folder` as a PT_BINARY entry id, replacing any earlier
  // value.
  seed.SetId(folder, PR_IPM_APPOINTMENT_ENTRYID, ids.calendar);
  seed.SetId(folder, PR_IPM_CONTACT_ENTRYID, ids.contacts);
  seed.SetId(folder, PR_IPM_JOURNAL_ENTRYID, ids.journal);
  seed.SetId(folder, PR_IPM_NOTE_ENTRYID, ids.notes);
  seed.SetId(folder, PR_IPM_TASK_ENTRYID, ids.tasks);
  seed.SetId(folder, PR_IPM_DRAFTS_ENTRYID, ids.drafts);
  // The multi-valued list always follows this order: conflicts, sync issues, local failures,
  // server failures, junk. This order differs from the order of the struct's fields.
  seed.SetIds(folder, PR_ADDITIONAL_REN_ENTRYIDS,
              {ids.conflicts, ids.syncIssues, ids.localFailures, ids.serverFailures, ids.junk});
}

// The follow-up flag a demo message carries (MS-OXOFLAG 2.2.1).
enum class DemoFlag { None, RedReply, Completed, Reminder };

// One row of the demo tables. The fields after hoursAgo have defaults, so the attachment demos can
// list only the first five.
struct DemoMessage {
  const wchar_t* subject;
  const wchar_t* sender;
  const wchar_t* address;
  bool read;
  uint64_t hoursAgo;
  bool sentOnBehalf = false;  // by Sam Whitfield for Kim Ortega, with categories
  DemoFlag flag = DemoFlag::None;
};

// Follow-up flag properties (MS-OXOFLAG 2.2.1, MS-OXPROPS): tags, and the ids of named ones.
constexpr LONG kFlagRequestLid = 0x8530, kReminderSetLid = 0x8503, kReminderTimeLid = 0x8502,
               kReminderSignalTimeLid = 0x8560, kTaskStatusLid = 0x8101, kPercentCompleteLid = 0x8102,
               kTaskCompleteLid = 0x811C;
// Plain values for the flag properties: status complete or flagged, the red icon, the to-do time
// flag, and task status complete.
constexpr LONG kFollowupComplete = 1, kFollowupFlagged = 2, kRedIcon = 6, kTodoTimeFlagged = 1, kTaskComplete = 2;

// The id of a name in the mailbox's name map, added when it is not there yet.
ULONG NamedId(MailboxContent& content, const GUID& set, ULONG kind, LONG lid, const wchar_t* name) {
  // NamedPropertyId returns 0 when the name is absent, so any nonzero id means the name is already
  // mapped and nothing is appended.
  if (const ULONG known = NamedPropertyId(content, set, kind, lid, name)) return known;
  // For MNID_ID the stored entry keeps only the lid, with an empty name. For MNID_STRING it keeps
  // only the name, with lid 0.
  content.names.push_back(StoredName{set, kind, kind == MNID_ID ? lid : 0, kind == MNID_ID ? L"" : name});
  // Ids follow the list position plus 0x8000. The first name appended gets 0x8000; if five names
  // are already there, the new one gets 0x8005.
  return static_cast<ULONG>(0x8000 + content.names.size() - 1);
}

// Puts the property type on the id. For example, PT_LONG with id 0x8001 gives the tag for a long
// at 0x8001.
ULONG NamedTag(MailboxContent& content, const GUID& set, LONG lid, ULONG type) {
  return PROP_TAG(type, NamedId(content, set, MNID_ID, lid, L""));
}

// If Make returns anything other than S_OK, the bag is left unchanged and no error is reported.
void PutValue(PropBag& props, const SPropValue& value) {
  StoredValue stored;
  if (StoredValue::Make(value, stored) == S_OK) props.Put(value.ulPropTag, std::move(stored));
}

void PutBool(PropBag& props, ULONG tag, bool on) {
  SPropValue value{tag, 0, {}};
  value.Value.b = on;
  PutValue(props, value);
}

// The flag a client sets (MS-OXOFLAG 3.1.4.1.1, 3.1.4.1.3): flagged with the red icon and a request
// ("Reply"; "Follow up" with a reminder a day ahead); or completed (3.1.4.1.2), which keeps no icon and
// marks the task part complete.
void PutFlag(MailboxContent& content, PropBag& p, DemoFlag flag, FILETIME now) {
  // DemoFlag::None adds no properties and no names.
  if (flag == DemoFlag::None) return;
  // The completed path sets no icon and no request text. Both the flag and its task side are
  // marked done.
  if (flag == DemoFlag::Completed) {
    p.Put(PR_FLAG_STATUS, StoredValue::Long(PR_FLAG_STATUS, kFollowupComplete));
    p.Put(PR_FLAG_COMPLETE_TIME, StoredValue::Time(PR_FLAG_COMPLETE_TIME, now));
    const ULONG status = NamedTag(content, kTaskSet, kTaskStatusLid, PT_LONG);
    p.Put(status, StoredValue::Long(status, kTaskComplete));
    // Percent complete is a PT_DOUBLE, and 1.0 means the task is fully done.
    SPropValue percent{NamedTag(content, kTaskSet, kPercentCompleteLid, PT_DOUBLE), 0, {}};
    percent.Value.dbl = 1.0;
    PutValue(p, percent);
    PutBool(p, NamedTag(content, kTaskSet, kTaskCompleteLid, PT_BOOLEAN), true);
    return;
  }
  // Both RedReply and Reminder reach this point. Each is flagged with the red icon.
  p.Put(PR_FLAG_STATUS, StoredValue::Long(PR_FLAG_STATUS, kFollowupFlagged));
  p.Put(PR_FOLLOWUP_ICON, StoredValue::Long(PR_FOLLOWUP_ICON, kRedIcon));
  const ULONG request = NamedTag(content, kCommonSet, kFlagRequestLid, PT_UNICODE);
  // RedReply gets the text "Reply"; Reminder gets "Follow up".
  p.Put(request, StoredValue::Unicode(request, flag == DemoFlag::RedReply ? L"Reply" : L"Follow up"));
  // Only Reminder goes on to set the reminder and due-time properties.
  if (flag != DemoFlag::Reminder) return;
  // A reminder a day from now, also the reply-by time (MS-OXOFLAG 2.2.1.10, MS-OXORMDR 2.2.1).
  const uint64_t ticks = ((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) + 24ull * 3600ull * 10000000ull;
  // FILETIME counts 100-ns ticks. One day is 24 × 3600 × 10,000,000 = 864,000,000,000 ticks, and
  // the sum is split back into its low and high DWORDs.
  const FILETIME due{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  p.Put(PR_TODO_ITEM_FLAGS, StoredValue::Long(PR_TODO_ITEM_FLAGS, kTodoTimeFlagged));
  PutBool(p, NamedTag(content, kCommonSet, kReminderSetLid, PT_BOOLEAN), true);
  // The named reminder time, the signal time and PR_REPLY_TIME all get the same due time.
  for (const ULONG tag : {NamedTag(content, kCommonSet, kReminderTimeLid, PT_SYSTIME),
                          NamedTag(content, kCommonSet, kReminderSignalTimeLid, PT_SYSTIME), ULONG{PR_REPLY_TIME}})
    p.Put(tag, StoredValue::Time(tag, due));
}

// The categories of a message: the Keywords property (MS-OXCMSG 2.2.1.17).
void PutCategories(MailboxContent& content, PropBag& props, std::vector<const wchar_t*> categories) {
  // Value-initialised so the pad and any unused union bytes are zero.
  SPropValue value{};
  // Categories are a string-named property in PS_PUBLIC_STRINGS. They are mapped by their name,
  // not by a lid.
  value.ulPropTag = PROP_TAG(PT_MV_UNICODE, NamedId(content, kPublicStringsSet, MNID_STRING, 0, L"Keywords"));
  value.Value.MVszW.cValues = static_cast<ULONG>(categories.size());
  // The string pointers are only borrowed. `categories` is a by-value parameter, so it stays alive
  // through PutValue.
  value.Value.MVszW.lppszW = const_cast<LPWSTR*>(categories.data());
  PutValue(props, value);
}

// An organisation user's EX identity in the sender (0x0C1x) or sent-representing (0x004x / 0x006x)
// properties: name, address type, address, entry id, search key (MS-OXOMSG 2.2.1.46-2.2.1.59).
void PutIdentity(PropBag& props, const MailboxUser& user, ULONG nameTag, ULONG typeTag, ULONG addressTag,
                 ULONG entryIdTag, ULONG searchKeyTag) {
  // Stores the user's display name. The address type is "EX", and the address is the user's legacy
  // DN.
  props.Put(nameTag, StoredValue::Unicode(nameTag, user.displayName));
  props.Put(typeTag, StoredValue::Unicode(typeTag, L"EX"));
  props.Put(addressTag, StoredValue::Unicode(addressTag, user.legacyDN));
  const std::vector<BYTE> entryId = AddressBookEntryId(user.legacyDN);
  props.Put(entryIdTag, StoredValue::Binary(entryIdTag, entryId.data(), entryId.size()));
  std::string key = "EX:";
  // The search key is "EX:" followed by the DN, with ASCII a–z upper-cased and every character
  // narrowed to a char. For example, "/o=x" becomes "EX:/O=X".
  for (const wchar_t c : user.legacyDN) key += static_cast<char>(c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c);
  // The size includes the terminating NUL, so the stored key is one byte longer than the text.
  props.Put(searchKeyTag, StoredValue::Binary(searchKeyTag, key.c_str(), key.size() + 1));
}

// Sent by Sam Whitfield on behalf of Kim Ortega, with two categories.
void MarkSentOnBehalf(MailboxContent& content, PropBag& props) {
  // The organisation must list at least three users, because at() throws std::out_of_range for a
  // missing index.
  const std::vector<MailboxUser>& users = OrganisationUsers();
  // Runs after DemoObject has already set the sender and represented names. This call replaces
  // them with full identities: user 2 as sender, user 1 as the one represented.
  PutIdentity(props, users.at(2), PR_SENDER_NAME_W, PR_SENDER_ADDRTYPE_W, PR_SENDER_EMAIL_ADDRESS_W, PR_SENDER_ENTRYID,
              PR_SENDER_SEARCH_KEY);
  PutIdentity(props, users.at(1), PR_SENT_REPRESENTING_NAME_W, PR_SENT_REPRESENTING_ADDRTYPE_W,
              PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, PR_SENT_REPRESENTING_ENTRYID, PR_SENT_REPRESENTING_SEARCH_KEY);
  PutCategories(content, props, {L"Projects", L"Status"});
}

// A demo message in `folder`, delivered `demo.hoursAgo` before `now`.
MailboxObject DemoObject(MailboxContent& content, const DemoMessage& demo, uint32_t folder, FILETIME now) {
  // The message gets no number here. Add assigns the number when the caller adds the returned
  // object.
  MailboxObject message;
  message.kind = ObjectKind::Message;
  message.parent = folder;
  // Goes back hoursAgo hours from `now`. For example, 26 hours is 26 × 36,000,000,000 =
  // 936,000,000,000 ticks earlier.
  const uint64_t ticks =
      ((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) - demo.hoursAgo * 3600ull * 10000000ull;
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  PropBag& p = message.props;
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, demo.subject));
  p.Put(PR_SENDER_NAME_W, StoredValue::Unicode(PR_SENDER_NAME_W, demo.sender));
  p.Put(PR_SENDER_EMAIL_ADDRESS_W, StoredValue::Unicode(PR_SENDER_EMAIL_ADDRESS_W, demo.address));
  p.Put(PR_SENT_REPRESENTING_NAME_W, StoredValue::Unicode(PR_SENT_REPRESENTING_NAME_W, demo.sender));
  // The body is the subject followed by a full stop and CRLF.
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, std::wstring(demo.subject) + L".\r\n"));
  p.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, demo.read ? MSGFLAG_READ : 0));
  p.Put(PR_MESSAGE_DELIVERY_TIME, StoredValue::Time(PR_MESSAGE_DELIVERY_TIME, when));
  // The submit time and delivery time are the same instant.
  p.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, when));
  // This runs before PutFlag, so a message sent on behalf maps Keywords before any flag names.
  if (demo.sentOnBehalf) MarkSentOnBehalf(content, p);
  PutFlag(content, p, demo.flag, now);
  return message;
}

void AddDemoMessages(MailboxContent& content, uint32_t inbox) {
  // The order of this table decides both the message numbers and the order of named ids. Starting
  // from an empty name list, the first message maps task status 0x8000, percent 0x8001 and task
  // complete 0x8002. The second message maps Keywords 0x8003, then request 0x8004, reminder-set
  // 0x8005, reminder time 0x8006 and signal time 0x8007.
  static const DemoMessage kDemo[] = {
      {L"Welcome to your mailbox", L"Corvane Administrator", L"admin@corvane.example", true, 72, false,
       DemoFlag::Completed},
      {L"Project status for this week", L"Sam Whitfield", L"sam.whitfield@corvane.example", false, 26, true,
       DemoFlag::Reminder},
      {L"Lunch on Friday?", L"Bob Brennan", L"bob@corvane.example", false, 3, false, DemoFlag::RedReply},
  };
  // One `now` is used for all three messages, so their hoursAgo offsets and reminder times share
  // the same base.
  const FILETIME now = NowFileTime();
  for (const DemoMessage& demo : kDemo) content.Add(DemoObject(content, demo, inbox, now));
}

// A demo message with `demo`'s body and attachments (MSGFLAG_HASATTACH set, MS-OXCMSG 2.2.1.6).
void AddWithAttachments(MailboxContent& content, const DemoMessage& message, uint32_t inbox, DemoContent demo) {
  // `demo` is taken by value, so its attachments can be moved into the message.
  MailboxObject object = DemoObject(content, message, inbox, NowFileTime());
  PropBag& p = object.props;
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, demo.body));
  // Replaces the flags that DemoObject set, keeping the read bit and adding MSGFLAG_HASATTACH.
  p.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, (message.read ? MSGFLAG_READ : 0) | MSGFLAG_HASATTACH));
  // Set to the attachment count, so the next attachment added gets the number that equals how many
  // are already there.
  object.nextAttachNum = static_cast<uint32_t>(demo.attachments.size());
  object.attachments = std::move(demo.attachments);
  content.Add(std::move(object));
}

// The demo user's messages with attachments of every kind.
Outcome AddAttachmentDemoMessages(MailboxContent& content, uint32_t inbox) {
  DemoContent siteVisit;
  // The site-visit content can fail to build. It is checked before either message is added, so a
  // failure adds neither.
  if (const Outcome made = SiteVisitContent(siteVisit); !made.Ok()) return made;
  // These brace-built messages keep the defaults: no flag and not sent on behalf.
  AddWithAttachments(content, {L"Quarterly figures", L"Kim Ortega", L"kim.ortega@corvane.example", false, 2}, inbox,
                     QuarterlyFiguresContent());
  AddWithAttachments(content, {L"Site visit notes", L"Sam Whitfield", L"sam.whitfield@corvane.example", true, 1}, inbox,
                     std::move(siteVisit));
  return {};
}

// The row has no PR_ROWID. The caller numbers the rows through the message's nextRowId.
PropBag DemoRecipient(LONG type, const std::wstring& name, const std::wstring& addressType, const std::wstring& address,
                      const std::vector<BYTE>& entryId) {
  PropBag row;
  row.Put(PR_RECIPIENT_TYPE, StoredValue::Long(PR_RECIPIENT_TYPE, type));
  row.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, name));
  row.Put(PR_ADDRTYPE_W, StoredValue::Unicode(PR_ADDRTYPE_W, addressType));
  row.Put(PR_EMAIL_ADDRESS_W, StoredValue::Unicode(PR_EMAIL_ADDRESS_W, address));
  row.Put(PR_ENTRYID, StoredValue::Binary(PR_ENTRYID, entryId.data(), entryId.size()));
  return row;
}

// A draft to Kim Ortega (To, SMTP), Sam Whitfield (Cc, EX) and an address outside the organisation (Bcc).
void AddDemoDraft(MailboxContent& content, uint32_t drafts) {
  const MailboxUser& kim = OrganisationUsers().at(1);
  const MailboxUser& sam = OrganisationUsers().at(2);
  const std::wstring outsider = L"lee.morgan@example.org";
  MailboxObject draft;
  draft.kind = ObjectKind::Message;
  draft.parent = drafts;
  PropBag& p = draft.props;
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, L"Budget for the next quarter"));
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, L"Here is my first draft of the budget.\r\n"));
  // The draft is both read and unsent.
  p.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ | MSGFLAG_UNSENT));
  // The recipients are: To, an SMTP one-off entry id; Cc, an address-book entry id for an EX user;
  // Bcc, a one-off entry id for an outside address.
  draft.recipients = {
      DemoRecipient(MAPI_TO, kim.displayName, L"SMTP", kim.smtpAddress,
                    OneOffEntryId({kim.displayName, L"SMTP", kim.smtpAddress, true})),
      DemoRecipient(MAPI_CC, sam.displayName, L"EX", sam.legacyDN, AddressBookEntryId(sam.legacyDN)),
      DemoRecipient(MAPI_BCC, L"Lee Morgan", L"SMTP", outsider,
                    OneOffEntryId({L"Lee Morgan", L"SMTP", outsider, true})),
  };
  // Rows get PR_ROWID 0, 1 and 2, which leaves nextRowId at 3 for the next recipient.
  for (PropBag& row : draft.recipients)
    row.Put(PR_ROWID, StoredValue::Long(PR_ROWID, static_cast<LONG>(draft.nextRowId++)));
  content.Add(std::move(draft));
}

// The Inbox of the demo mailbox is shared: the second user of the organisation may read and write his
// own items (the Author role). Free/busy rights belong to calendar folders only (MS-OXCPERM 2.2.2.1).
void AddDemoPermissions(MailboxContent& content, uint32_t inbox) {
  // The Author role can read any item, create items, edit and delete its own items, and see the
  // folder. It gets no free/busy bits.
  constexpr ULONG kAuthor = frightsReadAny | frightsCreate | frightsEditOwned | frightsDeleteOwned | frightsVisible;
  const MailboxUser& member = OrganisationUsers().at(1);
  // operator[] creates the Inbox's tables if it has none yet.
  FolderTables& tables = content.tables[inbox];
  tables.acl = InitialAcl(rightsNone);
  // The pre-increment gives the new row the next member id and keeps lastMemberId equal to the
  // highest id in use.
  tables.acl.push_back(
      AclMemberRow(++tables.lastMemberId, AddressBookEntryId(member.legacyDN), member.displayName, kAuthor));
}

// A mailbox or personal-folders file: the IPM subtree with the standard folders, the search root.
Outcome SeedPrivate(const StoreConfig& config, MailboxContent& content, bool demo) {
  Seeder seed(config, content);
  // The only difference for a personal-folders file here is the subtree's name. The later checks
  // for ExchangePrivate decide the fixtures and the attachment demos.
  const bool pst = config.kind == StoreKind::PersonalFolders;
  const uint32_t ipm = seed.Folder(kRootFolder, pst ? L"Top of Personal Folders" : L"Top of Information Store");
  // The search root sits directly under the root, next to the IPM subtree, and is hidden.
  const uint32_t finder = seed.Folder(kRootFolder, L"Finder", nullptr, true);
  const uint32_t inbox = seed.Folder(ipm, L"Inbox", L"IPF.Note");
  const uint32_t outbox = seed.Folder(ipm, L"Outbox", L"IPF.Note");
  const uint32_t sent = seed.Folder(ipm, L"Sent Items", L"IPF.Note");
  const uint32_t deleted = seed.Folder(ipm, L"Deleted Items", L"IPF.Note");
  // Zeroed so no field is left undefined before its folder is made.
  StandardIds ids{};
  ids.calendar = seed.Folder(ipm, L"Calendar", L"IPF.Appointment");
  ids.contacts = seed.Folder(ipm, L"Contacts", L"IPF.Contact");
  ids.drafts = seed.Folder(ipm, L"Drafts", L"IPF.Note");
  ids.journal = seed.Folder(ipm, L"Journal", L"IPF.Journal");
  ids.notes = seed.Folder(ipm, L"Notes", L"IPF.StickyNote");
  ids.tasks = seed.Folder(ipm, L"Tasks", L"IPF.Task");
  ids.junk = seed.Folder(ipm, L"Junk E-mail", L"IPF.Note");
  ids.syncIssues = seed.Folder(ipm, L"Sync Issues", L"IPF.Note");
  // These three folders go under Sync Issues, not directly under the subtree.
  ids.conflicts = seed.Folder(ids.syncIssues, L"Conflicts", L"IPF.Note");
  ids.localFailures = seed.Folder(ids.syncIssues, L"Local Failures", L"IPF.Note");
  ids.serverFailures = seed.Folder(ids.syncIssues, L"Server Failures", L"IPF.Note");
  // The root and the Inbox receive identical id sets.
  PutStandardIds(seed, kRootFolder, ids);
  PutStandardIds(seed, inbox, ids);
  // The read-only folder and the three-level path are made only in Exchange private stores.
  if (config.kind == StoreKind::ExchangePrivate) {
    // Fixtures for clients: a folder the user may only read, and a path three levels deep.
    const uint32_t readOnly = seed.Folder(inbox, L"Read Only", L"IPF.Note");
    content.Find(readOnly)->readOnly = true;
    const uint32_t projects = seed.Folder(inbox, L"Projects", L"IPF.Note");
    const uint32_t year = seed.Folder(projects, L"2026", L"IPF.Note");
    seed.Folder(year, L"Reports", L"IPF.Note");
  }
  // The store's own properties point at the subtree, Outbox, Deleted Items, Sent Items and search
  // root.
  seed.SetId(content.storeProps, PR_IPM_SUBTREE_ENTRYID, ipm);
  seed.SetId(content.storeProps, PR_IPM_OUTBOX_ENTRYID, outbox);
  seed.SetId(content.storeProps, PR_IPM_WASTEBASKET_ENTRYID, deleted);
  seed.SetId(content.storeProps, PR_IPM_SENTMAIL_ENTRYID, sent);
  seed.SetId(content.storeProps, PR_FINDER_ENTRYID, finder);
  // New mail is received in the Inbox.
  content.receiveFolder = inbox;
  // Without demo content, the store keeps only its folders.
  if (!demo) return {};
  AddDemoMessages(content, inbox);
  AddDemoDraft(content, ids.drafts);
  AddDemoPermissions(content, inbox);
  // If the attachment demos fail, the other demo items are already in `content`. That does no
  // harm, because the caller writes nothing unless this returns success.
  return config.kind == StoreKind::ExchangePrivate ? AddAttachmentDemoMessages(content, inbox) : Outcome{};
}

// Another user's mailbox opened as a delegate: an Inbox and two calendars. The root folder names
// "Calendar" and the Inbox names "Calendar (Inbox)", so a client's lookup order shows.
void SeedDelegate(const StoreConfig& config, MailboxContent& content, bool demo) {
  // A delegate store has no search root and no Outbox, Sent Items or Deleted Items ids. Its only
  // store property is the subtree id.
  Seeder seed(config, content);
  const uint32_t ipm = seed.Folder(kRootFolder, L"Top of Information Store");
  const uint32_t inbox = seed.Folder(ipm, L"Inbox", L"IPF.Note");
  const uint32_t calendar = seed.Folder(ipm, L"Calendar", L"IPF.Appointment");
  const uint32_t inboxCalendar = seed.Folder(ipm, L"Calendar (Inbox)", L"IPF.Appointment");
  // The root and the Inbox point at different calendars, so it shows which one a client reads
  // first.
  seed.SetId(kRootFolder, PR_IPM_APPOINTMENT_ENTRYID, calendar);
  seed.SetId(inbox, PR_IPM_APPOINTMENT_ENTRYID, inboxCalendar);
  seed.SetId(content.storeProps, PR_IPM_SUBTREE_ENTRYID, ipm);
  content.receiveFolder = inbox;
  if (demo) AddDemoMessages(content, inbox);
}

// Public folders: no receive folder; the public tree, the non-IPM tree and the free/busy folders.
void SeedPublic(const StoreConfig& config, MailboxContent& content) {
  // receiveFolder is left at 0, which means the store has none.
  Seeder seed(config, content);
  const uint32_t ipm = seed.Folder(kRootFolder, L"IPM_SUBTREE");
  const uint32_t nonIpm = seed.Folder(kRootFolder, L"NON_IPM_SUBTREE");
  const uint32_t freeBusy = seed.Folder(nonIpm, L"Free/Busy Data");
  const uint32_t splus = seed.Folder(nonIpm, L"SCHEDULE+ FREE BUSY");
  seed.Folder(ipm, L"All Company", L"IPF.Note");
  // The public-folders id and the subtree id point at the same folder.
  seed.SetId(content.storeProps, PR_IPM_PUBLIC_FOLDERS_ENTRYID, ipm);
  seed.SetId(content.storeProps, PR_IPM_SUBTREE_ENTRYID, ipm);
  seed.SetId(content.storeProps, PR_NON_IPM_SUBTREE_ENTRYID, nonIpm);
  seed.SetId(content.storeProps, PR_FREE_BUSY_FOLDER_ENTRYID, freeBusy);
  seed.SetId(content.storeProps, PR_SPLUS_FREE_BUSY_ENTRYID, splus);
}

}  // namespace

// Returns S_FALSE when the file already exists; otherwise it seeds new content for the config's
// kind and has CreateFile write it.
Outcome EnsureStoreFile(const StoreConfig& config, bool demoContent) {
  // Without a file name there is nothing to check or create.
  if (config.fileName.empty())
    return {MAPI_E_INVALID_PARAMETER, L"the store '" + config.displayName + L"' has no file"};
  // Most calls find the file made already; seeding is for the first only (CreateFile checks again
  // under the directory's lock).
  if (GetFileAttributesW(JoinPath(config.dataDirectory, config.fileName).c_str()) != INVALID_FILE_ATTRIBUTES)
    return {S_FALSE, {}};
  // Fresh content, so the seeder finds no root and an empty name list.
  MailboxContent content;
  switch (config.kind) {
    case StoreKind::ExchangePrivate:
    case StoreKind::PersonalFolders:
      // A failed seed returns before anything is written.
      if (const Outcome seeded = SeedPrivate(config, content, demoContent); !seeded.Ok()) return seeded;
      break;
    case StoreKind::ExchangeDelegate: SeedDelegate(config, content, demoContent); break;
    case StoreKind::ExchangePublic: SeedPublic(config, content); break;
  }
  // Another process may have created the file since the check above. CreateFile then leaves that
  // file as it is.
  return Mailbox::CreateFile(config.dataDirectory, config.fileName, content);
}

}  // namespace mapisim
