// Table notifications after real changes (under a view's sort and restriction), the events sent on
// demand, the control API's writer functions, and delivery through HrThisThreadAdviseSink.
#include "MessagePump.h"
#include "SimTable.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace SimTable;

namespace {

std::vector<BYTE> Key(const SPropValue& AValue) {
  if (PROP_TYPE(AValue.ulPropTag) != PT_BINARY) return {};
  return std::vector<BYTE>(AValue.Value.bin.lpb, AValue.Value.bin.lpb + AValue.Value.bin.cb);
}

struct TEvent {
  ULONG Event = 0;
  HRESULT Hr = S_OK;
  ULONG IndexTag = 0;
  std::vector<BYTE> Index;
  ULONG PriorTag = 0;
  std::vector<BYTE> Prior;
  std::wstring Name;  // of the row, when it carries one
  DWORD Thread = 0;
};

// Records the table notifications it receives, on whatever thread.
class TRecorder : public SimTest::TStackSink {
 public:
  STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    std::lock_guard lock(FMutex);
    for (ULONG i = 0; i < cNotif; ++i) {
      const NOTIFICATION& n = lpNotifications[i];
      EXPECT_EQ(n.ulEventType, fnevTableModified);
      const TABLE_NOTIFICATION& t = n.info.tab;
      TEvent event{t.ulTableEvent,        t.hResult,        t.propIndex.ulPropTag, Key(t.propIndex),
                   t.propPrior.ulPropTag, Key(t.propPrior), NameOf(t.row),         ::GetCurrentThreadId()};
      if (t.row.cValues == 0) event.Name.clear();
      FEvents.push_back(event);
    }
    return 0;
  }
  std::vector<TEvent> Take() {
    std::lock_guard lock(FMutex);
    return std::exchange(FEvents, {});
  }
  size_t Count() {
    std::lock_guard lock(FMutex);
    return FEvents.size();
  }

 private:
  std::mutex FMutex;
  std::vector<TEvent> FEvents;
};

using CorvaneTest::Pump;
using CorvaneTest::PumpUntil;

HWND SinkWindow() { return ::FindWindowExW(HWND_MESSAGE, nullptr, L"MAPISimAdviseSinkWindow", nullptr); }

uint32_t AddRow(uint32_t ATable, const TRow& ARow, uint32_t ABefore = 0) {
  const MAPISimRow row = ARow.Sim();
  uint32_t id = 0;
  EXPECT_EQ(MAPISimTableAddRow(ATable, ABefore, &row, &id), S_OK);
  return id;
}

void ModifyRow(uint32_t ATable, uint32_t ARow, const TRow& AValues) {
  const MAPISimRow row = AValues.Sim();
  EXPECT_EQ(MAPISimTableModifyRow(ATable, ARow, &row), S_OK);
}

TRow Person(const wchar_t* AName, LONG AImportance) {
  TRow row;
  row.Text(kName, AName).Long(kImportance, AImportance);
  return row;
}

// Anna(1) Carl(1) Emil(2) dora(0), ids 1 to 4.
TCreated People() {
  return CreateTable({Person(L"Anna", 1), Person(L"Carl", 1), Person(L"Emil", 2), Person(L"dora", 0)});
}

// An advise connection, closed at the end of the scope.
class TAdvise {
 public:
  TAdvise(IMAPITable* ATable, IMAPIAdviseSink* ASink) : FTable(ATable) {
    EXPECT_EQ(ATable->Advise(fnevTableModified, ASink, &FConnection), S_OK);
  }
  ~TAdvise() { EXPECT_EQ(FTable->Unadvise(FConnection), S_OK); }
  TAdvise(const TAdvise&) = delete;
  TAdvise& operator=(const TAdvise&) = delete;

 private:
  IMAPITable* FTable;
  ULONG FConnection = 0;
};

void SortByName(IMAPITable* ATable) {
  SizedSSortOrderSet(1, byName) = {1, 0, 0, {{kName, TABLE_SORT_ASCEND}}};
  ASSERT_EQ(ATable->SortTable(reinterpret_cast<LPSSortOrderSet>(&byName), 0), S_OK);
}

void AtLeastOne(IMAPITable* ATable) {
  SPropValue one{kImportance, 0, {}};
  one.Value.l = 1;
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = SPropertyRestriction{RELOP_GE, kImportance, &one};
  ASSERT_EQ(ATable->Restrict(&r, 0), S_OK);
}

struct TExpected {
  ULONG Event;
  uint32_t Index;  // row id; 0: PR_NULL
  uint32_t Prior;  // row id; 0: PR_NULL
  const wchar_t* Name;
};

void ExpectEvents(uint32_t ATable, const std::vector<TEvent>& AEvents, const std::vector<TExpected>& AExpected) {
  ASSERT_EQ(AEvents.size(), AExpected.size());
  for (size_t i = 0; i < AEvents.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    const TEvent& e = AEvents[i];
    const TExpected& x = AExpected[i];
    EXPECT_EQ(e.Event, x.Event);
    EXPECT_EQ(e.IndexTag, x.Index ? PR_INSTANCE_KEY : PR_NULL);
    EXPECT_EQ(e.Index, x.Index ? InstanceKey(ATable, x.Index) : std::vector<BYTE>{});
    EXPECT_EQ(e.PriorTag, x.Prior ? PR_INSTANCE_KEY : PR_NULL);
    EXPECT_EQ(e.Prior, x.Prior ? InstanceKey(ATable, x.Prior) : std::vector<BYTE>{});
    EXPECT_EQ(e.Name, x.Name);
  }
}

TEST(TableNotifications, FollowTheViewsSortAndRestriction) {
  TCreated created = People();
  IMAPITable* view = created.Table.get();
  NameColumn(view);
  SortByName(view);
  AtLeastOne(view);
  ASSERT_EQ(AllNames(view), L"Anna Carl Emil");
  TTable plain = OpenView(created.Id);  // natural order, no restriction
  TRecorder sorted, natural;
  TAdvise first(view, &sorted);
  TAdvise second(plain.get(), &natural);
  EXPECT_EQ(Audit().adviseConnections, 2u);
  const uint32_t t = created.Id;

  EXPECT_EQ(AddRow(t, Person(L"Bert", 1)), 5u);
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_ADDED, 5, 1, L"Bert"}});
  AddRow(t, Person(L"Aaron", 1));
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_ADDED, 6, 0, L"Aaron"}});
  AddRow(t, Person(L"Zed", 0));
  ExpectEvents(t, sorted.Take(), {});
  ModifyRow(t, 2, TRow().Text(kName, L"Zoe"));  // Carl moves to the end
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_MODIFIED, 2, 3, L"Zoe"}});
  ModifyRow(t, 3, TRow().Long(kImportance, 0));  // Emil leaves the restriction
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_DELETED, 3, 0, L""}});
  ModifyRow(t, 4, TRow().Long(kImportance, 2));  // dora enters it
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_ADDED, 4, 5, L"dora"}});
  ASSERT_EQ(MAPISimTableDeleteRow(t, 1), S_OK);
  ExpectEvents(t, sorted.Take(), {{TABLE_ROW_DELETED, 1, 0, L""}});
  ASSERT_EQ(MAPISimTableDeleteRow(t, 7), S_OK);  // Zed was never shown
  ExpectEvents(t, sorted.Take(), {});
  EXPECT_EQ(AllNames(view), L"Aaron Bert dora Zoe");

  // The other view saw every change, with priors of its natural order.
  NameColumn(plain.get());
  EXPECT_EQ(AllNames(plain.get()), L"Zoe Emil dora Bert Aaron");
  const std::vector<TEvent> all = natural.Take();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].Prior, InstanceKey(t, 4));  // Bert after dora
  EXPECT_EQ(all[3].Event, TABLE_ROW_MODIFIED);
  EXPECT_EQ(all[3].Prior, InstanceKey(t, 1));  // Carl, now Zoe, stays after Anna
  EXPECT_EQ(all[4].Event, TABLE_ROW_MODIFIED);
  EXPECT_EQ(all[4].Name, L"Emil");  // the view's own columns: the table's initial set
}

TEST(TableNotifications, EventsOnDemandCarryNoRow) {
  TCreated created = People();
  TRecorder recorder;
  TAdvise advise(created.Table.get(), &recorder);
  ASSERT_EQ(MAPISimTableNotify(created.Id, TABLE_CHANGED, S_OK), S_OK);
  ASSERT_EQ(MAPISimTableNotify(created.Id, TABLE_RELOAD, S_OK), S_OK);
  ASSERT_EQ(MAPISimTableNotify(created.Id, TABLE_ERROR, MAPI_E_DISK_ERROR), S_OK);
  EXPECT_EQ(MAPISimTableNotify(created.Id, TABLE_ROW_ADDED, S_OK), MAPI_E_INVALID_PARAMETER);
  const std::vector<TEvent> events = recorder.Take();
  ExpectEvents(created.Id, events, {{TABLE_CHANGED, 0, 0, L""}, {TABLE_RELOAD, 0, 0, L""}, {TABLE_ERROR, 0, 0, L""}});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Hr, S_OK);
  EXPECT_EQ(events[2].Hr, MAPI_E_DISK_ERROR);
}

TEST(TableNotifications, UnadviseStopsThem) {
  TCreated created = People();
  TRecorder recorder;
  ULONG connection = 0;
  ASSERT_EQ(created.Table->Advise(fnevTableModified, &recorder, &connection), S_OK);
  EXPECT_EQ(recorder.Refs(), 2u);
  EXPECT_EQ(Audit().clientReferences, 1u);
  ASSERT_EQ(created.Table->Unadvise(connection), S_OK);
  EXPECT_EQ(recorder.Refs(), 1u);
  EXPECT_EQ(Audit().clientReferences, 0u);
  EXPECT_EQ(created.Table->Unadvise(connection), MAPI_E_NOT_FOUND);
  AddRow(created.Id, Person(L"Bert", 1));
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(created.Table->Advise(fnevObjectCreated, &recorder, &connection), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(created.Table->Advise(fnevTableModified, nullptr, &connection), MAPI_E_INVALID_PARAMETER);
}

// The published Advise returns a ULONG_PTR connection (the toolchain's headers say ULONG): all 8
// bytes are written, on success and on refusal.
TEST(TableNotifications, TheConnectionFillsAWholeUlongPtr) {
  TCreated created = People();
  TRecorder recorder;
  ULONG_PTR connection = ~ULONG_PTR{0};
  ASSERT_EQ(created.Table->Advise(fnevTableModified, &recorder, reinterpret_cast<ULONG*>(&connection)), S_OK);
  EXPECT_NE(connection, 0u);
  EXPECT_LE(connection, ULONG_PTR{0xFFFFFFFF});
  EXPECT_EQ(created.Table->Unadvise(static_cast<ULONG>(connection)), S_OK);
  connection = ~ULONG_PTR{0};
  EXPECT_EQ(created.Table->Advise(fnevObjectCreated, &recorder, reinterpret_cast<ULONG*>(&connection)),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(connection, 0u);
}

TEST(TableNotifications, AViewReleasedWithConnectionsReleasesItsSinks) {
  TRecorder recorder;
  {
    TCreated created = People();
    ULONG connection = 0;
    ASSERT_EQ(created.Table->Advise(fnevTableModified, &recorder, &connection), S_OK);
  }
  EXPECT_EQ(recorder.Refs(), 1u);
  EXPECT_EQ(Audit().adviseConnections, 0u);
  EXPECT_EQ(Audit().clientReferences, 0u);
}

TEST(TableNotifications, TheCursorStaysOnItsRow) {
  TCreated created = People();
  IMAPITable* view = created.Table.get();
  NameColumn(view);
  ASSERT_EQ(view->SeekRow(BOOKMARK_BEGINNING, 2, nullptr), S_OK);  // Emil
  AddRow(created.Id, Person(L"Bert", 1), 2);                       // before Carl
  AddRow(created.Id, Person(L"Zed", 1));                           // at the end
  EXPECT_EQ(Position(view), 3u);
  ASSERT_EQ(MAPISimTableDeleteRow(created.Id, 1), S_OK);
  EXPECT_EQ(Position(view), 2u);
  EXPECT_EQ(Query(view, 1), L"Emil");
  EXPECT_EQ(AllNames(view), L"Bert Carl Emil dora Zed");
}

TEST(TableNotifications, ACursorAndABookmarkFollowAModifiedRowThroughTheSort) {
  TCreated created = People();
  IMAPITable* view = created.Table.get();
  NameColumn(view);
  SortByName(view);                                                // Anna Carl dora Emil
  ASSERT_EQ(view->SeekRow(BOOKMARK_BEGINNING, 1, nullptr), S_OK);  // Carl
  BOOKMARK carl = 0;
  ASSERT_EQ(view->CreateBookmark(&carl), S_OK);
  ModifyRow(created.Id, 2, TRow().Text(kName, L"Xaver"));  // Anna dora Emil Xaver
  EXPECT_EQ(Position(view), 3u);
  EXPECT_EQ(Query(view, 1), L"Xaver");
  ASSERT_EQ(view->SeekRow(carl, -1, nullptr), S_OK);
  EXPECT_EQ(Query(view, 1), L"Emil");
  ASSERT_EQ(view->FreeBookmark(carl), S_OK);
}

// ---- The control API ----

TEST(TableControl, WritersChangeTheRows) {
  TCreated created = People();
  IMAPITable* view = created.Table.get();
  SizedSPropTagArray(2, columns) = {2, {kName, kImportance}};
  ASSERT_EQ(view->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  ModifyRow(created.Id, 2, TRow().Remove(PROP_ID(kImportance)).Text(kName, L"Carla"));
  ASSERT_EQ(view->SeekRow(BOOKMARK_BEGINNING, 1, nullptr), S_OK);
  TRows rows;
  ASSERT_EQ(view->QueryRows(1, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_STREQ(rows[0].lpProps[0].Value.lpszW, L"Carla");
  EXPECT_EQ(rows[0].lpProps[1].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kImportance)));
  // A PR_INSTANCE_KEY given by the writer is not the row's.
  TRow keyed = Person(L"Keyed", 3);
  keyed.Bytes(PR_INSTANCE_KEY, {1, 2});
  const uint32_t id = AddRow(created.Id, keyed, 1);
  SizedSPropTagArray(2, keys) = {2, {kName, PR_INSTANCE_KEY}};
  ASSERT_EQ(view->SetColumns(reinterpret_cast<LPSPropTagArray>(&keys), 0), S_OK);
  ASSERT_EQ(view->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  ASSERT_EQ(view->QueryRows(1, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_STREQ(rows[0].lpProps[0].Value.lpszW, L"Keyed");
  EXPECT_EQ(Key(rows[0].lpProps[1]), InstanceKey(created.Id, id));
}

TEST(TableControl, RefusesUnknownTablesRowsAndBadValues) {
  TCreated created = People();
  const MAPISimRow good = Person(L"X", 1).Sim();
  EXPECT_EQ(MAPISimTableAddRow(created.Id, 99, &good, nullptr), MAPI_E_NOT_FOUND);
  EXPECT_EQ(MAPISimTableModifyRow(created.Id, 99, &good), MAPI_E_NOT_FOUND);
  EXPECT_EQ(MAPISimTableDeleteRow(created.Id, 99), MAPI_E_NOT_FOUND);
  SPropValue unspecified{PROP_TAG(PT_UNSPECIFIED, 0x6001), 0, {}};
  const MAPISimRow bad{0, 1, &unspecified};
  EXPECT_EQ(MAPISimTableAddRow(created.Id, 0, &bad, nullptr), MAPI_E_INVALID_PARAMETER);
  SPropValue noText{kName, 0, {}};
  const MAPISimRow missing{0, 1, &noText};
  EXPECT_EQ(MAPISimTableModifyRow(created.Id, 1, &missing), MAPI_E_INVALID_PARAMETER);
  NameColumn(created.Table.get());
  EXPECT_EQ(AllNames(created.Table.get()), L"Anna Carl Emil dora");
  IUnknown* table = nullptr;
  uint32_t id = 0;
  EXPECT_EQ(MAPISimCreateTable(&bad, 1, nullptr, 0, &id, &table), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(MAPISimCreateTable(nullptr, 0, nullptr, 0, nullptr, &table), E_INVALIDARG);
  EXPECT_EQ(MAPISimOpenTableView(created.Id, nullptr), E_INVALIDARG);
}

TEST(TableControl, ATableGoesWithItsLastView) {
  const uint32_t objects = Audit().liveObjects;
  uint32_t id = 0;
  {
    TCreated created = People();
    id = created.Id;
    TTable second = OpenView(id);
    EXPECT_EQ(Audit().liveObjects, objects + 3);  // the rows and two views
  }
  EXPECT_EQ(Audit().liveObjects, objects);
  IUnknown* table = nullptr;
  EXPECT_EQ(MAPISimOpenTableView(id, &table), MAPI_E_NOT_FOUND);
  EXPECT_EQ(MAPISimTableDeleteRow(id, 1), MAPI_E_NOT_FOUND);
  EXPECT_EQ(MAPISimTableNotify(id, TABLE_CHANGED, S_OK), MAPI_E_NOT_FOUND);
}

TEST(TableControl, AnEmptyTableTakesRowsLater) {
  TCreated created = CreateTable({}, {kName});
  EXPECT_EQ(Query(created.Table.get(), 5), L"");
  AddRow(created.Id, Person(L"Late", 1));
  EXPECT_EQ(AllNames(created.Table.get()), L"Late");
}

// ---- HrThisThreadAdviseSink ----

class TWrapped {
 public:
  explicit TWrapped(IMAPIAdviseSink* ASink) { EXPECT_EQ(HrThisThreadAdviseSink(ASink, &FSink), S_OK); }
  ~TWrapped() {
    if (FSink) FSink->Release();
  }
  TWrapped(const TWrapped&) = delete;
  TWrapped& operator=(const TWrapped&) = delete;
  IMAPIAdviseSink* get() const { return FSink; }

 private:
  IMAPIAdviseSink* FSink = nullptr;
};

TEST(ThisThreadAdviseSink, DeliversOnTheSubscribingThreadWhenItPumps) {
  TCreated created = People();
  TRecorder recorder;
  const uint32_t objects = Audit().liveObjects;
  {
    TWrapped wrapper(&recorder);
    ASSERT_NE(wrapper.get(), nullptr);
    EXPECT_EQ(recorder.Refs(), 2u);  // the wrapper holds the sink
    EXPECT_EQ(Audit().liveObjects, objects + 1);
    TAdvise advise(created.Table.get(), wrapper.get());
    DWORD writerThread = 0;
    std::thread writer([&] {
      writerThread = ::GetCurrentThreadId();
      AddRow(created.Id, Person(L"Bert", 1));
    });
    writer.join();
    EXPECT_TRUE(recorder.Take().empty());  // not before this thread pumps
    EXPECT_TRUE(PumpUntil([&] { return recorder.Count() != 0; }));
    const std::vector<TEvent> events = recorder.Take();
    ExpectEvents(created.Id, events, {{TABLE_ROW_ADDED, 5, 4, L"Bert"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Thread, ::GetCurrentThreadId());
    EXPECT_NE(events[0].Thread, writerThread);
    EXPECT_NE(SinkWindow(), nullptr);
  }
  EXPECT_EQ(recorder.Refs(), 1u);
  EXPECT_EQ(Audit().liveObjects, objects);
  EXPECT_EQ(SinkWindow(), nullptr);  // the thread's last wrapper took its window along
}

TEST(ThisThreadAdviseSink, DeliversOnAnotherSubscribingThread) {
  TRecorder recorder;
  std::atomic<IMAPIAdviseSink*> wrapper{nullptr};
  std::atomic<bool> notified{false};
  DWORD subscriber = 0;
  std::thread thread([&] {
    subscriber = ::GetCurrentThreadId();
    IMAPIAdviseSink* sink = nullptr;
    EXPECT_EQ(HrThisThreadAdviseSink(&recorder, &sink), S_OK);
    wrapper = sink;
    while (!notified) ::Sleep(1);
    EXPECT_TRUE(PumpUntil([&] { return recorder.Count() != 0; }));
    sink->Release();
  });
  while (!wrapper) ::Sleep(1);
  // A notification whose memory is gone once OnNotify returns: the wrapper copies it.
  {
    std::wstring name = L"Copied";
    std::vector<BYTE> key{1, 2, 3, 4};
    SPropValue row{kName, 0, {}};
    row.Value.lpszW = name.data();
    NOTIFICATION n{};
    n.ulEventType = fnevTableModified;
    n.info.tab.ulTableEvent = TABLE_ROW_ADDED;
    n.info.tab.propIndex = SPropValue{PR_INSTANCE_KEY, 0, {}};
    n.info.tab.propIndex.Value.bin = SBinary{4, key.data()};
    n.info.tab.propPrior = SPropValue{PR_NULL, 0, {}};
    n.info.tab.row = SRow{0, 1, &row};
    wrapper.load()->OnNotify(1, &n);
    name.assign(L"Gone!!");
    key.assign(4, 0);
  }
  EXPECT_TRUE(recorder.Take().empty());
  notified = true;
  thread.join();
  const std::vector<TEvent> events = recorder.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Thread, subscriber);
  EXPECT_EQ(events[0].Name, L"Copied");
  EXPECT_EQ(events[0].Index, (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(recorder.Refs(), 1u);
}

TEST(ThisThreadAdviseSink, RefusesMissingArguments) {
  IMAPIAdviseSink* sink = reinterpret_cast<IMAPIAdviseSink*>(1);
  EXPECT_EQ(HrThisThreadAdviseSink(nullptr, &sink), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(sink, nullptr);
  TRecorder recorder;
  EXPECT_EQ(HrThisThreadAdviseSink(&recorder, nullptr), MAPI_E_INVALID_PARAMETER);
}

}  // namespace
