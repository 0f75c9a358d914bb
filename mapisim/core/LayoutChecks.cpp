// Compile-time checks of the 64-bit layouts of the MAPI structures that cross the boundary between
// a client and the simulator, as the toolchain's headers declare them. The Exchange structures are
// checked where ExchangeDefs.h declares them.
#include "core/SimMAPI.h"

#include <cstddef>

#ifndef _WIN64
#error "mapisim is a 64-bit MAPI implementation"
#endif

static_assert(sizeof(SBinary) == 16 && offsetof(SBinary, lpb) == 8);
static_assert(sizeof(SPropValue) == 24);
static_assert(offsetof(SPropValue, ulPropTag) == 0 && offsetof(SPropValue, dwAlignPad) == 4 &&
              offsetof(SPropValue, Value) == 8);
static_assert(sizeof(SPropTagArray) == 8 && offsetof(SPropTagArray, aulPropTag) == 4);
static_assert(sizeof(SPropProblem) == 12 && offsetof(SPropProblem, ulPropTag) == 4 &&
              offsetof(SPropProblem, scode) == 8);
static_assert(offsetof(SPropProblemArray, aProblem) == 4);

static_assert(sizeof(SRow) == 16 && offsetof(SRow, cValues) == 4 && offsetof(SRow, lpProps) == 8);
static_assert(offsetof(SRowSet, aRow) == 8);
static_assert(sizeof(ADRENTRY) == 16 && offsetof(ADRENTRY, cValues) == 4 && offsetof(ADRENTRY, rgPropVals) == 8);
static_assert(offsetof(ADRLIST, aEntries) == 8);

static_assert(sizeof(SRestriction) == 32 && offsetof(SRestriction, res) == 8);
static_assert(sizeof(SPropertyRestriction) == 16 && offsetof(SPropertyRestriction, lpProp) == 8);
static_assert(sizeof(SContentRestriction) == 16 && offsetof(SContentRestriction, lpProp) == 8);
static_assert(sizeof(SCommentRestriction) == 24 && offsetof(SCommentRestriction, lpRes) == 8 &&
              offsetof(SCommentRestriction, lpProp) == 16);
static_assert(sizeof(SAndRestriction) == 16 && offsetof(SAndRestriction, lpRes) == 8);
static_assert(sizeof(SSortOrder) == 8 && offsetof(SSortOrderSet, aSort) == 12);

static_assert(sizeof(MAPIUID) == 16 && offsetof(ENTRYID, ab) == 4);
static_assert(sizeof(MAPINAMEID) == 24 && offsetof(MAPINAMEID, ulKind) == 8 && offsetof(MAPINAMEID, Kind) == 16);
static_assert(sizeof(MAPIERROR) == 32);
static_assert(offsetof(MAPIERROR, lpszError) == 8 && offsetof(MAPIERROR, lpszComponent) == 16 &&
              offsetof(MAPIERROR, ulLowLevelError) == 24 && offsetof(MAPIERROR, ulContext) == 28);

static_assert(sizeof(TABLE_NOTIFICATION) == 80);
static_assert(offsetof(TABLE_NOTIFICATION, hResult) == 4 && offsetof(TABLE_NOTIFICATION, propIndex) == 8 &&
              offsetof(TABLE_NOTIFICATION, propPrior) == 32 && offsetof(TABLE_NOTIFICATION, row) == 56);
static_assert(sizeof(OBJECT_NOTIFICATION) == 72 && offsetof(OBJECT_NOTIFICATION, lpPropTagArray) == 64);
static_assert(sizeof(NEWMAIL_NOTIFICATION) == 56 && offsetof(NEWMAIL_NOTIFICATION, lpszMessageClass) == 40);
static_assert(sizeof(NOTIFICATION) == 88 && offsetof(NOTIFICATION, info) == 8);
static_assert(sizeof(MAPIINIT_0) == 8);
