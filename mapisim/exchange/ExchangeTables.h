// The Exchange tables of a folder behind IExchangeModifyTable: its permissions (PR_ACL_TABLE,
// MS-OXCPERM) and its server-side rules (PR_RULES_TABLE, MS-OXORULE). Rows live with the folder;
// every GetTable gives a new table of the current rows, every ModifyTable checks the whole list
// first and then applies it at once.
#pragma once

#include "store/Mailbox.h"
#include "store/Persistence.h"
#include "exchange/FolderTables.h"
#include "props/PropBag.h"
#include "core/SimMAPI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mapisim {

// The folder a change is made on, as the change's checks see it (the rule's reply templates).
struct FolderView {
  const StoreConfig& config;
  const MailboxContent& content;
  uint32_t folder;
};

// Where a folder keeps the rows of one of its Exchange tables, and the last id it handed out.
class FolderRows {
 public:
  virtual ~FolderRows() = default;
  virtual Outcome Read(std::vector<PropBag>& rows) const = 0;
  // `apply` changes a copy of the rows and the last id; when it succeeds the copy is kept (persisted).
  virtual Outcome Change(
      const std::function<Outcome(std::vector<PropBag>& rows, int64_t& lastId, const FolderView& folder)>& apply) = 0;
};

class Mailbox;

// The rows of folder `folder` of a mailbox: its permissions or its rules. A change of the rules
// keeps the folder's PidTagHasRules (MS-OXORULE 3.2.5.2).
enum class FolderTable { Acl, Rules };
std::shared_ptr<FolderRows> MailboxFolderRows(std::shared_ptr<Mailbox> mailbox, const StoreConfig& config,
                                              uint32_t folder, FolderTable table);

struct ModifyTableHost {
  std::shared_ptr<FolderRows> rows;
  std::wstring dataDirectory;  // the organisation whose users can be members
  bool writable = false;       // the folder was opened for writing in a store opened with MDB_WRITE
  bool calendar = false;       // a folder of calendar items (PR_CONTAINER_CLASS "IPF.Appointment...")
};

HRESULT CreateAclTable(ModifyTableHost host, IExchangeModifyTable** table);
HRESULT CreateRulesTable(ModifyTableHost host, IExchangeModifyTable** table);

}  // namespace mapisim
