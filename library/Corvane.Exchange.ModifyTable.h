// What the Exchange permission and rule tables share: the IExchangeModifyTable behind a folder
// property, reading every row of its table, and sending it one change as a one-row ROWLIST.
#pragma once

#include "Corvane.Common.Holders.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <functional>
#include <span>

namespace Corvane {

class TMAPIFolder;

// OpenProperty(APropTag, IID_IExchangeModifyTable, 0, MAPI_DEFERRED_ERRORS) on the folder; raises
// EMAPIError with the folder's explanation.
TComPtr<MAPI::IExchangeModifyTable> OpenModifyTable(TMAPIFolder& AFolder, ULONG APropTag);

// GetTable(AGetTableFlags), SetColumns(AColumns, TBL_BATCH), GetRowCount, then QueryRows until
// that many rows came (providers may return fewer rows than asked for); ARow sees each row in order.
// Every row set is freed, also when ARow raises.
void ForEachModifyTableRow(MAPI::IExchangeModifyTable* ATable, ULONG AGetTableFlags, std::span<const ULONG> AColumns,
                           const std::function<void(const MAPI::SRow&)>& ARow);

// A ROWLIST of one entry with ACount zero-filled values, freed with its blocks when it goes.
class TSingleRowList {
 public:
  TSingleRowList(ULONG ARowFlags, ULONG ACount);
  MAPI::SPropValue* Values() const { return FList->aEntries[0].rgPropVals; }
  // The block every further allocation of the change hangs off.
  void* Parent() const { return FList.get(); }
  MAPI::ROWLIST* get() const { return FList.get(); }

 private:
  TMAPIBuffer<MAPI::ROWLIST> FList;
};

// Values of a row sent to the table.
MAPI::SPropValue LongProp(ULONG ATag, ULONG AValue);
MAPI::SPropValue Int64Prop(ULONG ATag, int64_t AValue);

// ModifyTable(AFlags, the row list); raises EMAPIError with the table's explanation.
void SubmitRow(MAPI::IExchangeModifyTable* ATable, ULONG AFlags, const TSingleRowList& ARow);

}  // namespace Corvane
