#include "Corvane.Exchange.ModifyTable.h"

#include "Corvane.Common.Errors.h"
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
  if (FAILED(hr)) throw EMAPIError::CreateMAPI(folder, hr);
  return table;
}

void ForEachModifyTableRow(IExchangeModifyTable* ATable, ULONG AGetTableFlags, std::span<const ULONG> AColumns,
                           const std::function<void(const SRow&)>& ARow) {
  TComPtr<IMAPITable> table;
  if (const HRESULT hr = ATable->GetTable(AGetTableFlags, table.put()); FAILED(hr))
    throw EMAPIError::CreateMAPI(ATable, hr);
  TMAPIBuffer<SPropTagArray> columns;
  if (const HRESULT hr = BuildPropTagArray(AColumns, columns.put()); FAILED(hr))
    throw EMAPIError::CreateMAPI(nullptr, hr);
  if (const HRESULT hr = table->SetColumns(columns.get(), TBL_BATCH); FAILED(hr))
    throw EMAPIError::CreateMAPI(table.get(), hr);
  for (;;) {
    TRowSet rows;
    if (const HRESULT hr = table->QueryRows(0x7FFFFFFF, 0, rows.put()); FAILED(hr))
      throw EMAPIError::CreateMAPI(table.get(), hr);
    if (!rows || rows->cRows == 0) return;
    for (ULONG i = 0; i < rows->cRows; ++i) ARow(rows->aRow[i]);
  }
}

TSingleRowList::TSingleRowList(ULONG ARowFlags, ULONG ACount) {
  const size_t size = offsetof(ROWLIST, aEntries) + sizeof(ROWENTRY);
  if (const SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(size), FList.put_void()); FAILED(sc))
    throw EMAPIError::CreateMAPI(nullptr, sc);
  FList->cEntries = 1;
  FList->aEntries[0].ulRowFlags = ARowFlags;
  FList->aEntries[0].cValues = ACount;
  FList->aEntries[0].rgPropVals = AllocateUnder<SPropValue>(FList.get(), ACount);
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
  if (const HRESULT hr = ATable->ModifyTable(AFlags, ARow.get()); FAILED(hr)) throw EMAPIError::CreateMAPI(ATable, hr);
}

}  // namespace Corvane
