// Column sets with the 8-bit twins, sorting and filtering (with a busy provider), and field values.
#include "TableFixture.h"

#include "Corvane.PropertyObj.h"

namespace TableTest {
namespace {

TEST_F(TableTest, ColumnSetAlwaysHoldsTheInstanceKey) {
  TMAPITable table(FSim.Table.get());
  table.SetColumnsTags({PR_SUBJECT_W});
  EXPECT_EQ(table.GetColumnsTags(), (std::vector<ULONG>{PR_INSTANCE_KEY, PR_SUBJECT_W}));
  EXPECT_EQ(table.GetMAPITableRows(0)->GetCount(), 2);
  table.AddColumn(PR_MESSAGE_SIZE);
  table.AddColumn(PR_MESSAGE_SIZE);
  EXPECT_EQ(table.GetColumnsTags(), (std::vector<ULONG>{PR_INSTANCE_KEY, PR_SUBJECT_W, PR_MESSAGE_SIZE}));
  EXPECT_EQ(table.GetMAPITableRows(7)->GetMAPITableFieldOf(PR_MESSAGE_SIZE).GetAsInteger(), SizeOf(7));
  EXPECT_EQ(MessageOf([&] { table.SetColumnsTags({}); }), L"Invalid Parameter.");
}

TEST_F(TableTest, String8FixAddsTwinsThatRowsDoNotShow) {
  TMAPITable table(FSim.Table.get());
  table.SetColumnsTags({PR_SUBJECT_W});
  CorvaneTest::SimCallLogClear();
  table.SetString8Fix(true);
  const auto setColumns = CallsOf(L"SetColumns");
  ASSERT_EQ(setColumns.size(), 1u);
  EXPECT_EQ(table.GetString8Added(), (std::vector<ULONG>{PR_SUBJECT_A, PR_MESSAGE_CODEPAGE}));
  TMAPITableRow* row = table.GetMAPITableRows(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetCount(), 2);
  EXPECT_EQ(SubjectOfRow(row), SubjectOf(3));
  EXPECT_EQ(row->GetString8CodePage(), ::GetACP());
  table.SetString8Fix(false);
  EXPECT_TRUE(table.GetString8Added().empty());
}

TEST_F(TableTest, SortAndFastSort) {
  TMAPITable table(FSim.Table.get());
  table.Sort({{PR_MESSAGE_SIZE, 7}});
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(99));
  const TSortOrders order = table.GetSortOrder();
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].PropTag, PR_MESSAGE_SIZE);
  EXPECT_EQ(order[0].OrderDescend, TABLE_SORT_DESCEND);
  table.Refresh(false);  // Sort is not a FastSort: the order stays
  EXPECT_EQ(table.GetSortOrder().size(), 1u);
  table.FastSort(PR_SUBJECT_W, true);
  ASSERT_EQ(table.GetSortOrder().size(), 1u);
  EXPECT_EQ(table.GetSortOrder()[0].PropTag, PR_NORMALIZED_SUBJECT_W);
  table.Refresh(false);
  EXPECT_TRUE(table.GetSortOrder().empty());
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(0));
}

struct TBusyCase {
  const wchar_t* Method;
  int Faults;
  HRESULT Raised;
};

class BusyProvider : public TableTest, public ::testing::WithParamInterface<TBusyCase> {};

TEST_P(BusyProvider, IsWaitedForOnceThenReported) {
  const TBusyCase& c = GetParam();
  TMAPITable table(FSim.Table.get());
  table.SetWaitForOnBusy(50);
  Inject(c.Method, MAPI_E_BUSY, c.Faults);
  CorvaneTest::SimCallLogClear();
  const bool filter = std::wstring(c.Method) == L"IMAPITable::Restrict";
  EXPECT_EQ(CodeOf([&] {
              if (filter)
                table.FastFilter(PR_MESSAGE_SIZE, rLess, TValue(int32_t{100}));
              else
                table.FastSort(PR_MESSAGE_SIZE, false);
            }),
            c.Raised);
  const auto waits = CallsOf(L"WaitForCompletion");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].rfind(L"timeout=50", 0), 0u) << waits[0];
  if (c.Raised == S_OK) {
    EXPECT_EQ(table.GetCount(), filter ? 10 : 100);
    EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(filter ? 0 : 99));
  } else {
    EXPECT_FALSE(table.GetIsFiltered());
    EXPECT_EQ(table.GetCount(), 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BusyProvider,
                         ::testing::Values(TBusyCase{L"IMAPITable::Restrict", 1, S_OK},
                                           TBusyCase{L"IMAPITable::Restrict", 2, MAPI_E_BUSY},
                                           TBusyCase{L"IMAPITable::SortTable", 1, S_OK},
                                           TBusyCase{L"IMAPITable::SortTable", 2, MAPI_E_BUSY}));

struct TFilterCase {
  ULONG Tag;
  TFastFilterRelation Relation;
  TValue Value;
  int Count;
  ULONG SecondType;  // RES_CONTENT or RES_PROPERTY
  ULONG Detail;      // fuzzy level or relop
};

class FastFilters : public TableTest, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(FastFilters, BuildTheRestrictionAndFilter) {
  const TFilterCase& c = GetParam();
  TMAPITable table(FSim.Table.get());
  EXPECT_EQ(table.GetFilter(), nullptr);
  table.FastFilter(c.Tag, c.Relation, c.Value);
  EXPECT_TRUE(table.GetIsFiltered());
  EXPECT_EQ(table.GetCount(), c.Count);
  auto filter = table.GetFilter();
  ASSERT_NE(filter, nullptr);
  TMAPIBuffer<SRestriction> r(RestrictionToMAPI(filter.get(), nullptr));
  ASSERT_EQ(r->rt, RES_AND);
  ASSERT_EQ(r->res.resAnd.cRes, 2u);
  EXPECT_EQ(r->res.resAnd.lpRes[0].rt, RES_EXIST);
  const SRestriction& second = r->res.resAnd.lpRes[1];
  EXPECT_EQ(second.rt, c.SecondType);
  EXPECT_EQ(c.SecondType == RES_CONTENT ? second.res.resContent.ulFuzzyLevel : second.res.resProperty.relop, c.Detail);
  table.FastFilter(0, rEqual, TValue());
  EXPECT_FALSE(table.GetIsFiltered());
  EXPECT_EQ(table.GetFilter(), nullptr);
  EXPECT_EQ(table.GetCount(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FastFilters,
    ::testing::Values(TFilterCase{PR_SUBJECT_W, rEqual, TValue(L"subject 007"), 1, RES_CONTENT, 0x00050000},
                      TFilterCase{PR_SUBJECT_W, rPrefix, TValue(L"SUBJECT 01"), 10, RES_CONTENT, 0x00050002},
                      TFilterCase{PR_SUBJECT_W, rLike, TValue(L"ect 09"), 10, RES_CONTENT, 0x00050001},
                      TFilterCase{PR_MESSAGE_SIZE, rGreater, TValue(int32_t{900}), 9, RES_PROPERTY, RELOP_GT},
                      TFilterCase{PR_MESSAGE_SIZE, rLessEqual, TValue(int32_t{50}), 6, RES_PROPERTY, RELOP_LE},
                      TFilterCase{PR_MESSAGE_SIZE, rNotEqual, TValue(int32_t{50}), 99, RES_PROPERTY, RELOP_NE}));

TEST_F(TableTest, FilterTakesARestrictionTree) {
  TMAPITable table(FSim.Table.get());
  auto r = NewEqualRestriction(PR_MESSAGE_SIZE, TValue(int32_t{420}));
  table.Filter(r.get());
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(SubjectOfRow(table.GetMAPITableRows(0)), SubjectOf(42));
  table.Filter(nullptr);
  EXPECT_EQ(table.GetCount(), 100);
  EXPECT_EQ(MessageOf([&] { table.FastFilter(PR_MESSAGE_SIZE, rEqual, TValue(L"many")); }),
            L"Cannot convert this value");
}

TEST_F(TableTest, ReplaceTableKeepsTheColumnSet) {
  TMAPITable table(FSim.Table.get());
  table.SetColumnsTags({PR_MESSAGE_SIZE});
  TSimTable other = NewSimTable(5);
  table.ReplaceTable(other.Table.get());
  EXPECT_EQ(table.GetCount(), 5);
  EXPECT_EQ(table.GetMAPITableRows(4)->GetCount(), 2);
  EXPECT_EQ(MessageOf([&] { table.ReplaceTable(nullptr); }), L"Invalid Parameter.");
}

// ---- Fields -----------------------------------------------------------------------------------

TEST(TableRow, FieldsConvertOrRefuse) {
  EnsureMAPILoaded();
  const TBytes key{1, 2, 3, 4};
  SPropValue values[5]{};
  values[0].ulPropTag = PR_INSTANCE_KEY;
  values[0].Value.bin = {4, const_cast<uint8_t*>(key.data())};
  values[1].ulPropTag = PROP_TAG(PT_ERROR, 0x6601);
  values[1].Value.err = MAPI_E_NOT_FOUND;
  values[2].ulPropTag = PR_DISPLAY_NAME_W;
  values[2].Value.lpszW = const_cast<wchar_t*>(L"Anna");
  values[3].ulPropTag = PROP_TAG(PT_BOOLEAN, 0x6602);
  values[3].Value.b = 1;
  values[4].ulPropTag = PROP_TAG(PT_I2, 0x6603);
  values[4].Value.i = -3;
  TMAPITableRow row(SRow{0, 5, values});
  EXPECT_EQ(row.GetRowID(), key);
  EXPECT_EQ(row.GetHash(), RowIDHash(key));
  EXPECT_EQ(row.GetDisplayName(), L"Anna");
  EXPECT_FALSE(row.PropExists(PROP_TAG(PT_LONG, 0x6601)));
  EXPECT_TRUE(row.PropExists(PROP_TAG(PT_LONG, 0x6602)));
  EXPECT_EQ(row.GetMAPITableField(1).GetAsString(), L"$8004010F");
  EXPECT_TRUE(row.GetMAPITableField(1).GetIsError());
  EXPECT_EQ(row.GetMAPITableField(3).GetAsString(), L"True");
  EXPECT_EQ(row.GetMAPITableField(4).GetAsInteger(), -3);
  EXPECT_EQ(row.GetMAPITableField(0).GetAsString(), L"01020304");
  EXPECT_EQ(MessageOf([&] { row.GetMAPITableField(2).GetAsInteger(); }),
            L"Cannot access field 'PT_UNICODE' as type Integer.");
  EXPECT_EQ(MessageOf([&] { row.GetMAPITableField(5); }), L"Index was out of range.");
  EXPECT_EQ(MessageOf([&] { row.GetMAPITableFieldOf(PR_SUBJECT_W); }), L"The property does not exist.");
  EXPECT_EQ(row.DumpElementName(), L"TableRow");
}

TEST(TableRow, RowIDHashIsTheElfHash) {
  EXPECT_EQ(RowIDHash({}), 0u);
  EXPECT_EQ(RowIDHash({0x01}), 0x01u);
  EXPECT_EQ(RowIDHash({0x01, 0x02}), 0x12u);
  // Eight bytes push bits into the top nibble, which folds back.
  EXPECT_EQ(RowIDHash({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0x10EFu);
}

// A row of 8-bit text in its own code page: the provider's Unicode form is decoded with the ANSI
// code page, the repair decodes the 8-bit twin with the row's page.
TEST(TableString8, UnicodeTextIsDecodedFromTheTwinInTheRowsCodePage) {
  EnsureMAPILoaded();
  struct TCase {
    LONG CodePage;
    std::wstring Subject;
  } cases[] = {{1251, L"\u041F\u0440\u0438"},
               {1200, L"\u00CF\u00F0\u00E8"},
               {1252, L"\u00CF\u00F0\u00E8"},
               {0, L"\u00CF\u00F0\u00E8"},
               {99999, L"\u00CF\u00F0\u00E8"}};
  for (const TCase& c : cases) {
    char ansi[] = "\xCF\xF0\xE8";
    SPropValue values[2]{};
    values[0].ulPropTag = PR_SUBJECT_A;
    values[0].Value.lpszA = ansi;
    values[1].ulPropTag = PR_MESSAGE_CODEPAGE;
    values[1].Value.l = c.CodePage;
    const MAPISimRow row{0, 2, values};
    const uint32_t columns[] = {PR_INSTANCE_KEY, PR_SUBJECT_W};
    uint32_t id = 0;
    TComPtr<IUnknown> unknown;
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateTable)(&row, 1, columns, 2, &id, unknown.put()), S_OK);
    TComPtr<IMAPITable> sim;
    ASSERT_EQ(unknown.QueryInterface(IID_IMAPITable, sim), S_OK);
    TMAPITable table(sim.get());
    table.SetString8Fix(true);
    TMAPITableRow* first = table.GetMAPITableRows(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCount(), 2) << c.CodePage;
    EXPECT_EQ(first->GetMAPITableField(1).GetAsString(), c.Subject) << c.CodePage;
  }
}

TEST_F(TableTest, ReloadKeepsColumnsAndSortOrder) {
  TMAPITable table(FSim.Table.get());
  table.SetColumnsTags({PR_MESSAGE_SIZE});
  table.Sort({{PR_MESSAGE_SIZE, 1}});
  TComPtr<IUnknown> view;
  ASSERT_EQ(MAPISIM_FN(MAPISimOpenTableView)(FSim.Id, view.put()), S_OK);
  TComPtr<IMAPITable> other;
  ASSERT_EQ(view.QueryInterface(IID_IMAPITable, other), S_OK);
  table.Reload(other.get(), true);
  EXPECT_EQ(table.GetRawTable(), other.get());
  EXPECT_EQ(table.GetMAPITableRows(0)->GetCount(), 2);
  EXPECT_EQ(table.GetMAPITableRows(0)->GetMAPITableFieldOf(PR_MESSAGE_SIZE).GetAsInteger(), SizeOf(99));
  EXPECT_EQ(table.GetTableStatus(), tblStatComplete);
  EXPECT_EQ(MessageOf([&] { table.Reload(nullptr, false); }), L"Invalid Parameter.");
}

// One row of many types: 0 R4, 1 DOUBLE, 2 CURRENCY, 3 APPTIME, 4 SYSTIME, 5 CLSID, 6 I8, 7 STRING8,
// 8 UNICODE, 9 MV_LONG, 10 MV_BINARY, 11 LONG, 12 I2.
class TypedRow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    const ULONG tags[] = {PT_R4,      PT_DOUBLE,  PT_CURRENCY, PT_APPTIME,   PT_SYSTIME, PT_CLSID, PT_I8,
                          PT_STRING8, PT_UNICODE, PT_MV_LONG,  PT_MV_BINARY, PT_LONG,    PT_I2};
    for (ULONG i = 0; i < 13; ++i) FValues[i].ulPropTag = PROP_TAG(tags[i], 0x6700 + i);
    FValues[4].ulPropTag = PR_CLIENT_SUBMIT_TIME;  // kept in UTC
    FValues[0].Value.flt = 1.5f;
    FValues[1].Value.dbl = 2.25;
    FValues[2].Value.cur.int64 = 12345;
    FValues[3].Value.at = 45000.5;
    const uint64_t noonUtc = 133497936000000000ull;  // 2024-01-15 12:00 UTC, 13:00 in Berlin
    FValues[4].Value.ft = {static_cast<DWORD>(noonUtc), static_cast<DWORD>(noonUtc >> 32)};
    FValues[5].Value.lpguid = &FGuid;
    FValues[6].Value.li.QuadPart = int64_t{1} << 40;
    FValues[7].Value.lpszA = const_cast<char*>("ab");
    FValues[8].Value.lpszW = const_cast<wchar_t*>(L"ab");
    FValues[9].Value.MVl = {2, FLongs};
    FValues[10].Value.MVbin = {2, FBinaries};
    FValues[11].Value.l = 0x01020304;
    FValues[12].Value.i = -2;
    FRow = std::make_unique<TMAPITableRow>(SRow{0, 13, FValues});
  }
  TMAPITableRowField& Field(int AIndex) { return FRow->GetMAPITableField(AIndex); }

  GUID FGuid = {0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};
  LONG FLongs[2] = {1, -2};
  uint8_t FBytes[3] = {0x01, 0x02, 0xFF};
  SBinary FBinaries[2] = {{2, FBytes}, {1, FBytes + 2}};
  SPropValue FValues[13]{};
  std::unique_ptr<TMAPITableRow> FRow;
};

TEST_F(TypedRow, GettersReadTheTypesTheyAccept) {
  EXPECT_EQ(Field(0).GetAsSingle(), 1.5f);
  EXPECT_EQ(Field(0).GetAsDouble(), 1.5);
  EXPECT_EQ(Field(1).GetAsDouble(), 2.25);
  EXPECT_EQ(Field(2).GetAsDouble(), 1.2345);
  EXPECT_EQ(Field(2).GetAsCurrency().Scaled, 12345);
  EXPECT_EQ(Field(3).GetAsDateTime(), 45000.5);
  EXPECT_NEAR(Field(4).GetAsDateTime(), 45306.0 + 13.0 / 24.0, 1e-6);
  EXPECT_EQ(Field(4).GetAsInt64(), 45307);
  EXPECT_TRUE(IsEqualGUID(Field(5).GetAsGUID(), FGuid));
  EXPECT_EQ(Field(6).GetAsInt64(), int64_t{1} << 40);
  EXPECT_EQ(Field(12).GetAsInteger(), -2);
  EXPECT_EQ(Field(7).GetAsString(), L"ab");
  EXPECT_EQ(Field(9).GetAsString(), L"1\r\n-2");
  EXPECT_EQ(Field(10).GetAsString(), L"0102\r\nFF");
  EXPECT_EQ(Field(7).GetAsBytes(), (TBytes{'a', 'b', 0}));
  EXPECT_EQ(Field(8).GetAsBytes(), (TBytes{'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(Field(11).GetAsBytes(), (TBytes{4, 3, 2, 1}));
  EXPECT_EQ(Field(12).GetAsBytes(), (TBytes{0xFE, 0xFF}));
  EXPECT_EQ(Field(5).GetAsBytes().size(), 16u);
  EXPECT_TRUE(Field(9).GetIsMultiValued());
  EXPECT_FALSE(Field(8).GetIsNamed());
  EXPECT_EQ(Field(8).GetValue(), TValue(L"ab"));
}

TEST_F(TypedRow, GettersRefuseOtherTypes) {
  const struct {
    int Index;
    std::function<void(TMAPITableRowField&)> Get;
    const wchar_t* Message;
  } cases[] = {
      {1, [](auto& f) { f.GetAsSingle(); }, L"Cannot access field 'PT_DOUBLE' as type Single."},
      {8, [](auto& f) { f.GetAsDouble(); }, L"Cannot access field 'PT_UNICODE' as type Double."},
      {1, [](auto& f) { f.GetAsCurrency(); }, L"Cannot access field 'PT_DOUBLE' as type Currency."},
      {11, [](auto& f) { f.GetAsDateTime(); }, L"Cannot access field 'PT_LONG' as type TDateTime."},
      {7, [](auto& f) { f.GetAsGUID(); }, L"Cannot access field 'PT_STRING8' as type TGUID."},
      {9, [](auto& f) { f.GetAsBytes(); }, L"Cannot access field 'PT_MV_LONG' as type TBytes."},
      {6, [](auto& f) { f.GetAsInteger(); }, L"Cannot access field 'PT_I8' as type Integer."},
      {8, [](auto& f) { f.GetAsInt64(); }, L"Cannot access field 'PT_UNICODE' as type Int64."},
      {12, [](auto& f) { f.GetAsBoolean(); }, L"Cannot access field 'PT_I2' as type Boolean."},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf([&] { c.Get(Field(c.Index)); }), c.Message) << c.Index;
}

// PidLidTaskDueDate is a floating time: shown as stored once NameSource names it.
TEST(TableTimeKinds, NamedColumnsTakeTheirKindThroughTheNameSource) {
  EnsureMAPILoaded();
  TComPtr<IUnknown> unknown;
  ASSERT_EQ(MAPISIM_FN(MAPISimCreatePropObject)(4100, 0, unknown.put()), S_OK);
  TComPtr<IMAPIProp> source;
  ASSERT_EQ(unknown.QueryInterface(IID_IMAPIProp, source), S_OK);
  const ULONG due = TMAPIProperty(source.get()).NamedTagById(PSETID_Task, 0x8105, PT_SYSTIME);
  SPropValue value{};
  value.ulPropTag = due;
  const uint64_t noon = 133497936000000000ull;  // 2024-01-15 12:00
  value.Value.ft = {static_cast<DWORD>(noon), static_cast<DWORD>(noon >> 32)};
  const MAPISimRow row{0, 1, &value};
  uint32_t id = 0;
  TComPtr<IUnknown> created;
  ASSERT_EQ(MAPISIM_FN(MAPISimCreateTable)(&row, 1, nullptr, 0, &id, created.put()), S_OK);
  TComPtr<IMAPITable> sim;
  ASSERT_EQ(created.QueryInterface(IID_IMAPITable, sim), S_OK);
  TMAPITable table(sim.get());
  EXPECT_EQ(table.TimeKindOf(due), Shared::ptkUtc);
  EXPECT_NEAR(table.GetMAPITableRows(0)->GetMAPITableFieldOf(due).GetAsDateTime(), 45306.0 + 13.0 / 24.0, 1e-6);
  table.SetNameSource(source.get());
  EXPECT_EQ(table.TimeKindOf(due), Shared::ptkFloatingLocal);
  CorvaneTest::SimCallLogClear();
  EXPECT_NEAR(table.GetMAPITableRows(0)->GetMAPITableFieldOf(due).GetAsDateTime(), 45306.5, 1e-6);
  EXPECT_EQ(table.TimeKindOf(PR_MESSAGE_SIZE), Shared::ptkUtc);
  size_t lookups = 0;
  for (const auto& call : CorvaneTest::SimCallLog())
    lookups += call.Method.find(L"GetNamesFromIDs") != std::wstring::npos;
  EXPECT_EQ(lookups, 0u) << "the kind is kept per tag";
}

}  // namespace
}  // namespace TableTest
