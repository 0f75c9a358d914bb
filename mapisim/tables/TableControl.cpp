// The control API's tables (MAPISimControl.h): tables of rows held by the simulator and their views.
#include "MAPISimControl.h"

#include "core/SimMAPI.h"
#include "tables/Table.h"

#include <cstddef>
#include <vector>

using namespace mapisim;

static_assert(sizeof(MAPISimRow) == sizeof(SRow) && offsetof(MAPISimRow, cValues) == offsetof(SRow, cValues) &&
              offsetof(MAPISimRow, props) == offsetof(SRow, lpProps));

namespace {

const SPropValue* Props(const MAPISimRow& row) { return static_cast<const SPropValue*>(row.props); }

// PR_INSTANCE_KEY, then every tag of the rows in the order they first appear.
std::vector<ULONG> ColumnsOf(const MAPISimRow* rows, uint32_t cRows) {
  std::vector<ULONG> columns{PR_INSTANCE_KEY};
  for (uint32_t r = 0; r < cRows; ++r)
    for (uint32_t i = 0; i < rows[r].cValues; ++i) {
      const ULONG tag = Props(rows[r])[i].ulPropTag;
      bool known = false;
      for (const ULONG c : columns) known = known || PROP_ID(c) == PROP_ID(tag);
      if (!known) columns.push_back(tag);
    }
  return columns;
}

bool Valid(const MAPISimRow* row) { return row && (row->cValues == 0 || row->props); }

}  // namespace

extern "C" {

HRESULT MAPISimCreateTable(const MAPISimRow* rows, uint32_t cRows, const uint32_t* columns, uint32_t cColumns,
                           uint32_t* tableId, IUnknown** table) {
  if (tableId) *tableId = 0;
  if (table) *table = nullptr;
  if (!tableId || !table || (cRows && !rows) || (cColumns && !columns)) return E_INVALIDARG;
  for (uint32_t r = 0; r < cRows; ++r)
    if (!Valid(&rows[r])) return MAPI_E_INVALID_PARAMETER;
  const std::shared_ptr<TableSource> source =
      TableSource::Create(columns ? std::vector<ULONG>(columns, columns + cColumns) : ColumnsOf(rows, cRows));
  for (uint32_t r = 0; r < cRows; ++r)
    if (const HRESULT hr = source->AddRow(0, Props(rows[r]), rows[r].cValues, nullptr); FAILED(hr)) return hr;
  *table = source->OpenView();
  *tableId = source->Id();
  return S_OK;
}

HRESULT MAPISimOpenTableView(uint32_t tableId, IUnknown** table) {
  if (table) *table = nullptr;
  if (!table) return E_INVALIDARG;
  const std::shared_ptr<TableSource> source = TableSource::Find(tableId);
  if (!source) return MAPI_E_NOT_FOUND;
  *table = source->OpenView();
  return S_OK;
}

HRESULT MAPISimTableAddRow(uint32_t tableId, uint32_t beforeRowId, const MAPISimRow* row, uint32_t* rowId) {
  if (rowId) *rowId = 0;
  if (!Valid(row)) return MAPI_E_INVALID_PARAMETER;
  const std::shared_ptr<TableSource> source = TableSource::Find(tableId);
  if (!source) return MAPI_E_NOT_FOUND;
  return source->AddRow(beforeRowId, Props(*row), row->cValues, rowId);
}

HRESULT MAPISimTableModifyRow(uint32_t tableId, uint32_t rowId, const MAPISimRow* values) {
  if (!Valid(values)) return MAPI_E_INVALID_PARAMETER;
  const std::shared_ptr<TableSource> source = TableSource::Find(tableId);
  if (!source) return MAPI_E_NOT_FOUND;
  return source->ModifyRow(rowId, Props(*values), values->cValues);
}

HRESULT MAPISimTableDeleteRow(uint32_t tableId, uint32_t rowId) {
  const std::shared_ptr<TableSource> source = TableSource::Find(tableId);
  if (!source) return MAPI_E_NOT_FOUND;
  return source->DeleteRow(rowId);
}

HRESULT MAPISimTableNotify(uint32_t tableId, uint32_t tableEvent, HRESULT hr) {
  const std::shared_ptr<TableSource> source = TableSource::Find(tableId);
  if (!source) return MAPI_E_NOT_FOUND;
  return source->Notify(tableEvent, hr);
}

}  // extern "C"
