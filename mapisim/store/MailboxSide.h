// What every open object of one mailbox shares in this process: the model, the named-property map,
// the open contents and hierarchy tables, store notifications; and one opened store's view of it.
#pragma once

#include "props/PropObject.h"
#include "core/SimMAPI.h"
#include "session/StoreConfig.h"
#include "store/DirectoryWatch.h"
#include "store/Mailbox.h"
#include "store/Stores.h"
#include "tables/Table.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mapisim {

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
  // A change that copies objects: `apply` records each copy's number with its source's, so that the
  // change notifies fnevObjectCopied with the old ids instead of fnevObjectCreated.
  using CopyNotes = std::map<uint32_t, uint32_t>;  // copy -> source
  Outcome CopyChange(const std::function<Outcome(MailboxContent&, CopyNotes&)>& apply);
  // Re-reads the file when another process changed it; open tables follow.
  Outcome Refresh();
  // A table of `folder` as `session` sees it, following the folder's changes; its first view in *view.
  HRESULT OpenTable(const StoreSession& session, uint32_t folder, TableKind kind, bool depth, IMAPITable** view);
  // Store notifications (fnevObjectCreated/Deleted/Modified/Moved, fnevNewMail) to `sink` for the
  // object `entryId` names and its content, or for the whole store when it is empty. Returns the
  // connection (never 0). The side holds a reference to the sink until RemoveAdvise. While a
  // connection is open the data directory is watched, so that another process's changes reach it.
  ULONG AddAdvise(const StoreConfig& config, std::vector<BYTE> entryId, ULONG mask, IMAPIAdviseSink* sink);
  bool RemoveAdvise(ULONG connection);
  // An event the provider raises on its own about object `number` (fnevSearchComplete), to the
  // connections that asked for it and cover the object; how many it reached.
  ULONG RaiseObjectEvent(ULONG type, uint32_t number);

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
  CopyNotes m_copies;                                // copies made by changes not yet notified
  std::wstring m_directory;
  std::unique_ptr<DirectoryWatch> m_watch;  // while connections are open
};

// One opened IMsgStore: the store's description, how it was opened, and the mailbox.
struct StoreSession {
  StoreConfig config;
  std::shared_ptr<MailboxSide> side;
  bool writable = false;  // MDB_WRITE
  bool offline = false;   // PR_STORE_OFFLINE
};
using SessionPtr = std::shared_ptr<const StoreSession>;

}  // namespace mapisim
