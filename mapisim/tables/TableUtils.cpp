// HrQueryAllRows: every row of any IMAPITable in one row set.
#include "core/SimMAPI.h"

#include "core/CallLog.h"
#include "core/Memory.h"

#include <string>
#include <vector>

using namespace mapisim;

namespace {

constexpr LONG kRowsPerRead = 512;

// The rows read so far (their lpProps blocks), freed unless handed out.
class Gathered {
 public:
  ~Gathered() {
    for (const SRow& row : m_rows) FreeBuffer(row.lpProps);
  }
  void Take(LPSRowSet set) {
    for (ULONG i = 0; i < set->cRows; ++i) m_rows.push_back(set->aRow[i]);
    FreeBuffer(set);  // the rows' blocks are now ours
  }
  size_t Count() const { return m_rows.size(); }
  SCODE HandOut(LPSRowSet* out) {
    void* block = nullptr;
    if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(CbNewSRowSet(m_rows.size())), &block); FAILED(sc)) return sc;
    auto* set = static_cast<LPSRowSet>(block);
    set->cRows = static_cast<ULONG>(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) set->aRow[i] = m_rows[i];
    m_rows.clear();
    *out = set;
    return S_OK;
  }

 private:
  std::vector<SRow> m_rows;
};

}  // namespace

extern "C" HRESULT WINAPI HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags, LPSRestriction lpRestriction,
                                         LPSSortOrderSet lpSortOrderSet, LONG crowsMax, LPSRowSet* lppRows) {
  CallScope call(L"HrQueryAllRows", 0, L"crowsMax=" + std::to_wstring(crowsMax));
  if (lppRows) *lppRows = nullptr;
  if (call.TakeFault()) return call.Result();
  if (!lpTable || !lppRows || crowsMax < 0) return call.Return(MAPI_E_INVALID_PARAMETER);
  if (lpPropTags)
    if (const HRESULT hr = lpTable->SetColumns(lpPropTags, TBL_BATCH); FAILED(hr)) return call.Return(hr);
  if (lpRestriction)
    if (const HRESULT hr = lpTable->Restrict(lpRestriction, TBL_BATCH); FAILED(hr)) return call.Return(hr);
  if (lpSortOrderSet)
    if (const HRESULT hr = lpTable->SortTable(lpSortOrderSet, TBL_BATCH); FAILED(hr)) return call.Return(hr);
  if (const HRESULT hr = lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(hr)) return call.Return(hr);
  // A table may return fewer rows than asked for: read until it returns none.
  Gathered rows;
  for (;;) {
    LPSRowSet set = nullptr;
    if (const HRESULT hr = lpTable->QueryRows(kRowsPerRead, 0, &set); FAILED(hr)) return call.Return(hr);
    const ULONG got = set ? set->cRows : 0;
    if (set) rows.Take(set);
    if (got == 0) break;
    if (crowsMax > 0 && rows.Count() > static_cast<size_t>(crowsMax)) return call.Return(MAPI_E_TABLE_TOO_BIG);
  }
  if (const SCODE sc = rows.HandOut(lppRows); FAILED(sc)) return call.Return(sc);
  call.AddDetail(L"-> " + std::to_wstring((*lppRows)->cRows));
  return call.Return(S_OK);
}
