// Sort orders of tables (the MAPI reference for SSortOrderSet, MS-OXCTABL 2.2.2.1.2): an owned,
// validated copy, and the order it gives two rows.
#pragma once

#include "tables/Restriction.h"
#include "core/SimMAPI.h"

#include <vector>

namespace mapisim {

class SortOrder {
 public:
  // NULL or no keys: natural order. MAPI_E_INVALID_PARAMETER for a key without a property or with an
  // unknown direction; MAPI_E_TOO_COMPLEX for categories, TABLE_SORT_COMBINE, or a multi-valued or
  // unorderable type (the simulator sorts by plain values only).
  static HRESULT Make(const SSortOrderSet* set, SortOrder& out);

  bool Natural() const { return m_keys.empty(); }
  // <0, 0 or >0 by the keys in turn; 0 leaves the two in natural order. A missing value sorts before
  // every value, strings ignore case.
  int Compare(const RestrictionSubject& a, const RestrictionSubject& b) const;
  // QuerySortOrder's answer: one MAPI block.
  SCODE HandOut(LPSSortOrderSet* out) const;

 private:
  std::vector<SSortOrder> m_keys;
};

}  // namespace mapisim
