#include "Corvane.Exchange.ModifyTable.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Memory.h"
#include "Corvane.Folder.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"

#include <cstddef>

namespace Corvane {

using namespace MAPI;

TComPtr<IExchangeModifyTable> OpenModifyTable(TMAPIFolder& AFolder, ULONG APropTag) {
  IMAPIFolder* folder = AFolder.GetMAPIObject();
  if (folder == nullptr) throw EMAPIError(L"NULL Interface.");
  TComPtr<IExchangeModifyTable> table;
  const HRESULT hr = folder->OpenProperty(APropTag, &IID_IExchangeModifyTable, 0, MAPI_DEFERRED_ERRORS,
                                          reinterpret_cast<IUnknown**>(table.put()));
  MAPICheck(folder, hr);
  return table;
}

void ForEachModifyTableRow(IExchangeModifyTable* ATable, ULONG AGetTableFlags, std::span<const ULONG> AColumns,
                           const std::function<void(const SRow&)>& ARow) {
  TComPtr<IMAPITable> table;
  MAPICheck(ATable, ATable->GetTable(AGetTableFlags, table.put()));
  TMAPIBuffer<SPropTagArray> columns;
  MAPICheck(BuildPropTagArray(AColumns, columns.put()));
  MAPICheck(table.get(), table->SetColumns(columns.get(), TBL_BATCH));
  // Providers may answer fewer rows than asked: read until the counted rows came, so that no empty
  // answer is asked for. An approximate count (a warning) leaves only the empty answer as the end.
  ULONG count = 0;
  const bool exact = MAPICheck(table.get(), table->GetRowCount(0, &count)) == S_OK;
  for (ULONG read = 0; !exact || read < count;) {
    TRowSet rows;
    const LONG asked = exact ? static_cast<LONG>(count - read) : 0x7FFFFFFF;
    MAPICheck(table.get(), table->QueryRows(asked, 0, rows.put()));
    if (!rows || rows->cRows == 0) return;
    for (ULONG i = 0; i < rows->cRows; ++i) ARow(rows->aRow[i]);
    read += rows->cRows;
  }
}

TSingleRowList::TSingleRowList(ULONG ARowFlags, ULONG ACount) {
  const size_t size = offsetof(ROWLIST, aEntries) + sizeof(ROWENTRY);
  TMAPIAllocator allocator;
  FList = TMAPIBuffer<ROWLIST>(static_cast<ROWLIST*>(allocator.Allocate(size)));
  FList->cEntries = 1;
  FList->aEntries[0].ulRowFlags = ARowFlags;
  FList->aEntries[0].cValues = ACount;
  FList->aEntries[0].rgPropVals = allocator.New<SPropValue>(ACount);
}

SPropValue LongProp(ULONG ATag, ULONG AValue) {
  SPropValue value{};
  value.ulPropTag = ATag;
  value.Value.l = static_cast<LONG>(AValue);
  return value;
}

SPropValue Int64Prop(ULONG ATag, int64_t AValue) {
  SPropValue value{};
  value.ulPropTag = ATag;
  value.Value.li.QuadPart = AValue;
  return value;
}

void SubmitRow(IExchangeModifyTable* ATable, ULONG AFlags, const TSingleRowList& ARow) {
  MAPICheck(ATable, ATable->ModifyTable(AFlags, ARow.get()));
}

}  // namespace Corvane
