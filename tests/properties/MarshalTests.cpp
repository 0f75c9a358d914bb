// Property values without an object: TValue readings, TValue <-> SPropValue for every type with and
// without a parent block, date-times by time kind, and the byte helpers. Runs with TZ=Europe/Berlin
// and the ANSI code page 1252 (build/wine-run); the memory is the simulator's, whose audit every
// test must leave clean.
#include "Corvane.Common.Holders.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "RaisedError.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr GUID kGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// A MAPI root block for values built "with a parent", freed at the end of the test.
class TParentBlock {
 public:
  TParentBlock() { EXPECT_EQ(MAPIAllocateBuffer(8, FBlock.put_void()), S_OK); }
  void* get() const { return FBlock.get(); }

 private:
  TMAPIBuffer<uint8_t> FBlock;
};

uint32_t LiveBlocks() { return CorvaneTest::SimReadAudit().liveBlocks; }

FILETIME UtcFileTime(WORD AYear, WORD AMonth, WORD ADay, WORD AHour, WORD AMinute) {
  const SYSTEMTIME time{AYear, AMonth, 0, ADay, AHour, AMinute, 0, 0};
  FILETIME result{};
  EXPECT_TRUE(::SystemTimeToFileTime(&time, &result));
  return result;
}

// Days since 1899-12-30 of a wall-clock time after 1899, computed independently of the library.
TDateTime Days(WORD AYear, WORD AMonth, WORD ADay, WORD AHour, WORD AMinute) {
  const FILETIME at = UtcFileTime(AYear, AMonth, ADay, AHour, AMinute);
  const FILETIME epoch = UtcFileTime(1899, 12, 30, 0, 0);
  const auto ticks = [](const FILETIME& f) { return (static_cast<int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(at) - ticks(epoch)) / (864000000000.0);
}

// ---- TValue readings --------------------------------------------------------------------------

TEST(TValueReadings, OrdinalFloatTextBytesGuid) {
  EXPECT_EQ(TValue(int16_t{-3}).AsOrdinal(), -3);
  EXPECT_EQ(TValue(int64_t{1} << 40).AsOrdinal(), int64_t{1} << 40);
  EXPECT_EQ(TValue(2.5).AsOrdinal(), 2) << "floats round to nearest, ties to even";
  EXPECT_EQ(TValue(3.5).AsOrdinal(), 4);
  EXPECT_EQ(TValue(true).AsOrdinal(), 1);
  EXPECT_EQ(TValue(L"-42").AsOrdinal(), -42);
  EXPECT_FALSE(TValue(L"4x").AsOrdinal());
  EXPECT_FALSE(TValue().AsOrdinal()) << "an empty value has no ordinal";
  EXPECT_FALSE(TValue(kGuid).AsOrdinal());

  EXPECT_EQ(TValue(TCurrency{12345}).AsFloat(), 1.2345);
  EXPECT_EQ(TValue(TDateTimeValue{45000.25}).AsFloat(), 45000.25);
  EXPECT_EQ(TValue(int32_t{7}).AsFloat(), 7.0);
  EXPECT_FALSE(TValue(TBytes{1}).AsFloat());

  EXPECT_EQ(TValue(int32_t{5}).AsText(), nullptr) << "numbers are not text";
  ASSERT_NE(TValue(L"abc").AsText(), nullptr);
  EXPECT_EQ(*TValue(L"abc").AsText(), L"abc");

  EXPECT_EQ(TValue(TValueArray{int32_t{0x141}, int16_t{2}}).AsBytes(), (TBytes{0x41, 0x02})) << "low bytes";
  EXPECT_FALSE(TValue(TValueArray{int32_t{1}, L"x"}).AsBytes());
  EXPECT_FALSE(TValue().AsBytes());

  EXPECT_EQ(TValue(L"{12345678-9ABC-DEF0-0123-456789ABCDEF}").AsGuid(), kGuid);
  EXPECT_FALSE(TValue(L"12345678").AsGuid());
  EXPECT_EQ(TValue(int32_t{1}).AsArray(), nullptr);
}

TEST(TValueReadings, DisplayText) {
  EXPECT_EQ(ValueToText(TValue(int32_t{-12})), L"-12");
  EXPECT_EQ(ValueToText(TValue(TCurrency{-12500})), L"-1.25");
  EXPECT_EQ(ValueToText(TValue(kGuid)), L"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(ValueToText(TValue(TDateTimeValue{Days(2024, 3, 5, 14, 7)})), L"2024-03-05 14:07:00");
  EXPECT_EQ(ValueToText(TValue(TBytes{0xAB, 0x01})), L"AB01");
  EXPECT_EQ(ValueToText(TValue(TValueArray{int32_t{1}, L"b"})), L"1; b");
  EXPECT_EQ(ValueToText(TValue()), L"");
}

// ---- Round trips ------------------------------------------------------------------------------

struct TRoundTrip {
  const char* Name;
  ULONG Tag;
  TValue Value;
};
void PrintTo(const TRoundTrip& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

const TRoundTrip kRoundTrips[] = {
    {"I2", PROP_TAG(PT_I2, 0x6601), TValue(int16_t{-32768})},
    {"Long", PROP_TAG(PT_LONG, 0x6602), TValue(int32_t{-7})},
    {"R4", PROP_TAG(PT_R4, 0x6603), TValue(1.5f)},
    {"Double", PROP_TAG(PT_DOUBLE, 0x6604), TValue(-2.0e300)},
    {"Currency", PROP_TAG(PT_CURRENCY, 0x6605), TValue(TCurrency{-922337203685477})},
    {"AppTime", PROP_TAG(PT_APPTIME, 0x6606), TValue(TDateTimeValue{45000.75})},
    {"Boolean", PROP_TAG(PT_BOOLEAN, 0x6607), TValue(true)},
    {"I8", PROP_TAG(PT_I8, 0x6608), TValue(int64_t{-1} << 62)},
    {"String8", PROP_TAG(PT_STRING8, 0x6609), TValue(L"Gr\u00FC\u00DFe")},
    {"Unicode", PROP_TAG(PT_UNICODE, 0x660A), TValue(L"\u041F\u0440\u0438\u0432\u0435\u0442 \u00E9")},
    {"SysTime", PROP_TAG(PT_SYSTIME, 0x660B), TValue(TDateTimeValue{Days(2024, 1, 15, 12, 30)})},
    {"Clsid", PROP_TAG(PT_CLSID, 0x660C), TValue(kGuid)},
    {"Binary", PROP_TAG(PT_BINARY, 0x660D), TValue(TBytes{0, 1, 2, 0xFF})},
    {"EmptyBinary", PROP_TAG(PT_BINARY, 0x660E), TValue(TBytes{})},
    {"EmptyUnicode", PROP_TAG(PT_UNICODE, 0x660F), TValue(L"")},
    {"MvI2", PROP_TAG(PT_MV_I2, 0x6610), TValue(TValueArray{int16_t{1}, int16_t{-2}})},
    {"MvLong", PROP_TAG(PT_MV_LONG, 0x6611), TValue(TValueArray{int32_t{3}, int32_t{-4}, int32_t{5}})},
    {"MvR4", PROP_TAG(PT_MV_R4, 0x6612), TValue(TValueArray{0.25f})},
    {"MvDouble", PROP_TAG(PT_MV_DOUBLE, 0x6613), TValue(TValueArray{1.0, -0.5})},
    {"MvCurrency", PROP_TAG(PT_MV_CURRENCY, 0x6614), TValue(TValueArray{TCurrency{1}, TCurrency{-10000}})},
    {"MvAppTime", PROP_TAG(PT_MV_APPTIME, 0x6615), TValue(TValueArray{TDateTimeValue{1.5}})},
    {"MvI8", PROP_TAG(PT_MV_I8, 0x6616), TValue(TValueArray{int64_t{1} << 50})},
    {"MvString8", PROP_TAG(PT_MV_STRING8, 0x6617), TValue(TValueArray{L"one", L"", L"caf\u00E9"})},
    {"MvUnicode", PROP_TAG(PT_MV_UNICODE, 0x6618), TValue(TValueArray{L"\u4E2D\u6587", L"x"})},
    {"MvSysTime", PROP_TAG(PT_MV_SYSTIME, 0x6619),
     TValue(TValueArray{TDateTimeValue{Days(2024, 7, 1, 8, 0)}, TDateTimeValue{Days(2023, 12, 24, 18, 0)}})},
    {"MvClsid", PROP_TAG(PT_MV_CLSID, 0x661A), TValue(TValueArray{kGuid, GUID{}})},
    {"MvBinary", PROP_TAG(PT_MV_BINARY, 0x661B), TValue(TValueArray{TBytes{1, 2}, TBytes{}, TBytes{3}})},
    {"MvEmpty", PROP_TAG(PT_MV_LONG, 0x661C), TValue(TValueArray{})},
};

class RoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(RoundTrip, WithoutParentEachRootIsFreedByFreePropValue) {
  const uint32_t before = LiveBlocks();
  SPropValue prop{GetParam().Tag, 0, {}};
  ASSERT_TRUE(ValueToProp(GetParam().Value, prop, nullptr, nullptr));
  EXPECT_EQ(PropToValue(&prop, nullptr), GetParam().Value);
  FreePropValue(prop, false);
  EXPECT_EQ(LiveBlocks(), before) << "FreePropValue must release every block of the value";
}

TEST_P(RoundTrip, WithParentEverythingHangsOffIt) {
  const uint32_t before = LiveBlocks();
  {
    TParentBlock parent;
    SPropValue prop{GetParam().Tag, 0, {}};
    ASSERT_TRUE(ValueToProp(GetParam().Value, prop, parent.get(), nullptr));
    EXPECT_EQ(LiveBlocks(), before + 1) << "no root besides the parent";
    EXPECT_EQ(PropToValue(&prop, nullptr), GetParam().Value);
    FreePropValue(prop, true);
    EXPECT_EQ(PropToValue(&prop, nullptr), GetParam().Value) << "with a parent FreePropValue frees nothing";
  }
  EXPECT_EQ(LiveBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryType, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.Name); });

// The tags and values of every round-trip case, in order.
void AllRoundTrips(std::vector<ULONG>& ATags, std::vector<TValue>& AValues) {
  for (const TRoundTrip& c : kRoundTrips) {
    ATags.push_back(c.Tag);
    AValues.push_back(c.Value);
  }
}

// Every kind at once: one measured block, no MAPIAllocateMore, the same values back.
TEST(ValuesToProps, BuildsAllValuesInOneBlock) {
  std::vector<ULONG> tags;
  std::vector<TValue> values;
  AllRoundTrips(tags, values);
  CorvaneTest::SimCallLogClear();
  const TMAPIBuffer<SPropValue> props = ValuesToProps(tags, values, nullptr);
  std::vector<std::wstring> allocations;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method.starts_with(L"MAPIAllocate")) allocations.push_back(call.Method);
  EXPECT_EQ(allocations, std::vector<std::wstring>{L"MAPIAllocateBuffer"});
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(props.get()[i].ulPropTag, tags[i]) << kRoundTrips[i].Name;
    EXPECT_EQ(PropToValue(&props.get()[i], nullptr), values[i]) << kRoundTrips[i].Name;
  }
}

// The copy of a row: one root holds every value and its payloads, none points into the source.
TEST(DupPropValues, CopiesEveryKindIntoOneRoot) {
  std::vector<ULONG> tags;
  std::vector<TValue> values;
  AllRoundTrips(tags, values);
  TMAPIBuffer<SPropValue> source = ValuesToProps(tags, values, nullptr);
  CorvaneTest::SimCallLogClear();
  const TMAPIBuffer<SPropValue> copy = DupPropValues(static_cast<ULONG>(tags.size()), source.get());
  std::vector<std::wstring> allocations;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method.starts_with(L"MAPIAllocate")) allocations.push_back(call.Method);
  EXPECT_EQ(allocations, std::vector<std::wstring>{L"MAPIAllocateBuffer"});
  source.reset();  // the copy must not need the source
  for (size_t i = 0; i < tags.size(); ++i)
    EXPECT_EQ(PropToValue(&copy.get()[i], nullptr), values[i]) << kRoundTrips[i].Name;
  EXPECT_FALSE(DupPropValues(0, nullptr));
}

TEST(ValuesToProps, RefusesAValueItsTagCannotTakeAndLeavesNothing) {
  const uint32_t before = LiveBlocks();
  const std::vector<ULONG> tags = {PR_SUBJECT_W, PROP_TAG(PT_LONG, 0x6601)};
  const std::vector<TValue> values = {TValue(L"text"), TValue(L"not a number")};
  EXPECT_EQ(CorvaneTest::MessageOf([&] { ValuesToProps(tags, values, nullptr); }),
            L"The value of property 0x66010003 cannot be converted to its type.");
  EXPECT_EQ(CorvaneTest::MessageOf([&] { ValuesToProps(tags, std::span(values).first(1), nullptr); }),
            L"ValuesToProps: as many tags as values are needed.");
  EXPECT_EQ(LiveBlocks(), before);
}

// The check that lets callers refuse a value before allocating agrees with the conversion itself.
TEST(CanValueToPropRaw, AgreesWithTheConversion) {
  std::vector<std::pair<ULONG, TValue>> cases;
  for (const TRoundTrip& trip : kRoundTrips) cases.emplace_back(PROP_TYPE(trip.Tag), trip.Value);
  const std::pair<ULONG, TValue> refused[] = {
      {PT_LONG, TValue(L"12")},
      {PT_LONG, TValue()},
      {PT_CURRENCY, TValue(1.0e300)},
      {PT_UNICODE, TValue(int32_t{1})},
      {PT_CLSID, TValue()},
      {PT_BINARY, TValue(1.5)},
      {PT_MV_LONG, TValue(TValueArray{int32_t{1}, int32_t{2}, L"three"})},
      {PT_MV_LONG, TValue(int32_t{1})},
      {PT_MV_CURRENCY, TValue(TValueArray{1.0, 1.0e300})},
      {PT_OBJECT, TValue(int32_t{1})},
      {PT_ERROR, TValue(int32_t{1})},
      {0x0049, TValue(int32_t{1})},
  };
  cases.insert(cases.end(), std::begin(refused), std::end(refused));
  for (const auto& [type, value] : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << type);
    TParentBlock parent;
    SPropValue prop{PROP_TAG(type, 0x6601), 0, {}};
    EXPECT_EQ(CanValueToPropRaw(value, type), ValueToPropRaw(value, prop, parent.get()));
  }
}

// ---- Members as MAPI sees them ----------------------------------------------------------------

TEST(ValueToPropRaw, BooleanIsWrittenAsFFFFAndAnyNonZeroReadsTrue) {
  SPropValue prop{PROP_TAG(PT_BOOLEAN, 0x6601), 0, {}};
  ASSERT_TRUE(ValueToPropRaw(TValue(int32_t{5}), prop, nullptr));
  EXPECT_EQ(prop.Value.b, 0xFFFF);
  ASSERT_TRUE(ValueToPropRaw(TValue(false), prop, nullptr));
  EXPECT_EQ(prop.Value.b, 0);
  for (const unsigned short raw : {1, 0x8000, 0xFFFF}) {
    prop.Value.b = raw;
    EXPECT_EQ(PropToValue(&prop, nullptr), TValue(true)) << raw;
  }
}

TEST(ValueToPropRaw, CurrencyFromFloatRoundsHalfToEven) {
  const struct {
    double Value;
    LONGLONG Scaled;
  } cases[] = {{0.00025, 2}, {0.00035, 4}, {0.00045, 4}, {-0.00025, -2}, {1.23456, 12346}, {-0.00016, -2}};
  for (const auto& c : cases) {
    SPropValue prop{PROP_TAG(PT_CURRENCY, 0x6601), 0, {}};
    ASSERT_TRUE(ValueToPropRaw(TValue(c.Value), prop, nullptr));
    EXPECT_EQ(prop.Value.cur.int64, c.Scaled) << c.Value;
  }
}

TEST(ValueToPropRaw, EmptyPayloads) {
  SPropValue binary{PROP_TAG(PT_BINARY, 0x6601), 0, {}};
  ASSERT_TRUE(ValueToPropRaw(TValue(TBytes{}), binary, nullptr));
  EXPECT_EQ(binary.Value.bin.cb, 0u);
  EXPECT_EQ(binary.Value.bin.lpb, nullptr);

  SPropValue ansi{PROP_TAG(PT_STRING8, 0x6602), 0, {}};
  ASSERT_TRUE(ValueToPropRaw(TValue(L""), ansi, nullptr));
  ASSERT_NE(ansi.Value.lpszA, nullptr);
  EXPECT_EQ(ansi.Value.lpszA[0], '\0');
  FreePropValue(ansi, false);
  EXPECT_EQ(ansi.Value.lpszA, nullptr);

  SPropValue ansiText{PROP_TAG(PT_STRING8, 0x6603), 0, {}};
  ASSERT_TRUE(ValueToPropRaw(TValue(L"\u00E9t\u00E9"), ansiText, nullptr));
  EXPECT_STREQ(ansiText.Value.lpszA, "\xE9t\xE9") << "text goes to the ANSI code page (1252)";
  FreePropValue(ansiText, false);
}

struct TRefusal {
  const char* Name;
  ULONG Tag;
  TValue Value;
};
void PrintTo(const TRefusal& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Refusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(Refusal, FailsAndLeavesNothingAllocated) {
  const uint32_t before = LiveBlocks();
  SPropValue prop{GetParam().Tag, 0, {}};
  std::memset(&prop.Value, 0xAB, sizeof(prop.Value));
  EXPECT_FALSE(ValueToPropRaw(GetParam().Value, prop, nullptr));
  FreePropValue(prop, false);
  EXPECT_EQ(LiveBlocks(), before);
}

const TRefusal kRefusals[] = {
    {"TextFromNumber", PROP_TAG(PT_UNICODE, 0x6601), TValue(int32_t{3})},
    {"LongFromEmpty", PROP_TAG(PT_LONG, 0x6602), TValue()},
    {"ClsidFromEmpty", PROP_TAG(PT_CLSID, 0x6603), TValue()},
    {"ErrorType", PROP_TAG(PT_ERROR, 0x6604), TValue(TErrorValue{E_FAIL})},
    {"ObjectType", PROP_TAG(PT_OBJECT, 0x6605), TValue(int32_t{1})},
    {"UnknownType", PROP_TAG(0x0049, 0x6606), TValue(int32_t{1})},
    {"MvFromScalar", PROP_TAG(PT_MV_LONG, 0x6607), TValue(int32_t{1})},
    {"MvOfUnknownType", PROP_TAG(0x1049, 0x6608), TValue(TValueArray{int32_t{1}})},
    {"MvBinaryFromText", PROP_TAG(PT_MV_BINARY, 0x6609), TValue(TValueArray{TBytes{1}, L"x"})},
    {"CurrencyOutOfRange", PROP_TAG(PT_CURRENCY, 0x660A), TValue(1e300)},
};

INSTANTIATE_TEST_SUITE_P(ValueToPropRaw, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ValueToPropRaw, FailingElementWithoutParentReleasesTheArray) {
  const uint32_t before = LiveBlocks();
  SPropValue prop{PROP_TAG(PT_MV_UNICODE, 0x6601), 0, {}};
  EXPECT_FALSE(ValueToPropRaw(TValue(TValueArray{L"first", L"second", int32_t{3}, L"fourth"}), prop, nullptr));
  EXPECT_EQ(prop.Value.MVszW.cValues, 0u);
  EXPECT_EQ(prop.Value.MVszW.lppszW, nullptr);
  EXPECT_EQ(LiveBlocks(), before) << "the array and the two strings already copied are gone";
}

TEST(ValueToPropRaw, FailingElementWithParentKeepsThePartialArray) {
  TParentBlock parent;
  SPropValue prop{PROP_TAG(PT_MV_UNICODE, 0x6601), 0, {}};
  EXPECT_FALSE(ValueToPropRaw(TValue(TValueArray{L"first", L"second", int32_t{3}}), prop, parent.get()));
  ASSERT_EQ(prop.Value.MVszW.cValues, 3u);
  EXPECT_STREQ(prop.Value.MVszW.lppszW[1], L"second");
  EXPECT_EQ(prop.Value.MVszW.lppszW[2], nullptr);
}

// ---- Reading special values -------------------------------------------------------------------

TEST(PropToValue, ValuesWithoutPayload) {
  EXPECT_TRUE(PropToValue(nullptr, nullptr).IsEmpty());
  SPropValue prop{PR_SUBJECT_W, 0, {}};
  prop.Value.lpszW = nullptr;
  EXPECT_EQ(PropToValue(&prop, nullptr), TValue(L"")) << "a nil text is an empty string, not an empty value";
  prop.ulPropTag = PROP_TAG(PT_CLSID, 0x6601);
  prop.Value.lpguid = nullptr;
  EXPECT_TRUE(PropToValue(&prop, nullptr).IsEmpty());
  for (const ULONG type : {PT_NULL, PT_OBJECT, PT_UNSPECIFIED, PT_MV_CLSID | 0x2000u}) {
    prop.ulPropTag = PROP_TAG(type, 0x6601);
    EXPECT_TRUE(PropToValue(&prop, nullptr).IsEmpty()) << type;
  }
  prop.ulPropTag = PROP_TAG(PT_ERROR, 0x6601);
  prop.Value.err = MAPI_E_NOT_FOUND;
  EXPECT_EQ(PropToValue(&prop, nullptr), TValue(TErrorValue{MAPI_E_NOT_FOUND}));
  prop.ulPropTag = PR_CREATION_TIME;
  prop.Value.ft = FILETIME{0, 0};
  EXPECT_TRUE(PropToValue(&prop, nullptr).IsEmpty()) << "a FILETIME of 0 is no date";
}

TEST(PropToString, UnicodeAndAnsiOnly) {
  SPropValue prop{PR_SUBJECT_A, 0, {}};
  char ansi[] = "\xC4pfel";
  prop.Value.lpszA = ansi;
  EXPECT_EQ(PropToString(&prop), L"\u00C4pfel");
  wchar_t wide[] = L"wide";
  prop.ulPropTag = PR_SUBJECT_W;
  prop.Value.lpszW = wide;
  EXPECT_EQ(PropToString(&prop), L"wide");
  prop.ulPropTag = CHANGE_PROP_TYPE(PR_SUBJECT, PT_LONG);
  EXPECT_EQ(PropToString(&prop), L"");
  EXPECT_EQ(PropToString(nullptr), L"");
}

// ---- Date-times by time kind (Europe/Berlin) --------------------------------------------------

class TimeKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    ::GetDynamicTimeZoneInformation(&zone);
    ASSERT_EQ(zone.Bias, -60) << "these cases need TZ=Europe/Berlin";
  }
  static FILETIME Stored(ULONG ATag, TDateTime AValue) {
    SPropValue prop{ATag, 0, {}};
    EXPECT_TRUE(ValueToProp(TValue(TDateTimeValue{AValue}), prop, nullptr, nullptr));
    return prop.Value.ft;
  }
  static TValue Read(ULONG ATag, const FILETIME& AStored) {
    SPropValue prop{ATag, 0, {}};
    prop.Value.ft = AStored;
    return PropToValue(&prop, nullptr);
  }
};

bool operator==(const FILETIME& A, const FILETIME& B) {
  return A.dwLowDateTime == B.dwLowDateTime && A.dwHighDateTime == B.dwHighDateTime;
}

constexpr ULONG kUtcTag = PR_CREATION_TIME;
constexpr ULONG kFloatingTag = PROP_TAG(PT_SYSTIME, 0x7FFB);  // PidTagExceptionStartTime
constexpr ULONG kDateTag = PROP_TAG(PT_SYSTIME, 0x3A42);      // PidTagBirthday
constexpr ULONG kMinutesTag = PROP_TAG(PT_SYSTIME, 0x6847);   // PidTagFreeBusyPublishStart
constexpr ULONG kNamedTag = PROP_TAG(PT_SYSTIME, 0x8105);     // named: ptkUtc without an object

TEST_F(TimeKinds, UtcIsStoredShiftedAndReadBackLocal) {
  EXPECT_TRUE(Stored(kUtcTag, Days(2024, 1, 15, 12, 0)) == UtcFileTime(2024, 1, 15, 11, 0)) << "winter: UTC+1";
  EXPECT_TRUE(Stored(kUtcTag, Days(2024, 7, 15, 12, 0)) == UtcFileTime(2024, 7, 15, 10, 0)) << "summer: UTC+2";
  EXPECT_TRUE(Stored(kMinutesTag, Days(2024, 7, 15, 12, 0)) == UtcFileTime(2024, 7, 15, 10, 0));
  EXPECT_TRUE(Stored(kNamedTag, Days(2024, 7, 15, 12, 0)) == UtcFileTime(2024, 7, 15, 10, 0));
  EXPECT_EQ(Read(kUtcTag, UtcFileTime(2024, 7, 15, 10, 0)), TValue(TDateTimeValue{Days(2024, 7, 15, 12, 0)}));
}

TEST_F(TimeKinds, FloatingLocalIsNeverShifted) {
  EXPECT_TRUE(Stored(kFloatingTag, Days(2024, 7, 15, 12, 0)) == UtcFileTime(2024, 7, 15, 12, 0));
  EXPECT_EQ(Read(kFloatingTag, UtcFileTime(2024, 7, 15, 12, 0)), TValue(TDateTimeValue{Days(2024, 7, 15, 12, 0)}));
}

TEST_F(TimeKinds, UtcDateIsStoredAtElevenFiftyNineAndReadAsTheDay) {
  EXPECT_TRUE(Stored(kDateTag, Days(2024, 1, 15, 17, 30)) == UtcFileTime(2024, 1, 15, 11, 59));
  EXPECT_TRUE(Stored(kDateTag, Days(2024, 1, 15, 0, 10)) == UtcFileTime(2024, 1, 15, 11, 59));
  EXPECT_EQ(Read(kDateTag, UtcFileTime(2024, 1, 15, 23, 0)), TValue(TDateTimeValue{Days(2024, 1, 15, 0, 0)}))
      << "the day, without a shift into the next local day";
}

TEST_F(TimeKinds, RepeatedHourIsStoredAsItsDaylightReading) {
  // 2024-10-27 02:30 happens at 00:30 UTC (CEST) and again at 01:30 UTC (CET).
  EXPECT_TRUE(Stored(kUtcTag, Days(2024, 10, 27, 2, 30)) == UtcFileTime(2024, 10, 27, 0, 30));
}

TEST_F(TimeKinds, ZeroAndOutOfRangeDatesStoreNoDate) {
  EXPECT_TRUE(Stored(kUtcTag, 0) == (FILETIME{0, 0}));
  // 1601-01-01 12:00: before a date, the fraction still counts forward from the day's start.
  EXPECT_TRUE(Stored(kUtcTag, -109205.5) == (FILETIME{0, 0}));
}

TEST_F(TimeKinds, MultiValuedDatesFollowTheKind) {
  SPropValue prop{PROP_TAG(PT_MV_SYSTIME, 0x3A42), 0, {}};  // the birthday id, multi-valued
  ASSERT_TRUE(ValueToProp(TValue(TValueArray{TDateTimeValue{Days(2024, 2, 1, 20, 0)}}), prop, nullptr, nullptr));
  ASSERT_EQ(prop.Value.MVft.cValues, 1u);
  EXPECT_TRUE(prop.Value.MVft.lpft[0] == UtcFileTime(2024, 2, 1, 11, 59));
  FreePropValue(prop, false);
  EXPECT_FALSE(ValueToProp(TValue(TValueArray{L"not a date"}), prop, nullptr, nullptr));
  EXPECT_FALSE(ValueToProp(TValue(L"not a date"), prop, nullptr, nullptr));
  EXPECT_FALSE(ValueToProp(TValue(TValueArray{}), prop, nullptr, nullptr)) << "no date at all";
  EXPECT_EQ(prop.Value.MVft.cValues, 0u);
  EXPECT_EQ(prop.Value.MVft.lpft, nullptr);
}

// ---- Byte helpers and one-off entry IDs -------------------------------------------------------

TEST(ByteHelpers, CopiesHexAndComparison) {
  uint8_t raw[] = {0x00, 0x7F, 0xA0, 0xFF};
  EXPECT_EQ(BinaryToBytes(SBinary{4, raw}), (TBytes{0x00, 0x7F, 0xA0, 0xFF}));
  EXPECT_EQ(BufferToBytes(3, nullptr), (TBytes{0, 0, 0}));
  EXPECT_EQ(BytesToHex(4, raw), L"007FA0FF");
  EXPECT_EQ(BinaryToHex(SBinary{0, nullptr}), L"");
  EXPECT_FALSE(SameBytes({}, {})) << "two empty arrays are not the same";
  EXPECT_TRUE(SameBytes({1, 2}, {1, 2}));
  EXPECT_FALSE(SameBytes({1, 2}, {1, 3}));
}

TEST(ByteHelpers, RowsAndTagArrays) {
  SPropValue values[2] = {{PR_SUBJECT_W, 0, {}}, {PR_ENTRYID, 0, {}}};
  const SRow row{0, 2, values};
  EXPECT_EQ(FindRowProp(row, PR_ENTRYID), &values[1]);
  EXPECT_EQ(FindRowProp(row, PR_DISPLAY_NAME_W), nullptr);
  TMAPIBuffer<SPropTagArray> tags;
  ASSERT_EQ(BuildPropTagArray({PR_SUBJECT_W, PR_ENTRYID}, tags.put()), S_OK);
  EXPECT_EQ(TagArrayToCardinals(tags.get()), (std::vector<ULONG>{PR_SUBJECT_W, PR_ENTRYID}));
  EXPECT_TRUE(TagArrayToCardinals(nullptr).empty());
}

TEST(OneOffEntryID, LayoutOfMsOxcdata) {
  const TBytes id = OneOffEntryID(L"A", L"SMTP", L"a@b", 0x8001);
  const TBytes expected = {
      0,    0,    0,    0,                                                                             // flags
      0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02,  // UID
      0,    0,                                                                                         // version
      0x01, 0x80,                                                                                      // flags
      'A',  0,    0,    0,                                                                             // display name
      'S',  0,    'M',  0,    'T',  0,    'P',  0,    0,    0,                                         // address type
      'a',  0,    '@',  0,    'b',  0,    0,    0,                                                     // address
  };
  EXPECT_EQ(id, expected);
  EXPECT_EQ(id.size(), 46u);
}

TEST(OneOffEntryID, BlankTextGivesNothingButSurroundingBlanksAreKept) {
  EXPECT_TRUE(OneOffEntryID(L"  \t", L"SMTP", L"a@b", 0x8001).empty());
  EXPECT_TRUE(OneOffEntryID(L"A", L"", L"a@b", 0x8001).empty());
  EXPECT_TRUE(OneOffEntryID(L"A", L"SMTP", L" ", 0x8001).empty());
  EXPECT_EQ(OneOffEntryID(L" A ", L"SMTP", L"a@b", 0).size(), 50u) << "the texts are written untrimmed";
}

}  // namespace
