#include "tables/SortOrder.h"

#include "core/Memory.h"
#include "props/ValueCompare.h"

namespace mapisim {
namespace {

bool Sortable(ULONG type) {
  switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
    case PT_BOOLEAN:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY:
    case PT_SVREID:
    case PT_CLSID: return true;
    default:  // PT_UNSPECIFIED, PT_NULL, PT_ERROR, PT_OBJECT, multi-valued and rule types
      return false;
  }
}

}  // namespace

HRESULT SortOrder::Make(const SSortOrderSet* set, SortOrder& out) {
  out.m_keys.clear();
  if (!set) return S_OK;
  if (set->cCategories || set->cExpanded) return MAPI_E_TOO_COMPLEX;
  SortOrder made;
  for (ULONG i = 0; i < set->cSorts; ++i) {
    const SSortOrder& key = set->aSort[i];
    if (PROP_ID(key.ulPropTag) == PROP_ID_NULL) return MAPI_E_INVALID_PARAMETER;
    if (key.ulOrder == TABLE_SORT_COMBINE) return MAPI_E_TOO_COMPLEX;
    if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND) return MAPI_E_INVALID_PARAMETER;
    if (!Sortable(PROP_TYPE(key.ulPropTag))) return MAPI_E_TOO_COMPLEX;
    made.m_keys.push_back(key);
  }
  out = std::move(made);
  return S_OK;
}

int SortOrder::Compare(const RestrictionSubject& a, const RestrictionSubject& b) const {
  for (const SSortOrder& key : m_keys) {
    const SPropValue* left = a.Find(key.ulPropTag);
    const SPropValue* right = b.Find(key.ulPropTag);
    int order = 0;
    if (!left || !right) {
      order = (left ? 1 : 0) - (right ? 1 : 0);
    } else {
      // Two values that cannot be ordered against each other (different types) tie.
      const std::optional<int> c = CompareValues(*left, *right);
      order = c ? *c : 0;
    }
    if (order != 0) return key.ulOrder == TABLE_SORT_DESCEND ? -order : order;
  }
  return 0;
}

SCODE SortOrder::HandOut(LPSSortOrderSet* out) const {
  *out = nullptr;
  void* block = nullptr;
  if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(CbNewSSortOrderSet(m_keys.size())), &block); FAILED(sc))
    return sc;
  auto* set = static_cast<LPSSortOrderSet>(block);
  set->cSorts = static_cast<ULONG>(m_keys.size());
  set->cCategories = 0;
  set->cExpanded = 0;
  for (size_t i = 0; i < m_keys.size(); ++i) set->aSort[i] = m_keys[i];
  *out = set;
  return S_OK;
}

}  // namespace mapisim
