// IMAPITable over rows held by the simulator: columns, reading, seeking, bookmarks, finding,
// sorting, the row cap and approximate counts, faults, and HrQueryAllRows.
#include "SimTable.h"

#include <functional>

using namespace SimTable;

namespace {

// Five rows in natural order Anna bert Carl dora Emil.
std::vector<TRow> People() {
  std::vector<TRow> rows(5);
  rows[0].Text(kName, L"Anna").Long(kImportance, 1).Ansi(kSubjectA, "zeta");
  rows[1].Text(kName, L"bert").Long(kImportance, 2).Ansi(kSubjectA, "Alpha");
  rows[2].Text(kName, L"Carl").Long(kImportance, 1);
  rows[3].Text(kName, L"dora").Long(kImportance, 0).Ansi(kSubjectA, "alpha");
  rows[4].Text(kName, L"Emil").Long(kImportance, 2).Ansi(kSubjectA, "Beta");
  return rows;
}

class Table : public ::testing::Test {
 protected:
  Table() : FCreated(CreateTable(People())) { NameColumn(Get()); }
  IMAPITable* Get() const { return FCreated.Table.get(); }
  uint32_t Id() const { return FCreated.Id; }
  void Sort(std::initializer_list<SSortOrder> AKeys) {
    std::vector<BYTE> buffer(CbNewSSortOrderSet(AKeys.size()));
    auto* set = reinterpret_cast<LPSSortOrderSet>(buffer.data());
    set->cSorts = static_cast<ULONG>(AKeys.size());
    set->cCategories = set->cExpanded = 0;
    ULONG i = 0;
    for (const SSortOrder& key : AKeys) set->aSort[i++] = key;
    ASSERT_EQ(Get()->SortTable(set, 0), S_OK);
  }

  TCreated FCreated;
};

// ---- Columns ----

TEST_F(Table, ColumnsComeBackInTheirOrderWithErrorsForAbsentValues) {
  SizedSPropTagArray(6, columns) = {
      6, {kImportance, kName, kNameA, PR_BODY_W, PROP_TAG(PT_UNICODE, PROP_ID(kSubjectA)), PR_INSTANCE_KEY}};
  ASSERT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), TBL_BATCH), S_OK);
  TRows rows;
  ASSERT_EQ(Get()->QueryRows(3, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 3u);
  const SRow& bert = rows[1];
  ASSERT_EQ(bert.cValues, 6u);
  EXPECT_EQ(bert.lpProps[0].ulPropTag, kImportance);
  EXPECT_EQ(bert.lpProps[0].Value.l, 2);
  EXPECT_EQ(bert.lpProps[1].ulPropTag, kName);
  EXPECT_STREQ(bert.lpProps[1].Value.lpszW, L"bert");
  EXPECT_EQ(bert.lpProps[2].ulPropTag, kNameA);  // the twin column, converted to 8 bits
  EXPECT_STREQ(bert.lpProps[2].Value.lpszA, "bert");
  EXPECT_EQ(bert.lpProps[3].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_W)));
  EXPECT_EQ(bert.lpProps[3].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(bert.lpProps[4].ulPropTag, PROP_TAG(PT_UNICODE, PROP_ID(kSubjectA)));  // stored 8-bit, asked wide
  EXPECT_STREQ(bert.lpProps[4].Value.lpszW, L"Alpha");
  EXPECT_EQ(rows[2].lpProps[4].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kSubjectA)));  // Carl has no subject
  ASSERT_EQ(bert.lpProps[5].ulPropTag, PR_INSTANCE_KEY);
  const std::vector<BYTE> key(bert.lpProps[5].Value.bin.lpb,
                              bert.lpProps[5].Value.bin.lpb + bert.lpProps[5].Value.bin.cb);
  EXPECT_EQ(key, InstanceKey(Id(), 2));
}

TEST_F(Table, AColumnOfAnotherTypeIsAnError) {
  SizedSPropTagArray(2, columns) = {
      2, {PROP_TAG(PT_LONG, PROP_ID(kName)), PROP_TAG(PT_UNSPECIFIED, PROP_ID(kImportance))}};
  ASSERT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(Get()->QueryRows(1, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_EQ(rows[0].lpProps[0].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kName)));
  EXPECT_EQ(rows[0].lpProps[1].ulPropTag, kImportance);  // PT_UNSPECIFIED: the stored type
}

TEST_F(Table, QueryColumnsAnswersTheSetOrEveryColumn) {
  TBuffer<SPropTagArray> current;
  ASSERT_EQ(Get()->QueryColumns(0, current.put()), S_OK);
  ASSERT_EQ(current->cValues, 1u);
  EXPECT_EQ(current->aulPropTag[0], kName);
  TBuffer<SPropTagArray> all;
  ASSERT_EQ(Get()->QueryColumns(TBL_ALL_COLUMNS, all.put()), S_OK);
  const std::vector<ULONG> tags(all->aulPropTag, all->aulPropTag + all->cValues);
  EXPECT_EQ(tags, (std::vector<ULONG>{PR_INSTANCE_KEY, kName, kImportance, kSubjectA}));
  // A new view starts with the table's initial columns: the same list.
  TTable other = OpenView(Id());
  TBuffer<SPropTagArray> initial;
  ASSERT_EQ(other->QueryColumns(0, initial.put()), S_OK);
  EXPECT_EQ(std::vector<ULONG>(initial->aulPropTag, initial->aulPropTag + initial->cValues), tags);
}

TEST_F(Table, SetColumnsRefusesWhatItCannotShow) {
  SizedSPropTagArray(1, none) = {0, {0}};
  EXPECT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&none), 0), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(Get()->SetColumns(nullptr, 0), MAPI_E_INVALID_PARAMETER);
  SizedSPropTagArray(1, instance) = {1, {PROP_TAG(PT_MV_UNICODE | MV_INSTANCE, 0x8010)}};
  EXPECT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&instance), 0), MAPI_E_TOO_COMPLEX);
  // MultivalueInstance on a single-valued type: the client broke a rule, not just asked too much.
  SizedSPropTagArray(2, single) = {2, {kName, PROP_TAG(PT_LONG | MV_INSTANCE, 0x8011)}};
  EXPECT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&single), 0), MAPI_E_TOO_COMPLEX);
  SizedSPropTagArray(1, name) = {1, {kName}};
  EXPECT_EQ(Get()->SetColumns(reinterpret_cast<LPSPropTagArray>(&name), 0x100), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(AllNames(Get()), L"Anna bert Carl dora Emil");
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(),
            (std::vector<std::wstring>{L"MS-OXCTABL 2.2.2.2.1", L"MS-OXCDATA 2.11.1.3"}));
}

// ---- Reading ----

struct TQueryCase {
  const char* Name;
  LONG Start;  // rows from the beginning
  LONG Count;
  ULONG Flags;
  const wchar_t* Expected;
  ULONG After;  // the cursor afterwards
};
void PrintTo(const TQueryCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class QueryRows : public Table, public ::testing::WithParamInterface<TQueryCase> {};

TEST_P(QueryRows, ReadsFromTheCursor) {
  const TQueryCase& c = GetParam();
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, c.Start, nullptr), S_OK);
  const uint32_t blocks = Audit().liveBlocks;
  TRows rows;
  ASSERT_EQ(Get()->QueryRows(c.Count, c.Flags, rows.put()), S_OK);
  EXPECT_EQ(Names(rows), c.Expected);
  EXPECT_EQ(Position(Get()), c.After);
  // One block per row and one for the set; FreeProws releases them all (the audit checks the rest).
  EXPECT_EQ(Audit().liveBlocks, blocks + rows.Count() + 1);
}

const TQueryCase kQueryCases[] = {
    {"Forward", 0, 2, 0, L"Anna bert", 2},
    {"ForwardPastTheEnd", 3, 10, 0, L"dora Emil", 5},
    {"AtTheEnd", 5, 3, 0, L"", 5},
    {"NoAdvance", 1, 2, TBL_NOADVANCE, L"bert Carl", 1},
    {"Backward", 4, -2, 0, L"Carl dora", 2},
    {"BackwardPastTheBeginning", 1, -3, 0, L"Anna", 0},
    {"BackwardAtTheBeginning", 0, -1, 0, L"", 0},
    {"BackwardNoAdvance", 5, -2, TBL_NOADVANCE, L"dora Emil", 5},
};
INSTANTIATE_TEST_SUITE_P(Table, QueryRows, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Table, QueryRowsRefusesZeroRowsAndUnknownFlags) {
  TRows rows;
  EXPECT_EQ(Get()->QueryRows(0, 0, rows.put()), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(rows.get(), nullptr);
  EXPECT_EQ(Get()->QueryRows(1, 0x10, rows.put()), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(Get()->QueryRows(1, 0, nullptr), MAPI_E_INVALID_PARAMETER);
}

TEST_F(Table, RowsPerQueryCapMakesReadersLoop) {
  ASSERT_EQ(MAPISimSetMode(L"RowsPerQueryCap", 2), S_OK);
  EXPECT_EQ(Query(Get(), 10), L"Anna bert");
  EXPECT_EQ(Query(Get(), -10), L"Anna bert");
  EXPECT_EQ(Query(Get(), 1), L"Anna");
  TRows all;
  ASSERT_EQ(HrQueryAllRows(Get(), nullptr, nullptr, nullptr, 0, all.put()), S_OK);
  EXPECT_EQ(Names(all), L"Anna bert Carl dora Emil");
  ASSERT_EQ(MAPISimSetMode(L"RowsPerQueryCap", 0), S_OK);
  EXPECT_EQ(AllNames(Get()), L"Anna bert Carl dora Emil");
}

// ---- Seeking ----

struct TSeekCase {
  const char* Name;
  LONG Start;
  BOOKMARK Origin;
  LONG Rows;
  LONG Sought;
  ULONG After;
};
void PrintTo(const TSeekCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SeekRow : public Table, public ::testing::WithParamInterface<TSeekCase> {};

TEST_P(SeekRow, ClampsAndReportsTheRowsMoved) {
  const TSeekCase& c = GetParam();
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, c.Start, nullptr), S_OK);
  LONG sought = 99;
  ASSERT_EQ(Get()->SeekRow(c.Origin, c.Rows, &sought), S_OK);
  EXPECT_EQ(sought, c.Sought);
  EXPECT_EQ(Position(Get()), c.After);
}

const TSeekCase kSeekCases[] = {
    {"FromTheBeginning", 3, BOOKMARK_BEGINNING, 2, 2, 2},    {"BeforeTheBeginning", 3, BOOKMARK_BEGINNING, -2, 0, 0},
    {"PastTheEnd", 0, BOOKMARK_BEGINNING, 9, 5, 5},          {"CurrentForward", 1, BOOKMARK_CURRENT, 3, 3, 4},
    {"CurrentBackward", 4, BOOKMARK_CURRENT, -3, -3, 1},     {"CurrentBackwardClamped", 2, BOOKMARK_CURRENT, -7, -2, 0},
    {"CurrentForwardClamped", 4, BOOKMARK_CURRENT, 7, 1, 5}, {"FromTheEnd", 0, BOOKMARK_END, -1, -1, 4},
    {"FromTheEndForward", 0, BOOKMARK_END, 1, 0, 5},         {"Nowhere", 2, BOOKMARK_CURRENT, 0, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, SeekRow, ::testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Table, SeekRowApproxAndQueryPositionUseFractions) {
  ASSERT_EQ(Get()->SeekRowApprox(3, 5), S_OK);
  ULONG row = 0, numerator = 0, denominator = 0;
  ASSERT_EQ(Get()->QueryPosition(&row, &numerator, &denominator), S_OK);
  EXPECT_EQ(row, 3u);
  EXPECT_EQ(numerator, 3u);
  EXPECT_EQ(denominator, 5u);
  ASSERT_EQ(Get()->SeekRowApprox(1, 1), S_OK);
  EXPECT_EQ(Position(Get()), 5u);
  ASSERT_EQ(Get()->SeekRowApprox(0, 7), S_OK);
  EXPECT_EQ(Position(Get()), 0u);
  EXPECT_EQ(Get()->SeekRowApprox(1, 0), MAPI_E_INVALID_PARAMETER);
}

// ---- Bookmarks ----

TEST_F(Table, BookmarksPointAtRowsAndSurviveAReSort) {
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, 2, nullptr), S_OK);  // Carl
  BOOKMARK carl = 0;
  ASSERT_EQ(Get()->CreateBookmark(&carl), S_OK);
  EXPECT_EQ(Audit().bookmarks, 1u);
  Sort({{kName, TABLE_SORT_DESCEND}});
  EXPECT_EQ(AllNames(Get()), L"Emil dora Carl bert Anna");
  LONG sought = 0;
  ASSERT_EQ(Get()->SeekRow(carl, 0, &sought), S_OK);
  EXPECT_EQ(Position(Get()), 2u);
  EXPECT_EQ(Query(Get(), 1), L"Carl");
  ASSERT_EQ(Get()->SeekRow(carl, 1, &sought), S_OK);
  EXPECT_EQ(sought, 1);
  EXPECT_EQ(Query(Get(), 1), L"bert");
  ASSERT_EQ(Get()->FreeBookmark(carl), S_OK);
  EXPECT_EQ(Audit().bookmarks, 0u);
  EXPECT_EQ(Get()->SeekRow(carl, 0, nullptr), MAPI_E_INVALID_BOOKMARK);
  EXPECT_EQ(Get()->FreeBookmark(carl), MAPI_E_INVALID_BOOKMARK);
  EXPECT_EQ(Get()->FreeBookmark(BOOKMARK_CURRENT), S_OK);  // predefined: nothing to free
}

TEST_F(Table, ABookmarkOnADeletedRowReportsThePositionChanged) {
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, 2, nullptr), S_OK);  // Carl
  BOOKMARK carl = 0;
  ASSERT_EQ(Get()->CreateBookmark(&carl), S_OK);
  ASSERT_EQ(MAPISimTableDeleteRow(Id(), 3), S_OK);
  ASSERT_EQ(MAPISimTableDeleteRow(Id(), 1), S_OK);  // a row before it goes too
  EXPECT_EQ(Get()->SeekRow(carl, 0, nullptr), MAPI_W_POSITION_CHANGED);
  EXPECT_EQ(Query(Get(), 1), L"dora");  // the row that followed it
  EXPECT_EQ(Get()->FindRow(nullptr, carl, 0), MAPI_E_INVALID_PARAMETER);
  ASSERT_EQ(Get()->FreeBookmark(carl), S_OK);
}

TEST_F(Table, ABookmarkAtTheEndStaysAtTheEnd) {
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_END, 0, nullptr), S_OK);
  BOOKMARK end = 0;
  ASSERT_EQ(Get()->CreateBookmark(&end), S_OK);
  EXPECT_EQ(MAPISimTableAddRow(Id(), 0, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
  TRow fritz;
  fritz.Text(kName, L"Fritz");
  const MAPISimRow row = fritz.Sim();
  ASSERT_EQ(MAPISimTableAddRow(Id(), 0, &row, nullptr), S_OK);
  LONG sought = 0;
  ASSERT_EQ(Get()->SeekRow(end, -1, &sought), S_OK);
  EXPECT_EQ(Query(Get(), 1), L"Fritz");
  ASSERT_EQ(Get()->FreeBookmark(end), S_OK);
}

TEST_F(Table, BookmarksGoWithTheirView) {
  {
    TTable other = OpenView(Id());
    BOOKMARK mark = 0;
    ASSERT_EQ(other->CreateBookmark(&mark), S_OK);
    EXPECT_EQ(Audit().bookmarks, 1u);
  }
  EXPECT_EQ(Audit().bookmarks, 0u);
}

// ---- FindRow ----

SRestriction NameIs(SPropValue& AValue, const wchar_t* AName) {
  AValue = SPropValue{kName, 0, {}};
  AValue.Value.lpszW = const_cast<wchar_t*>(AName);
  SRestriction r{};
  r.rt = RES_CONTENT;
  r.res.resContent = SContentRestriction{FL_PREFIX | FL_IGNORECASE, kName, &AValue};
  return r;
}

struct TFindCase {
  const char* Name;
  const wchar_t* Prefix;
  LONG Start;
  BOOKMARK Origin;
  ULONG Flags;
  HRESULT Result;
  ULONG After;
};
void PrintTo(const TFindCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class FindRow : public Table, public ::testing::WithParamInterface<TFindCase> {
 protected:
  FindRow() {
    // A second "c" row: Anna bert Carl dora Emil cleo.
    TRow cleo;
    cleo.Text(kName, L"cleo");
    const MAPISimRow row = cleo.Sim();
    EXPECT_EQ(MAPISimTableAddRow(Id(), 0, &row, nullptr), S_OK);
  }
};

TEST_P(FindRow, SearchesFromTheOriginInItsDirection) {
  const TFindCase& c = GetParam();
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, c.Start, nullptr), S_OK);
  SPropValue value;
  SRestriction r = NameIs(value, c.Prefix);
  EXPECT_EQ(Get()->FindRow(&r, c.Origin, c.Flags), c.Result);
  EXPECT_EQ(Position(Get()), c.After);
}

const TFindCase kFindCases[] = {
    {"ForwardFromTheBeginning", L"c", 4, BOOKMARK_BEGINNING, 0, S_OK, 2},
    {"ForwardFromTheCurrentRow", L"c", 2, BOOKMARK_CURRENT, 0, S_OK, 2},
    {"ForwardPastTheCurrentRow", L"c", 3, BOOKMARK_CURRENT, 0, S_OK, 5},
    {"BackwardFromTheEnd", L"c", 0, BOOKMARK_END, DIR_BACKWARD, S_OK, 5},
    {"BackwardFromTheCurrentRow", L"c", 5, BOOKMARK_CURRENT, DIR_BACKWARD, S_OK, 2},
    {"BackwardFromTheBeginning", L"a", 3, BOOKMARK_BEGINNING, DIR_BACKWARD, MAPI_E_NOT_FOUND, 3},
    {"NotFoundLeavesTheCursor", L"x", 4, BOOKMARK_BEGINNING, 0, MAPI_E_NOT_FOUND, 4},
    {"NotFoundAfterTheCurrentRow", L"a", 1, BOOKMARK_CURRENT, 0, MAPI_E_NOT_FOUND, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, FindRow, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Table, FindRowFromABookmarkAndWithBadArguments) {
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, 3, nullptr), S_OK);
  BOOKMARK dora = 0;
  ASSERT_EQ(Get()->CreateBookmark(&dora), S_OK);
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  SPropValue value;
  SRestriction r = NameIs(value, L"e");
  EXPECT_EQ(Get()->FindRow(&r, dora, 0), S_OK);
  EXPECT_EQ(Position(Get()), 4u);
  EXPECT_EQ(Get()->FindRow(&r, dora, 0x8), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(Get()->FindRow(&r, 12345, 0), MAPI_E_INVALID_BOOKMARK);
  ASSERT_EQ(Get()->FreeBookmark(dora), S_OK);
}

// ---- Sorting ----

TEST_F(Table, SortsBySeveralKeysKeepingNaturalOrderForTies) {
  Sort({{kImportance, TABLE_SORT_DESCEND}});
  EXPECT_EQ(AllNames(Get()), L"bert Emil Anna Carl dora");
  Sort({{kImportance, TABLE_SORT_ASCEND}, {kName, TABLE_SORT_DESCEND}});
  EXPECT_EQ(AllNames(Get()), L"dora Carl Anna Emil bert");
  // Strings ignore case; a missing value sorts first; text compares across widths.
  Sort({{PROP_TAG(PT_UNICODE, PROP_ID(kSubjectA)), TABLE_SORT_ASCEND}});
  EXPECT_EQ(AllNames(Get()), L"Carl bert dora Emil Anna");
  Sort({});
  EXPECT_EQ(AllNames(Get()), L"Anna bert Carl dora Emil");
}

TEST_F(Table, SortingMovesTheCursorToTheBeginning) {
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_BEGINNING, 3, nullptr), S_OK);
  Sort({{kName, TABLE_SORT_ASCEND}});
  EXPECT_EQ(Position(Get()), 0u);
}

TEST_F(Table, QuerySortOrderAnswersTheKeys) {
  Sort({{kImportance, TABLE_SORT_DESCEND}, {kName, TABLE_SORT_ASCEND}});
  TBuffer<SSortOrderSet> keys;
  ASSERT_EQ(Get()->QuerySortOrder(keys.put()), S_OK);
  ASSERT_EQ(keys->cSorts, 2u);
  EXPECT_EQ(keys->aSort[0].ulPropTag, kImportance);
  EXPECT_EQ(keys->aSort[0].ulOrder, TABLE_SORT_DESCEND);
  EXPECT_EQ(keys->aSort[1].ulPropTag, kName);
  EXPECT_EQ(keys->aSort[1].ulOrder, TABLE_SORT_ASCEND);
}

struct TBadSortCase {
  const char* Name;
  std::vector<SSortOrder> Keys;
  ULONG Categories;
  HRESULT Expected;
  std::vector<std::wstring> Sections;  // what the protocol audit records: the client rules broken
  ULONG Expanded = 0;
};
void PrintTo(const TBadSortCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class BadSort : public Table, public ::testing::WithParamInterface<TBadSortCase> {};

TEST_P(BadSort, IsRefusedAndChangesNothing) {
  Sort({{kName, TABLE_SORT_DESCEND}});
  const std::vector<SSortOrder>& keys = GetParam().Keys;
  std::vector<BYTE> buffer(CbNewSSortOrderSet(keys.size()));
  auto* set = reinterpret_cast<LPSSortOrderSet>(buffer.data());
  *set = {static_cast<ULONG>(keys.size()), GetParam().Categories, GetParam().Expanded, {}};
  std::copy(keys.begin(), keys.end(), set->aSort);
  EXPECT_EQ(Get()->SortTable(set, 0), GetParam().Expected);
  EXPECT_EQ(AllNames(Get()), L"Emil dora Carl bert Anna");
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), GetParam().Sections);
}

const ULONG kKeywordInstances = PROP_TAG(PT_MV_UNICODE | MV_INSTANCE, PROP_ID(kKeywords));
const TBadSortCase kBadSorts[] = {
    {"Categories", {{kName, TABLE_SORT_ASCEND}}, 1, MAPI_E_TOO_COMPLEX, {}},
    {"UnknownDirection", {{kName, 7}}, 0, MAPI_E_INVALID_PARAMETER, {L"MS-OXCDATA 2.13.1"}},
    {"MultiValued", {{kKeywords, TABLE_SORT_ASCEND}}, 0, MAPI_E_TOO_COMPLEX, {L"MS-OXCDATA 2.13.1"}},
    {"NoProperty", {{PR_NULL, TABLE_SORT_ASCEND}}, 0, MAPI_E_INVALID_PARAMETER, {}},
    {"MoreCategoriesThanKeys", {{kName, TABLE_SORT_ASCEND}}, 2, MAPI_E_TOO_COMPLEX, {L"MS-OXCTABL 2.2.2.3.1"}},
    {"MoreExpandedThanCategories", {{kName, TABLE_SORT_ASCEND}}, 0, MAPI_E_TOO_COMPLEX, {L"MS-OXCTABL 2.2.2.3.1"}, 1},
    {"InstanceOfASingleValue",
     {{PROP_TAG(PT_UNICODE | MV_INSTANCE, PROP_ID(kName)), TABLE_SORT_ASCEND}},
     0,
     MAPI_E_TOO_COMPLEX,
     {L"MS-OXCDATA 2.13.1"}},
    {"TwoMultiValuedKeys",
     {{kKeywordInstances, TABLE_SORT_ASCEND}, {kKeywordInstances, TABLE_SORT_DESCEND}},
     0,
     MAPI_E_TOO_COMPLEX,
     {L"MS-OXCDATA 2.13.2"}},
};
INSTANTIATE_TEST_SUITE_P(Table, BadSort, ::testing::ValuesIn(kBadSorts),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Counts ----

struct TApproxCase {
  const char* Name;
  ULONG Rows;
  ULONG Step;
  ULONG Count;
  HRESULT Result;
  ULONG Numerator;  // at row 13 (or the end, when there are fewer rows)
};
void PrintTo(const TApproxCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ApproximateCount : public ::testing::TestWithParam<TApproxCase> {};

TEST_P(ApproximateCount, RoundsToTheStep) {
  const TApproxCase& c = GetParam();
  std::vector<TRow> rows(c.Rows);
  for (ULONG i = 0; i < c.Rows; ++i) rows[i].Long(kImportance, static_cast<LONG>(i));
  TCreated created = CreateTable(rows);
  ASSERT_EQ(MAPISimSetMode(L"ApproximateRowCount", c.Step), S_OK);
  ULONG count = 99;
  EXPECT_EQ(created.Table->GetRowCount(0, &count), c.Result);
  EXPECT_EQ(count, c.Count);
  ASSERT_EQ(created.Table->SeekRow(BOOKMARK_BEGINNING, 13, nullptr), S_OK);
  ULONG row = 0, numerator = 0, denominator = 0;
  ASSERT_EQ(created.Table->QueryPosition(&row, &numerator, &denominator), S_OK);
  EXPECT_EQ(row, std::min<ULONG>(13, c.Rows));
  EXPECT_EQ(numerator, c.Numerator);
  EXPECT_EQ(denominator, std::max<ULONG>(c.Count, 1));
}

const TApproxCase kApproxCases[] = {
    {"Exact", 14, 0, 14, S_OK, 13},
    {"RoundedDown", 14, 10, 10, MAPI_W_APPROX_COUNT, 10},
    {"HalfRoundsUp", 15, 10, 20, MAPI_W_APPROX_COUNT, 10},
    {"FewRowsAreNeverZero", 3, 10, 10, MAPI_W_APPROX_COUNT, 0},
    {"Empty", 0, 10, 0, MAPI_W_APPROX_COUNT, 0},
    {"OtherStep", 100, 25, 100, MAPI_W_APPROX_COUNT, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, ApproximateCount, ::testing::ValuesIn(kApproxCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Table, GetRowCountFollowsTheRestriction) {
  ULONG count = 0;
  ASSERT_EQ(Get()->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 5u);
  SPropValue two{kImportance, 0, {}};
  two.Value.l = 2;
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = SPropertyRestriction{RELOP_EQ, kImportance, &two};
  ASSERT_EQ(Get()->Restrict(&r, 0), S_OK);
  ASSERT_EQ(Get()->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Get()->GetRowCount(1, &count), MAPI_E_UNKNOWN_FLAGS);
  ASSERT_EQ(Get()->Restrict(nullptr, 0), S_OK);
  ASSERT_EQ(Get()->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 5u);
}

// ---- Faults and the rest of the interface ----

struct TFaultCase {
  const char* Name;
  const wchar_t* Method;
  HRESULT Fault;
  std::function<HRESULT(IMAPITable*)> Call;
};
void PrintTo(const TFaultCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TableFault : public Table, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(TableFault, IsTakenByTheNextCallOnceAndChangesNothing) {
  const TFaultCase& c = GetParam();
  ASSERT_EQ(MAPISimInjectFault(c.Method, c.Fault), S_OK);
  EXPECT_EQ(c.Call(Get()), c.Fault);
  TBuffer<MAPIERROR> error;
  ASSERT_EQ(Get()->GetLastError(c.Fault, 0, error.put()), S_OK);
  ASSERT_NE(error.get(), nullptr);
  const std::string text(reinterpret_cast<const char*>(error->lpszError));  // 8-bit without MAPI_UNICODE
  EXPECT_NE(text.find("injected fault"), std::string::npos) << text;
  EXPECT_EQ(AllNames(Get()), L"Anna bert Carl dora Emil");
  EXPECT_TRUE(SUCCEEDED(c.Call(Get())));  // the fault was taken
  SizedSSortOrderSet(1, natural) = {0, 0, 0, {}};
  ASSERT_EQ(Get()->SortTable(reinterpret_cast<LPSSortOrderSet>(&natural), 0), S_OK);
  ASSERT_EQ(Get()->Restrict(nullptr, 0), S_OK);
}

SizedSSortOrderSet(1, gByName) = {1, 0, 0, {{kName, TABLE_SORT_DESCEND}}};
SPropValue gTwo{kImportance, 0, {.l = 2}};
SRestriction gImportanceTwo{RES_PROPERTY, {.resProperty = {RELOP_EQ, kImportance, &gTwo}}};

const TFaultCase kFaults[] = {
    {"SortTableBusy", L"IMAPITable::SortTable", MAPI_E_BUSY,
     [](IMAPITable* t) { return t->SortTable(reinterpret_cast<LPSSortOrderSet>(&gByName), 0); }},
    {"RestrictRefused", L"IMAPITable::Restrict", MAPI_E_TOO_COMPLEX,
     [](IMAPITable* t) { return t->Restrict(&gImportanceTwo, 0); }},
    {"GetRowCountRefused", L"IMAPITable::GetRowCount", MAPI_E_NO_ACCESS,
     [](IMAPITable* t) {
       ULONG count = 0;
       return t->GetRowCount(0, &count);
     }},
    {"QueryRowsBusy", L"IMAPITable::QueryRows", MAPI_E_BUSY,
     [](IMAPITable* t) {
       TRows rows;
       const HRESULT hr = t->QueryRows(1, TBL_NOADVANCE, rows.put());
       EXPECT_EQ(rows.get() == nullptr, FAILED(hr));
       return hr;
     }},
    {"SeekRowCancelled", L"IMAPITable::SeekRow", MAPI_E_USER_CANCEL,
     [](IMAPITable* t) { return t->SeekRow(BOOKMARK_CURRENT, 0, nullptr); }},
};
INSTANTIATE_TEST_SUITE_P(Table, TableFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Table, StatusAndCompletionAreImmediateAndCategoriesUnsupported) {
  ULONG status = 99, type = 99;
  ASSERT_EQ(Get()->GetStatus(&status, &type), S_OK);
  EXPECT_EQ(status, TBLSTAT_COMPLETE);
  EXPECT_EQ(type, TBLTYPE_DYNAMIC);
  status = 99;
  ASSERT_EQ(Get()->WaitForCompletion(0, 1000, &status), S_OK);
  EXPECT_EQ(status, TBLSTAT_COMPLETE);
  EXPECT_EQ(Get()->Abort(), MAPI_E_UNABLE_TO_ABORT);
  TRows rows;
  ULONG more = 9;
  BYTE key[8] = {};
  EXPECT_EQ(Get()->ExpandRow(sizeof key, key, 1, 0, rows.put(), &more), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(rows.get(), nullptr);
  ULONG count = 9;
  EXPECT_EQ(Get()->CollapseRow(sizeof key, key, 0, &count), MAPI_E_NO_SUPPORT);
  ULONG cb = 9;
  LPBYTE state = key;
  EXPECT_EQ(Get()->GetCollapseState(0, sizeof key, key, &cb, &state), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(state, nullptr);
  BOOKMARK location = 9;
  EXPECT_EQ(Get()->SetCollapseState(0, sizeof key, key, &location), MAPI_E_NO_SUPPORT);
  // GetLastError describes the failure it is asked about, in the width asked for.
  TBuffer<MAPIERROR> error;
  ASSERT_EQ(Get()->GetLastError(MAPI_E_NO_SUPPORT, MAPI_UNICODE, error.put()), S_OK);
  ASSERT_NE(error.get(), nullptr);
  EXPECT_NE(std::wstring(reinterpret_cast<LPWSTR>(error->lpszError)).find(L"IMAPITable::SetCollapseState"),
            std::wstring::npos);
  TBuffer<MAPIERROR> other;
  ASSERT_EQ(Get()->GetLastError(MAPI_E_BUSY, 0, other.put()), S_OK);
  EXPECT_EQ(other.get(), nullptr);
}

TEST_F(Table, QueryInterfaceAnswersTheTableOnly) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(Get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  void* prop = reinterpret_cast<void*>(1);
  EXPECT_EQ(Get()->QueryInterface(IID_IMAPIProp, &prop), E_NOINTERFACE);
  EXPECT_EQ(prop, nullptr);
}

// ---- HrQueryAllRows ----

TEST_F(Table, HrQueryAllRowsAppliesColumnsRestrictionAndSort) {
  SizedSPropTagArray(2, columns) = {2, {kName, kImportance}};
  SPropValue one{kImportance, 0, {}};
  one.Value.l = 1;
  SRestriction atLeastOne{};
  atLeastOne.rt = RES_PROPERTY;
  atLeastOne.res.resProperty = SPropertyRestriction{RELOP_GE, kImportance, &one};
  ASSERT_EQ(Get()->SeekRow(BOOKMARK_END, 0, nullptr), S_OK);
  TRows rows;
  ASSERT_EQ(HrQueryAllRows(Get(), reinterpret_cast<LPSPropTagArray>(&columns), &atLeastOne,
                           reinterpret_cast<LPSSortOrderSet>(&gByName), 0, rows.put()),
            S_OK);
  EXPECT_EQ(Names(rows), L"Emil Carl bert Anna");
  ASSERT_EQ(rows.Count(), 4u);
  EXPECT_EQ(rows[0].cValues, 2u);
  EXPECT_EQ(rows[0].lpProps[1].Value.l, 2);
  TRows limited;
  EXPECT_EQ(HrQueryAllRows(Get(), nullptr, nullptr, nullptr, 3, limited.put()), MAPI_E_TABLE_TOO_BIG);
  EXPECT_EQ(limited.get(), nullptr);
  EXPECT_EQ(HrQueryAllRows(nullptr, nullptr, nullptr, nullptr, 0, limited.put()), MAPI_E_INVALID_PARAMETER);
}

// ---- Size ----

// Not a timed test: a quadratic implementation would not finish in the suite's time.
TEST(LargeTable, ReadsAHundredThousandRows) {
  constexpr ULONG kRows = 100000;
  std::vector<TRow> rows(kRows);
  for (ULONG i = 0; i < kRows; ++i) rows[i].Long(kImportance, static_cast<LONG>(i)).Text(kName, L"row");
  TCreated created = CreateTable(rows, {kImportance});
  ULONG seen = 0;
  bool ordered = true;
  for (;;) {
    TRows chunk;
    ASSERT_EQ(created.Table->QueryRows(5000, 0, chunk.put()), S_OK);
    if (chunk.Count() == 0) break;
    for (ULONG i = 0; i < chunk.Count(); ++i) ordered = ordered && chunk[i].lpProps[0].Value.l == LONG(seen + i);
    seen += chunk.Count();
  }
  EXPECT_EQ(seen, kRows);
  EXPECT_TRUE(ordered);
  TRows all;
  ASSERT_EQ(HrQueryAllRows(created.Table.get(), nullptr, nullptr, nullptr, 0, all.put()), S_OK);
  EXPECT_EQ(all.Count(), kRows);
}

}  // namespace
