/*
 * Wraps an IMAPITable with three ways to reach rows: an index cache (FRowsList) filled from
 * batches read at a seek, a forward walk handing out rows from a batch read ahead (FAhead) while
 * the MAPI cursor already sits after it, and instance-key lookups that bookmark and restore the
 * cursor. FMAPIRow is the MAPI cursor's row number, -1 when unknown; FCursorRow is the walk's next
 * row; SyncCursor aligns them before anything relies on the real cursor. Every MAPI result lands
 * in hr. Column, sort and filter changes clear the cache; notifications patch it row by row.
 */
#include "Corvane.Table.h"

#include "Corvane.PropConvert.h"
#include "Corvane.PropTime.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.PropTags.Types.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>

namespace Corvane {

using namespace MAPI;

namespace {

// At most five reopens per operation after MAPI_E_END_OF_SESSION; each caller keeps its own
// counter.
constexpr int kMaxReopens = 5;
// Rows per SeekRow when an approximate count is replaced by stepping through the table.
constexpr LONG kCountStep = 20;

bool HasBytes(const SPropValue& AValue) {
  // Only a non-empty PR_INSTANCE_KEY counts: a notification's index value may carry another tag or
  // an error, which yields an empty row id.
  return AValue.ulPropTag == PR_INSTANCE_KEY && AValue.Value.bin.cb > 0 && AValue.Value.bin.lpb != nullptr;
}

TBytes RowIDOf(const SPropValue& AValue) { return HasBytes(AValue) ? BinaryToBytes(AValue.Value.bin) : TBytes{}; }

// A copy of a sort order in a root block of its own; empty for none or no columns.
TMAPIBuffer<SSortOrderSet> CopySortSet(const SSortOrderSet* ASet) {
  // The set holds no pointers, so one flat copy of the header and its cSorts entries suffices; two
  // sorts copy offsetof(aSort) plus two SSortOrder records.
  if (ASet == nullptr || ASet->cSorts == 0) return {};
  const size_t size = offsetof(SSortOrderSet, aSort) + sizeof(SSortOrder) * ASet->cSorts;
  TMAPIBuffer<SSortOrderSet> copy = NewMAPIRootBytes<SSortOrderSet>(size);
  std::memcpy(copy.get(), ASet, size);
  return copy;
}

bool IsNullOrError(const SPropValue& AValue) {
  // A column the row lacks arrives as PT_ERROR, an absent value as PT_NULL; callers treat both as
  // missing.
  const ULONG type = PROP_TYPE(AValue.ulPropTag);
  return type == PT_ERROR || type == PT_NULL;
}

// A bookmark at the cursor of a lookup: Restore puts the cursor back; the scope's end restores it
// on the paths that did not (a lookup leaves the cursor, and a batch read ahead of it, as it found
// them) and frees the bookmark.
class TCursorKeeper {
 public:
  // The bookmark comes from the caller and is freed here; the table must outlive the keeper.
  TCursorKeeper(IMAPITable* ATable, BOOKMARK APosition) : FTable(ATable), FPosition(APosition) {}
  TCursorKeeper(const TCursorKeeper&) = delete;
  TCursorKeeper& operator=(const TCursorKeeper&) = delete;
  ~TCursorKeeper() {
    // Neither the restore nor the free is checked here, so the destructor never raises, also while
    // an exception unwinds.
    if (!FRestored) Restore();
    FTable->FreeBookmark(FPosition);
  }
  HRESULT Restore() {
    // Marked before seeking, so a failed Restore is not repeated at the end of the scope.
    FRestored = true;
    LONG sought = 0;
    // Zero rows from the bookmark puts the cursor back on the bookmarked row.
    return FTable->SeekRow(FPosition, 0, &sought);
  }

 private:
  IMAPITable* FTable;
  BOOKMARK FPosition;
  bool FRestored = false;
};

// RES_PROPERTY (ATag RELOP_EQ AValue) over caller-owned storage.
struct TKeyRestriction {
  TKeyRestriction(ULONG ATag, const TBytes& AValue) {
    FValue.ulPropTag = ATag;
    FValue.Value.bin.cb = static_cast<ULONG>(AValue.size());
    // The bytes are referenced, not copied: AValue must live at least as long as the restriction
    // is used.
    FValue.Value.bin.lpb = const_cast<uint8_t*>(AValue.data());
    FRestriction.rt = RES_PROPERTY;
    FRestriction.res.resProperty.relop = RELOP_EQ;
    FRestriction.res.resProperty.ulPropTag = ATag;
    // The restriction points into this object, so a copy would still point at the original's
    // value.
    FRestriction.res.resProperty.lpProp = &FValue;
  }
  SPropValue FValue{};
  SRestriction FRestriction{};
};

// The IMAPIAdviseSink of a table's notifications. Holds no reference on the table; the table
// detaches it when it closes the connection.
class TMAPITableLocalAdvise final : public TAdviseSinkBase {
 public:
  explicit TMAPITableLocalAdvise(TMAPITable* AOwner) : FOwner(AOwner) {}

  // Nothing may leave this call into the provider.
  ULONG STDMETHODCALLTYPE OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    // A detached sink drops notifications that arrive after the table closed its connection or was
    // destroyed.
    if (FOwner == nullptr) return 0;
    try {
      FOwner->HandleNotifications(cNotif, lpNotifications);
    } catch (...) {
      // An exception is kept as E_FAIL in the table's hr and never handed to the provider.
      FOwner->hr = E_FAIL;
    }
    return 0;
  }
  void Detach() { FOwner = nullptr; }

 private:
  TMAPITable* FOwner;
};

TTableStatus StatusOf(ULONG AStatus) {
  // Maps the GetStatus code to the library's enumeration; any code not listed becomes
  // tblStatUnknown.
  switch (AStatus) {
    case TBLSTAT_COMPLETE: return tblStatComplete;
    case TBLSTAT_QCHANGED: return tblStatQChanged;
    case TBLSTAT_SORTING: return tblStatSorting;
    case TBLSTAT_SORT_ERROR: return tblStatSortError;
    case TBLSTAT_SETTING_COLS: return tblStatSettingCols;
    case TBLSTAT_SETCOL_ERROR: return tblStatSetcolError;
    case TBLSTAT_RESTRICTING: return tblStatRestricting;
    case TBLSTAT_RESTRICT_ERROR: return tblStatRestrictError;
    default: return tblStatUnknown;
  }
}

// Resets a table's row cache at the end of the scope, also when the scope is left by an exception.
class TResetCacheOnExit {
 public:
  explicit TResetCacheOnExit(TMAPITable& ATable) : FTable(ATable) {}
  TResetCacheOnExit(const TResetCacheOnExit&) = delete;
  TResetCacheOnExit& operator=(const TResetCacheOnExit&) = delete;
  // Runs after a failed column, sort or filter change too, so no cached row keeps columns or an
  // order the table no longer has.
  ~TResetCacheOnExit() { FTable.ResetCache(); }

 private:
  TMAPITable& FTable;
};

}  // namespace

TRowBatch ShareRowSet(TRowSet&& ARows) {
  // The set moves into a shared owner whose deleter is FreeProws; rows built on the batch share
  // it, so the MAPI memory goes only when the batch and its last row are gone.
  return TRowBatch(ARows.release(), [](SRowSet* ASet) { FreeProws(ASet); });
}

uint32_t RowIDHash(const TBytes& ARowID) {
  // Each byte is shifted in four bits at a time; bits reaching the top nibble are folded back into
  // bits 4 to 7 and cleared, keeping the hash below 2^28. Example: bytes 1, 2 give 1, then 16 + 2
  // = 18.
  uint32_t h = 0;
  for (const uint8_t b : ARowID) {
    h = (h << 4) + b;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ---- TMAPITableRowField -------------------------------------------------------------------------

TDateTime RowSysTime(const TMAPITableRow* ARow, const SPropValue& AValue) {
  // A detached row has no table, so no name source can resolve a named property's time kind and
  // PropTimeKind gets none.
  TMAPITable* table = ARow ? ARow->GetMAPITable() : nullptr;
  const Shared::TPropTimeKind kind =
      table ? table->TimeKindOf(AValue.ulPropTag) : PropTimeKind(nullptr, AValue.ulPropTag);
  // The FILETIME becomes a date-time and is then converted from its stored kind to the user's
  // time.
  return Shared::StoredToUser(kind, Shared::FileTimeToDateTime(AValue.Value.ft));
}

TMAPITableRowField::TMAPITableRowField(const SPropValue& APropValue, int AIndex, TMAPITableRow* AFields)
    : FIndex(AIndex), FFields(AFields) {
  // The field keeps the value in its own buffer; FFields only supplies the code page and the time
  // kind.
  FPropValue = DupPropValues(1, &APropValue);
}

bool TMAPITableRowField::GetIsError() const { return GetPropType() == PT_ERROR; }

void TMAPITableRowField::RaiseAccess(const wchar_t* ATypeName) const {
  wchar_t text[256];
  // The message names the stored type first, then the type asked for.
  std::swprintf(text, 256, L"Cannot access field '%ls' as type %ls.", Shared::PropTypeName(GetPropType()).c_str(),
                ATypeName);
  throw EMAPIError(text);
}

uint32_t TMAPITableRowField::CodePage() const {
  // A field without a row normalizes code page 0.
  return Shared::NormalizeCodePage(FFields ? FFields->GetString8CodePage() : 0);
}

bool TMAPITableRowField::GetAsBoolean() const {
  if (GetPropType() != PT_BOOLEAN) RaiseAccess(L"Boolean");
  return FPropValue->Value.b != 0;
}

// Only 16- and 32-bit integers; PT_I8 raises rather than being cut to 32 bits.
int32_t TMAPITableRowField::GetAsInteger() const {
  switch (GetPropType()) {
    case PT_I2: return FPropValue->Value.i;
    case PT_LONG: return FPropValue->Value.l;
    default: RaiseAccess(L"Integer");
  }
}

int64_t TMAPITableRowField::GetAsInt64() const {
  switch (GetPropType()) {
    case PT_I2: return FPropValue->Value.i;
    case PT_LONG: return FPropValue->Value.l;
    case PT_I8: return FPropValue->Value.li.QuadPart;
    // A PT_SYSTIME gives the converted date-time rounded to the nearest whole number, halves away
    // from zero.
    case PT_SYSTIME: return static_cast<int64_t>(std::llround(GetAsDateTime()));
    default: RaiseAccess(L"Int64");
  }
}

float TMAPITableRowField::GetAsSingle() const {
  if (GetPropType() != PT_R4) RaiseAccess(L"Single");
  return FPropValue->Value.flt;
}

double TMAPITableRowField::GetAsDouble() const {
  switch (GetPropType()) {
    case PT_R4: return FPropValue->Value.flt;
    case PT_DOUBLE: return FPropValue->Value.dbl;
    case PT_APPTIME: return FPropValue->Value.at;
    // Currency is a count of ten-thousandths: 12345 becomes 1.2345.
    case PT_CURRENCY: return static_cast<double>(FPropValue->Value.cur.int64) / 10000.0;
    default: RaiseAccess(L"Double");
  }
}

TCurrency TMAPITableRowField::GetAsCurrency() const {
  if (GetPropType() != PT_CURRENCY) RaiseAccess(L"Currency");
  return TCurrency{FPropValue->Value.cur.int64};
}

TDateTime TMAPITableRowField::GetAsDateTime() const {
  switch (GetPropType()) {
    case PT_APPTIME: return FPropValue->Value.at;
    case PT_SYSTIME: return RowSysTime(FFields, *FPropValue.get());
    default: RaiseAccess(L"TDateTime");
  }
}

GUID TMAPITableRowField::GetAsGUID() const {
  // A PT_CLSID whose pointer is null raises like a wrong type.
  if (GetPropType() != PT_CLSID || FPropValue->Value.lpguid == nullptr) RaiseAccess(L"TGUID");
  return *FPropValue->Value.lpguid;
}

TBytes TMAPITableRowField::GetAsBytes() const {
  // Raw bytes of the stored value: 2 for PT_I2 and PT_BOOLEAN, 4 for 32-bit kinds, 8 for 64-bit
  // kinds; strings include their terminator, so "ab" as PT_UNICODE gives 6 bytes.
  const SPropValue& value = *FPropValue.get();
  switch (GetPropType()) {
    case PT_I2:
    case PT_BOOLEAN: return BufferToBytes(2, &value.Value.i);
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
    case PT_OBJECT: return BufferToBytes(4, &value.Value.l);
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8: return BufferToBytes(8, &value.Value.dbl);
    case PT_STRING8: {
      const char* text = value.Value.lpszA ? value.Value.lpszA : "";
      return BufferToBytes(std::strlen(text) + 1, text);
    }
    case PT_UNICODE: {
      const wchar_t* text = value.Value.lpszW ? value.Value.lpszW : L"";
      return BufferToBytes((std::wcslen(text) + 1) * sizeof(wchar_t), text);
    }
    case PT_SYSTIME: {
      // A PT_SYSTIME yields the bytes of the converted date-time, not of the FILETIME.
      const TDateTime converted = GetAsDateTime();
      return BufferToBytes(sizeof(converted), &converted);
    }
    case PT_CLSID: return BufferToBytes(sizeof(GUID), value.Value.lpguid);
    case PT_BINARY: return BinaryToBytes(value.Value.bin);
    default: RaiseAccess(L"TBytes");
  }
}

TValue TMAPITableRowField::GetValue() const {
  const SPropValue& value = *FPropValue.get();
  switch (GetPropType()) {
    // 8-bit text is decoded with the row's code page rather than the system's; every other type
    // goes to PropToValue.
    case PT_STRING8: return TValue(Shared::AnsiToWide(value.Value.lpszA, CodePage()));
    case PT_MV_STRING8: {
      TValueArray texts;
      for (ULONG i = 0; i < value.Value.MVszA.cValues; ++i)
        texts.emplace_back(Shared::AnsiToWide(value.Value.MVszA.lppszA[i], CodePage()));
      return TValue(std::move(texts));
    }
    default: return PropToValue(&value, nullptr);
  }
}

std::wstring TMAPITableRowField::GetAsString() const {
  // Integers print in decimal, errors and objects as "$" and eight hex digits (0x1F gives
  // "$0000001F"), binary as hex, and multi-values one element per line joined by CRLF.
  const SPropValue& value = *FPropValue.get();
  switch (GetPropType()) {
    case PT_I2:
    case PT_LONG:
    case PT_I8: return std::to_wstring(GetAsInt64());
    case PT_ERROR:
    case PT_OBJECT: {
      wchar_t text[16];
      std::swprintf(text, 16, L"$%.08X", static_cast<unsigned>(value.Value.ul));
      return text;
    }
    case PT_BOOLEAN: return value.Value.b ? L"True" : L"False";
    case PT_STRING8: return Shared::AnsiToWide(value.Value.lpszA, CodePage());
    case PT_UNICODE: return value.Value.lpszW ? value.Value.lpszW : L"";
    case PT_BINARY: return BinaryToHex(value.Value.bin);
    case PT_CLSID: return value.Value.lpguid ? GuidToString(*value.Value.lpguid) : L"";
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_SYSTIME: return ValueToText(GetValue());
    case PT_MV_BINARY: {
      std::wstring text;
      for (ULONG i = 0; i < value.Value.MVbin.cValues; ++i)
        text += (i ? L"\r\n" : L"") + BinaryToHex(value.Value.MVbin.lpbin[i]);
      return text;
    }
    case PT_MV_I2:
    case PT_MV_LONG:
    case PT_MV_R4:
    case PT_MV_DOUBLE:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_I8:
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_SYSTIME:
    case PT_MV_CLSID: {
      std::wstring text;
      const TValue elements = GetValue();
      if (const TValueArray* array = elements.AsArray())
        for (size_t i = 0; i < array->size(); ++i) text += (i ? L"\r\n" : L"") + ValueToText((*array)[i]);
      return text;
    }
    // Any type not listed, PT_NULL among them, raises.
    default: RaiseAccess(L"String");
  }
}

// ---- TMAPITableRow ------------------------------------------------------------------------------

TMAPITableRow::TMAPITableRow(const SRow& ARow) { CopyValues(ARow); }

TMAPITableRow::TMAPITableRow(const TRowBatch& ABatch, ULONG AIndex) {
  // The row's values point into the shared batch: the aliasing pointer keeps the whole batch alive
  // without copying anything.
  const SRow& row = ABatch->aRow[AIndex];
  TakeValues(std::shared_ptr<SPropValue>(ABatch, row.lpProps), row.cValues);
}

void TMAPITableRow::CopyValues(const SRow& ARow) {
  // A private copy freed with MAPIFreeBuffer by its last holder; notification rows and replaced
  // rows use it.
  TMAPIBuffer<SPropValue> copy = DupPropValues(ARow.cValues, ARow.lpProps);
  TakeValues(std::shared_ptr<SPropValue>(copy.release(), [](SPropValue* AValues) { MAPIFreeBuffer(AValues); }),
             ARow.cValues);
}

void TMAPITableRow::TakeValues(std::shared_ptr<SPropValue> AValues, ULONG ACount) {
  // The cached instance key and entry identifier belong to the old values, so both are cleared.
  FValues = std::move(AValues);
  // A null block forces the count to 0, so no lookup reads through it.
  FCount = FValues ? ACount : 0;
  FInstanceKeyRead = false;
  FEntryID.clear();
}

void TMAPITableRow::ReplaceRow(const SRow& ARow) {
  // Fields are dropped first because they were built for the old values' indexes.
  FFieldList.clear();
  FValues.reset();
  CopyValues(ARow);
  FieldsChanged();
}

const TBytes& TMAPITableRow::GetRowID() {
  // Read once per value set; a missing key is cached as empty too.
  if (!FInstanceKeyRead) {
    FInstanceKeyRead = true;
    const SPropValue* value = FCount ? FindProp(FValues.get(), FCount, PR_INSTANCE_KEY) : nullptr;
    FInstanceKey = value ? BinaryToBytes(value->Value.bin) : TBytes{};
  }
  return FInstanceKey;
}

const TBytes& TMAPITableRow::GetEntryID() {
  // An empty identifier is not cached, so a row without one searches again on each call; the
  // long-term identifier wins over PR_ENTRYID.
  if (FEntryID.empty() && FCount > 0) {
    const SPropValue* value = FindProp(FValues.get(), FCount, PR_LONGTERM_ENTRYID_FROM_TABLE);
    if (value == nullptr) value = FindProp(FValues.get(), FCount, PR_ENTRYID);
    if (value) FEntryID = BinaryToBytes(value->Value.bin);
  }
  return FEntryID;
}

const SPropValue* TMAPITableRow::FindById(ULONG APropID) const {
  // The tag carries PT_UNSPECIFIED around the id alone; the callers judge the type of what comes
  // back.
  return FCount ? FindProp(FValues.get(), FCount, PROP_TAG(PT_UNSPECIFIED, APropID)) : nullptr;
}

std::wstring TMAPITableRow::GetDisplayName() const {
  const SPropValue* value = FindById(PROP_ID(PR_DISPLAY_NAME));
  // A display name that came back as an error or null reads as empty.
  return value && !IsNullOrError(*value) ? PropToString(value) : std::wstring();
}

TBytes TMAPITableRow::GetProviderID() const {
  const SPropValue* value = FindById(PROP_ID(PR_MDB_PROVIDER));
  return value && !IsNullOrError(*value) ? BinaryToBytes(value->Value.bin) : TBytes{};
}

bool TMAPITableRow::PropExists(ULONG APropTag) const {
  const SPropValue* value = FindById(PROP_ID(APropTag));
  return value != nullptr && !IsNullOrError(*value);
}

const SPropValue* TMAPITableRow::FindValue(ULONG APropTag) const {
  const SPropValue* value = FindById(PROP_ID(APropTag));
  // Only an exact tag match: asking for a PT_UNICODE tag when the column came back as PT_ERROR
  // gives null.
  return value != nullptr && value->ulPropTag == APropTag ? value : nullptr;
}

TMAPITableRowField& TMAPITableRow::GetMAPITableField(int AIndex) {
  // Fields are made on first request and kept, so repeated calls return the same object.
  if (AIndex < 0 || AIndex >= GetCount()) throw EMAPIError(L"Index was out of range.");
  for (const auto& field : FFieldList)
    if (field->GetIndex() == AIndex) return *field;
  FFieldList.push_back(std::make_unique<TMAPITableRowField>(FValues.get()[AIndex], AIndex, this));
  return *FFieldList.back();
}

TMAPITableRowField& TMAPITableRow::GetMAPITableFieldOf(ULONG APropTag) {
  const SPropValue* value = FindById(PROP_ID(APropTag));
  if (value == nullptr) throw EMAPIError(L"The property does not exist.");
  // The pointer difference is the field's index within the row.
  return GetMAPITableField(static_cast<int>(value - FValues.get()));
}

void TMAPITableRow::AttachTo(TMAPITable* ATable) {
  // The string repair depends on the table's settings, so it runs each time a row is attached.
  FMAPITable = ATable;
  RepairString8();
}

void TMAPITableRow::RepairString8() {
  // Runs only with the table's fix on. It takes the last PR_MESSAGE_CODEPAGE in the row and, when
  // that differs from the system ANSI code page, rebuilds each Unicode value that has an 8-bit
  // twin in the row by decoding the twin, allocating the text under the row's block.
  FString8CodePage = 0;
  if (FMAPITable == nullptr || !FMAPITable->GetString8Fix() || FCount == 0) return;
  SPropValue* values = FValues.get();
  uint32_t codePage = 0;
  for (ULONG i = 0; i < FCount; ++i)
    if (values[i].ulPropTag == PR_MESSAGE_CODEPAGE) codePage = values[i].Value.ul;
  FString8CodePage = Shared::NormalizeCodePage(codePage);
  // When the code pages agree, the provider's own Unicode text is kept.
  if (FString8CodePage != ::GetACP()) {
    for (ULONG i = 0; i < FCount; ++i) {
      const ULONG type = PROP_TYPE(values[i].ulPropTag);
      if (type != PT_UNICODE && type != PT_MV_UNICODE) continue;
      const ULONG twinType = type == PT_UNICODE ? PT_STRING8 : PT_MV_STRING8;
      const SPropValue* twin = FindProp(values, FCount, CHANGE_PROP_TYPE(values[i].ulPropTag, twinType));
      if (twin == nullptr) continue;
      auto copyText = [&](const char* AText) {
        const std::wstring text = Shared::AnsiToWide(AText, FString8CodePage);
        wchar_t* block = AllocateUnder<wchar_t>(values, text.size() + 1);
        std::copy(text.begin(), text.end(), block);
        return block;
      };
      if (type == PT_UNICODE) {
        values[i].Value.lpszW = copyText(twin->Value.lpszA);
      } else {
        // Only as many elements as both arrays hold are replaced.
        const ULONG n = std::min(values[i].Value.MVszW.cValues, twin->Value.MVszA.cValues);
        for (ULONG k = 0; k < n; ++k) values[i].Value.MVszW.lppszW[k] = copyText(twin->Value.MVszA.lppszA[k]);
      }
    }
  }
  // The twins and code page ApplyColumns appended sit at the row's end; when they match
  // FString8Added by id in order, FCount drops to hide them. Example: columns A and B plus two
  // added give 4 values and FCount 2.
  const std::vector<ULONG>& added = FMAPITable->GetString8Added();
  // A row shorter than the added list, or any id mismatch below, keeps all its values visible.
  if (added.empty() || FCount < added.size()) return;
  const ULONG first = FCount - static_cast<ULONG>(added.size());
  for (size_t k = 0; k < added.size(); ++k)
    if (PROP_ID(values[first + k].ulPropTag) != PROP_ID(added[k])) return;
  FCount = first;
}

// ---- TMAPITable: life and state -----------------------------------------------------------------

TMAPITable::TMAPITable(IMAPITable* oTable) {
  // A null table raises; otherwise the wrapper takes its own reference.
  if (oTable == nullptr) throw EMAPIError(L"Invalid Parameter.");
  FMAPIObject = TComPtr<IUnknown>::Share(oTable);
}

TMAPITable::~TMAPITable() {
  // The advise connection closes before the rows go, so no notification reaches a table being torn
  // down.
  Unadvise();
  FRowsList.clear();
}

EMAPIError TMAPITable::ErrorFor(HRESULT ACode) { return EMAPIError::CreateMAPI(Table(), ACode); }

// The base table cannot reopen; MAPI_E_NO_SUPPORT makes RetryAfterReopen give up and
// ApplyRestriction fall back to Restrict(nullptr).
HRESULT TMAPITable::ReopenTable() { return MAPI_E_NO_SUPPORT; }

bool TMAPITable::Failed(HRESULT AResult) {
  // Every result, successes and warnings too, is kept in hr for the caller to inspect.
  hr = AResult;
  return FAILED(AResult);
}

bool TMAPITable::RetryAfterReopen(int& AAttempts) {
  // Only end of session is retried, at most kMaxReopens times per counter.
  if (hr != MAPI_E_END_OF_SESSION || AAttempts >= kMaxReopens) return false;
  ++AAttempts;
  const HRESULT result = ReopenTable();
  if (SUCCEEDED(result)) {
    // A reopened table has a new cursor and possibly other rows, so the cursor state and the cache
    // are dropped.
    ForgetCursor();
    ResetCache();
    return true;
  }
  // A real reopen error replaces the end-of-session code; MAPI_E_NO_SUPPORT leaves it in hr.
  if (result != MAPI_E_NO_SUPPORT) hr = result;
  return false;
}

bool TMAPITable::WaitWhenBusy() {
  // Waits for the provider's pending operation up to FWaitForOnBusy; true only when the wait
  // itself returned S_OK.
  if (hr != MAPI_E_BUSY) return false;
  ULONG status = 0;
  return Table()->WaitForCompletion(0, FWaitForOnBusy, &status) == S_OK;
}

void TMAPITable::ResetCache() {
  // -1 marks the count unknown, so the next GetCount asks the table again.
  FCount = -1;
  if (!FRowsList.empty()) {
    // RowsChanged fires only when there were slots to drop.
    FRowsList.clear();
    RowsChanged();
  }
}

// The fetch and read-ahead batch size is clamped: 0 becomes 1, 500 becomes 100.
void TMAPITable::SetBatchLoad(int AValue) { FCacheCount = std::clamp(AValue, 1, 100); }

TTableType TMAPITable::GetTableType() {
  ULONG status = 0, type = 0;
  Check(Table()->GetStatus(&status, &type));
  switch (type) {
    case TBLTYPE_KEYSET: return tblTypeKeyset;
    case TBLTYPE_DYNAMIC: return tblTypeDynamic;
    // Any other table type is reported as a snapshot.
    default: return tblTypeSnapshot;
  }
}

TTableStatus TMAPITable::GetTableStatus() {
  ULONG status = 0, type = 0;
  Check(Table()->GetStatus(&status, &type));
  return StatusOf(status);
}

void TMAPITable::SetNameSource(IMAPIProp* AValue) {
  FNameSource = TComPtr<IMAPIProp>::Share(AValue);
  // Cached time kinds came from the old source.
  FTimeKinds.clear();
}

Shared::TPropTimeKind TMAPITable::TimeKindOf(ULONG APropTag) {
  // Ids up to 0x7FFF are tagged properties whose time kind follows from the tag; named properties
  // need the name source and count as UTC without one.
  if (PROP_ID(APropTag) <= 0x7FFF) return PropTimeKind(nullptr, APropTag);
  if (!FNameSource) return Shared::ptkUtc;
  const auto found = FTimeKinds.find(APropTag);
  if (found != FTimeKinds.end()) return found->second;
  // The answer is cached per tag until the name source changes.
  return FTimeKinds[APropTag] = PropTimeKind(FNameSource.get(), APropTag);
}

// ---- Count ------------------------------------------------------------------------------------

int TMAPITable::GetCount() { return FCount >= 0 ? FCount : CountRows(); }

// Asks the table for its count, retrying after a reopen and waiting once when busy; an approximate
// count (MAPI_W_APPROX_COUNT) is replaced by stepping, an unsupported one by seeking to the end.
int TMAPITable::CountRows() {
  int reopens = 0;
  bool waited = false;
  ULONG count = 0;
  for (;;) {
    hr = 0;
    Failed(Table()->GetRowCount(0, &count));
    if (RetryAfterReopen(reopens)) continue;
    if (hr == MAPI_E_BUSY && !waited) {
      waited = true;
      if (WaitWhenBusy()) continue;
    }
    break;
  }
  int result = static_cast<int>(count);
  if (hr == MAPI_W_APPROX_COUNT) {
    result = CountBySteps();
  } else if (hr == MAPI_E_NO_SUPPORT) {
    result = CountByPosition();
  } else {
    // Any other failure raises.
    Check(hr);
  }
  // The slots are resized only for a usable count with no failure in hr; a step count cut short by
  // a failed seek returns its partial total while FCount stays -1.
  if (result >= 0 && !FAILED(hr)) ResizeRows(result);
  return result;
}

int TMAPITable::CountBySteps() {
  // Counts by seeking kCountStep rows at a time until a seek moves none: 45 rows give 20, 20, 5
  // and 0.
  IMAPITable* table = Table();
  LONG sought = 0;
  // Stepping moves the cursor, so the read-ahead batch and the row number are dropped first.
  ForgetCursor();
  if (Failed(table->SeekRow(BOOKMARK_BEGINNING, 0, &sought))) return 0;
  int total = 0;
  do {
    sought = 0;
    if (Failed(table->SeekRow(BOOKMARK_CURRENT, kCountStep, &sought))) return total;
    total += sought;
  } while (sought != 0);
  // The cursor now sits at the end, so both row numbers equal the count.
  FCursorRow = total;
  FMAPIRow = total;
  return total;
}

// Moves to the end and takes the row number there as the count.
int TMAPITable::CountByPosition() {
  // SeekRowApprox(2, 2) is the fraction 1; a row of 0xFFFFFFFF from QueryPosition means the
  // provider cannot tell, which gives -1.
  ULONG row = 0, numerator = 0, denominator = 0;
  ForgetCursor();
  if (Failed(Table()->SeekRowApprox(2, 2)) || Failed(Table()->QueryPosition(&row, &numerator, &denominator)) ||
      row == 0xFFFFFFFFu)
    return -1;
  FCursorRow = static_cast<int>(row);
  FMAPIRow = static_cast<int>(row);
  return static_cast<int>(row);
}

void TMAPITable::ResizeRows(int ACount) {
  // Slots below the new count keep their rows; added slots are empty.
  FCount = ACount;
  FRowsList.resize(static_cast<size_t>(ACount));
}

// ---- Indexed access ---------------------------------------------------------------------------

bool TMAPITable::FetchRows(int AIndex, int ACount, int ABatch, bool ABackward, TRowSet& ARows) {
  // A cursor already at AIndex needs no seek; an index in the first third seeks from the
  // beginning, one in the last third from the end, else approximately to AIndex/ACount and then by
  // the difference to the row reported. False means positioning failed; true means the read was
  // tried and hr holds its result.
  IMAPITable* table = Table();
  const LONG back = ABackward ? 1 : 0;
  LONG sought = 0;
  // Any seek here moves the cursor away from the walk's batch, so that batch is dropped.
  DropReadAhead();
  const bool there = !ABackward && FMAPIRow == AIndex;
  // Unknown until the read succeeds, so a failure leaves no stale row number.
  FMAPIRow = -1;
  if (there) {
    // The cursor is where the rows start: a walk in order seeks once.
  } else if (AIndex < ACount / 3) {
    if (Failed(table->SeekRow(BOOKMARK_BEGINNING, AIndex + back, &sought))) return false;
  } else if (AIndex > 2 * ACount / 3) {
    // Example: 90 rows, index 80: seeking -10 from the end lands on row 80.
    if (Failed(table->SeekRow(BOOKMARK_END, AIndex - ACount + back, &sought))) return false;
  } else {
    ULONG row = 0, numerator = 0, denominator = 0;
    // Example: index 40 of 90 seeks near 40/90; if QueryPosition reports 38, a seek of 2 lands on
    // row 40.
    if (Failed(table->SeekRowApprox(static_cast<ULONG>(AIndex), static_cast<ULONG>(ACount))) ||
        Failed(table->QueryPosition(&row, &numerator, &denominator)) ||
        Failed(table->SeekRow(BOOKMARK_CURRENT, AIndex - static_cast<LONG>(row) + back, &sought)))
      return false;
  }
  if (Failed(table->QueryRows(ABackward ? -ABatch : ABatch, 0, ARows.put()))) return true;
  const int read = ARows ? static_cast<int>(ARows->cRows) : 0;
  // After n rows read forward from row i, the cursor is on row i + n.
  FCursorRow = ABackward ? AIndex - read + 1 : AIndex + read;
  FMAPIRow = ABackward ? AIndex - read : AIndex + read;
  return true;
}

TMAPITableRow* TMAPITable::GetMAPITableRows(int Index) {
  // Columns are loaded first so the rows and FFieldDefs agree.
  if (FFieldDefs.empty()) GetColumnsTags();
  if (Index < 0 || Index > GetCount() - 1) throw EMAPIError(L"Index was out of range.");
  // A filled slot is reused, so a caller keeps the same row object until the cache resets.
  if (FRowsList[Index]) return FRowsList[Index].get();
  TRowSet rows;
  int reopens = 0;
  bool positioned = false;
  do {
    positioned = FetchRows(Index, GetCount(), FCacheCount, false, rows);
  } while (FAILED(hr) && RetryAfterReopen(reopens));
  // A failed read raises; a failed seek instead returns null below without raising.
  if (positioned) Check(hr);
  if (FAILED(hr)) return nullptr;
  if (!rows || rows->cRows == 0) return nullptr;
  if (static_cast<int>(FRowsList.size()) < Index + 1 && Index > GetCount() - 1) return nullptr;
  const TRowBatch batch = ShareRowSet(std::move(rows));
  // The batch fills slots from Index onward; slots past Index that are already filled keep their
  // rows, so objects callers hold stay valid.
  for (ULONG k = 0; k < batch->cRows && static_cast<size_t>(Index) + k < FRowsList.size(); ++k) {
    auto& slot = FRowsList[Index + k];
    if (slot && k > 0) continue;
    slot = CreateRow(batch, k);
    slot->AttachTo(this);
  }
  return FRowsList[Index].get();
}

std::unique_ptr<TMAPITableRow> TMAPITable::CreateRow(const TRowBatch& ABatch, ULONG AIndex) {
  // A hook for tables with their own row type; the store table overrides it.
  return std::make_unique<TMAPITableRow>(ABatch, AIndex);
}

// ---- Cursor walk ------------------------------------------------------------------------------

void TMAPITable::SeekOrRaise(BOOKMARK AOrigin, LONG ARows) {
  int reopens = 0;
  LONG sought = 0;
  // Only end of session is retried; any other seek failure raises.
  while (Failed(Table()->SeekRow(AOrigin, ARows, &sought)) && RetryAfterReopen(reopens)) {
  }
  Check(hr);
}

std::unique_ptr<TMAPITableRow> TMAPITable::CursorRow(const TRowBatch& ABatch, ULONG AIndex) {
  // Walk rows are always plain rows, never CreateRow's type, and belong to the caller.
  auto row = std::make_unique<TMAPITableRow>(ABatch, AIndex);
  row->AttachTo(this);
  return row;
}

void TMAPITable::DropReadAhead() {
  FAhead.reset();
  FAheadNext = 0;
  FAheadStale = false;
}

int TMAPITable::AheadUnread() const {
  // Rows in the batch not handed out yet.
  return FAhead ? static_cast<int>(FAhead->cRows) - static_cast<int>(FAheadNext) : 0;
}

// The row after the last one handed out, found again by its instance key when rows changed since
// the batch was read; else the MAPI cursor goes back over the rows not handed out yet.
void TMAPITable::SyncCursor() {
  if (!FAhead) return;
  const int unread = AheadUnread();
  const bool stale = FAheadStale;
  TRowBatch ahead = std::move(FAhead);
  const ULONG handed = FAheadNext;
  DropReadAhead();
  // After a change notification the cursor may no longer sit after the batch, so the last handed
  // row is found by its key and the cursor stepped once past it; with none handed, the found first
  // row is itself the next. FMAPIRow is unknown afterwards.
  if (stale && ahead->cRows > 0) {
    const SRow& last = ahead->aRow[handed > 0 ? handed - 1 : 0];
    const SPropValue* key = FindProp(last.lpProps, last.cValues, PR_INSTANCE_KEY);
    if (key != nullptr) {
      TKeyRestriction find(PR_INSTANCE_KEY, BinaryToBytes(key->Value.bin));
      if (SUCCEEDED(Table()->FindRow(&find.FRestriction, BOOKMARK_BEGINNING, 0))) {
        FMAPIRow = -1;
        if (handed > 0) SeekOrRaise(BOOKMARK_CURRENT, 1);
        return;
      }
    }
  }
  // Otherwise the cursor sits after the batch: 10 rows with 3 handed step back 7.
  if (unread == 0) return;
  SeekOrRaise(BOOKMARK_CURRENT, -unread);
  if (FMAPIRow >= 0) FMAPIRow -= unread;
}

void TMAPITable::ReadAhead() {
  // Reads FCacheCount rows at the MAPI cursor.
  DropReadAhead();
  int reopens = 0;
  LONG sought = 0;
  TRowSet rows;
  Failed(Table()->QueryRows(FCacheCount, 0, rows.put()));
  // After a reopen the cursor is placed on FCursorRow, the walk's next row, before reading again.
  while (FAILED(hr) && RetryAfterReopen(reopens)) {
    FMAPIRow = -1;
    if (!Failed(Table()->SeekRow(BOOKMARK_BEGINNING, FCursorRow, &sought))) {
      FMAPIRow = FCursorRow;
      Failed(Table()->QueryRows(FCacheCount, 0, rows.put()));
    }
  }
  Check(hr);
  FAhead = ShareRowSet(std::move(rows));
  // A null batch at the end of the table adds nothing.
  if (FMAPIRow >= 0) FMAPIRow += FAhead ? static_cast<int>(FAhead->cRows) : 0;
}

std::unique_ptr<TMAPITableRow> TMAPITable::GetFirst() {
  ForgetCursor();
  SeekOrRaise(BOOKMARK_BEGINNING, 0);
  // Row numbers start at 0; FCursorRow is always the next row the walk hands out.
  FCursorRow = 0;
  FMAPIRow = 0;
  return GetNext();
}

// The count first: an approximate count is made by stepping, which moves the cursor.
std::unique_ptr<TMAPITableRow> TMAPITable::GetLast() {
  const int count = GetCount();
  ForgetCursor();
  // Seeking -1 from the end puts the cursor on the last row, which GetNext returns; FCursorRow
  // then equals the count.
  SeekOrRaise(BOOKMARK_END, -1);
  FCursorRow = count - 1;
  FMAPIRow = count - 1;
  return GetNext();
}

// Rows come from a batch read ahead; the MAPI cursor is moved to the caller's row only when
// something asks where it is (SyncCursor).
std::unique_ptr<TMAPITableRow> TMAPITable::GetNext() {
  // A batch made stale by a change is given back first, so the next batch is read at the right
  // row.
  if (FAheadStale) SyncCursor();
  if (AheadUnread() == 0) ReadAhead();
  if (AheadUnread() == 0) return nullptr;
  ++FCursorRow;
  return CursorRow(FAhead, FAheadNext++);
}

BOOKMARK TMAPITable::CreateBookmark() {
  // Syncing first makes the bookmark mark the walk's next row rather than the end of its batch.
  SyncCursor();
  return CursorBookmark();
}

BOOKMARK TMAPITable::CursorBookmark() {
  // No sync here: lookups bookmark the real cursor, batch read ahead included, and restore it.
  BOOKMARK position = 0;
  Check(Table()->CreateBookmark(&position));
  return position;
}

void TMAPITable::FreeBookmark(BOOKMARK Position) { Check(Table()->FreeBookmark(Position)); }

std::unique_ptr<TMAPITableRow> TMAPITable::GetBookmarked(BOOKMARK Position) {
  // The bookmark's row number is not known, so FMAPIRow stays -1 through the following read.
  ForgetCursor();
  LONG sought = 0;
  Check(Table()->SeekRow(Position, 0, &sought));
  return GetNext();
}

// The caller may move the cursor: its row number is no longer known.
IMAPITable* TMAPITable::GetRawTable() {
  // The batch is given back first so the caller finds the cursor at the walk's next row.
  SyncCursor();
  FMAPIRow = -1;
  return Table();
}

void TMAPITable::ForgetCursor() {
  DropReadAhead();
  FMAPIRow = -1;
}

// Rows before the cursor may have come or gone, and a batch read ahead may be out of date.
void TMAPITable::RowsMoved() {
  FMAPIRow = -1;
  if (FAhead) FAheadStale = true;
}

// ---- Lookups ----------------------------------------------------------------------------------

std::unique_ptr<TMAPITableRow> TMAPITable::GetRowByID(const TBytes& RowID) {
  // An empty id gives null. FindRow finding no row raises, and the keeper restores the cursor on
  // the way out.
  if (RowID.empty()) return nullptr;
  TCursorKeeper cursor(Table(), CursorBookmark());
  TKeyRestriction key(PR_INSTANCE_KEY, RowID);
  Check(Table()->FindRow(&key.FRestriction, BOOKMARK_BEGINNING, 0));
  TRowSet rows;
  Check(Table()->QueryRows(1, TBL_NOADVANCE, rows.put()));
  if (!rows || rows->cRows != 1) return nullptr;
  auto row = CursorRow(ShareRowSet(std::move(rows)), 0);
  // The restore is checked on success; on the early return above the keeper restores unchecked.
  Check(cursor.Restore());
  return row;
}

int TMAPITable::FindRowPosition(const TBytes& AValue, ULONG ATag) {
  // Returns -1 for an empty value or any failure, never raising. When QueryPosition cannot give a
  // row (0xFFFFFFFF), an approximate seek to the reported fraction is made and the position asked
  // again.
  if (AValue.empty()) return -1;
  TCursorKeeper cursor(Table(), CursorBookmark());
  TKeyRestriction key(ATag, AValue);
  ULONG row = 0, numerator = 0, denominator = 0;
  if (Failed(Table()->FindRow(&key.FRestriction, BOOKMARK_BEGINNING, 0)) ||
      Failed(Table()->QueryPosition(&row, &numerator, &denominator)))
    return -1;
  if (row == 0xFFFFFFFFu && (Failed(Table()->SeekRowApprox(numerator, denominator)) ||
                             Failed(Table()->QueryPosition(&row, &numerator, &denominator))))
    return -1;
  if (Failed(cursor.Restore())) return -1;
  return static_cast<int>(row);
}

int TMAPITable::GetRowPosition(const TBytes& RowID) { return FindRowPosition(RowID, PR_INSTANCE_KEY); }

// Searches PR_ENTRYID only, not the long-term identifier.
int TMAPITable::FindPositionByEntryID(const TBytes& EntryID) { return FindRowPosition(EntryID, PR_ENTRYID); }

bool TMAPITable::GetRowData(const TBytes& RowID, TRowSet& ARowSet) {
  // The restore result is ignored; a failed find or read raises after the cursor is back. True
  // only for exactly one row.
  ARowSet.reset();
  if (RowID.empty()) return false;
  TCursorKeeper cursor(Table(), CursorBookmark());
  TKeyRestriction key(PR_INSTANCE_KEY, RowID);
  HRESULT result = Table()->FindRow(&key.FRestriction, BOOKMARK_BEGINNING, 0);
  if (SUCCEEDED(result)) result = Table()->QueryRows(1, TBL_NOADVANCE, ARowSet.put());
  cursor.Restore();
  Check(result);
  return ARowSet && ARowSet->cRows == 1;
}

TBytes TMAPITable::RowEntryID(const TBytes& RowID) {
  TRowSet rows;
  if (!GetRowData(RowID, rows)) return {};
  const SRow& row = rows->aRow[0];
  // Long-term identifier first, as in TMAPITableRow::GetEntryID.
  const SPropValue* value = FindProp(row.lpProps, row.cValues, PR_LONGTERM_ENTRYID_FROM_TABLE);
  if (value == nullptr) value = FindProp(row.lpProps, row.cValues, PR_ENTRYID);
  return value ? BinaryToBytes(value->Value.bin) : TBytes{};
}

int TMAPITable::CachedRowIndex(const TBytes& RowID) const {
  // A linear scan over filled slots; an empty id or an uncached row gives -1.
  if (RowID.empty()) return -1;
  for (size_t i = 0; i < FRowsList.size(); ++i) {
    TMAPITableRow* row = FRowsList[i].get();
    if (row && row->GetRowID() == RowID) return static_cast<int>(i);
  }
  return -1;
}

// ---- Column sets ------------------------------------------------------------------------------

std::vector<ULONG> TMAPITable::GetColumnsTags() {
  // Cached after the first query; after ApplyColumns this holds the requested tags without the
  // appended twins.
  if (!FFieldDefs.empty()) return FFieldDefs;
  TMAPIBuffer<SPropTagArray> tags;
  Check(Table()->QueryColumns(0, tags.put()));
  FFieldDefs = TagArrayToCardinals(tags.get());
  return FFieldDefs;
}

void TMAPITable::SetColumnsTags(const std::vector<ULONG>& ATags) {
  if (ATags.empty()) throw EMAPIError(L"Invalid Parameter.");
  std::vector<ULONG> tags = ATags;
  // Row ids, lookups and notification updates rely on PR_INSTANCE_KEY, so it goes first when
  // missing: {PR_SUBJECT} becomes {PR_INSTANCE_KEY, PR_SUBJECT}.
  if (std::find(tags.begin(), tags.end(), PR_INSTANCE_KEY) == tags.end()) tags.insert(tags.begin(), PR_INSTANCE_KEY);
  const TResetCacheOnExit reset(*this);
  ApplyColumns(tags);
}

void TMAPITable::AddColumn(ULONG PropTag) {
  std::vector<ULONG> tags = GetColumnsTags();
  // A tag already present changes nothing; a new one goes last, and PR_INSTANCE_KEY is not added
  // here.
  if (std::find(tags.begin(), tags.end(), PropTag) != tags.end()) return;
  tags.push_back(PropTag);
  const TResetCacheOnExit reset(*this);
  ApplyColumns(tags);
}

// The tags, plus the 8-bit twins and PR_MESSAGE_CODEPAGE the repair needs.
void TMAPITable::ApplyColumns(const std::vector<ULONG>& ATags) {
  std::vector<ULONG> extra;
  // Example with the fix on: a PT_UNICODE subject and PR_MESSAGE_SIZE append the PT_STRING8
  // subject and PR_MESSAGE_CODEPAGE. The code page is asked only when some 8-bit text is involved,
  // and extras always follow the requested tags.
  if (FString8Fix) {
    bool eightBit = false;
    for (const ULONG tag : ATags) {
      ULONG twin = 0;
      switch (PROP_TYPE(tag)) {
        case PT_STRING8:
        case PT_MV_STRING8: eightBit = true; break;
        case PT_UNICODE: twin = CHANGE_PROP_TYPE(tag, PT_STRING8); break;
        case PT_MV_UNICODE: twin = CHANGE_PROP_TYPE(tag, PT_MV_STRING8); break;
        default: break;
      }
      if (twin == 0) continue;
      eightBit = true;
      if (std::find(ATags.begin(), ATags.end(), twin) == ATags.end() &&
          std::find(extra.begin(), extra.end(), twin) == extra.end())
        extra.push_back(twin);
    }
    if (eightBit && std::find(ATags.begin(), ATags.end(), PR_MESSAGE_CODEPAGE) == ATags.end())
      extra.push_back(PR_MESSAGE_CODEPAGE);
  }
  std::vector<ULONG> all = ATags;
  all.insert(all.end(), extra.begin(), extra.end());
  TMAPIBuffer<SPropTagArray> array;
  Check(BuildPropTagArray(all, array.put()));
  SyncCursor();  // a batch read ahead has the old columns
  Check(Table()->SetColumns(array.get(), TBL_BATCH));
  // FFieldDefs keeps the requested tags; the extras are remembered for RepairString8 to hide.
  FFieldDefs = ATags;
  FString8Added = std::move(extra);
}

void TMAPITable::SetString8Fix(bool AValue) {
  if (AValue == FString8Fix) return;
  FString8Fix = AValue;
  const TResetCacheOnExit reset(*this);
  // Reapplying adds or drops the twins, and the cache reset rebuilds rows under the new setting.
  ApplyColumns(GetColumnsTags());
}

// ---- Sorting ----------------------------------------------------------------------------------

void TMAPITable::SortWithRetry(SSortOrderSet* ASet) {
  ForgetCursor();
  // A busy table gets one wait and one more try; any failure then raises.
  if (Failed(Table()->SortTable(ASet, TBL_BATCH)) && WaitWhenBusy()) Failed(Table()->SortTable(ASet, TBL_BATCH));
  Check(hr);
  // A copy of the set is kept so ReplaceTable can sort a new table the same way.
  FSortSet = CopySortSet(ASet);
}

namespace {
TMAPIBuffer<SSortOrderSet> NewSortSet(const TSortOrders& AOrders) {
  // Eight bytes per order, each an SSortOrder of two ULONGs, on top of the header; no categories.
  TMAPIBuffer<SSortOrderSet> set = NewMAPIRootBytes<SSortOrderSet>(8 * AOrders.size() + sizeof(SSortOrderSet));
  set->cSorts = static_cast<ULONG>(AOrders.size());
  set->cCategories = 0;
  set->cExpanded = 0;
  for (size_t i = 0; i < AOrders.size(); ++i)
    set->aSort[i] = {AOrders[i].PropTag, AOrders[i].OrderDescend ? TABLE_SORT_DESCEND : TABLE_SORT_ASCEND};
  return set;
}
}  // namespace

void TMAPITable::Sort(const TSortOrders& SortOrders) {
  if (SortOrders.empty()) return;
  const TResetCacheOnExit reset(*this);
  TMAPIBuffer<SSortOrderSet> set = NewSortSet(SortOrders);
  SortWithRetry(set.get());
  ULONG count = 0;
  Check(Table()->GetRowCount(0, &count));
}

void TMAPITable::FastSort(ULONG PropTag, bool Ascending) {
  ULONG tag = PropTag;
  // A subject sort uses the normalized subject, the subject without its prefix, keeping the asked
  // type.
  if (PROP_ID(tag) == PROP_ID(PR_SUBJECT)) tag = PROP_TAG(PROP_TYPE(tag), PROP_ID(PR_NORMALIZED_SUBJECT));
  const TResetCacheOnExit reset(*this);
  TMAPIBuffer<SSortOrderSet> set = NewSortSet({{tag, Ascending ? 0u : 1u}});
  // Tag 0 sends an empty set, which removes the sort; any other tag records that FastSort sorted,
  // which Refresh undoes.
  if (PropTag == 0)
    set->cSorts = 0;
  else
    FSorts = true;
  SortWithRetry(set.get());
  ULONG count = 0;
  Check(Table()->GetRowCount(0, &count));
}

TSortOrders TMAPITable::GetSortOrder() {
  TMAPIBuffer<SSortOrderSet> set;
  Check(Table()->QuerySortOrder(set.put()));
  TSortOrders orders;
  for (ULONG i = 0; set && i < set->cSorts; ++i) orders.push_back({set->aSort[i].ulPropTag, set->aSort[i].ulOrder});
  return orders;
}

void TMAPITable::Refresh(bool KeepSortOrder) {
  // The cache always resets; the sort is removed only when FastSort set one and the caller does
  // not keep it.
  ResetCache();
  if (!FMAPIObject || !FSorts || KeepSortOrder) return;
  FSorts = false;
  ForgetCursor();
  TMAPIBuffer<SSortOrderSet> set = NewSortSet({});
  // A failure other than busy stays in hr without raising; busy gets one wait and one retry, which
  // raises if it still fails.
  if (!Failed(Table()->SortTable(set.get(), TBL_BATCH)) || hr != MAPI_E_BUSY) {
    if (SUCCEEDED(hr)) FSortSet.reset();
    return;
  }
  if (WaitWhenBusy()) Failed(Table()->SortTable(set.get(), TBL_BATCH));
  Check(hr);
  FSortSet.reset();
}

// ---- Filtering --------------------------------------------------------------------------------

void TMAPITable::RestrictWithRetry(SRestriction* R) {
  ForgetCursor();
  // The same wait-once rule as sorting; any failure then raises.
  if (Failed(Table()->Restrict(R, TBL_BATCH)) && WaitWhenBusy()) Failed(Table()->Restrict(R, TBL_BATCH));
  Check(hr);
}

void TMAPITable::ApplyRestriction(SRestriction* R) {
  // Clearing tries a reopen first; the base table's MAPI_E_NO_SUPPORT falls through to
  // Restrict(nullptr) below, while any other reopen error raises.
  if (R == nullptr) {
    if (!FIsFiltered && !FRestriction) return;
    FRestriction.reset();
    ForgetCursor();
    const HRESULT reopened = ReopenTable();
    if (SUCCEEDED(reopened)) {
      ResetCache();
      FIsFiltered = false;
      return;
    }
    if (reopened != MAPI_E_NO_SUPPORT) Check(reopened);
  }
  try {
    RestrictWithRetry(R);
    FRestriction.reset();
    // A copy is kept because the caller's restriction may be freed right after, as Filter does;
    // GetFilter and ReapplyFilter read it.
    if (R) FRestriction = TMAPIBuffer<SRestriction>(CopyRestriction(R, nullptr));
    ResetCache();
    FIsFiltered = R != nullptr;
  } catch (...) {
    // On failure the table is left unrestricted and the stored filter forgotten, so state and
    // table agree before the exception goes on.
    Table()->Restrict(nullptr, TBL_BATCH);
    FIsFiltered = false;
    ResetCache();
    FRestriction.reset();
    throw;
  }
}

void TMAPITable::Filter(const TRestriction* R) {
  TMAPIBuffer<SRestriction> converted(RestrictionToMAPI(R, nullptr));
  ApplyRestriction(converted.get());
}

std::unique_ptr<TRestriction> TMAPITable::GetFilter() const { return RestrictionFromMAPI(FRestriction.get()); }

void TMAPITable::FastFilter(ULONG PropTag, TFastFilterRelation Relation, const TValue& Value) {
  if (PropTag == 0) {
    ApplyRestriction(nullptr);
    return;
  }
  // Three restrictions and the value in one root block.
  TMAPIBuffer<SRestriction> root = NewMAPIRootBytes<SRestriction>(3 * sizeof(SRestriction) + sizeof(SPropValue));
  // r[0] is an AND of r[1] and r[2], and the value follows the three restrictions in the same
  // block, so one free releases everything.
  SRestriction* r = root.get();
  SPropValue* value = reinterpret_cast<SPropValue*>(r + 3);
  value->ulPropTag = PropTag;
  if (!ValueToProp(Value, *value, r, nullptr)) throw EMAPIError(L"Cannot convert this value");
  r[0].rt = RES_AND;
  r[0].res.resAnd = {2, &r[1]};
  r[1].rt = RES_EXIST;
  // The existence test drops rows that lack the property.
  r[1].res.resExist.ulPropTag = PropTag;
  const ULONG type = PROP_TYPE(PropTag);
  ULONG fuzzy = 0;
  switch (Relation) {
    case rPrefix: fuzzy = FL_PREFIX | FL_IGNORECASE | FL_LOOSE; break;
    case rLike: fuzzy = FL_SUBSTRING | FL_IGNORECASE | FL_LOOSE; break;
    case rEqual:
      // Equality on text is a case-insensitive whole-string match; other types compare exactly.
      if (type == PT_STRING8 || type == PT_UNICODE) fuzzy = FL_FULLSTRING | FL_IGNORECASE | FL_LOOSE;
      break;
    case rLess:
    case rLessEqual:
    case rGreater:
    case rGreaterEqual:
    case rNotEqual: break;
  }
  if (fuzzy != 0) {
    r[2].rt = RES_CONTENT;
    r[2].res.resContent = {fuzzy, PropTag, value};
  } else {
    r[2].rt = RES_PROPERTY;
    // The relation's enum value is passed as the relop, so its numbering must match the RELOP_
    // constants.
    r[2].res.resProperty = {static_cast<ULONG>(Relation), PropTag, value};
  }
  ApplyRestriction(r);
}

// ---- Table replacement ------------------------------------------------------------------------

// The advise connection closes on the table that holds it and opens again on the new one; the
// columns, the sort order when given and the filter are applied to the new table.
void TMAPITable::Rebind(IMAPITable* ANewTable, const std::vector<ULONG>& AColumns, SSortOrderSet* ASorts) {
  // Events are off during the swap so no notification runs against a half-configured table; the
  // earlier setting returns at the end.
  const bool events = FAllowDynamicUpdates;
  SetAllowEvents(false);
  ForgetCursor();
  FMAPIObject = TComPtr<IUnknown>::Share(ANewTable);
  // Cleared so that, with no columns given, GetColumnsTags asks the new table.
  FFieldDefs.clear();
  if (!AColumns.empty()) ApplyColumns(AColumns);
  if (ASorts)
    SortWithRetry(ASorts);
  else
    FSortSet.reset();
  ReapplyFilter();
  SetAllowEvents(events);
}

void TMAPITable::ReapplyFilter() {
  // A reapply failure drops the stored filter and leaves the table unfiltered.
  FIsFiltered = false;
  if (!FRestriction) return;
  try {
    RestrictWithRetry(FRestriction.get());
  } catch (...) {
    FRestriction.reset();
    throw;
  }
  FIsFiltered = true;
}

void TMAPITable::ReplaceTable(IMAPITable* ANewTable) {
  if (ANewTable == nullptr) throw EMAPIError(L"Invalid Parameter.");
  // Known columns go over with PR_INSTANCE_KEY put first when missing; when no column list is
  // known yet, the new table keeps its own.
  std::vector<ULONG> columns = FFieldDefs;
  if (!columns.empty() && std::find(columns.begin(), columns.end(), PR_INSTANCE_KEY) == columns.end())
    columns.insert(columns.begin(), PR_INSTANCE_KEY);
  ResetCache();
  // The kept order is copied first: sorting the new table replaces it.
  TMAPIBuffer<SSortOrderSet> sorts = CopySortSet(FSortSet.get());
  Rebind(ANewTable, columns, sorts.get());
}

void TMAPITable::Reload(IMAPITable* ATable, bool KeepSortOrder) {
  if (ATable == nullptr) throw EMAPIError(L"Invalid Parameter.");
  TMAPIBuffer<SSortOrderSet> sorts;
  // The old table's current order is read before the swap.
  if (KeepSortOrder) Check(Table()->QuerySortOrder(sorts.put()));
  Rebind(ATable, GetColumnsTags(), sorts.get());
  // Only the cache reset remains, since Rebind already handled the order.
  Refresh(true);
}

// ---- Notifications ----------------------------------------------------------------------------

void TMAPITable::Unadvise() {
  // The connection closes before the sink is detached; detaching covers a sink the provider or the
  // thread wrapper still holds.
  if (FConnectionID != 0) hr = Table()->Unadvise(FConnectionID);
  FConnectionID = 0;
  if (FSink) static_cast<TMAPITableLocalAdvise*>(FSink.get())->Detach();
  FSink.reset();
}

void TMAPITable::SetAllowEvents(bool AValue) {
  // Nothing to do when the setting and the connection already agree.
  if (AValue == FAllowDynamicUpdates && (AValue == (FConnectionID != 0))) return;
  Unadvise();
  FAllowDynamicUpdates = AValue;
  if (!AValue) return;
  FSink = TComPtr<IMAPIAdviseSink>::Attach(new TMAPITableLocalAdvise(this));
  TComPtr<IMAPIAdviseSink> wrapped;
  // HrThisThreadAdviseSink delivers notifications on this thread; when it fails, the sink is used
  // directly.
  if (FAILED(HrThisThreadAdviseSink(FSink.get(), wrapped.put()))) wrapped = FSink;
  // A failed Advise leaves events off and raises.
  if (Failed(Table()->Advise(fnevTableModified, wrapped.get(), &FConnectionID))) {
    FConnectionID = 0;
    FAllowDynamicUpdates = false;
    FSink.reset();
  }
  Check(hr);
}

void TMAPITable::HandleNotifications(ULONG ACount, const NOTIFICATION* ANotifications) {
  for (ULONG i = 0; i < ACount; ++i) {
    const NOTIFICATION& n = ANotifications[i];
    // Each notification has its own try, so one failure does not stop the rest; the last failure
    // stays in hr.
    try {
      if (n.ulEventType != fnevTableModified) throw EAssertionFailed(L"Assertion failure", L"Corvane.Table", 490);
      const TABLE_NOTIFICATION& tab = n.info.tab;
      switch (tab.ulTableEvent) {
        case TABLE_CHANGED:
          RowsMoved();
          if (OnChanged) OnChanged(*this, tbleChanged);
          break;
        case TABLE_ERROR:
          if (OnError) OnError(*this, tab.hResult);
          break;
        case TABLE_ROW_ADDED:
        case TABLE_ROW_DELETED:
        case TABLE_ROW_MODIFIED: RowHandler(tab); break;
        case TABLE_SORT_DONE:
          if (OnSortDone) OnSortDone(*this, tbleSortDone);
          break;
        case TABLE_RESTRICT_DONE:
          if (OnRestrictDone) OnRestrictDone(*this, tbleRestrictDone);
          break;
        case TABLE_SETCOL_DONE:
          if (OnSetColDone) OnSetColDone(*this, tbleSetColDone);
          break;
        case TABLE_RELOAD:
          RowsMoved();
          if (OnReload) OnReload(*this, tbleReload);
          break;
        default: break;
      }
    } catch (const EMAPIError& error) {
      hr = error.GetErrorCode() ? error.GetErrorCode() : E_FAIL;
    } catch (...) {
      hr = E_FAIL;
    }
  }
}

void TMAPITable::RowHandler(const TABLE_NOTIFICATION& ANotification) {
  // Row numbers and the walk batch may be off after any row event, even when no handler is set.
  RowsMoved();
  const ULONG event = ANotification.ulTableEvent;
  const TTableRowAddOrModifiedEvent& changed = event == TABLE_ROW_ADDED ? OnRowAdd : OnRowModified;
  // Without a handler for the event the cache is left as it is.
  if (event == TABLE_ROW_DELETED ? !OnRowDeleted : !changed) return;
  const TBytes rowID = RowIDOf(ANotification.propIndex);
  std::unique_ptr<TMAPITableRow> fields;
  if (ANotification.row.cValues > 0) {
    fields = std::make_unique<TMAPITableRow>(ANotification.row);
    fields->AttachTo(this);
  }
  bool allowUpdate = true;
  if (event == TABLE_ROW_DELETED) {
    OnRowDeleted(*this, rowID, fields.get(), allowUpdate);
    if (allowUpdate) UpdateRowCache(rowID, rcDeleted);
    return;
  }
  const TBytes priorID = RowIDOf(ANotification.propPrior);
  // A handler may clear allowUpdate to keep the cache unchanged.
  changed(*this, event == TABLE_ROW_ADDED ? tbleRowAdd : tbleRowModified, priorID, rowID, fields.get(), allowUpdate);
  if (allowUpdate) UpdateRowCache(rowID, event == TABLE_ROW_ADDED ? rcAdded : rcModified);
}

bool TMAPITable::UpdateRowCache(const TBytes& RowID, TRowChange Kind) {
  // Returns true when the cache gained or lost a slot.
  if (RowID.empty()) return false;
  const int cached = CachedRowIndex(RowID);
  TRowSet data;
  // A row that vanished before it could be read counts as deleted.
  bool found = false;
  if (Kind != rcDeleted) {
    try {
      // The row is read back by instance key; MAPI_E_NOT_FOUND means it vanished before it could
      // be read, and any other error raises.
      found = GetRowData(RowID, data);
    } catch (const EMAPIError& error) {
      if (error.GetErrorCode() != MAPI_E_NOT_FOUND) throw;
    }
  }
  switch (found ? Kind : rcDeleted) {
    case rcAdded: {
      // Example: a new row at position 3 of a 10-slot cache goes into slot 3, and the old slots 3
      // to 9 shift to 4 to 10.
      const int position = GetRowPosition(RowID);
      if (position < 0) return false;
      auto row = CreateRow(ShareRowSet(std::move(data)), 0);
      row->AttachTo(this);
      GetCount();
      FRowsList.insert(FRowsList.begin() + std::min<size_t>(position, FRowsList.size()), std::move(row));
      // The count is unknown again, so the next GetCount asks the table and resizes the slots.
      FCount = -1;
      return true;
    }
    case rcModified:
      // A row that moved, or that may have moved past cached rows, leaves the slots wrong.
      if (cached < 0 || GetRowPosition(RowID) != cached) {
        ResetCache();
        return false;
      }
      // The new values replace the row in place, and attaching again repeats the string repair.
      FRowsList[cached]->ReplaceRow(data->aRow[0]);
      FRowsList[cached]->AttachTo(this);
      return false;
    case rcDeleted:
      // An uncached row's position is unknown, so the whole cache resets.
      if (cached < 0) {
        ResetCache();
        return false;
      }
      FRowsList.erase(FRowsList.begin() + cached);
      RowsChanged();
      FCount = -1;
      return true;
  }
  return false;
}

}  // namespace Corvane
