// TMAPITable: an IMAPITable as an indexed, lazily fetched and cached list of rows, with a cursor
// walk, bookmarks, lookups, column sets, sorting, filtering and live updates from notifications.
// TMAPITableRow is one row (its own copy of the values), TMAPITableRowField one value of a row.
#pragma once

#include "Corvane.Base.h"
#include "Corvane.Restriction.h"
#include "Corvane.Value.h"
#include "Shared.PropTags.TimeKinds.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class TMAPITable;
class TMAPITableRow;

enum TTableType : uint8_t { tblTypeSnapshot = 0, tblTypeKeyset = 1, tblTypeDynamic = 2 };

enum TTableStatus : uint8_t {
  tblStatUnknown = 0,
  tblStatComplete = 1,
  tblStatQChanged = 2,
  tblStatSorting = 3,
  tblStatSortError = 4,
  tblStatSettingCols = 5,
  tblStatSetcolError = 6,
  tblStatRestricting = 7,
  tblStatRestrictError = 8,
};

enum TFastFilterRelation : uint8_t {
  rLess = 0,
  rLessEqual = 1,
  rGreater = 2,
  rGreaterEqual = 3,
  rEqual = 4,
  rNotEqual = 5,
  rLike = 6,
  rPrefix = 7,
};

// The layout of MAPI's SSortOrder.
struct TSortOrder {
  ULONG PropTag = 0;
  ULONG OrderDescend = 0;
};
using TSortOrders = std::vector<TSortOrder>;

enum TTableEventType : uint8_t {
  tbleChanged = 0,
  tbleReload = 1,
  tbleRestrictDone = 2,
  tbleSetColDone = 3,
  tbleSortDone = 4,
  tbleErrorEvent = 5,
  tbleRowAdd = 6,
  tbleRowModified = 7,
  tbleRowDeleted = 8,
};

using TTableBasicEvent = std::function<void(TMAPITable& Sender, TTableEventType EventType)>;
using TTableErrorEvent = std::function<void(TMAPITable& Sender, HRESULT Error)>;
using TTableRowAddOrModifiedEvent =
    std::function<void(TMAPITable& Sender, TTableEventType EventType, const TBytes& PriorRowID, const TBytes& RowID,
                       TMAPITableRow* Fields, bool& AllowUpdate)>;
using TTableRowDeletedEvent =
    std::function<void(TMAPITable& Sender, const TBytes& RowID, TMAPITableRow* Fields, bool& AllowUpdate)>;

// The kind of change UpdateRowCache applies.
enum TRowChange : uint8_t { rcAdded = 0, rcModified = 1, rcDeleted = 2 };

// ELF hash of a row id; 0 for an empty one.
uint32_t RowIDHash(const TBytes& ARowID);

// The rows of one QueryRows, shared by the row objects made from them and released (FreeProws) with
// the last of those: reading a batch costs no copy and no release per row.
using TRowBatch = std::shared_ptr<MAPI::SRowSet>;
TRowBatch ShareRowSet(TRowSet&& ARows);

// A PT_SYSTIME value of ARow (null: of no row) in the caller's time, by the time kind of its
// tag in the row's table.
TDateTime RowSysTime(const TMAPITableRow* ARow, const MAPI::SPropValue& AValue);

// One value of a row, with its own copy of the SPropValue.
class TMAPITableRowField : public TMAPIBase {
 public:
  // AFields: the owning row or null.
  TMAPITableRowField(const MAPI::SPropValue& APropValue, int AIndex, TMAPITableRow* AFields);

  ULONG GetPropTag() const { return FPropValue->ulPropTag; }
  ULONG GetPropType() const { return FPropValue->ulPropTag & 0xFFFFu; }
  ULONG GetPropID() const { return FPropValue->ulPropTag >> 16; }
  bool GetIsMultiValued() const { return (FPropValue->ulPropTag & 0x1000u) != 0; }
  bool GetIsNamed() const { return GetPropID() > 0x7FFF; }
  bool GetIsError() const;
  int GetIndex() const { return FIndex; }

  bool GetAsBoolean() const;
  int32_t GetAsInteger() const;
  int64_t GetAsInt64() const;
  float GetAsSingle() const;
  double GetAsDouble() const;
  TCurrency GetAsCurrency() const;
  // PT_SYSTIME in the caller's time by the tag's time kind.
  TDateTime GetAsDateTime() const;
  GUID GetAsGUID() const;
  TBytes GetAsBytes() const;
  std::wstring GetAsString() const;
  TValue GetValue() const;
  const MAPI::SPropValue& GetRawData() const { return *FPropValue.get(); }

 private:
  [[noreturn]] void RaiseAccess(const wchar_t* ATypeName) const;
  uint32_t CodePage() const;

  int FIndex;
  TMAPIBuffer<MAPI::SPropValue> FPropValue;
  TMAPITableRow* FFields;
};

// One row: its values (in the batch it was read in, or a copy of its own), the field objects made
// so far, the owning table. A row kept alive keeps its whole batch.
class TMAPITableRow : public TMAPIBase {
 public:
  // A copy of ARow's values.
  explicit TMAPITableRow(const MAPI::SRow& ARow);
  // Row AIndex of ABatch, whose values it shares.
  TMAPITableRow(const TRowBatch& ABatch, ULONG AIndex);

  virtual void FieldsChanged() {}
  // Drops the field objects and takes a copy of ARow's values.
  virtual void ReplaceRow(const MAPI::SRow& ARow);
  virtual std::wstring DumpElementName() const { return L"TableRow"; }

  int GetCount() const { return static_cast<int>(FCount); }
  const TBytes& GetRowID();
  const TBytes& GetEntryID();
  std::wstring GetDisplayName() const;
  TBytes GetProviderID() const;
  bool PropExists(ULONG APropTag) const;
  // The row's value of exactly APropTag, read in place (no field object); null when absent or an error.
  const MAPI::SPropValue* FindValue(ULONG APropTag) const;
  TMAPITableRowField& GetMAPITableField(int AIndex);
  TMAPITableRowField& GetMAPITableFieldOf(ULONG APropTag);

  // RowIDHash of the row id, made when asked for: rows of a walk never need it.
  uint32_t GetHash() { return RowIDHash(GetRowID()); }
  uint32_t GetString8CodePage() const { return FString8CodePage; }
  TMAPITable* GetMAPITable() const { return FMAPITable; }
  // Links the row to ATable and runs the 8-bit text repair.
  void AttachTo(TMAPITable* ATable);

 private:
  void CopyValues(const MAPI::SRow& ARow);
  void TakeValues(std::shared_ptr<MAPI::SPropValue> AValues, ULONG ACount);
  const MAPI::SPropValue* FindById(ULONG APropID) const;
  void RepairString8();

  ULONG FCount = 0;
  std::shared_ptr<MAPI::SPropValue> FValues;  // in a batch, or a copy of the row's own
  std::vector<std::unique_ptr<TMAPITableRowField>> FFieldList;
  TMAPITable* FMAPITable = nullptr;
  TBytes FInstanceKey;
  bool FInstanceKeyRead = false;
  TBytes FEntryID;
  uint32_t FString8CodePage = 0;
};

class TMAPITable : public TMAPIBase {
 public:
  // Raises "Invalid Parameter." for a null table. Takes its own reference.
  explicit TMAPITable(MAPI::IMAPITable* oTable);
  ~TMAPITable() override;

  virtual HRESULT ReopenTable();
  virtual int GetCount();
  virtual TMAPITableRow* GetMAPITableRows(int Index);
  virtual std::vector<ULONG> GetColumnsTags();
  virtual void SetColumnsTags(const std::vector<ULONG>& ATags);
  // The object for row AIndex of ABatch.
  virtual std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex);
  virtual void ResetCache();
  virtual void RowsChanged() {}
  virtual bool UpdateRowCache(const TBytes& RowID, TRowChange Kind);
  virtual TBytes RowEntryID(const TBytes& RowID);
  virtual void Refresh(bool KeepSortOrder);
  virtual void ReplaceTable(MAPI::IMAPITable* ANewTable);

  // Cursor walk; the rows belong to the caller.
  std::unique_ptr<TMAPITableRow> GetFirst();
  std::unique_ptr<TMAPITableRow> GetNext();
  std::unique_ptr<TMAPITableRow> GetLast();
  MAPI::BOOKMARK CreateBookmark();
  void FreeBookmark(MAPI::BOOKMARK Position);
  std::unique_ptr<TMAPITableRow> GetBookmarked(MAPI::BOOKMARK Position);

  void Sort(const TSortOrders& SortOrders);
  TSortOrders GetSortOrder();
  void FastSort(ULONG PropTag, bool Ascending);
  void Filter(const TRestriction* R);
  std::unique_ptr<TRestriction> GetFilter() const;
  void FastFilter(ULONG PropTag, TFastFilterRelation Relation, const TValue& Value);

  std::unique_ptr<TMAPITableRow> GetRowByID(const TBytes& RowID);
  int GetRowPosition(const TBytes& RowID);
  int FindPositionByEntryID(const TBytes& EntryID);
  // True when ARowSet holds exactly one row; the caller keeps ARowSet.
  bool GetRowData(const TBytes& RowID, TRowSet& ARowSet);
  void AddColumn(ULONG PropTag);
  void Reload(MAPI::IMAPITable* Table, bool KeepSortOrder);

  int GetBatchLoad() const { return FCacheCount; }
  void SetBatchLoad(int AValue);
  ULONG GetWaitForOnBusy() const { return FWaitForOnBusy; }
  void SetWaitForOnBusy(ULONG AValue) { FWaitForOnBusy = AValue; }
  // The MAPI table, its cursor on the row the cursor walk is at.
  MAPI::IMAPITable* GetRawTable();
  bool GetIsFiltered() const { return FIsFiltered; }
  TTableType GetTableType();
  TTableStatus GetTableStatus();
  bool GetAllowEvents() const { return FAllowDynamicUpdates; }
  void SetAllowEvents(bool AValue);
  bool GetString8Fix() const { return FString8Fix; }
  void SetString8Fix(bool AValue);
  const std::vector<ULONG>& GetString8Added() const { return FString8Added; }
  MAPI::IMAPIProp* GetNameSource() const { return FNameSource.get(); }
  void SetNameSource(MAPI::IMAPIProp* AValue);
  // Standard ids from the time-kind map; named ids through NameSource (ptkUtc without one).
  Shared::TPropTimeKind TimeKindOf(ULONG APropTag);

  TTableBasicEvent OnChanged, OnReload, OnRestrictDone, OnSetColDone, OnSortDone;
  TTableErrorEvent OnError;
  TTableRowAddOrModifiedEvent OnRowAdd, OnRowModified;
  TTableRowDeletedEvent OnRowDeleted;

  // The notifications of one OnNotify call; the sink calls it.
  void HandleNotifications(ULONG ACount, const MAPI::NOTIFICATION* ANotifications);

 protected:
  EMAPIError ErrorFor(HRESULT ACode) override;
  MAPI::IMAPITable* Table() const { return static_cast<MAPI::IMAPITable*>(FMAPIObject.get()); }
  // Row Index as the TRow this table's CreateRow made, linked to the table and its session; null
  // when there is no such row.
  template <class TRow>
  TRow* LinkedRow(int Index) {
    TMAPITableRow* row = GetMAPITableRows(Index);
    if (row == nullptr) return nullptr;
    row->SetOwner(this);
    row->SetMAPISession(GetMAPISession().get());
    row->SetIMISession(FIMISession);
    return static_cast<TRow*>(row);
  }

 private:
  // hr := AResult; true when it is a failure.
  bool Failed(HRESULT AResult);
  // One reopen attempt when hr is MAPI_E_END_OF_SESSION and AAttempts allows; true to try again.
  bool RetryAfterReopen(int& AAttempts);
  // MAPI_E_BUSY: one wait and true when the call should be made once more.
  bool WaitWhenBusy();
  int CountRows();
  int CountBySteps();
  int CountByPosition();
  void ResizeRows(int ACount);
  bool FetchRows(int AIndex, int ACount, int ABatch, bool ABackward, TRowSet& ARows);
  std::unique_ptr<TMAPITableRow> CursorRow(const TRowBatch& ABatch, ULONG AIndex);
  MAPI::BOOKMARK CursorBookmark();
  // The cursor walk reads a batch ahead (FAhead, handed out from FAheadNext); FMAPIRow is the row
  // number of the MAPI cursor, -1 when unknown.
  void ReadAhead();
  void DropReadAhead();
  int AheadUnread() const;
  // Moves the MAPI cursor to the row the walk is at and drops the batch read ahead.
  void SyncCursor();
  // The provider moved the cursor (sort order, filter, another table).
  void ForgetCursor();
  // A notification said rows changed.
  void RowsMoved();
  void SeekOrRaise(MAPI::BOOKMARK AOrigin, LONG ARows);
  void ApplyColumns(const std::vector<ULONG>& ATags);
  void SortWithRetry(MAPI::SSortOrderSet* ASet);
  void ApplyRestriction(MAPI::SRestriction* R);
  void RestrictWithRetry(MAPI::SRestriction* R);
  int FindRowPosition(const TBytes& AValue, ULONG ATag);
  int CachedRowIndex(const TBytes& RowID) const;
  void RowHandler(const MAPI::TABLE_NOTIFICATION& ANotification);
  void Rebind(MAPI::IMAPITable* ANewTable, const std::vector<ULONG>& AColumns, MAPI::SSortOrderSet* ASorts);
  // Restricts the current table with the kept filter; a refused filter is dropped.
  void ReapplyFilter();
  void Unadvise();
  // The sink of the open advise connection; detached when the connection is closed.
  TComPtr<MAPI::IMAPIAdviseSink> FSink;

  bool FIsFiltered = false;
  int FCount = -1;
  bool FSorts = false;
  int FCacheCount = 20;
  std::vector<std::unique_ptr<TMAPITableRow>> FRowsList;
  std::vector<ULONG> FFieldDefs;
  bool FAllowDynamicUpdates = false;
  ULONG_PTR FConnectionID = 0;
  ULONG FWaitForOnBusy = 2000;
  TMAPIBuffer<MAPI::SRestriction> FRestriction;
  TMAPIBuffer<MAPI::SSortOrderSet> FSortSet;  // the order last applied, for a replacing table
  int FCursorRow = 0;
  int FMAPIRow = -1;
  TRowBatch FAhead;
  ULONG FAheadNext = 0;
  bool FAheadStale = false;
  TComPtr<MAPI::IMAPIProp> FNameSource;
  std::map<ULONG, Shared::TPropTimeKind> FTimeKinds;
  bool FString8Fix = false;
  std::vector<ULONG> FString8Added;
};

}  // namespace Corvane
