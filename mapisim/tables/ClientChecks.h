// What MS-OXCDATA and MS-OXCTABL require of the restrictions, sort orders and column sets a client
// sends: each break is recorded in the protocol audit (ReportProtocolProblem) where the request
// arrives. Recording answers nothing; the caller still answers the request as a server would.
#pragma once

#include "core/SimMAPI.h"

namespace mapisim {

// MS-OXCDATA 2.12: fuzzy levels (2.12.4.1), relational operators (2.12.5.1, 2.12.6.1) and the types
// compared by a ComparePropertiesRestriction (2.12.6.1), in the whole tree. Safe on malformed trees.
void AuditRestriction(const SRestriction& root);
// MS-OXCTABL 2.2.2.3.1 and MS-OXCDATA 2.13: category and expanded counts, each key's order, and
// multi-valued keys.
void AuditSortOrderSet(const SSortOrderSet& set);
// MS-OXCTABL 2.2.2.2.1 (at least one column) and MS-OXCDATA 2.11.1.3 (MultivalueInstance only with
// Multivalue).
void AuditColumns(const SPropTagArray& columns);

}  // namespace mapisim
