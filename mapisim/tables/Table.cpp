#include "tables/Table.h"

#include "core/Connection.h"
#include "core/CallLog.h"
#include "core/ComObject.h"
#include "core/ComRef.h"
#include "core/LastError.h"
#include "core/Memory.h"
#include "core/Modes.h"
#include "props/PropOutput.h"
#include "tables/ClientChecks.h"
#include "tables/SortOrder.h"
#include "core/Text.h"

#include <algorithm>
#include <map>
#include <string>

namespace mapisim {

using SinkRef = std::shared_ptr<ClientRef<IMAPIAdviseSink>>;

struct TableDelivery {
  SinkRef sink;  // kept while the notification is delivered, even if Unadvise comes meanwhile
  std::shared_ptr<struct TableNotice> notice;
};

// A table notification and the memory it points to.
struct TableNotice {
  NOTIFICATION notification{};
  StoredValue index;
  StoredValue prior;
  std::vector<StoredValue> cells;
  std::vector<SPropValue> row;
};

namespace {

constexpr uint64_t kOrderGap = uint64_t{1} << 20;
constexpr ULONG kTableFlags = TBL_BATCH | TBL_ASYNC;

struct Registry {
  std::mutex mutex;
  uint32_t lastId = 0;
  std::map<uint32_t, std::weak_ptr<TableSource>> tables;
};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;  // never destroyed, like all shared state
  return registry;
}

StoredValue InstanceKey(uint32_t tableId, uint32_t rowId) {
  const BYTE key[8] = {BYTE(tableId), BYTE(tableId >> 8), BYTE(tableId >> 16), BYTE(tableId >> 24),
                       BYTE(rowId),   BYTE(rowId >> 8),   BYTE(rowId >> 16),   BYTE(rowId >> 24)};
  return StoredValue::Binary(PR_INSTANCE_KEY, key, sizeof key);
}

bool IsUnicode(ULONG type) { return type == PT_UNICODE || type == PT_MV_UNICODE; }

SPropValue ErrorCell(ULONG id, SCODE error) {
  SPropValue cell{PROP_TAG(PT_ERROR, id), 0, {}};
  cell.Value.err = error;
  return cell;
}

// A row's values by property id, gathered once per row: a wide column set looks each column up in a
// plain array instead of going through every stored value per column.
struct RowLookup {
  std::vector<ULONG> ids;
  std::vector<const SPropValue*> values;

  void Gather(const TableRow& row) {
    ids.clear();
    values.clear();
    for (const StoredValue& value : row.values) {
      const SPropValue& shown = value.Value();
      ids.push_back(PROP_ID(shown.ulPropTag));
      values.push_back(&shown);
    }
  }
  // What TableRow::Find answers: the first value of that id, none when it is an error.
  const SPropValue* Find(ULONG tag) const {
    const auto at = std::find(ids.begin(), ids.end(), PROP_ID(tag));
    if (at == ids.end()) return nullptr;
    const SPropValue* value = values[static_cast<size_t>(at - ids.begin())];
    return PROP_TYPE(value->ulPropTag) == PT_ERROR ? nullptr : value;
  }
};

// The value of column `column` in the row `row` holds, as a row of QueryRows shows it (MS-OXCTABL
// 2.2.2.1.1): absent or of another type = PT_ERROR/MAPI_E_NOT_FOUND under the column's id; text in the
// width asked. A stored value is shown in place (its pointers lead into the row); a converted text is
// kept in `converted`, which must outlive the result.
SPropValue ShownCell(const RowLookup& row, ULONG column, const Modes& modes, std::vector<StoredValue>& converted) {
  const ULONG id = PROP_ID(column);
  const ULONG asked = PROP_TYPE(column);
  if (modes.ansiOnly && IsUnicode(asked)) return ErrorCell(id, MAPI_E_BAD_CHARWIDTH);
  const SPropValue* value = row.Find(column);
  if (!value) return ErrorCell(id, MAPI_E_NOT_FOUND);
  const ULONG stored = PROP_TYPE(value->ulPropTag);
  if (asked == stored || asked == PT_UNSPECIFIED) return *value;
  if (IsStringType(stored) && OtherWidth(stored) == asked) {
    converted.push_back(ConvertWidth(*value, asked, CP_ACP));
    return converted.back().Value();
  }
  return ErrorCell(id, MAPI_E_NOT_FOUND);
}

// The cells of `row` without copying what is stored; refills `cells`, `converted` and `lookup`.
void ShowCells(const TableRow& row, const std::vector<ULONG>& columns, const Modes& modes,
               std::vector<SPropValue>& cells, std::vector<StoredValue>& converted, RowLookup& lookup) {
  cells.clear();
  converted.clear();
  cells.reserve(columns.size());
  lookup.Gather(row);
  for (const ULONG column : columns) cells.push_back(ShownCell(lookup, column, modes, converted));
}

// The cells of `row` as values of their own, for notifications delivered after the row may have changed.
std::vector<StoredValue> Cells(const TableRow& row, const std::vector<ULONG>& columns, const Modes& modes) {
  std::vector<SPropValue> shown;
  std::vector<StoredValue> converted;
  RowLookup lookup;
  ShowCells(row, columns, modes, shown, converted, lookup);
  std::vector<StoredValue> cells(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) StoredValue::Make(shown[i], cells[i]);
  return cells;
}

StoredValue NullValue() {
  SPropValue value{PR_NULL, 0, {}};
  StoredValue out;
  StoredValue::Make(value, out);
  return out;
}

std::wstring Tags(const wchar_t* name, const SPropTagArray* tags) {
  return std::wstring(name) + L"=" + (tags ? std::to_wstring(tags->cValues) : std::wstring(L"NULL"));
}

std::wstring BookmarkText(BOOKMARK bk) {
  switch (bk) {
    case BOOKMARK_BEGINNING: return L"BEGINNING";
    case BOOKMARK_CURRENT: return L"CURRENT";
    case BOOKMARK_END: return L"END";
    default: return Hex(bk);
  }
}

}  // namespace

const SPropValue* TableRow::Find(ULONG tag) const {
  const ULONG id = PROP_ID(tag);
  for (const StoredValue& value : values)
    if (PROP_ID(value.Tag()) == id) return PROP_TYPE(value.Tag()) == PT_ERROR ? nullptr : &value.Value();
  return nullptr;
}

// ---- The view ----

class TableView final : public ComObject<IMAPITable, kIID_IMAPITable> {
 public:
  explicit TableView(std::shared_ptr<TableSource> source);
  ~TableView();

  // IMAPITable, in vtable order
  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override;
  STDMETHODIMP Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) override;
  STDMETHODIMP Unadvise(ULONG ulConnection) override;
  STDMETHODIMP GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) override;
  STDMETHODIMP SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override;
  STDMETHODIMP QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) override;
  STDMETHODIMP GetRowCount(ULONG ulFlags, ULONG* lpulCount) override;
  STDMETHODIMP SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override;
  STDMETHODIMP SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) override;
  STDMETHODIMP QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) override;
  STDMETHODIMP FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) override;
  STDMETHODIMP Restrict(LPSRestriction lpRestriction, ULONG ulFlags) override;
  STDMETHODIMP CreateBookmark(BOOKMARK* lpbkPosition) override;
  STDMETHODIMP FreeBookmark(BOOKMARK bkPosition) override;
  STDMETHODIMP SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) override;
  STDMETHODIMP QuerySortOrder(LPSSortOrderSet* lppSortCriteria) override;
  STDMETHODIMP QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ExpandRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
                         ULONG* lpulMoreRows) override;
  STDMETHODIMP CollapseRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) override;
  STDMETHODIMP WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) override;
  STDMETHODIMP GetCollapseState(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
                                LPBYTE* lppbCollapseState) override;
  STDMETHODIMP SetCollapseState(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                                BOOKMARK* lpbkLocation) override;

  // Changes of the source's rows (under its lock): the view follows and queues notifications.
  void RowAdded(const RowPtr& row, std::vector<TableDelivery>& out);
  void RowModified(const RowPtr& before, const RowPtr& after, std::vector<TableDelivery>& out);
  void RowDeleted(const RowPtr& row, std::vector<TableDelivery>& out);
  void QueueEvent(ULONG tableEvent, HRESULT hr, std::vector<TableDelivery>& out);

 private:
  class Call;

  struct Bookmark {
    uint32_t rowId = 0;   // 0: the end of the table
    size_t fallback = 0;  // where it stands once its row has left the view
    bool moved = false;
  };

  bool Visible(const TableRow& row) { return !m_restriction || m_evaluator->Matches(row); }
  bool Less(const RowPtr& a, const RowPtr& b) const {
    const int order = m_sort.Compare(*a, *b);
    return order < 0 || (order == 0 && a->order < b->order);
  }
  size_t InsertPosition(const RowPtr& row) const {
    return static_cast<size_t>(std::lower_bound(m_rows.begin(), m_rows.end(), row,
                                                [this](const RowPtr& a, const RowPtr& b) { return Less(a, b); }) -
                               m_rows.begin());
  }
  ptrdiff_t PositionOf(uint32_t rowId) const;
  void InsertAt(size_t position, const RowPtr& row);
  // Removes the row; bookmarks on it fall back to the row that followed it.
  void RemoveAt(size_t position);
  // The cursor and the fallbacks of bookmarks whose row has gone, across an insertion or a removal.
  void ShiftForInsertion(size_t position);
  void ShiftForRemoval(size_t position);
  // Filters and sorts the source's rows anew; the cursor goes to the beginning.
  void Rebuild();
  // Where an origin stands: S_OK, MAPI_W_POSITION_CHANGED or MAPI_E_INVALID_BOOKMARK.
  HRESULT Origin(BOOKMARK bk, size_t& position);
  void Queue(ULONG tableEvent, const TableRow* row, size_t position, std::vector<TableDelivery>& out);
  std::vector<ULONG> AllColumns() const;

  std::shared_ptr<TableSource> m_source;
  std::recursive_mutex& m_mutex;
  LastError m_lastError;
  std::vector<ULONG> m_columns;
  std::unique_ptr<OwnedRestriction> m_restriction;
  std::unique_ptr<RestrictionEvaluator> m_evaluator;
  SortOrder m_sort;
  std::vector<RowPtr> m_rows;  // the rows the view shows, in its order
  size_t m_cursor = 0;
  std::map<BOOKMARK, Bookmark> m_bookmarks;
  BOOKMARK m_lastBookmark = BOOKMARK_END;
  std::map<ULONG, SinkRef> m_sinks;
  ULONG m_lastConnection = 0;
};

// One IMAPITable call: logged, holding the table's lock, remembering failures and warnings for
// GetLastError.
class TableView::Call : public MethodCall {
 public:
  Call(TableView& view, const wchar_t* method, ULONG flags, std::wstring detail = {})
      : MethodCall(view.m_lastError, method, flags, std::move(detail)), m_lock(view.m_mutex) {}

 private:
  std::lock_guard<std::recursive_mutex> m_lock;
};

TableView::TableView(std::shared_ptr<TableSource> source)
    : ComObject(L"IMAPITable"),
      m_source(std::move(source)),
      m_mutex(m_source->m_mutex),
      m_columns(m_source->m_columns) {
  std::lock_guard lock(m_mutex);
  m_source->m_views.push_back(this);
  Rebuild();
}

TableView::~TableView() {
  {
    std::lock_guard lock(m_mutex);
    auto& views = m_source->m_views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
  }
  // Bookmarks and advise connections go with the view.
  for (size_t i = 0; i < m_bookmarks.size(); ++i) AuditBookmarkFreed(L"IMAPITable");
  for (size_t i = 0; i < m_sinks.size(); ++i) AuditAdviseClosed(L"IMAPITable");
}

ptrdiff_t TableView::PositionOf(uint32_t rowId) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i]->id == rowId) return static_cast<ptrdiff_t>(i);
  return -1;
}

void TableView::ShiftForInsertion(size_t position) {
  if (position < m_cursor) ++m_cursor;
  for (auto& [bk, mark] : m_bookmarks)
    if (mark.moved && position < mark.fallback) ++mark.fallback;
}

void TableView::ShiftForRemoval(size_t position) {
  if (position < m_cursor) --m_cursor;
  for (auto& [bk, mark] : m_bookmarks)
    if (mark.moved && position < mark.fallback) --mark.fallback;
}

void TableView::InsertAt(size_t position, const RowPtr& row) {
  m_rows.insert(m_rows.begin() + static_cast<ptrdiff_t>(position), row);
  ShiftForInsertion(position);
}

void TableView::RemoveAt(size_t position) {
  const uint32_t id = m_rows[position]->id;
  m_rows.erase(m_rows.begin() + static_cast<ptrdiff_t>(position));
  ShiftForRemoval(position);
  for (auto& [bk, mark] : m_bookmarks) {
    if (!mark.moved && mark.rowId == id) {
      mark.moved = true;
      mark.fallback = position;  // now the row that followed it
    }
  }
}

void TableView::Rebuild() {
  m_evaluator = m_restriction ? std::make_unique<RestrictionEvaluator>(m_restriction->Root()) : nullptr;
  m_rows.clear();
  for (const RowPtr& row : m_source->m_rows)
    if (Visible(*row)) m_rows.push_back(row);
  if (!m_sort.Natural())
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const RowPtr& a, const RowPtr& b) { return Less(a, b); });
  m_cursor = 0;
  // A bookmark whose row is no longer shown falls back to the beginning (MAPI_W_POSITION_CHANGED).
  for (auto& [bk, mark] : m_bookmarks) {
    if (mark.rowId == 0 || mark.moved) continue;
    if (PositionOf(mark.rowId) < 0) {
      mark.moved = true;
      mark.fallback = 0;
    }
  }
  for (auto& [bk, mark] : m_bookmarks) mark.fallback = std::min(mark.fallback, m_rows.size());
}

HRESULT TableView::Origin(BOOKMARK bk, size_t& position) {
  switch (bk) {
    case BOOKMARK_BEGINNING: position = 0; return S_OK;
    case BOOKMARK_CURRENT: position = m_cursor; return S_OK;
    case BOOKMARK_END: position = m_rows.size(); return S_OK;
    default: break;
  }
  const auto it = m_bookmarks.find(bk);
  if (it == m_bookmarks.end()) return MAPI_E_INVALID_BOOKMARK;
  const Bookmark& mark = it->second;
  if (mark.rowId == 0) {
    position = m_rows.size();
    return S_OK;
  }
  if (!mark.moved) {
    const ptrdiff_t at = PositionOf(mark.rowId);
    if (at >= 0) {
      position = static_cast<size_t>(at);
      return S_OK;
    }
  }
  // Its row was deleted or left the view (the MAPI reference for SeekRow).
  position = std::min(mark.fallback, m_rows.size());
  return MAPI_W_POSITION_CHANGED;
}

std::vector<ULONG> TableView::AllColumns() const {
  std::vector<ULONG> columns{PR_INSTANCE_KEY};
  for (const RowPtr& row : m_source->m_rows)
    for (const StoredValue& value : row->values) {
      const ULONG tag = value.Tag();
      const bool known =
          std::any_of(columns.begin(), columns.end(), [tag](ULONG c) { return PROP_ID(c) == PROP_ID(tag); });
      if (!known) columns.push_back(tag);
    }
  return columns;
}

void TableView::Queue(ULONG tableEvent, const TableRow* row, size_t position, std::vector<TableDelivery>& out) {
  if (m_sinks.empty()) return;
  auto notice = std::make_shared<TableNotice>();
  TABLE_NOTIFICATION& tab = notice->notification.info.tab;
  notice->notification.ulEventType = fnevTableModified;
  tab.ulTableEvent = tableEvent;
  tab.hResult = S_OK;
  notice->index = row ? InstanceKey(m_source->m_id, row->id) : NullValue();
  // propPrior: the row before it in this view, PR_NULL when it is the first (MS-OXCTABL 3.3.5.2).
  notice->prior = row && tableEvent != TABLE_ROW_DELETED && position > 0
                      ? InstanceKey(m_source->m_id, m_rows[position - 1]->id)
                      : NullValue();
  if (row && tableEvent != TABLE_ROW_DELETED) {
    notice->cells = Cells(*row, m_columns, CurrentModes());
    for (const StoredValue& cell : notice->cells) notice->row.push_back(cell.Value());
  }
  tab.propIndex = notice->index.Value();
  tab.propPrior = notice->prior.Value();
  tab.row = SRow{0, static_cast<ULONG>(notice->row.size()), notice->row.empty() ? nullptr : notice->row.data()};
  for (const auto& [connection, sink] : m_sinks) out.push_back(TableDelivery{sink, notice});
}

void TableView::QueueEvent(ULONG tableEvent, HRESULT hr, std::vector<TableDelivery>& out) {
  const size_t first = out.size();
  Queue(tableEvent, nullptr, 0, out);
  for (size_t i = first; i < out.size(); ++i) out[i].notice->notification.info.tab.hResult = hr;
}

void TableView::RowAdded(const RowPtr& row, std::vector<TableDelivery>& out) {
  if (!Visible(*row)) return;
  const size_t position = InsertPosition(row);
  InsertAt(position, row);
  Queue(TABLE_ROW_ADDED, row.get(), position, out);
}

void TableView::RowModified(const RowPtr& before, const RowPtr& after, std::vector<TableDelivery>& out) {
  const ptrdiff_t old = PositionOf(before->id);
  const bool shown = Visible(*after);
  if (old >= 0 && !shown) {
    RemoveAt(static_cast<size_t>(old));
    Queue(TABLE_ROW_DELETED, before.get(), static_cast<size_t>(old), out);
  } else if (old >= 0) {
    // Taken out and put back where the sort places it; the cursor and bookmarks on it stay on it.
    const size_t from = static_cast<size_t>(old);
    const bool cursorOnIt = m_cursor == from;
    m_rows.erase(m_rows.begin() + old);
    ShiftForRemoval(from);
    const size_t position = InsertPosition(after);
    m_rows.insert(m_rows.begin() + static_cast<ptrdiff_t>(position), after);
    ShiftForInsertion(position);
    if (cursorOnIt) m_cursor = position;
    Queue(TABLE_ROW_MODIFIED, after.get(), position, out);
  } else if (shown) {
    const size_t position = InsertPosition(after);
    InsertAt(position, after);
    Queue(TABLE_ROW_ADDED, after.get(), position, out);
  }
}

void TableView::RowDeleted(const RowPtr& row, std::vector<TableDelivery>& out) {
  const ptrdiff_t at = PositionOf(row->id);
  if (at < 0) return;
  RemoveAt(static_cast<size_t>(at));
  Queue(TABLE_ROW_DELETED, row.get(), static_cast<size_t>(at), out);
}

// ---- IMAPITable ----

STDMETHODIMP TableView::GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) {
  return m_lastError.Method(L"IMAPITable::GetLastError", hResult, ulFlags, lppMAPIError);
}

STDMETHODIMP TableView::Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) {
  Call call(*this, L"IMAPITable::Advise", 0, L"mask=" + Hex(ulEventMask));
  ULONG_PTR* connection = PublishedConnection(lpulConnection);
  if (connection) *connection = 0;
  if (call.Fault()) return call.Result();
  if (!lpAdviseSink || !connection) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no sink or connection pointer");
  // A table raises fnevTableModified only (MS-OXCTABL 3.2.5.1).
  if (!(ulEventMask & fnevTableModified))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"a table notifies fnevTableModified only");
  m_sinks[++m_lastConnection] = std::make_shared<ClientRef<IMAPIAdviseSink>>(lpAdviseSink, L"IMAPITable sink");
  AuditAdviseOpened(L"IMAPITable");
  *connection = m_lastConnection;
  call.Detail(L"-> " + std::to_wstring(m_lastConnection));
  return call.Ok();
}

STDMETHODIMP TableView::Unadvise(ULONG ulConnection) {
  SinkRef sink;  // released outside the lock: the sink's owner may run code of its own
  {
    Call call(*this, L"IMAPITable::Unadvise", 0, L"connection=" + std::to_wstring(ulConnection));
    if (call.Fault()) return call.Result();
    const auto it = m_sinks.find(ulConnection);
    if (it == m_sinks.end()) return call.Answer(MAPI_E_NOT_FOUND, L"no such advise connection");
    sink = std::move(it->second);
    m_sinks.erase(it);
    AuditAdviseClosed(L"IMAPITable");
    call.Ok();
  }
  return S_OK;
}

STDMETHODIMP TableView::GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) {
  Call call(*this, L"IMAPITable::GetStatus", 0);
  if (call.Fault()) return call.Result();
  if (!lpulTableStatus || !lpulTableType) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
  // Every operation completes before its call returns; views follow changes at once.
  *lpulTableStatus = TBLSTAT_COMPLETE;
  *lpulTableType = TBLTYPE_DYNAMIC;
  return call.Ok();
}

STDMETHODIMP TableView::SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) {
  Call call(*this, L"IMAPITable::SetColumns", ulFlags, Tags(L"columns", lpPropTagArray));
  if (call.Fault()) return call.Result();
  if (lpPropTagArray) AuditColumns(*lpPropTagArray);
  if (!lpPropTagArray || lpPropTagArray->cValues == 0) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no columns");
  if (ulFlags & ~kTableFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  std::vector<ULONG> columns(lpPropTagArray->aulPropTag, lpPropTagArray->aulPropTag + lpPropTagArray->cValues);
  for (const ULONG column : columns)
    if (PROP_TYPE(column) & MV_INSTANCE)
      return call.Answer(MAPI_E_TOO_COMPLEX, L"multi-valued instance columns are not supported: " + Hex(column));
  m_columns = std::move(columns);
  return call.Ok();
}

STDMETHODIMP TableView::QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) {
  Call call(*this, L"IMAPITable::QueryColumns", ulFlags);
  if (lpPropTagArray) *lpPropTagArray = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpPropTagArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
  if (ulFlags & ~TBL_ALL_COLUMNS) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  const std::vector<ULONG> columns = (ulFlags & TBL_ALL_COLUMNS) ? AllColumns() : m_columns;
  if (const SCODE sc = HandOutTags(columns, lpPropTagArray); FAILED(sc))
    return call.Answer(sc, L"no memory for the columns");
  call.Detail(L"-> " + std::to_wstring(columns.size()));
  return call.Ok();
}

namespace {

// The approximate count of the "ApproximateRowCount" mode: rounded to the nearest multiple of the
// step (halves up), never 0 for a table with rows.
ULONG ApproximateCount(size_t count, ULONG step) {
  const size_t rounded = (count + step / 2) / step * step;
  return static_cast<ULONG>(count > 0 ? std::max<size_t>(rounded, step) : 0);
}

}  // namespace

STDMETHODIMP TableView::GetRowCount(ULONG ulFlags, ULONG* lpulCount) {
  Call call(*this, L"IMAPITable::GetRowCount", ulFlags);
  if (call.Fault()) return call.Result();
  if (!lpulCount) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
  if (ulFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  const ULONG step = CurrentModes().approximateRowCount;
  *lpulCount = step ? ApproximateCount(m_rows.size(), step) : static_cast<ULONG>(m_rows.size());
  call.Detail(L"-> " + std::to_wstring(*lpulCount));
  return step ? call.Answer(MAPI_W_APPROX_COUNT, L"the count is approximate") : call.Ok();
}

STDMETHODIMP TableView::SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) {
  Call call(*this, L"IMAPITable::SeekRow", 0,
            L"origin=" + BookmarkText(bkOrigin) + L" rows=" + std::to_wstring(lRowCount));
  if (lplRowsSought) *lplRowsSought = 0;
  if (call.Fault()) return call.Result();
  size_t origin = 0;
  const HRESULT where = Origin(bkOrigin, origin);
  if (FAILED(where)) return call.Answer(where, L"unknown bookmark " + Hex(bkOrigin));
  // Clamped at both ends; the caller learns how far it really went.
  const long long target =
      std::clamp(static_cast<long long>(origin) + lRowCount, 0LL, static_cast<long long>(m_rows.size()));
  m_cursor = static_cast<size_t>(target);
  if (lplRowsSought) *lplRowsSought = static_cast<LONG>(target - static_cast<long long>(origin));
  call.Detail(L"-> " + std::to_wstring(target - static_cast<long long>(origin)));
  return where == S_OK ? call.Ok() : call.Answer(where, L"the bookmark's row is no longer in the table");
}

STDMETHODIMP TableView::SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) {
  Call call(*this, L"IMAPITable::SeekRowApprox", 0,
            std::to_wstring(ulNumerator) + L"/" + std::to_wstring(ulDenominator));
  if (call.Fault()) return call.Result();
  if (ulDenominator == 0) return call.Answer(MAPI_E_INVALID_PARAMETER, L"a zero denominator");
  m_cursor = ulNumerator >= ulDenominator
                 ? m_rows.size()
                 : static_cast<size_t>(static_cast<unsigned long long>(m_rows.size()) * ulNumerator / ulDenominator);
  return call.Ok();
}

STDMETHODIMP TableView::QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) {
  Call call(*this, L"IMAPITable::QueryPosition", 0);
  if (call.Fault()) return call.Result();
  if (!lpulRow || !lpulNumerator || !lpulDenominator)
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers");
  const ULONG step = CurrentModes().approximateRowCount;
  *lpulRow = static_cast<ULONG>(m_cursor);
  if (step) {
    *lpulNumerator = static_cast<ULONG>(m_cursor / step * step);
    *lpulDenominator = std::max<ULONG>(ApproximateCount(m_rows.size(), step), 1);
  } else {
    *lpulNumerator = static_cast<ULONG>(m_cursor);
    *lpulDenominator = static_cast<ULONG>(std::max<size_t>(m_rows.size(), 1));
  }
  return call.Ok();
}

STDMETHODIMP TableView::FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) {
  Call call(*this, L"IMAPITable::FindRow", ulFlags, L"origin=" + BookmarkText(bkOrigin));
  if (call.Fault()) return call.Result();
  if (!lpRestriction) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no restriction");
  if (ulFlags & ~DIR_BACKWARD) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  AuditRestriction(*lpRestriction);
  std::unique_ptr<OwnedRestriction> restriction;
  if (const HRESULT hr = OwnedRestriction::Make(*lpRestriction, restriction); FAILED(hr))
    return call.Answer(hr, L"the restriction cannot be evaluated");
  size_t origin = 0;
  const HRESULT where = Origin(bkOrigin, origin);
  if (FAILED(where)) return call.Answer(where, L"unknown bookmark " + Hex(bkOrigin));
  RestrictionEvaluator evaluator(restriction->Root());
  // Forward from the origin's row; backward from the row before it.
  const bool backward = (ulFlags & DIR_BACKWARD) != 0;
  for (size_t step = 0; step < m_rows.size(); ++step) {
    if (backward ? step >= origin : origin + step >= m_rows.size()) break;
    const size_t at = backward ? origin - 1 - step : origin + step;
    if (evaluator.Matches(*m_rows[at])) {
      m_cursor = at;
      call.Detail(L"-> " + std::to_wstring(at));
      return where == S_OK ? call.Ok() : call.Answer(where, L"the bookmark's row is no longer in the table");
    }
  }
  return call.Answer(MAPI_E_NOT_FOUND, L"no row matches");
}

STDMETHODIMP TableView::Restrict(LPSRestriction lpRestriction, ULONG ulFlags) {
  Call call(*this, L"IMAPITable::Restrict", ulFlags, lpRestriction ? L"" : L"NULL");
  if (call.Fault()) return call.Result();
  if (ulFlags & ~kTableFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  std::unique_ptr<OwnedRestriction> restriction;
  if (lpRestriction) {
    AuditRestriction(*lpRestriction);
    if (const HRESULT hr = OwnedRestriction::Make(*lpRestriction, restriction); FAILED(hr))
      return call.Answer(hr, L"the restriction cannot be evaluated");
  }
  m_restriction = std::move(restriction);
  Rebuild();
  call.Detail(L"-> " + std::to_wstring(m_rows.size()));
  return call.Ok();
}

STDMETHODIMP TableView::CreateBookmark(BOOKMARK* lpbkPosition) {
  Call call(*this, L"IMAPITable::CreateBookmark", 0);
  if (lpbkPosition) *lpbkPosition = BOOKMARK_BEGINNING;
  if (call.Fault()) return call.Result();
  if (!lpbkPosition) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
  // A bookmark names the row at the cursor (so it survives a re-sort), or the end.
  Bookmark mark;
  if (m_cursor < m_rows.size()) mark.rowId = m_rows[m_cursor]->id;
  m_bookmarks[++m_lastBookmark] = mark;
  AuditBookmarkCreated(L"IMAPITable");
  *lpbkPosition = m_lastBookmark;
  call.Detail(L"-> " + Hex(m_lastBookmark));
  return call.Ok();
}

STDMETHODIMP TableView::FreeBookmark(BOOKMARK bkPosition) {
  Call call(*this, L"IMAPITable::FreeBookmark", 0, BookmarkText(bkPosition));
  if (call.Fault()) return call.Result();
  // The three predefined bookmarks are never freed (the MAPI reference for FreeBookmark).
  if (bkPosition == BOOKMARK_BEGINNING || bkPosition == BOOKMARK_CURRENT || bkPosition == BOOKMARK_END)
    return call.Ok();
  if (m_bookmarks.erase(bkPosition) == 0) return call.Answer(MAPI_E_INVALID_BOOKMARK, L"unknown bookmark");
  AuditBookmarkFreed(L"IMAPITable");
  return call.Ok();
}

STDMETHODIMP TableView::SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) {
  Call call(*this, L"IMAPITable::SortTable", ulFlags,
            lpSortCriteria ? L"keys=" + std::to_wstring(lpSortCriteria->cSorts) : std::wstring(L"NULL"));
  if (call.Fault()) return call.Result();
  if (!lpSortCriteria) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no sort order");
  if (ulFlags & ~kTableFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  AuditSortOrderSet(*lpSortCriteria);
  SortOrder sort;
  if (const HRESULT hr = SortOrder::Make(lpSortCriteria, sort); FAILED(hr))
    return call.Answer(hr, L"the sort order cannot be applied");
  m_sort = std::move(sort);
  Rebuild();
  return call.Ok();
}

STDMETHODIMP TableView::QuerySortOrder(LPSSortOrderSet* lppSortCriteria) {
  Call call(*this, L"IMAPITable::QuerySortOrder", 0);
  if (lppSortCriteria) *lppSortCriteria = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppSortCriteria) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
  if (const SCODE sc = m_sort.HandOut(lppSortCriteria); FAILED(sc)) return call.Answer(sc, L"no memory");
  return call.Ok();
}

namespace {

// Owns a row set until it is handed out: FreeProws' work.
struct RowSetDeleter {
  void operator()(SRowSet* rows) const {
    for (ULONG i = 0; i < rows->cRows; ++i) FreeBuffer(rows->aRow[i].lpProps);
    FreeBuffer(rows);
  }
};

}  // namespace

STDMETHODIMP TableView::QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) {
  Call call(*this, L"IMAPITable::QueryRows", ulFlags, L"rows=" + std::to_wstring(lRowCount));
  if (lppRows) *lppRows = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppRows || lRowCount == 0) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer or no rows asked");
  if (ulFlags & ~TBL_NOADVANCE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  const Modes modes = CurrentModes();
  size_t wanted =
      lRowCount > 0 ? static_cast<size_t>(lRowCount) : static_cast<size_t>(-static_cast<long long>(lRowCount));
  if (modes.rowsPerQueryCap) wanted = std::min<size_t>(wanted, modes.rowsPerQueryCap);
  // A negative count moves the start back first; the rows then come in table order.
  const size_t first = lRowCount > 0 ? m_cursor : m_cursor - std::min(wanted, m_cursor);
  const size_t count =
      lRowCount > 0 ? std::min(wanted, m_rows.size() - std::min(m_cursor, m_rows.size())) : m_cursor - first;
  void* block = nullptr;
  if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(CbNewSRowSet(count)), &block); FAILED(sc))
    return call.Answer(sc, L"no memory for the rows");
  std::unique_ptr<SRowSet, RowSetDeleter> rows(static_cast<SRowSet*>(block));
  rows->cRows = 0;
  std::vector<SPropValue> cells;
  std::vector<StoredValue> converted;
  RowLookup lookup;
  for (size_t i = 0; i < count; ++i) {
    ShowCells(*m_rows[first + i], m_columns, modes, cells, converted, lookup);
    LPSPropValue props = nullptr;
    if (const SCODE sc = HandOutValues(cells, &props); FAILED(sc)) return call.Answer(sc, L"no memory for the rows");
    rows->aRow[i] = SRow{0, static_cast<ULONG>(m_columns.size()), props};
    rows->cRows = static_cast<ULONG>(i + 1);
  }
  if (!(ulFlags & TBL_NOADVANCE)) m_cursor = lRowCount > 0 ? first + count : first;
  call.Detail(L"-> " + std::to_wstring(count));
  *lppRows = rows.release();
  return call.Ok();
}

STDMETHODIMP TableView::Abort() {
  Call call(*this, L"IMAPITable::Abort", 0);
  if (call.Fault()) return call.Result();
  // Nothing runs asynchronously (the MAPI reference for IMAPITable::Abort).
  return call.Answer(MAPI_E_UNABLE_TO_ABORT, L"no asynchronous operation is in progress");
}

STDMETHODIMP TableView::ExpandRow(ULONG, LPBYTE, ULONG, ULONG ulFlags, LPSRowSet* lppRows, ULONG* lpulMoreRows) {
  Call call(*this, L"IMAPITable::ExpandRow", ulFlags);
  if (lppRows) *lppRows = nullptr;
  if (lpulMoreRows) *lpulMoreRows = 0;
  if (call.Fault()) return call.Result();
  return call.Answer(MAPI_E_NO_SUPPORT, L"categories are not supported");
}

STDMETHODIMP TableView::CollapseRow(ULONG, LPBYTE, ULONG ulFlags, ULONG* lpulRowCount) {
  Call call(*this, L"IMAPITable::CollapseRow", ulFlags);
  if (lpulRowCount) *lpulRowCount = 0;
  if (call.Fault()) return call.Result();
  return call.Answer(MAPI_E_NO_SUPPORT, L"categories are not supported");
}

STDMETHODIMP TableView::WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) {
  Call call(*this, L"IMAPITable::WaitForCompletion", ulFlags, L"timeout=" + std::to_wstring(ulTimeout));
  if (call.Fault()) return call.Result();
  if (ulFlags) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  if (lpulTableStatus) *lpulTableStatus = TBLSTAT_COMPLETE;
  return call.Ok();
}

STDMETHODIMP TableView::GetCollapseState(ULONG ulFlags, ULONG, LPBYTE, ULONG* lpcbCollapseState,
                                         LPBYTE* lppbCollapseState) {
  Call call(*this, L"IMAPITable::GetCollapseState", ulFlags);
  if (lpcbCollapseState) *lpcbCollapseState = 0;
  if (lppbCollapseState) *lppbCollapseState = nullptr;
  if (call.Fault()) return call.Result();
  return call.Answer(MAPI_E_NO_SUPPORT, L"categories are not supported");
}

STDMETHODIMP TableView::SetCollapseState(ULONG ulFlags, ULONG, LPBYTE, BOOKMARK* lpbkLocation) {
  Call call(*this, L"IMAPITable::SetCollapseState", ulFlags);
  if (lpbkLocation) *lpbkLocation = BOOKMARK_BEGINNING;
  if (call.Fault()) return call.Result();
  return call.Answer(MAPI_E_NO_SUPPORT, L"categories are not supported");
}

// ---- The source ----

TableSource::TableSource(uint32_t id, std::vector<ULONG> columns) : m_id(id), m_columns(std::move(columns)) {}

TableSource::~TableSource() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.tables.erase(m_id);
}

std::shared_ptr<TableSource> TableSource::Create(std::vector<ULONG> columns) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::shared_ptr<TableSource> source(new TableSource(++registry.lastId, std::move(columns)));
  registry.tables[source->m_id] = source;
  return source;
}

std::shared_ptr<TableSource> TableSource::Find(uint32_t id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.tables.find(id);
  return it == registry.tables.end() ? nullptr : it->second.lock();
}

IMAPITable* TableSource::OpenView() { return new TableView(shared_from_this()); }

ptrdiff_t TableSource::IndexOf(uint32_t rowId) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i]->id == rowId) return static_cast<ptrdiff_t>(i);
  return -1;
}

HRESULT TableSource::MakeRow(uint32_t id, uint64_t order, const std::vector<StoredValue>& base,
                             const SPropValue* values, ULONG count, RowPtr& out) const {
  if (count && !values) return MAPI_E_INVALID_PARAMETER;
  auto row = std::make_shared<TableRow>();
  row->id = id;
  row->order = order;
  row->values = base;
  if (row->values.empty()) row->values.push_back(InstanceKey(m_id, id));
  for (ULONG i = 0; i < count; ++i) {
    const ULONG tag = values[i].ulPropTag;
    if (PROP_ID(tag) == PROP_ID(PR_INSTANCE_KEY)) continue;  // the table's own
    auto same = [tag](const StoredValue& v) { return PROP_ID(v.Tag()) == PROP_ID(tag); };
    row->values.erase(std::remove_if(row->values.begin(), row->values.end(), same), row->values.end());
    if (PROP_TYPE(tag) == PT_NULL) continue;  // removes the property
    StoredValue value;
    if (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PT_OBJECT || FAILED(StoredValue::Make(values[i], value)))
      return MAPI_E_INVALID_PARAMETER;
    row->values.push_back(std::move(value));
  }
  out = std::move(row);
  return S_OK;
}

uint64_t TableSource::OrderBefore(size_t index) {
  if (index == m_rows.size()) return (m_rows.empty() ? 0 : m_rows.back()->order) + kOrderGap;
  const uint64_t low = index == 0 ? 0 : m_rows[index - 1]->order;
  if (m_rows[index]->order - low < 2) {
    // No room left between the two: spread the keys out again (relative order is kept).
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->order = (i + 1) * kOrderGap * 2;
    return OrderBefore(index);
  }
  return low + (m_rows[index]->order - low) / 2;
}

void TableSource::Deliver(std::vector<TableDelivery>& deliveries) {
  for (TableDelivery& delivery : deliveries) {
    (*delivery.sink)->OnNotify(1, &delivery.notice->notification);
    delivery.sink.reset();
  }
}

HRESULT TableSource::AddRow(uint32_t beforeRowId, const SPropValue* values, ULONG count, uint32_t* rowId) {
  std::vector<TableDelivery> deliveries;
  {
    std::lock_guard lock(m_mutex);
    const ptrdiff_t before = beforeRowId ? IndexOf(beforeRowId) : static_cast<ptrdiff_t>(m_rows.size());
    if (before < 0) return MAPI_E_NOT_FOUND;
    RowPtr row;
    const uint32_t id = m_lastRowId + 1;
    if (const HRESULT hr = MakeRow(id, 0, {}, values, count, row); FAILED(hr)) return hr;
    row->order = OrderBefore(static_cast<size_t>(before));
    m_lastRowId = id;
    m_rows.insert(m_rows.begin() + before, row);
    for (TableView* view : m_views) view->RowAdded(row, deliveries);
    if (rowId) *rowId = id;
  }
  Deliver(deliveries);
  return S_OK;
}

HRESULT TableSource::ModifyRow(uint32_t rowId, const SPropValue* values, ULONG count) {
  std::vector<TableDelivery> deliveries;
  {
    std::lock_guard lock(m_mutex);
    const ptrdiff_t at = IndexOf(rowId);
    if (at < 0) return MAPI_E_NOT_FOUND;
    const RowPtr before = m_rows[static_cast<size_t>(at)];
    RowPtr after;
    if (const HRESULT hr = MakeRow(rowId, before->order, before->values, values, count, after); FAILED(hr)) return hr;
    m_rows[static_cast<size_t>(at)] = after;
    for (TableView* view : m_views) view->RowModified(before, after, deliveries);
  }
  Deliver(deliveries);
  return S_OK;
}

HRESULT TableSource::DeleteRow(uint32_t rowId) {
  std::vector<TableDelivery> deliveries;
  {
    std::lock_guard lock(m_mutex);
    const ptrdiff_t at = IndexOf(rowId);
    if (at < 0) return MAPI_E_NOT_FOUND;
    const RowPtr row = m_rows[static_cast<size_t>(at)];
    m_rows.erase(m_rows.begin() + at);
    for (TableView* view : m_views) view->RowDeleted(row, deliveries);
  }
  Deliver(deliveries);
  return S_OK;
}

HRESULT TableSource::Notify(ULONG tableEvent, HRESULT hr) {
  switch (tableEvent) {
    case TABLE_CHANGED:
    case TABLE_RELOAD:
    case TABLE_ERROR: break;
    default:  // row events come from real changes only
      return MAPI_E_INVALID_PARAMETER;
  }
  std::vector<TableDelivery> deliveries;
  {
    std::lock_guard lock(m_mutex);
    for (TableView* view : m_views) view->QueueEvent(tableEvent, tableEvent == TABLE_ERROR ? hr : S_OK, deliveries);
  }
  Deliver(deliveries);
  return S_OK;
}

HRESULT CheckTableRequest(MethodCall& call, ULONG flags, LPMAPITABLE* table) {
  if (!table) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no table pointer");
  if (flags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(flags));
  if (CurrentModes().ansiOnly && (flags & MAPI_UNICODE))
    return call.Answer(MAPI_E_BAD_CHARWIDTH, L"the provider is ANSI-only");
  return S_OK;
}

}  // namespace mapisim
