// Indexed access in batches, the cursor walk, bookmarks and lookups, and the row count with the
// provider's approximate, refused, busy and end-of-session answers.
#include "TableFixture.h"

namespace TableTest {
namespace {

bool StartsWith(const std::wstring& AText, const std::wstring& APrefix) { return AText.rfind(APrefix, 0) == 0; }

// ---- Indexed access -----------------------------------------------------------------------------

struct TBatchCase {
  int Index;
  std::vector<std::wstring> SeekRow;  // details of the SeekRow calls, in order
  int Approx;                         // SeekRowApprox calls
  int FirstCached, LastCached;
};

class BatchedAccess : public TableTest, public ::testing::WithParamInterface<TBatchCase> {};

TEST_P(BatchedAccess, PositionsFromTheNearerEndAndCachesTheBatch) {
  const TBatchCase& c = GetParam();
  TMAPITable table(FSim.Table.get());
  ASSERT_EQ(table.GetCount(), 100);
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(c.Index)), SubjectOf(c.Index));
  const auto seeks = CallsOf(L"SeekRow");
  ASSERT_EQ(seeks.size(), c.SeekRow.size());
  for (size_t i = 0; i < seeks.size(); ++i) EXPECT_TRUE(StartsWith(seeks[i], c.SeekRow[i])) << seeks[i];
  EXPECT_EQ(CallsOf(L"SeekRowApprox").size(), static_cast<size_t>(c.Approx));
  const auto queries = CallsOf(L"QueryRows");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_TRUE(StartsWith(queries[0], L"rows=20")) << queries[0];
  // The rest of the batch comes from the cache, the next row does not.
  CorvaneTest::SimCallLogClear();
  for (int i = c.FirstCached; i <= c.LastCached; ++i) EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(i)), SubjectOf(i));
  EXPECT_TRUE(CallsOf(L"QueryRows").empty());
  if (c.LastCached < 99) {
    table.GetMAPITableRows(c.LastCached + 1);
    EXPECT_EQ(CallsOf(L"QueryRows").size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BatchedAccess,
                         ::testing::Values(TBatchCase{50, {L"origin=CURRENT rows=0"}, 1, 50, 69},
                                           TBatchCase{90, {L"origin=END rows=-10"}, 0, 90, 99},
                                           TBatchCase{10, {L"origin=BEGINNING rows=10"}, 0, 10, 29}));

TEST_F(TableTest, RowsFiftyNinetyAndTenReadThreeBatches) {
  TMAPITable table(FSim.Table.get());
  CorvaneTest::SimCallLogClear();
  for (const int index : {50, 90, 10, 69, 99, 29})
    EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(index)), SubjectOf(index));
  EXPECT_EQ(CallsOf(L"QueryRows").size(), 3u);
  EXPECT_EQ(CallsOf(L"GetRowCount").size(), 1u);
}

TEST_F(TableTest, ShortAnswersOfTheProviderStillFillTheRequestedRow) {
  SetMode(L"RowsPerQueryCap", 3);
  TMAPITable table(FSim.Table.get());
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(40)), SubjectOf(40));
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(42)), SubjectOf(42));
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(43)), SubjectOf(43));
  EXPECT_EQ(CallsOf(L"QueryRows").size(), 1u);
}

TEST_F(TableTest, IndexOutsideTheTableIsRefused) {
  TMAPITable table(FSim.Table.get());
  for (const int index : {-1, 100, 1000})
    EXPECT_EQ(MessageOf([&] { table.GetMAPITableRows(index); }), L"Index was out of range.") << index;
  TSimTable empty = NewSimTable(0);
  TMAPITable emptyTable(empty.Table.get());
  EXPECT_EQ(emptyTable.GetCount(), 0);
  EXPECT_EQ(MessageOf([&] { emptyTable.GetMAPITableRows(0); }), L"Index was out of range.");
}

TEST_F(TableTest, BatchLoadStaysWithinOneToHundred) {
  TMAPITable table(FSim.Table.get());
  EXPECT_EQ(table.GetBatchLoad(), 20);
  const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {37, 37}, {100, 100}, {500, 100}};
  for (const auto& [set, read] : cases) {
    table.SetBatchLoad(set);
    EXPECT_EQ(table.GetBatchLoad(), read) << set;
  }
}

TEST(Table, NullTableIsRefused) {
  EXPECT_EQ(MessageOf([] { TMAPITable table(nullptr); }), L"Invalid Parameter.");
}

// ---- Cursor walk and bookmarks ------------------------------------------------------------------

struct TWalkCase {
  int Batch;
  uint32_t Cap;      // rows per QueryRows the provider gives at most; 0 = all asked for
  size_t QueryRows;  // the last answer is the end of the table
};

class CursorWalk : public TableTest, public ::testing::WithParamInterface<TWalkCase> {};

TEST_P(CursorWalk, ReadsEveryRowOnceABatchAtATime) {
  const TWalkCase& c = GetParam();
  SetMode(L"RowsPerQueryCap", c.Cap);
  TMAPITable table(FSim.Table.get());
  table.SetBatchLoad(c.Batch);
  CorvaneTest::SimCallLogClear();
  int n = 0;
  for (auto row = table.GetFirst(); row; row = table.GetNext(), ++n) EXPECT_EQ(SubjectOfRow(row.get()), SubjectOf(n));
  EXPECT_EQ(n, 100);
  const auto queries = CallsOf(L"QueryRows");
  EXPECT_EQ(queries.size(), c.QueryRows);
  for (const auto& query : queries) EXPECT_TRUE(StartsWith(query, L"rows=" + std::to_wstring(c.Batch))) << query;
  EXPECT_EQ(CallsOf(L"SeekRow").size(), 1u);
}

// Rows share the batch they were read in; each keeps it alive as long as it needs it.
TEST_F(TableTest, RowsOutliveTheirBatchAndTheirTable) {
  std::vector<std::unique_ptr<TMAPITableRow>> kept;
  {
    TMAPITable table(FSim.Table.get());
    table.SetBatchLoad(7);
    for (auto row = table.GetFirst(); row; row = table.GetNext()) kept.push_back(std::move(row));
    TMAPITableRow* indexed = table.GetMAPITableRows(50);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(SubjectOfRow(indexed), SubjectOf(50));
    kept.erase(kept.begin() + 1, kept.end() - 1);  // batches between the first and the last go
  }
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(SubjectOfRow(kept.front().get()), SubjectOf(0));
  EXPECT_EQ(SubjectOfRow(kept.back().get()), SubjectOf(99));
  EXPECT_EQ(kept.back()->GetMAPITableFieldOf(PR_MESSAGE_SIZE).GetAsInteger(), SizeOf(99));
}

INSTANTIATE_TEST_SUITE_P(Table, CursorWalk,
                         ::testing::Values(TWalkCase{20, 0, 6}, TWalkCase{100, 0, 2}, TWalkCase{1, 0, 101},
                                           TWalkCase{30, 0, 5}, TWalkCase{20, 3, 35}));

TEST_F(TableTest, AnIndexedWalkInOrderSeeksOnce) {
  TMAPITable table(FSim.Table.get());
  ASSERT_EQ(table.GetCount(), 100);
  CorvaneTest::SimCallLogClear();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(SubjectOfRow(table.GetMAPITableRows(i)), SubjectOf(i));
  EXPECT_EQ(CallsOf(L"QueryRows").size(), 5u);
  const auto seeks = CallsOf(L"SeekRow");
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_TRUE(StartsWith(seeks[0], L"origin=BEGINNING rows=0")) << seeks[0];
  // Lookups put the cursor back: the next batch still needs no seek.
  table.Refresh(true);
  CorvaneTest::SimCallLogClear();
  ASSERT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(0));
  EXPECT_EQ(table.GetRowPosition(InstanceKey(FSim.Id, 51)), 50);
  ASSERT_EQ(SubjectOfRow(table.GetMAPITableRows(20)), SubjectOf(20));
  EXPECT_EQ(CallsOf(L"SeekRow").size(), 2u) << "the first batch's and the lookup's return";
  // A sort order moves the cursor: the next batch seeks again.
  table.FastSort(PR_MESSAGE_SIZE, false);
  CorvaneTest::SimCallLogClear();
  ASSERT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(99));
  EXPECT_EQ(CallsOf(L"SeekRow").size(), 1u);
}

// The subject of the first row of a raw answer (the fixture's columns: key, subject, size, entry id).
std::wstring FirstSubject(const TRowSet& ARows) {
  return ARows && ARows->cRows > 0 ? ARows->aRow[0].lpProps[1].Value.lpszW : L"(none)";
}

TEST_F(TableTest, TheMAPICursorIsOnTheWalksRowWhenAskedForDespiteTheReadAhead) {
  TMAPITable table(FSim.Table.get());
  auto row = table.GetFirst();
  for (int i = 0; i < 24; ++i) row = table.GetNext();
  ASSERT_EQ(SubjectOfRow(row.get()), SubjectOf(24));  // the batch of rows 20 to 39 is read
  ULONG position = 0, numerator = 0, denominator = 0;
  ASSERT_EQ(table.GetRawTable()->QueryPosition(&position, &numerator, &denominator), S_OK);
  EXPECT_EQ(position, 25u);
  const BOOKMARK mark = table.CreateBookmark();
  LONG sought = 0;
  ASSERT_EQ(table.GetRawTable()->SeekRow(BOOKMARK_CURRENT, 10, &sought), S_OK);
  EXPECT_EQ(SubjectOfRow(table.GetNext().get()), SubjectOf(35)) << "the walk goes on from a raw seek";
  EXPECT_EQ(SubjectOfRow(table.GetBookmarked(mark).get()), SubjectOf(25));
  table.FreeBookmark(mark);
  TRowSet rows;
  ASSERT_EQ(table.GetRawTable()->QueryRows(2, 0, rows.put()), S_OK);
  EXPECT_EQ(FirstSubject(rows), SubjectOf(26));
  EXPECT_EQ(SubjectOfRow(table.GetNext().get()), SubjectOf(28)) << "and from a raw read";
  // New columns apply from the walk's row on.
  table.SetColumnsTags({PR_MESSAGE_SIZE, PR_SUBJECT_W});
  row = table.GetNext();
  EXPECT_EQ(SubjectOfRow(row.get()), SubjectOf(29));
  EXPECT_EQ(row->GetMAPITableField(1).GetPropTag(), ULONG{PR_MESSAGE_SIZE});
}

TEST_F(TableTest, BookmarkSurvivesResort) {
  TMAPITable table(FSim.Table.get());
  auto row = table.GetFirst();
  for (int i = 0; i < 30; ++i) row = table.GetNext();
  ASSERT_EQ(SubjectOfRow(row.get()), SubjectOf(30));
  // The cursor is on row 31 now; mark it, re-sort, and come back to it.
  const BOOKMARK mark = table.CreateBookmark();
  table.FastSort(PR_MESSAGE_SIZE, false);
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(99));
  EXPECT_EQ(SubjectOfRow(table.GetBookmarked(mark).get()), SubjectOf(31));
  EXPECT_EQ(SubjectOfRow(table.GetNext().get()), SubjectOf(30));  // descending order from there
  table.FreeBookmark(mark);
}

TEST_F(TableTest, GetLastWithExactAndApproximateCount) {
  for (const uint32_t step : {0u, 7u}) {
    SetMode(L"ApproximateRowCount", step);
    TMAPITable table(FSim.Table.get());
    EXPECT_EQ(SubjectOfRow(table.GetLast().get()), SubjectOf(99)) << step;
    EXPECT_EQ(table.GetNext(), nullptr);
    EXPECT_EQ(table.GetCount(), 100);
  }
}

TEST_F(TableTest, LookupsByRowIDAndEntryID) {
  TMAPITable table(FSim.Table.get());
  auto first = table.GetFirst();
  const TBytes key = InstanceKey(FSim.Id, 43);  // row 42
  auto row = table.GetRowByID(key);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(SubjectOfRow(row.get()), SubjectOf(42));
  EXPECT_EQ(row->GetRowID(), key);
  EXPECT_EQ(table.GetRowPosition(key), 42);
  EXPECT_EQ(table.FindPositionByEntryID(TBytes{0xE0, 17, 0x01}), 17);
  EXPECT_EQ(table.RowEntryID(key), (TBytes{0xE0, 42, 0x01}));
  // The lookups leave the cursor where the walk left it.
  EXPECT_EQ(SubjectOfRow(table.GetNext().get()), SubjectOf(1));
  EXPECT_EQ(table.GetRowByID({}), nullptr);
  EXPECT_EQ(table.GetRowPosition({}), -1);
}

TEST_F(TableTest, UnknownRowIDRaisesOrGivesMinusOne) {
  TMAPITable table(FSim.Table.get());
  const TBytes unknown = InstanceKey(FSim.Id, 5000);
  EXPECT_EQ(CodeOf([&] { table.GetRowByID(unknown); }), MAPI_E_NOT_FOUND);
  EXPECT_EQ(table.GetRowPosition(unknown), -1);
  EXPECT_EQ(table.FindPositionByEntryID(TBytes{1, 2, 3}), -1);
  TRowSet rows;
  EXPECT_EQ(CodeOf([&] { table.GetRowData(unknown, rows); }), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(rows);
}

// ---- Count ------------------------------------------------------------------------------------

TEST_F(TableTest, ApproximateCountIsCountedByStepsAndKept) {
  for (const uint32_t step : {7u, 30u, 1000u}) {
    SetMode(L"ApproximateRowCount", step);
    TMAPITable table(FSim.Table.get());
    CorvaneTest::SimCallLogClear();
    EXPECT_EQ(table.GetCount(), 100) << step;
    EXPECT_EQ(table.GetCount(), 100);
    EXPECT_EQ(CallsOf(L"GetRowCount").size(), 1u);
    const auto seeks = CallsOf(L"SeekRow");
    ASSERT_EQ(seeks.size(), 7u);  // to the beginning, five full steps of 20, one empty step
    for (size_t i = 1; i < seeks.size(); ++i) EXPECT_TRUE(StartsWith(seeks[i], L"origin=CURRENT rows=20"));
  }
}

struct TCountCase {
  const char* Name;
  std::vector<std::pair<const wchar_t*, HRESULT>> Faults;
  int Count;       // what GetCount answers
  HRESULT Raised;  // or the error it raises
  int Kept;        // GetRowCount calls of a second GetCount
};

class CountAnswers : public TableTest, public ::testing::WithParamInterface<TCountCase> {};

TEST_P(CountAnswers, AreHandledAsTheProviderAsks) {
  const TCountCase& c = GetParam();
  for (const auto& [method, result] : c.Faults) Inject(method, result);
  TMAPITable table(FSim.Table.get());
  int count = -2;
  EXPECT_EQ(CodeOf([&] { count = table.GetCount(); }), c.Raised);
  if (c.Raised == S_OK) {
    EXPECT_EQ(count, c.Count);
  }
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(table.GetCount(), 100);
  EXPECT_EQ(static_cast<int>(CallsOf(L"GetRowCount").size()), c.Kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountAnswers,
    ::testing::Values(
        TCountCase{"Refused", {{L"IMAPITable::GetRowCount", MAPI_E_NO_SUPPORT}}, 100, S_OK, 0},
        TCountCase{
            "RefusedWithoutPosition",
            {{L"IMAPITable::GetRowCount", MAPI_E_NO_SUPPORT}, {L"IMAPITable::QueryPosition", MAPI_E_CALL_FAILED}},
            -1,
            S_OK,
            1},
        TCountCase{"Busy", {{L"IMAPITable::GetRowCount", MAPI_E_BUSY}}, 100, S_OK, 0},
        TCountCase{"BusyTwice",
                   {{L"IMAPITable::GetRowCount", MAPI_E_BUSY}, {L"IMAPITable::GetRowCount", MAPI_E_BUSY}},
                   0,
                   MAPI_E_BUSY,
                   1},
        TCountCase{"BusyWaitFails",
                   {{L"IMAPITable::GetRowCount", MAPI_E_BUSY}, {L"IMAPITable::WaitForCompletion", MAPI_E_TIMEOUT}},
                   0,
                   MAPI_E_BUSY,
                   1},
        TCountCase{"EndOfSessionWithoutReopen",
                   {{L"IMAPITable::GetRowCount", MAPI_E_END_OF_SESSION}},
                   0,
                   MAPI_E_END_OF_SESSION,
                   1},
        TCountCase{"OtherFailure", {{L"IMAPITable::GetRowCount", MAPI_E_CALL_FAILED}}, 0, MAPI_E_CALL_FAILED, 1}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A table that reopens by taking a new view of the same rows.
class TReopeningTable : public TMAPITable {
 public:
  TReopeningTable(IMAPITable* ATable, uint32_t AId) : TMAPITable(ATable), FId(AId) {}
  HRESULT ReopenTable() override {
    ++Reopens;
    TComPtr<IUnknown> view;
    const HRESULT result = MAPISIM_FN(MAPISimOpenTableView)(FId, view.put());
    if (SUCCEEDED(result)) FMAPIObject = view;
    return result;
  }
  int Reopens = 0;

 private:
  uint32_t FId;
};

TEST_F(TableTest, EndOfSessionReopensUpToFiveTimes) {
  const std::pair<int, HRESULT> cases[] = {{1, S_OK}, {5, S_OK}, {6, MAPI_E_END_OF_SESSION}};
  for (const auto& [faults, expected] : cases) {
    Inject(L"IMAPITable::GetRowCount", MAPI_E_END_OF_SESSION, faults);
    TReopeningTable table(FSim.Table.get(), FSim.Id);
    int count = 0;
    EXPECT_EQ(CodeOf([&] { count = table.GetCount(); }), expected) << faults;
    EXPECT_EQ(table.Reopens, std::min(faults, 5));
    if (expected == S_OK) {
      EXPECT_EQ(count, 100);
    }
    MAPISIM_FN(MAPISimReset)();
  }
}

TEST_F(TableTest, EndOfSessionDuringFetchAndWalkReopens) {
  TReopeningTable table(FSim.Table.get(), FSim.Id);
  Inject(L"IMAPITable::QueryRows", MAPI_E_END_OF_SESSION);
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(5)), SubjectOf(5));
  auto row = table.GetFirst();
  for (int i = 1; i < table.GetBatchLoad(); ++i) row = table.GetNext();  // the first batch is used up
  Inject(L"IMAPITable::QueryRows", MAPI_E_END_OF_SESSION);
  EXPECT_EQ(SubjectOfRow(table.GetNext().get()), SubjectOf(table.GetBatchLoad()));
  EXPECT_EQ(table.Reopens, 2);
}

TEST_F(TableTest, PositioningFailureGivesNoRowAndQueryFailureRaises) {
  TMAPITable table(FSim.Table.get());
  table.GetCount();
  Inject(L"IMAPITable::SeekRow", MAPI_E_CALL_FAILED);
  EXPECT_EQ(table.GetMAPITableRows(3), nullptr);
  Inject(L"IMAPITable::QueryRows", MAPI_E_CALL_FAILED);
  EXPECT_EQ(CodeOf([&] { table.GetMAPITableRows(3); }), MAPI_E_CALL_FAILED);
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(3)), SubjectOf(3));
}

}  // namespace
}  // namespace TableTest
