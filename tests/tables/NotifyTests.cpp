// Live updates: rows another writer adds, modifies and deletes reach the row cache through
// notifications delivered on the subscribing thread, and nothing escapes into the provider.
#include "TableFixture.h"

#include <stdexcept>
#include <thread>

namespace TableTest {
namespace {

// A row class of a derived table.
class TTestRow : public TMAPITableRow {
 public:
  using TMAPITableRow::TMAPITableRow;
  std::wstring DumpElementName() const override { return L"TestRow"; }
};

class TTestTable : public TMAPITable {
 public:
  using TMAPITable::TMAPITable;
  std::unique_ptr<TMAPITableRow> CreateRow(const SRow& Row) override { return std::make_unique<TTestRow>(Row); }
};

uint32_t AddRow(uint32_t ATable, int ASubject, uint32_t ABefore) {
  const TRowData data(ASubject);
  const MAPISimRow row = data.Sim();
  uint32_t id = 0;
  EXPECT_EQ(MAPISIM_FN(MAPISimTableAddRow)(ATable, ABefore, &row, &id), S_OK);
  return id;
}

void ModifyRow(uint32_t ATable, uint32_t ARowId, int ASubject) {
  const TRowData data(ASubject);
  const MAPISimRow row = data.Sim();
  EXPECT_EQ(MAPISIM_FN(MAPISimTableModifyRow)(ATable, ARowId, &row), S_OK);
}

void DeleteRow(uint32_t ATable, uint32_t ARowId) { EXPECT_EQ(MAPISIM_FN(MAPISimTableDeleteRow)(ATable, ARowId), S_OK); }

// The subjects of rows AFirst to ALast as the table gives them.
std::vector<std::wstring> Subjects(TMAPITable& ATable, int AFirst, int ALast) {
  std::vector<std::wstring> result;
  for (int i = AFirst; i <= ALast; ++i) result.push_back(SubjectOfRow(ATable.GetMAPITableRows(i)));
  return result;
}

std::vector<std::wstring> Expected(std::initializer_list<int> ARows) {
  std::vector<std::wstring> result;
  for (const int row : ARows) result.push_back(SubjectOf(row));
  return result;
}

class Notify : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    FTable = std::make_unique<TTestTable>(FSim.Table.get());
    FTable->OnRowAdd = [this](TMAPITable&, TTableEventType AType, const TBytes&, const TBytes& ARowID,
                              TMAPITableRow* AFields, bool&) {
      ++FAdded;
      FLastType = AType;
      FLastRowID = ARowID;
      FThread = ::GetCurrentThreadId();
      EXPECT_NE(AFields, nullptr);
    };
    FTable->OnRowModified = [this](TMAPITable&, TTableEventType AType, const TBytes&, const TBytes& ARowID,
                                   TMAPITableRow*, bool&) {
      ++FModified;
      FLastType = AType;
      FLastRowID = ARowID;
    };
    FTable->OnRowDeleted = [this](TMAPITable&, const TBytes& ARowID, TMAPITableRow*, bool& AAllowUpdate) {
      ++FDeleted;
      FLastRowID = ARowID;
      AAllowUpdate = FAllowDelete;
    };
    FTable->SetAllowEvents(true);
    ASSERT_EQ(Subjects(*FTable, 0, 19).size(), 20u);  // rows 0 to 19 cached
  }
  void TearDown() override { FTable.reset(); }

  std::unique_ptr<TTestTable> FTable;
  int FAdded = 0, FModified = 0, FDeleted = 0;
  TTableEventType FLastType = tbleChanged;
  TBytes FLastRowID;
  DWORD FThread = 0;
  bool FAllowDelete = true;
};

TEST_F(Notify, AddedRowIsInsertedAtItsPlaceWithTheTablesRowClass) {
  const uint32_t id = AddRow(FSim.Id, 500, 6);  // before row 5
  Pump();
  EXPECT_EQ(FAdded, 1);
  EXPECT_EQ(FLastType, tbleRowAdd);
  EXPECT_EQ(FLastRowID, InstanceKey(FSim.Id, id));
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(Subjects(*FTable, 3, 8), Expected({3, 4, 500, 5, 6, 7}));
  EXPECT_NE(dynamic_cast<TTestRow*>(FTable->GetMAPITableRows(5)), nullptr);
  EXPECT_TRUE(CallsOf(L"QueryRows").empty());  // still the cached rows
  EXPECT_EQ(FTable->GetCount(), 101);
  EXPECT_EQ(SubjectOfRow(FTable->GetMAPITableRows(100)), SubjectOf(99));
}

TEST_F(Notify, ModifiedRowIsUpdatedInPlace) {
  ModifyRow(FSim.Id, 4, 300);  // row 3
  Pump();
  EXPECT_EQ(FModified, 1);
  EXPECT_EQ(FLastType, tbleRowModified);
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(Subjects(*FTable, 2, 4), Expected({2, 300, 4}));
  EXPECT_TRUE(CallsOf(L"QueryRows").empty());
}

TEST_F(Notify, DeletedCachedRowMovesTheFollowingRowsUp) {
  DeleteRow(FSim.Id, 3);  // row 2
  Pump();
  EXPECT_EQ(FDeleted, 1);
  EXPECT_EQ(FLastRowID, InstanceKey(FSim.Id, 3));
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(Subjects(*FTable, 1, 3), Expected({1, 3, 4}));
  EXPECT_TRUE(CallsOf(L"QueryRows").empty());
  EXPECT_EQ(FTable->GetCount(), 99);
}

TEST_F(Notify, DeletedRowThatWasNeverCachedGivesTheRightRows) {
  ASSERT_EQ(SubjectOfRow(FTable->GetMAPITableRows(60)), SubjectOf(60));  // rows 60 to 79 cached
  DeleteRow(FSim.Id, 51);                                                // row 50, not cached
  Pump();
  EXPECT_EQ(FDeleted, 1);
  EXPECT_EQ(Subjects(*FTable, 59, 61), Expected({60, 61, 62}));
  EXPECT_EQ(Subjects(*FTable, 0, 1), Expected({0, 1}));
  EXPECT_EQ(FTable->GetCount(), 99);
}

TEST_F(Notify, HandlerThatKeepsTheCacheLeavesItAlone) {
  FAllowDelete = false;
  DeleteRow(FSim.Id, 3);
  Pump();
  EXPECT_EQ(FDeleted, 1);
  EXPECT_EQ(Subjects(*FTable, 1, 3), Expected({1, 2, 3}));
}

TEST_F(Notify, HandlerRunsOnTheSubscribingThreadWhenItPumps) {
  std::thread writer([&] { AddRow(FSim.Id, 700, 0); });
  writer.join();
  EXPECT_EQ(FAdded, 0);
  EXPECT_TRUE(PumpUntil([this] { return FAdded != 0; }));
  EXPECT_EQ(FAdded, 1);
  EXPECT_EQ(FThread, ::GetCurrentThreadId());
  EXPECT_EQ(SubjectOfRow(FTable->GetMAPITableRows(100)), SubjectOf(700));
}

TEST_F(Notify, RowThatVanishedBeforeDeliveryCountsAsDeleted) {
  const uint32_t id = AddRow(FSim.Id, 800, 2);
  ModifyRow(FSim.Id, 5, 400);
  DeleteRow(FSim.Id, id);
  DeleteRow(FSim.Id, 5);
  Pump();
  EXPECT_EQ(FAdded, 1);
  EXPECT_EQ(FModified, 1);
  EXPECT_EQ(FDeleted, 2);
  EXPECT_EQ(FTable->GetCount(), 99);
  EXPECT_EQ(Subjects(*FTable, 2, 5), Expected({2, 3, 5, 6}));
}

TEST_F(Notify, NothingEscapesTheCallback) {
  FTable->OnRowAdd = [](TMAPITable&, TTableEventType, const TBytes&, const TBytes&, TMAPITableRow*, bool&) {
    throw std::runtime_error("handler failed");
  };
  FTable->OnChanged = [this](TMAPITable&, TTableEventType) { ++FModified; };
  AddRow(FSim.Id, 900, 0);
  ASSERT_EQ(MAPISIM_FN(MAPISimTableNotify)(FSim.Id, TABLE_CHANGED, S_OK), S_OK);
  Pump();
  EXPECT_EQ(FTable->hr, E_FAIL);
  EXPECT_EQ(FModified, 1);  // the next notification still arrived
}

TEST_F(Notify, TableEventsReachTheirHandlers) {
  std::vector<TTableEventType> events;
  HRESULT error = S_OK;
  FTable->OnChanged = [&](TMAPITable&, TTableEventType AType) { events.push_back(AType); };
  FTable->OnReload = FTable->OnChanged;
  FTable->OnError = [&](TMAPITable&, HRESULT AError) { error = AError; };
  const auto notify = MAPISIM_FN(MAPISimTableNotify);
  ASSERT_EQ(notify(FSim.Id, TABLE_CHANGED, S_OK), S_OK);
  ASSERT_EQ(notify(FSim.Id, TABLE_RELOAD, S_OK), S_OK);
  ASSERT_EQ(notify(FSim.Id, TABLE_ERROR, MAPI_E_CALL_FAILED), S_OK);
  Pump();
  EXPECT_EQ(events, (std::vector<TTableEventType>{tbleChanged, tbleReload}));
  EXPECT_EQ(error, MAPI_E_CALL_FAILED);
}

TEST_F(Notify, SwitchingOffStopsDelivery) {
  FTable->SetAllowEvents(false);
  EXPECT_FALSE(FTable->GetAllowEvents());
  AddRow(FSim.Id, 950, 0);
  Pump();
  EXPECT_EQ(FAdded, 0);
  FTable->SetAllowEvents(true);
  FTable->SetAllowEvents(true);
  AddRow(FSim.Id, 951, 0);
  Pump();
  EXPECT_EQ(FAdded, 1);
}

TEST_F(Notify, AdviseFailureRaisesAndLeavesEventsOff) {
  FTable->SetAllowEvents(false);
  Inject(L"IMAPITable::Advise", MAPI_E_NO_SUPPORT);
  EXPECT_EQ(CodeOf([&] { FTable->SetAllowEvents(true); }), MAPI_E_NO_SUPPORT);
  EXPECT_FALSE(FTable->GetAllowEvents());
}

}  // namespace
}  // namespace TableTest
