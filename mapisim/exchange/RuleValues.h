// Values of type PT_SRESTRICTION and PT_ACTIONS (rule conditions and rule actions, MS-OXCDATA
// 2.11.1): the tree each carries, measured and deep-copied like every other value (ScCopyProps,
// stored values, table rows), and encoded in data files.
#pragma once

#include "store/Persistence.h"
#include "props/PropValues.h"
#include "core/SimMAPI.h"

namespace mapisim {

// The tree a value points to (NULL: no condition, no actions).
const SRestriction* RestrictionIn(const SPropValue& value);
void SetRestriction(SPropValue& value, const SRestriction* restriction);
const ACTIONS* ActionsIn(const SPropValue& value);
void SetActions(SPropValue& value, const ACTIONS* actions);

// As MeasureValue and CopyValue: MAPI_E_INVALID_PARAMETER for a malformed tree (missing pointers, an
// unknown restriction kind), MAPI_E_TOO_COMPLEX for a restriction deeper than 256 levels.
SCODE MeasureTreeValue(const SPropValue& value, size_t& extra);
SCODE CopyTreeValue(const SPropValue& src, SPropValue& dst, PieceAllocator& alloc);

// The encoding in data files; a read fails on anything malformed.
SCODE WriteTreeValue(const SPropValue& value, PayloadWriter& out);
bool ReadTreeValue(PayloadReader& in, ULONG tag, StoredValue& out);

}  // namespace mapisim
