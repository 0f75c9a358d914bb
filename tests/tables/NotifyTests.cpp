// Live updates: rows another writer adds, modifies and deletes reach the row cache through
// notifications delivered on the subscribing thread, and nothing escapes into the provider.
#include "TableFixture.h"

#include <functional>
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
  std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex) override {
    return std::make_unique<TTestRow>(ABatch, AIndex);
  }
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

TEST_F(Notify, AWalkSeesTheRowsThatChangedAfterItsBatchWasRead) {
  auto row = FTable->GetFirst();
  for (int i = 0; i < 4; ++i) row = FTable->GetNext();
  ASSERT_EQ(SubjectOfRow(row.get()), SubjectOf(4));  // rows 0 to 19 are read ahead
  AddRow(FSim.Id, 700, 7);                           // before row 6
  ModifyRow(FSim.Id, 6, 500);                        // row 5
  DeleteRow(FSim.Id, 8);                             // row 7
  DeleteRow(FSim.Id, 3);                             // row 2, before the walk's row
  Pump();
  ASSERT_EQ(FDeleted, 2);
  std::vector<std::wstring> walked;
  for (int i = 0; i < 4; ++i) walked.push_back(SubjectOfRow(FTable->GetNext().get()));
  EXPECT_EQ(walked, Expected({500, 700, 6, 8}));
}

// Another view of the fixture's rows, as a reload opens it.
TComPtr<IMAPITable> NewView(uint32_t ATable) {
  TComPtr<IUnknown> view;
  EXPECT_EQ(MAPISIM_FN(MAPISimOpenTableView)(ATable, view.put()), S_OK);
  TComPtr<IMAPITable> table;
  EXPECT_EQ(view.QueryInterface(IID_IMAPITable, table), S_OK);
  return table;
}

// The connections the log shows opened ("-> n") and closed ("connection=n"), in order, with results.
std::vector<std::wstring> AdviseTrail() {
  std::vector<std::wstring> trail;
  for (const auto& call : CorvaneTest::SimCallLog()) {
    if (call.Method != L"IMAPITable::Advise" && call.Method != L"IMAPITable::Unadvise") continue;
    trail.push_back(call.Method.substr(12) + L" " + call.Detail + (call.Result == S_OK ? L"" : L" failed"));
  }
  return trail;
}

TEST_F(Notify, EventsMoveToTheReplacingTable) {
  using TReplace = std::function<void(TMAPITable&, IMAPITable*)>;
  const std::pair<const char*, TReplace> ways[] = {
      {"ReplaceTable", [](TMAPITable& ATable, IMAPITable* ANew) { ATable.ReplaceTable(ANew); }},
      {"Reload", [](TMAPITable& ATable, IMAPITable* ANew) { ATable.Reload(ANew, true); }},
  };
  std::wstring held = L"1";  // the fixture's connection
  for (const auto& [name, replace] : ways) {
    const TComPtr<IMAPITable> view = NewView(FSim.Id);
    CorvaneTest::SimCallLogClear();
    replace(*FTable, view.get());
    ASSERT_EQ(FTable->GetRawTable(), view.get()) << name;
    EXPECT_TRUE(FTable->GetAllowEvents()) << name;
    FAdded = 0;
    const uint32_t id = AddRow(FSim.Id, 600, 0);
    EXPECT_TRUE(PumpUntil([this] { return FAdded != 0; })) << name;
    EXPECT_EQ(FAdded, 1) << name << ": one connection, on the live table";
    EXPECT_EQ(FLastRowID, InstanceKey(FSim.Id, id)) << name;
    FTable->SetAllowEvents(false);
    // The old table's connection closed on it; the live table's opened and closed on the live one.
    EXPECT_EQ(AdviseTrail(), (std::vector<std::wstring>{L"Unadvise connection=" + held, L"Advise mask=0x00000100 -> 1",
                                                        L"Unadvise connection=1"}))
        << name;
    CorvaneTest::SimCallLogClear();
    FTable->SetAllowEvents(true);
    const std::vector<std::wstring> opened = AdviseTrail();
    ASSERT_EQ(opened.size(), 1u);
    held = opened[0].substr(opened[0].rfind(L' ') + 1);
  }
}

TEST_F(Notify, AFilterStaysAppliedOnTheReplacingTable) {
  FTable->Filter(NewEqualRestriction(PR_MESSAGE_SIZE, TValue(int32_t{420})).get());
  ASSERT_EQ(FTable->GetCount(), 1);
  const TComPtr<IMAPITable> view = NewView(FSim.Id);
  FTable->ReplaceTable(view.get());
  EXPECT_TRUE(FTable->GetIsFiltered());
  ASSERT_NE(FTable->GetFilter(), nullptr);
  EXPECT_EQ(FTable->GetCount(), 1);
  EXPECT_EQ(SubjectOfRow(FTable->GetMAPITableRows(0)), SubjectOf(42));
  AddRow(FSim.Id, 42, 0);  // a second row of size 420
  EXPECT_TRUE(PumpUntil([this] { return FAdded != 0; }));
  EXPECT_EQ(FTable->GetCount(), 2);
  FTable->Filter(nullptr);
  EXPECT_EQ(FTable->GetCount(), 101);
}

TEST_F(Notify, AdviseFailureRaisesAndLeavesEventsOff) {
  FTable->SetAllowEvents(false);
  Inject(L"IMAPITable::Advise", MAPI_E_NO_SUPPORT);
  EXPECT_EQ(CodeOf([&] { FTable->SetAllowEvents(true); }), MAPI_E_NO_SUPPORT);
  EXPECT_FALSE(FTable->GetAllowEvents());
}

}  // namespace
}  // namespace TableTest
