#include "tables/ClientChecks.h"

#include "core/Audit.h"
#include "core/Text.h"
#include "tables/Restriction.h"

#include <string>

namespace mapisim {
namespace {

constexpr int kMaxDepth = 256;  // deeper trees are refused before they are walked further
constexpr ULONG kRelopMemberOfDl = 0x64;
constexpr ULONG kSortMaximumCategory = 0x04;  // MS-OXCDATA 2.13.1 MaximumCategory

// MS-OXCDATA 2.12.5.1: RELOP_LT ... RELOP_NE and RELOP_MEMBER_OF_DL; RELOP_RE is MAPI's own.
bool DefinedRelop(ULONG relop) { return relop <= RELOP_NE || relop == kRelopMemberOfDl; }

void AuditRelop(const wchar_t* section, const wchar_t* kind, ULONG relop) {
  if (!DefinedRelop(relop))
    ReportProtocolProblem(section,
                          std::wstring(kind) + L" with RelOp " + Hex(relop) + L", which is not a defined one.");
}

void AuditNode(const SRestriction& r, int depth) {
  if (depth > kMaxDepth) return;
  const auto child = [depth](const SRestriction* next) {
    if (next) AuditNode(*next, depth + 1);
  };
  switch (r.rt) {
    case RES_AND:
    case RES_OR:
      for (ULONG i = 0; r.res.resAnd.lpRes && i < r.res.resAnd.cRes; ++i) child(&r.res.resAnd.lpRes[i]);
      return;
    case RES_NOT: child(r.res.resNot.lpRes); return;
    case RES_COUNT: child(CountOf(r).lpRes); return;
    case RES_SUBRESTRICTION: child(r.res.resSub.lpRes); return;
    case RES_COMMENT:
    case RES_ANNOTATION: child(r.res.resComment.lpRes); return;
    case RES_CONTENT:
      if (const ULONG low = r.res.resContent.ulFuzzyLevel & 0xFFFF; low > FL_PREFIX)
        ReportProtocolProblem(L"MS-OXCDATA 2.12.4.1", L"A content restriction with FuzzyLevelLow " + Hex(low, 4) +
                                                          L", none of FL_FULLSTRING, FL_SUBSTRING, FL_PREFIX.");
      return;
    case RES_PROPERTY: AuditRelop(L"MS-OXCDATA 2.12.5.1", L"A property restriction", r.res.resProperty.relop); return;
    case RES_COMPAREPROPS: {
      const SComparePropsRestriction& c = r.res.resCompareProps;
      AuditRelop(L"MS-OXCDATA 2.12.6.1", L"A compare-properties restriction", c.relop);
      if (PROP_TYPE(c.ulPropTag1) != PROP_TYPE(c.ulPropTag2))
        ReportProtocolProblem(L"MS-OXCDATA 2.12.6.1", L"A compare-properties restriction compares " +
                                                          Hex(c.ulPropTag1) + L" with " + Hex(c.ulPropTag2) +
                                                          L", which are not of the same type.");
      return;
    }
    default: return;
  }
}

// MultivalueFlag and MultivalueInstance go together in a sort key (MS-OXCDATA 2.13.1).
bool MultiValued(ULONG tag) { return (PROP_TYPE(tag) & MV_FLAG) != 0; }
bool Instanced(ULONG tag) { return (PROP_TYPE(tag) & MV_INSTANCE) != 0; }

}  // namespace

void AuditRestriction(const SRestriction& root) { AuditNode(root, 0); }

void AuditSortOrderSet(const SSortOrderSet& set) {
  if (set.cCategories > set.cSorts)
    ReportProtocolProblem(L"MS-OXCTABL 2.2.2.3.1", L"CategoryCount " + std::to_wstring(set.cCategories) +
                                                       L" exceeds SortOrderCount " + std::to_wstring(set.cSorts) +
                                                       L".");
  if (set.cExpanded > set.cCategories)
    ReportProtocolProblem(L"MS-OXCTABL 2.2.2.3.1", L"ExpandedCount " + std::to_wstring(set.cExpanded) +
                                                       L" exceeds CategoryCount " + std::to_wstring(set.cCategories) +
                                                       L".");
  ULONG multiValued = 0;
  for (ULONG i = 0; i < set.cSorts; ++i) {
    const SSortOrder& key = set.aSort[i];
    const std::wstring name = L"Sort key " + std::to_wstring(i) + L" (" + Hex(key.ulPropTag) + L")";
    if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND && key.ulOrder != kSortMaximumCategory)
      ReportProtocolProblem(L"MS-OXCDATA 2.13.1", name + L" has Order " + Hex(key.ulOrder) +
                                                      L", none of ascending, descending, maximum category.");
    if (MultiValued(key.ulPropTag) != Instanced(key.ulPropTag))
      ReportProtocolProblem(L"MS-OXCDATA 2.13.1", name +
                                                      L" sets one of MultivalueFlag and MultivalueInstance "
                                                      L"without the other.");
    if (MultiValued(key.ulPropTag) && ++multiValued == 2)
      ReportProtocolProblem(L"MS-OXCDATA 2.13.2", name + L" is a second multi-valued key; at most one is allowed.");
  }
}

void AuditColumns(const SPropTagArray& columns) {
  if (columns.cValues == 0) ReportProtocolProblem(L"MS-OXCTABL 2.2.2.2.1", L"No columns; a table has at least one.");
  for (ULONG i = 0; i < columns.cValues; ++i)
    if (Instanced(columns.aulPropTag[i]) && !MultiValued(columns.aulPropTag[i]))
      ReportProtocolProblem(L"MS-OXCDATA 2.11.1.3",
                            L"Column " + Hex(columns.aulPropTag[i]) + L" sets MultivalueInstance without Multivalue.");
}

}  // namespace mapisim
