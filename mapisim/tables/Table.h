// Tables (IMAPITable, MS-OXCTABL): rows kept by a TableSource, and views of them. Each view has its
// own columns, restriction, sort order, cursor, bookmarks and advise sinks; a change to the rows
// updates every view and notifies its sinks (fnevTableModified). Contents, hierarchy, store, ACL and
// rules tables are TableSources filled by their areas.
#pragma once

#include "core/Audit.h"
#include "props/PropBag.h"
#include "tables/Restriction.h"
#include "core/SimMAPI.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mapisim {

// {00020301-0000-0000-C000-000000000046}
inline constexpr IID kIID_IMAPITable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00020302-0000-0000-C000-000000000046}
inline constexpr IID kIID_IMAPIAdviseSink = {0x00020302, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// One row: its values by property id (PR_INSTANCE_KEY among them), an id and a natural-order key.
// The values never change; a modified row is a new TableRow with the same id and order.
struct TableRow final : RestrictionSubject {
  uint32_t id = 0;
  uint64_t order = 0;
  std::vector<StoredValue> values;

  const SPropValue* Find(ULONG tag) const override;
};
using RowPtr = std::shared_ptr<TableRow>;

class TableView;

// A notification for one sink, delivered once the table's lock is released.
struct TableDelivery;

class TableSource : public std::enable_shared_from_this<TableSource> {
 public:
  // A new table, registered under a new id. `columns`: the views' initial column set.
  static std::shared_ptr<TableSource> Create(std::vector<ULONG> columns);
  // The table with that id while one of its views (or another holder) keeps it; else NULL.
  static std::shared_ptr<TableSource> Find(uint32_t id);
  ~TableSource();
  TableSource(const TableSource&) = delete;
  TableSource& operator=(const TableSource&) = delete;

  uint32_t Id() const { return m_id; }
  // Changes by a writer; every view is updated and notified. MAPI_E_INVALID_PARAMETER for values
  // that cannot be copied, MAPI_E_NOT_FOUND for an unknown row.
  HRESULT AddRow(uint32_t beforeRowId, const SPropValue* values, ULONG count, uint32_t* rowId);
  HRESULT ModifyRow(uint32_t rowId, const SPropValue* values, ULONG count);
  HRESULT DeleteRow(uint32_t rowId);
  // TABLE_CHANGED, TABLE_RELOAD or TABLE_ERROR to every view's sinks.
  HRESULT Notify(ULONG tableEvent, HRESULT hr);
  // A new view (IMAPITable) in its initial state; the caller releases it.
  IMAPITable* OpenView();

 private:
  friend class TableView;
  TableSource(uint32_t id, std::vector<ULONG> columns);

  // The index of the row with that id in natural order, or -1.
  ptrdiff_t IndexOf(uint32_t rowId) const;
  // A row built from the values (the instance key added, PT_NULL values dropped).
  HRESULT MakeRow(uint32_t id, uint64_t order, const std::vector<StoredValue>& base, const SPropValue* values,
                  ULONG count, RowPtr& out) const;
  uint64_t OrderBefore(size_t index);
  static void Deliver(std::vector<TableDelivery>& deliveries);

  const uint32_t m_id;
  const std::vector<ULONG> m_columns;
  std::recursive_mutex m_mutex;  // guards the rows and every view's state
  std::vector<RowPtr> m_rows;    // natural order
  uint32_t m_lastRowId = 0;
  std::vector<TableView*> m_views;
  AuditedObject m_audit{L"table rows"};
};

class MethodCall;

// The argument checks of a GetXxxTable method whose only flag is MAPI_UNICODE: S_OK to go on, or
// what the call answered.
HRESULT CheckTableRequest(MethodCall& call, ULONG flags, LPMAPITABLE* table);

}  // namespace mapisim
