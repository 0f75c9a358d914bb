// One message store's content: folders (a tree under the store's root folder) and messages, each a
// bag of stored properties under an object number that is never reused; the store's own stored
// properties, its named-property map and its folders' permission and rule rows. Kept in the
// store's file as a checksummed record file followed by a journal of changes (Journal.h).
// Every change takes the data directory's lock, reads what another process changed since (the
// journal entries it appended, or the whole file when it was rewritten), applies the change and
// appends what differs as a journal entry; when the journal would grow past half the records' size
// (or the change cannot be said as an entry), the whole file is written again instead and the
// journal starts afresh. Concurrent writers thus lose nothing. In one process all users of a file
// share one Mailbox.
#pragma once

#include "exchange/FolderTables.h"
#include "store/Journal.h"
#include "store/Persistence.h"
#include "props/NamedProps.h"
#include "props/PropBag.h"
#include "session/StoreConfig.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Store and folder properties the toolchain's headers lack (MS-OXPROPS).
#define PR_IPM_APPOINTMENT_ENTRYID PROP_TAG(PT_BINARY, 0x36D0)
#define PR_IPM_CONTACT_ENTRYID PROP_TAG(PT_BINARY, 0x36D1)
#define PR_IPM_JOURNAL_ENTRYID PROP_TAG(PT_BINARY, 0x36D2)
#define PR_IPM_NOTE_ENTRYID PROP_TAG(PT_BINARY, 0x36D3)
#define PR_IPM_TASK_ENTRYID PROP_TAG(PT_BINARY, 0x36D4)
#define PR_IPM_DRAFTS_ENTRYID PROP_TAG(PT_BINARY, 0x36D7)
#define PR_ADDITIONAL_REN_ENTRYIDS PROP_TAG(PT_MV_BINARY, 0x36D8)
#define PR_IPM_PUBLIC_FOLDERS_ENTRYID PROP_TAG(PT_BINARY, 0x6631)
#define PR_NON_IPM_SUBTREE_ENTRYID PROP_TAG(PT_BINARY, 0x6620)
#define PR_EFORMS_REGISTRY_ENTRYID PROP_TAG(PT_BINARY, 0x6621)
#define PR_SPLUS_FREE_BUSY_ENTRYID PROP_TAG(PT_BINARY, 0x6622)
#define PR_FREE_BUSY_FOLDER_ENTRYID PROP_TAG(PT_BINARY, 0x6625)  // the public store's free/busy folder
#define PR_STORE_OFFLINE PROP_TAG(PT_BOOLEAN, 0x6632)
#define PR_MAILBOX_OWNER_ENTRYID PROP_TAG(PT_BINARY, 0x661B)
#define PR_MAILBOX_OWNER_NAME_W PROP_TAG(PT_UNICODE, 0x661C)
#define PR_EMSMDB_SECTION_UID PROP_TAG(PT_BINARY, 0x3D15)
#define PR_ATTR_HIDDEN PROP_TAG(PT_BOOLEAN, 0x10F4)
#define PR_LONGTERM_ENTRYID_FROM_TABLE PROP_TAG(PT_BINARY, 0x6670)

namespace mapisim {

constexpr uint32_t kMailboxContent = 0x584F424D;  // "MBOX"

enum class ObjectKind : uint32_t { Folder = 1, Message = 2 };

// The root folder of every store has this number.
constexpr uint32_t kRootFolder = 1;

// A message's attachment (MS-OXCMSG 2.2.2): PR_ATTACH_NUM and the stored values. An embedded
// message is kept in PR_ATTACH_DATA_OBJ as the bytes EncodeEmbeddedMessage makes, an OLE 2 object
// as its compound file.
struct StoredAttachment {
  uint32_t number = 0;
  PropBag props;
};

struct MailboxObject {
  uint32_t number = 0;
  uint32_t parent = 0;  // the folder that holds it; 0 for the root
  ObjectKind kind = ObjectKind::Folder;
  bool associated = false;               // messages: folder-associated information
  bool readOnly = false;                 // folders the user may only read
  uint32_t folderType = FOLDER_GENERIC;  // FOLDER_ROOT, FOLDER_GENERIC, FOLDER_SEARCH
  FILETIME created{};
  FILETIME modified{};
  PropBag props;
  std::vector<PropBag> recipients;            // messages: one row per recipient, each with its PR_ROWID
  uint32_t nextRowId = 0;                     // messages: the PR_ROWID the next recipient gets
  std::vector<StoredAttachment> attachments;  // messages: by number
  uint32_t nextAttachNum = 0;                 // messages: the PR_ATTACH_NUM the next attachment gets
};

struct StoredName {
  GUID guid{};
  ULONG kind = MNID_ID;
  LONG id = 0;
  std::wstring name;
};

struct MailboxContent {
  uint32_t lastNumber = kRootFolder;
  uint32_t receiveFolder = 0;  // 0: the store has none
  PropBag storeProps;          // stored properties of the store object
  std::map<uint32_t, MailboxObject> objects;
  std::vector<StoredName> names;            // index = named id - 0x8000
  std::map<uint32_t, FolderTables> tables;  // a folder's permission and rule rows, when it has any

  const MailboxObject* Find(uint32_t number) const;
  MailboxObject* Find(uint32_t number);
  // Folders directly under `folder`, or messages in it (normal or associated), by number.
  std::vector<const MailboxObject*> Children(uint32_t folder) const;
  std::vector<const MailboxObject*> Messages(uint32_t folder, bool associated) const;
  // The subfolder of `folder` with that display name (ignoring case), or NULL.
  const MailboxObject* ChildNamed(uint32_t folder, const std::wstring& name) const;
  // True when `folder` is `ancestor` or lies below it.
  bool IsWithin(uint32_t folder, uint32_t ancestor) const;
  // Adds `object` under a new number, stamped now; returns the number.
  uint32_t Add(MailboxObject object);
  // Removes an object and, for a folder, everything below it.
  void Remove(uint32_t number);
  // The first rule of the file's reader that this content breaks, as a text; empty when the content
  // would read back. Every change is checked with it before the file is replaced.
  std::wstring Problem() const;
};

// Property sets of named properties the simulator's own content uses (MS-OXPROPS).
inline constexpr GUID kPublicStringsSet = {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};  // PS_PUBLIC_STRINGS
inline constexpr GUID kCommonSet = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};         // PSETID_Common
inline constexpr GUID kTaskSet = {0x00062003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};           // PSETID_Task

// The property id `content` gives a name (an MNID_ID `lid` or an MNID_STRING `name`); 0 when its
// name map lacks it.
ULONG NamedPropertyId(const MailboxContent& content, const GUID& set, ULONG kind, LONG lid, const std::wstring& name);

// The text of a PT_UNICODE or PT_STRING8 display name, empty when there is none.
std::wstring DisplayNameOf(const MailboxObject& object);
// `names` takes the store's named properties in the order the file lists them (their ids).
void LoadNames(const MailboxContent& content, NameMap& names);
// The id of `name` in the store, added to the file's list (and to `names`, loaded from it) when it has
// none; nothing when the id range is used up.
std::optional<ULONG> AssignName(MailboxContent& content, NameMap& names, const PropName& name);
FILETIME NowFileTime();

// The fault name (MAPISimInjectFault) that fails the next write of a change to a mailbox file; the
// change is refused and the file stays as it was.
inline constexpr wchar_t kMailboxWriteFault[] = L"Mailbox::Write";

class Mailbox {
 public:
  // The process's Mailbox of that file, loaded on first use; MAPI_E_CORRUPT_DATA (text naming the
  // file) for a garbled file, which is kept as it is; MAPI_E_NOT_FOUND when there is no file.
  static Outcome Open(const std::wstring& directory, const std::wstring& fileName, std::shared_ptr<Mailbox>& out);
  // The same without reading the file now, for a caller whose next step is Change (which reads what
  // changed under the lock, and answers as Open would for a missing or garbled file).
  static Outcome OpenToChange(const std::wstring& directory, const std::wstring& fileName,
                              std::shared_ptr<Mailbox>& out);

  // The current content; never changes once handed out.
  std::shared_ptr<const MailboxContent> Content() const;
  // Re-reads the file when another process changed it; `changed` says whether the content did.
  Outcome Refresh(bool* changed = nullptr);
  // A change: `apply` works on a copy of the current content (re-read first); when it succeeds the
  // copy is written and becomes the content, else nothing changes and its Outcome is returned.
  Outcome Change(const std::function<Outcome(MailboxContent&)>& apply);
  // Bumped whenever the content changes (by this process or, once re-read, by another).
  uint64_t Generation() const;
  // `observer` runs after each change of the content (on the changing thread, no lock held) until
  // Unsubscribe; open tables follow the mailbox through it.
  uint64_t Subscribe(std::function<void()> observer);
  void Unsubscribe(uint64_t subscription);
  const std::wstring& Path() const { return m_path; }
  // The one object that follows this mailbox for the process's COM side, made by `make` on first use
  // and held only by its users: found with the mailbox, by the same lookup.
  std::shared_ptr<void> Companion(const std::function<std::shared_ptr<void>()>& make);

  // Creates the file with `content` unless a file exists (existing files are never replaced).
  static Outcome CreateFile(const std::wstring& directory, const std::wstring& fileName, const MailboxContent& content);

 private:
  Mailbox(std::wstring directory, std::wstring path) : m_directory(std::move(directory)), m_path(std::move(path)) {}
  // Reads the file under the lock the caller holds; installs a new content when its bytes changed.
  Outcome LoadLocked(bool* changed);
  Outcome ChangeLocked(const std::function<Outcome(MailboxContent&)>& apply, bool& reloaded);
  // Writes `content`, the next after Content(), under the lock the caller holds: as a journal entry
  // or, past the journal's allowance, as a whole file.
  Outcome Write(const MailboxContent& content);
  void Notify();

  const std::wstring m_directory;
  const std::wstring m_path;
  mutable std::mutex m_mutex;
  std::shared_ptr<const MailboxContent> m_content;
  FileState m_state;          // of the file m_content came from or was written to
  JournalPosition m_journal;  // where its journal ends
  uint64_t m_generation = 0;
  std::mutex m_observersMutex;
  uint64_t m_lastSubscription = 0;
  std::map<uint64_t, std::function<void()>> m_observers;
  std::mutex m_companionMutex;
  std::weak_ptr<void> m_companion;
};

// The content as the file's records, and back (exposed for the admin tool and tests of the format).
std::vector<PropBag> EncodeMailbox(const MailboxContent& content);
bool DecodeMailbox(const std::vector<PropBag>& records, MailboxContent& content);
// A message (properties, recipients, attachments) as the bytes of an embedded message's
// PR_ATTACH_DATA_OBJ, and back; false when the bytes are not such a message. MAPI_E_CORRUPT_DATA
// when a value the message holds cannot be read from its file.
HRESULT EncodeEmbeddedMessage(const MailboxObject& message, std::vector<BYTE>& bytes);
bool DecodeEmbeddedMessage(const BYTE* bytes, size_t cb, MailboxObject& message);
// The step from `before` to `after` as a journal entry's records: what changed, was added or went.
// Nothing when an entry cannot say it (named ids are only ever added); no records when nothing changed.
std::optional<std::vector<PropBag>> EncodeMailboxChange(const MailboxContent& before, const MailboxContent& after);
// False when the records are not such an entry, or do not fit `content`.
bool ApplyMailboxChange(const std::vector<PropBag>& records, MailboxContent& content);
// A store's whole file read: its records and then its journal's entries. S_FALSE for a missing file;
// MAPI_E_CORRUPT_DATA (a text naming the file) for a damaged one. `header` and `position`, when given,
// receive the file's header and where its journal ends.
Outcome ReadMailboxFile(const std::wstring& path, MailboxContent& content, DataFileHeader* header = nullptr,
                        JournalPosition* position = nullptr);

}  // namespace mapisim
