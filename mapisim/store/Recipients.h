// A message's recipients (IMessage::ModifyRecipients, MS-OXCMSG 2.2.1 and 3.2.5.5): rows of values,
// each with a PR_ROWID the message assigns and never reuses, and the live recipient tables over them.
#pragma once

#include "store/Persistence.h"
#include "props/PropBag.h"
#include "tables/Table.h"

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace mapisim {

constexpr ULONG kModifyRecipientKinds = MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE;

// ModifyRecipients on `rows` (flags: 0 or one of kModifyRecipientKinds). All entries are checked
// before any is applied; on a refusal `rows` and `nextRowId` stay as they were.
Outcome ModifyRecipientRows(ULONG flags, const ADRLIST& mods, std::vector<PropBag>& rows, uint32_t& nextRowId);

// The display names of the rows of one recipient type (MAPI_TO, MAPI_CC, MAPI_BCC) joined by "; ".
std::wstring RecipientNames(const std::vector<PropBag>& rows, ULONG type);

// For the call log: the kind of change and each entry's row id, if it has one.
std::wstring RecipientListDetail(ULONG flags, const ADRLIST* mods);

// The tables open on one working copy's rows (recipients, attachments): each follows the rows as
// they change. Every row carries the key (a PT_LONG tag), unique among the rows.
class LiveRowTables {
 public:
  // The views' first columns: `narrow` with 8-bit strings, `wide` with UTF-16 ones.
  LiveRowTables(ULONG keyTag, std::vector<ULONG> narrow, std::vector<ULONG> wide);
  // A new view over `rows`; `wide`: string columns in UTF-16.
  IMAPITable* Open(const std::vector<PropBag>& rows, bool wide);
  // The rows changed from `before` to `after`: every open table follows.
  void Follow(const std::vector<PropBag>& before, const std::vector<PropBag>& after);

 private:
  struct Live {
    std::shared_ptr<TableSource> source;
    std::map<LONG, uint32_t> rows;  // key -> the table's row id
  };
  void Follow(Live& live, const std::vector<PropBag>& before, const std::vector<PropBag>& after) const;
  std::optional<LONG> KeyOf(const PropBag& row) const;

  const ULONG m_keyTag;
  const std::vector<ULONG> m_columns[2];
  Live m_live[2];  // [0] 8-bit columns, [1] UTF-16 columns
};

// The recipient tables open on one working copy, keyed by PR_ROWID.
class RecipientTables : public LiveRowTables {
 public:
  RecipientTables();
};

}  // namespace mapisim
