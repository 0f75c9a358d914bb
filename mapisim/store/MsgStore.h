// The store layer inside the DLL: what every open object of one mailbox shares in this process
// (the model, the named-property map, the open contents and hierarchy tables), one opened store's
// view of it, and the factories of folder and message objects.
#pragma once

#include "store/Mailbox.h"
#include "props/PropObject.h"
#include "core/SimMAPI.h"
#include "session/StoreConfig.h"
#include "store/Stores.h"
#include "tables/Table.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mapisim {

inline constexpr IID kIID_IMsgStore = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIContainer = {0x0002030B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {7FE3C629-4D9A-4510-A479-56962B246DC6}
inline constexpr IID kIID_IExchangeManageStoreEx = {
    0x7FE3C629, 0x4D9A, 0x4510, {0xA4, 0x79, 0x56, 0x96, 0x2B, 0x24, 0x6D, 0xC6}};

enum class TableKind { Hierarchy, Contents, Associated };

struct StoreSession;

class MailboxSide : public std::enable_shared_from_this<MailboxSide> {
 public:
  // The process's side of the mailbox in that store's file, loading it on first use.
  static Outcome Get(const StoreConfig& config, std::shared_ptr<MailboxSide>& out);
  ~MailboxSide();

  Mailbox& Model() { return *m_mailbox; }
  const std::shared_ptr<Mailbox>& SharedModel() const { return m_mailbox; }
  std::shared_ptr<const MailboxContent> Content() const { return m_mailbox->Content(); }
  const std::shared_ptr<SimStore>& Names() const { return m_sim; }
  // A model change; open tables follow it.
  Outcome Change(const std::function<Outcome(MailboxContent&)>& apply);
  // Re-reads the file when another process changed it; open tables follow.
  Outcome Refresh();
  // A table of `folder` as `session` sees it, following the folder's changes; its first view in *view.
  HRESULT OpenTable(const StoreSession& session, uint32_t folder, TableKind kind, bool depth, IMAPITable** view);
  // Store notifications (fnevObjectCreated/Deleted/Modified/Moved, fnevNewMail) to `sink` for the
  // object `entryId` names and its content, or for the whole store when it is empty. Returns the
  // connection (never 0). The side holds a reference to the sink until RemoveAdvise.
  ULONG AddAdvise(const StoreConfig& config, std::vector<BYTE> entryId, ULONG mask, IMAPIAdviseSink* sink);
  bool RemoveAdvise(ULONG connection);

 private:
  struct LiveTable;
  struct Advise;
  std::optional<ULONG> CreateName(const PropName& name);
  // The notifications for the step from `before` to `after`, to each connection that asked for them.
  void NotifyAdvises(const MailboxContent& before, const MailboxContent& after);
  void SyncNames(const MailboxContent& content);
  // After every change of the mailbox, by this layer or any other code of the process, or read
  // from the file: names and open tables follow.
  void FollowChanges();
  void UpdateTable(LiveTable& table);

  std::shared_ptr<Mailbox> m_mailbox;
  uint64_t m_subscription = 0;
  std::shared_ptr<SimStore> m_sim;
  std::mutex m_namesMutex;
  std::mutex m_tablesMutex;  // the list only; each table has its own lock
  std::vector<std::shared_ptr<LiveTable>> m_tables;
  std::mutex m_adviseMutex;
  ULONG m_lastConnection = 0;
  std::map<ULONG, std::shared_ptr<Advise>> m_advises;
  std::shared_ptr<const MailboxContent> m_notified;  // the content the last notifications came from
};

// One opened IMsgStore: the store's description, how it was opened, and the mailbox.
struct StoreSession {
  StoreConfig config;
  std::shared_ptr<MailboxSide> side;
  bool writable = false;  // MDB_WRITE
  bool offline = false;   // PR_STORE_OFFLINE
};
using SessionPtr = std::shared_ptr<const StoreSession>;

// The values of a folder's or message's computed properties, as objects and table rows show them.
void AddFolderComputed(const StoreSession& session, const MailboxContent& content, const MailboxObject& folder,
                       PropBag& out);
void AddMessageComputed(const StoreSession& session, const MailboxObject& message, PropBag& out);
// What changed from `before` to `after` (values set or changed, properties deleted) applied to
// `target`: a folder's or store's SaveChanges keeps what other handles stored meanwhile.
void ApplyChanges(const PropBag& before, const PropBag& after, PropBag& target);
// Stored and computed values as one bag (computed win).
PropBag RowBag(const StoreSession& session, const MailboxContent& content, const MailboxObject& object);

// IMsgStore::OpenEntry and IMAPIFolder::OpenEntry: the object an entry id names, checked against
// the store's and the folder's access.
HRESULT OpenObject(const SessionPtr& session, ULONG cbEntryID, const BYTE* entryId, ULONG ulFlags, ULONG* objType,
                   IUnknown** object, std::wstring& why);
// Either OpenEntry method as a whole, logged as `method`, its failure kept in `errors`.
HRESULT OpenEntryCall(LastError& errors, const wchar_t* method, const SessionPtr& session, ULONG cbEntryID,
                      LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulObjType, LPUNKNOWN* lppUnk);
HRESULT NewFolderObject(const SessionPtr& session, uint32_t number, bool modify, IMAPIFolder** folder);
HRESULT NewMessageObject(const SessionPtr& session, uint32_t number, bool modify, IMessage** message);
// A message not yet saved in `folder`.
HRESULT CreateMessageObject(const SessionPtr& session, uint32_t folder, bool associated, IMessage** message);

// The test hook behind MAPISimTestOpenStore.
HRESULT TestOpenStore(const wchar_t* directory, uint32_t kind, uint32_t number, uint32_t options, uint32_t flags,
                      IUnknown** store, std::wstring& error);

}  // namespace mapisim
