// Property objects on the simulator: the one-property reads and writes, their stream and 8-bit
// fallbacks, the repair of 8-bit text, TMAPIProperty's typed access, enumeration, deletion and
// named-property resolution. TZ=Europe/Berlin and ANSI code page 1252 (build/wine-run).
#include "Corvane.FolderTypes.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropTime.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropertyObj.h"
#include "MAPIMacros.h"
#include "PropStub.h"
#include "SimAudit.h"
#include "Shared.PropTags.Lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr GUID kGuid = {0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};
// Two string tags of different widths. Tests use them for width-conversion checks and as
// wrong-type arguments to integer and byte reads.
constexpr ULONG kAnsiTag = PROP_TAG(PT_STRING8, 0x6701);
constexpr ULONG kTextTag = PROP_TAG(PT_UNICODE, 0x6702);

// Each test takes stores of its own, so that named-property ids start fresh.
uint32_t NextStore() {
  // The function-local static keeps counting across all tests in one run. The first call returns
  // 100 and the next 101, so no two callers ever share a store.
  static uint32_t next = 100;
  return next++;
}

// Returns an empty pointer when the simulator entry point is missing or creation fails. Callers
// must check it before use; the fixture's SetUp does this with ASSERT_TRUE.
TComPtr<IMAPIProp> NewObject(uint32_t AStore, uint32_t AFlags = 0) {
  EnsureMAPILoaded();
  const auto create = MAPISIM_FN(MAPISimCreatePropObject);
  // EXPECT rather than ASSERT: gtest's fatal assertions need a void function, and this one returns
  // a pointer.
  EXPECT_NE(create, nullptr) << "the simulator's control API is not there";
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPIProp> object;
  if (create == nullptr || FAILED(create(AStore, AFlags, unknown.put()))) return object;
  // The simulator hands back IUnknown, so the IMAPIProp view comes from QueryInterface. If that
  // fails, the returned pointer stays empty.
  EXPECT_EQ(unknown.QueryInterface(IID_IMAPIProp, object), S_OK);
  return object;
}

// Switches a named simulator mode. A fatal assertion here ends only this helper, not the calling
// test. The test goes on but is already marked failed.
void SetMode(const wchar_t* AName, uint32_t AValue) {
  const auto setMode = MAPISIM_FN(MAPISimSetMode);
  ASSERT_NE(setMode, nullptr);
  ASSERT_EQ(setMode(AName, AValue), S_OK) << AName;
}

// Turns a thrown EMAPIError into its code and a normal return into S_OK. Any other exception type
// passes through and fails the test.
HRESULT CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EMAPIError& error) {
    return error.GetErrorCode();
  }
  return S_OK;
}

// Each test gets a new object in a new store. The default member initializer runs when gtest
// constructs the fixture, before SetUp checks it.
class PropObject : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FObject); }
  TComPtr<IMAPIProp> FObject = NewObject(NextStore());
};

// ---- One-property reads and writes ------------------------------------------------------------

TEST_F(PropObject, TypedWritesReadBack) {
  // All writes come before any read, so a write that clobbered another tag would show up in the
  // reads below.
  IMAPIProp* o = FObject.get();
  WritePropInteger(o, PROP_TAG(PT_LONG, 0x6601), -5);
  WritePropBoolean(o, PROP_TAG(PT_BOOLEAN, 0x6602), true);
  // 2^40 needs more than 32 bits, so a read that kept only the low half would return 0.
  WritePropInt64(o, PROP_TAG(PT_I8, 0x6603), int64_t{1} << 40);
  WritePropDouble(o, PROP_TAG(PT_DOUBLE, 0x6604), 2.75);
  WritePropSingle(o, PROP_TAG(PT_R4, 0x6605), -0.5f);
  WritePropCurrency(o, PROP_TAG(PT_CURRENCY, 0x6606), TCurrency{-12345});
  WritePropGUID(o, PROP_TAG(PT_CLSID, 0x6607), kGuid);
  // The zero byte in the middle shows that the binary length is kept and not cut at the first
  // zero.
  WritePropBytes(o, PROP_TAG(PT_BINARY, 0x6608), TBytes{1, 0, 2});
  // These characters lie outside code page 1252, so any narrowing on the way would lose them.
  WritePropString(o, kTextTag, L"\u4E2D\u6587 text");
  // The é exists in code page 1252, yet it goes through an 8-bit tag and is expected back
  // unchanged.
  WritePropString(o, kAnsiTag, L"caf\u00E9");
  WritePropDateTime(o, PROP_TAG(PT_APPTIME, 0x6609), 45000.5);
  WritePropMVInteger(o, PROP_TAG(PT_MV_LONG, 0x660A), {3, -4});
  // The empty middle entry must survive as an empty element rather than be dropped.
  WritePropMVBytes(o, PROP_TAG(PT_MV_BINARY, 0x660B), {{1}, {}, {2, 3}});
  WritePropMVStrings(o, PROP_TAG(PT_MV_UNICODE, 0x660C), {L"a", L"\u00DF"});

  EXPECT_EQ(ReadPropInteger(o, PROP_TAG(PT_LONG, 0x6601)), -5);
  EXPECT_TRUE(ReadPropBoolean(o, PROP_TAG(PT_BOOLEAN, 0x6602)));
  EXPECT_EQ(ReadPropInt64(o, PROP_TAG(PT_I8, 0x6603)), int64_t{1} << 40);
  // A PT_LONG read through the 64-bit reader must give -5, not 4294967291 as a zero-extended value
  // would.
  EXPECT_EQ(ReadPropInt64(o, PROP_TAG(PT_LONG, 0x6601)), -5) << "sign-extended";
  EXPECT_EQ(ReadPropDouble(o, PROP_TAG(PT_DOUBLE, 0x6604)), 2.75);
  EXPECT_EQ(ReadPropSingle(o, PROP_TAG(PT_R4, 0x6605)), -0.5f);
  EXPECT_EQ(ReadPropCurrency(o, PROP_TAG(PT_CURRENCY, 0x6606)), TCurrency{-12345});
  EXPECT_EQ(ReadPropGUID(o, PROP_TAG(PT_CLSID, 0x6607)), kGuid);
  EXPECT_EQ(ReadPropBytes(o, PROP_TAG(PT_BINARY, 0x6608)), (TBytes{1, 0, 2}));
  EXPECT_EQ(ReadPropString(o, kTextTag), L"\u4E2D\u6587 text");
  EXPECT_EQ(ReadPropString(o, kAnsiTag), L"caf\u00E9") << "the width follows the store, not the tag";
  EXPECT_EQ(ReadPropDateTime(o, PROP_TAG(PT_APPTIME, 0x6609)), 45000.5);
  std::vector<LONG> longs;
  // ReadPropMVInteger reports success by its return value and fills the vector.
  EXPECT_TRUE(ReadPropMVInteger(o, PROP_TAG(PT_MV_LONG, 0x660A), longs));
  EXPECT_EQ(longs, (std::vector<LONG>{3, -4}));
  EXPECT_EQ(ReadPropMVBytes(o, PROP_TAG(PT_MV_BINARY, 0x660B)), (std::vector<TBytes>{{1}, {}, {2, 3}}));
  // The vector starts with one entry so the check can tell appending from replacing.
  std::vector<std::wstring> strings{L"kept"};
  EXPECT_TRUE(ReadPropMVStrings(o, PROP_TAG(PT_MV_UNICODE, 0x660C), strings));
  EXPECT_EQ(strings, (std::vector<std::wstring>{L"kept", L"a", L"\u00DF"})) << "appended";
}

TEST_F(PropObject, BooleanIsStoredAsFFFF) {
  WritePropBoolean(FObject.get(), PROP_TAG(PT_BOOLEAN, 0x6601), true);
  // A raw read through HrGetOneProp sees the stored value itself, not the helper's conversion to
  // bool.
  TMAPIBuffer<SPropValue> raw;
  ASSERT_EQ(HrGetOneProp(FObject.get(), PROP_TAG(PT_BOOLEAN, 0x6601), raw.put()), S_OK);
  EXPECT_EQ(raw->Value.b, 0xFFFF);
  // This writes a raw SPropValue whose b is 1 rather than 0xFFFF, to check how the reader treats
  // other non-zero values.
  ASSERT_EQ(HrWriteProps(FObject.get(), 1,
                         [] {
                           // Static storage: the lambda returns a pointer that HrWriteProps uses
                           // after the lambda has ended.
                           static SPropValue one{PROP_TAG(PT_BOOLEAN, 0x6603), 0, {}};
                           one.Value.b = 1;
                           return &one;
                         }()),
            S_OK);
  EXPECT_TRUE(ReadPropBoolean(FObject.get(), PROP_TAG(PT_BOOLEAN, 0x6603))) << "any non-zero value is true";
}

TEST_F(PropObject, MissingPropertiesGiveTheirDefaults) {
  IMAPIProp* o = FObject.get();
  // Nothing is written on this fresh object, so every type below reads an absent property with id
  // 0x6650.
  const ULONG id = 0x6650;
  EXPECT_FALSE(ReadPropBoolean(o, PROP_TAG(PT_BOOLEAN, id)));
  EXPECT_EQ(ReadPropInteger(o, PROP_TAG(PT_LONG, id)), 0);
  LONG value = 7;
  // A PT_I2 tag makes the try-read return false rather than raise. Contrast WritePropInteger with
  // PT_I2, which raises E_INVALIDARG. Only the return value is checked, not whether value stays 7.
  EXPECT_FALSE(TryReadPropInteger(o, PROP_TAG(PT_I2, id), value));
  EXPECT_EQ(ReadPropInt64(o, PROP_TAG(PT_I8, id)), 0);
  EXPECT_EQ(ReadPropDouble(o, PROP_TAG(PT_DOUBLE, id)), 0);
  EXPECT_EQ(ReadPropCurrency(o, PROP_TAG(PT_CURRENCY, id)), TCurrency{});
  EXPECT_EQ(ReadPropDateTime(o, PROP_TAG(PT_SYSTIME, id)), 0);
  EXPECT_EQ(ReadPropGUID(o, PROP_TAG(PT_CLSID, id)), GUID{});
  EXPECT_TRUE(ReadPropBytes(o, PROP_TAG(PT_BINARY, id)).empty());
  EXPECT_EQ(ReadPropString(o, PROP_TAG(PT_UNICODE, id)), L"");
  EXPECT_TRUE(ReadPropMVBytes(o, PROP_TAG(PT_MV_BINARY, id)).empty());
  std::vector<std::wstring> strings;
  // A missing multi-valued string property reports false; the multi-valued bytes reader above just
  // returns an empty list.
  EXPECT_FALSE(ReadPropMVStrings(o, PROP_TAG(PT_MV_UNICODE, id), strings));
}

TEST_F(PropObject, WrongTypesAndNullObjectsAreInvalidArguments) {
  IMAPIProp* o = FObject.get();
  // Each wrong-type or null case is expected to raise EMAPIError carrying E_INVALIDARG, which
  // CodeOf returns.
  EXPECT_EQ(CodeOf([&] { ReadPropInteger(o, kAnsiTag); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { ReadPropBytes(o, kTextTag); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { WritePropInteger(o, PROP_TAG(PT_I2, 0x6601), 1); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { WritePropString(o, PROP_TAG(PT_BINARY, 0x6601), L"x"); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { ReadPropString(nullptr, kTextTag); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { WritePropBoolean(nullptr, PROP_TAG(PT_BOOLEAN, 0x6601), true); }), E_INVALIDARG);
}

TEST(PropObjectWrites, ReadOnlyObjectRefusesWithTheProvidersCode) {
  const TComPtr<IMAPIProp> object = NewObject(NextStore(), MAPISIM_PROP_READONLY);
  ASSERT_TRUE(object);
  // Only failure is required, not a particular code, because the refusal code comes from the
  // provider.
  const HRESULT code = CodeOf([&] { WritePropInteger(object.get(), PROP_TAG(PT_LONG, 0x6601), 1); });
  EXPECT_TRUE(FAILED(code)) << std::hex << code;
  // The refused write left nothing behind, so the read gives the default 0.
  EXPECT_EQ(ReadPropInteger(object.get(), PROP_TAG(PT_LONG, 0x6601)), 0);
}

// ---- Dates by time kind on an object ----------------------------------------------------------

TEST_F(PropObject, SysTimeWithAndWithoutTimeKind) {
  IMAPIProp* o = FObject.get();
  const ULONG tag = PROP_TAG(PT_SYSTIME, 0x6660);
  const TDateTime noonJuly = 45488.5;  // 2024-07-15 12:00
  WritePropDateTime(o, tag, noonJuly);
  // WritePropDateTime takes local time and stores UTC. In summer the test zone is two hours ahead,
  // so 45488.5 is stored as 45488.5 - 0.0833 = 45488.4167, and ReadPropSysTime with false returns
  // that raw value.
  EXPECT_NEAR(ReadPropSysTime(o, tag, false), noonJuly - 2.0 / 24, 1e-9) << "stored in UTC (CEST)";
  EXPECT_NEAR(ReadPropDateTime(o, tag), noonJuly, 1e-9);
  // With false, WritePropSysTime stores the value unshifted, so the raw read equals the input.
  WritePropSysTime(o, tag, noonJuly, false);
  EXPECT_NEAR(ReadPropSysTime(o, tag, false), noonJuly, 1e-9);
}

// ---- Large values and 8-bit providers ---------------------------------------------------------

TEST_F(PropObject, TextAndBytesTooLargeForGetPropsAreReadAsStreams) {
  // Lowers the simulator's GetProps size limit so the large values below are refused on the normal
  // path.
  SetMode(L"GetPropsSizeLimit", 256);
  std::wstring text;
  // 3000 letters cycling A to Z, then two non-ASCII characters at the end. The text is far over
  // the limit, and the last character is outside code page 1252, so the fallback must keep full
  // width.
  for (int i = 0; i < 3000; ++i) text += static_cast<wchar_t>(L'A' + i % 26);
  text += L"\u00E9\u4E2D";
  const TBytes bytes(20000, 0x5A);
  WritePropString(FObject.get(), PR_BODY_W, text);
  // A short 8-bit value stays under the limit and must still read correctly beside the large ones.
  WritePropString(FObject.get(), kAnsiTag, L"short");
  WritePropBytes(FObject.get(), PROP_TAG(PT_BINARY, 0x6703), bytes);

  TMAPIBuffer<SPropValue> raw;
  // The direct read fails, so the successful helper reads below cannot have come from GetProps.
  ASSERT_EQ(HrGetOneProp(FObject.get(), PR_BODY_W, raw.put()), MAPI_E_NOT_ENOUGH_MEMORY) << "the provider refuses it";
  EXPECT_EQ(ReadPropString(FObject.get(), PR_BODY_W), text);
  EXPECT_EQ(ReadPropString(FObject.get(), kAnsiTag), L"short");
  EXPECT_EQ(ReadPropBytes(FObject.get(), PROP_TAG(PT_BINARY, 0x6703)), bytes);

  TMAPIProperty property(FObject.get());
  const auto infos = property.EnumerateProps(false);
  // PR_BODY_W has id 0x1000. The match is on the id alone, so whatever type the enumeration
  // reports is checked below.
  const auto body = std::find_if(infos.begin(), infos.end(), [](const auto& i) { return PROP_ID(i.Tag) == 0x1000; });
  ASSERT_NE(body, infos.end());
  // The enumeration must report the oversized body as Unicode with its full text, not as an error
  // entry.
  EXPECT_EQ(body->PropType, PT_UNICODE);
  EXPECT_EQ(body->Value, TValue(text));
}

TEST_F(PropObject, AnsiOnlyProviderIsReadAndWrittenIn8Bit) {
  // In this mode the provider refuses Unicode. The helpers must still write and read wide text,
  // using 8-bit values behind the scenes.
  SetMode(L"AnsiOnly", 1);
  // The umlaut and ß exist in code page 1252, so the 8-bit round trip loses nothing.
  WritePropString(FObject.get(), kTextTag, L"Gr\u00FC\u00DFe");
  WritePropMVStrings(FObject.get(), PROP_TAG(PT_MV_UNICODE, 0x6704), {L"\u00E4", L"b"});
  EXPECT_EQ(ReadPropString(FObject.get(), kTextTag), L"Gr\u00FC\u00DFe");
  std::vector<std::wstring> strings;
  EXPECT_TRUE(ReadPropMVStrings(FObject.get(), PROP_TAG(PT_MV_UNICODE, 0x6704), strings));
  EXPECT_EQ(strings, (std::vector<std::wstring>{L"\u00E4", L"b"}));
  TMAPIBuffer<SPropValue> raw;
  // The raw wide read is refused, so the helper results above must have come through the 8-bit
  // path.
  EXPECT_EQ(HrGetOneProp(FObject.get(), kTextTag, raw.put()), MAPI_E_BAD_CHARWIDTH) << "Unicode is really refused";
}

// PR_STORE_SUPPORT_MASK as a set of TStoreSupports, read once and kept until ClearCaches.
TEST_F(PropObject, SupportMaskIsReadOnceAndKeptUntilClearCaches) {
  TMAPIProperty property(FObject.get());
  // Sixteen flags are expected from a fresh simulator object, ssUnicodeOK among them.
  const TStoreSupportsSet expected{
      ssEntryIDUnique, ssSearchOK,     ssModifyOK, ssCreateOK,      ssAttachOK, ssOleOK,  ssSubmitOK, ssNotifyOK,
      ssMVPropsOK,     ssCategorizeOK, ssRtfOK,    ssRestrictionOK, ssSortOK,   ssHtmlOK, ssAnsiOK,   ssUnicodeOK};
  EXPECT_EQ(property.GetSupportMask(), expected);

  // The mode changes after the first read; the wrapper's cached answer is expected to stay.
  SetMode(L"EightBitStore", 1);
  EXPECT_EQ(property.GetSupportMask(), expected) << "the first answer is kept";
  // Once the cache is cleared, the next read sees the 8-bit store, which lacks only ssUnicodeOK.
  property.ClearCaches();
  TStoreSupportsSet eightBit = expected;
  eightBit.Exclude(ssUnicodeOK);
  EXPECT_EQ(property.GetSupportMask(), eightBit);
}

TEST_F(PropObject, EightBitTextInTheMessageCodePageIsRepaired) {
  SetMode(L"EightBitStore", 1);
  const wchar_t russian[] = L"\u041F\u0440\u0438\u0432\u0435\u0442";  // in code page 1251: CF F0 E8 E2 E5 F2
  const char bytes1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";
  // The message code page tells the reader which page the stored bytes really belong to.
  WritePropInteger(FObject.get(), PR_MESSAGE_CODEPAGE, 1251);
  // Raw bytes go through the 8-bit subject tag, bypassing the helpers' own conversion.
  ASSERT_EQ(HrWritePropPointer(FObject.get(), PR_SUBJECT_A, bytes1251), S_OK);
  TMAPIBuffer<SPropValue> raw;
  ASSERT_EQ(HrGetOneProp(FObject.get(), PR_SUBJECT_W, raw.put()), S_OK);
  EXPECT_STREQ(raw->Value.lpszW, L"\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2") << "the store decoded it with 1252";
  // Wide read, 8-bit read and GetAsValue are all expected to return the text re-decoded with code
  // page 1251.
  EXPECT_EQ(ReadPropString(FObject.get(), PR_SUBJECT_W), russian);
  EXPECT_EQ(ReadPropString(FObject.get(), PR_SUBJECT_A), russian);
  EXPECT_EQ(TMAPIProperty(FObject.get()).GetAsValue(PR_SUBJECT_A), TValue(russian));

  // A copy, because RepairUnicodeText rewrites the string in place.
  std::wstring decodedBy1252 = raw->Value.lpszW;
  TCodePageFacts facts(FObject.get());
  // Told the text was decoded with 1252, while the object's page is 1251, the repair returns true
  // and rewrites the text to the Cyrillic form.
  EXPECT_TRUE(RepairUnicodeText(facts, PR_SUBJECT_W, 1252, decodedBy1252));
  EXPECT_EQ(decodedBy1252, russian);
  std::wstring already = russian;
  EXPECT_FALSE(RepairUnicodeText(facts, PR_SUBJECT_W, 1251, already)) << "decoded with the right page";

  TMAPIProperty property(FObject.get());
  // The enumeration, too, must hand back the re-decoded subject, not the raw 1252 reading.
  const auto infos = property.EnumerateProps(false);
  const auto subject = std::find_if(infos.begin(), infos.end(), [](const auto& i) { return i.Tag == PR_SUBJECT_W; });
  ASSERT_NE(subject, infos.end());
  EXPECT_EQ(subject->Value, TValue(russian)) << "the enumeration re-decodes Unicode values";
}

TEST_F(PropObject, EightBitMultiValuedTextIsRedecodedWhenEnumerated) {
  SetMode(L"EightBitStore", 1);
  // Same setup as the single-valued case: an 8-bit store with message code page 1251.
  WritePropInteger(FObject.get(), PR_MESSAGE_CODEPAGE, 1251);
  char first[] = "\xC4\xE0", second[] = "\xCD\xE5\xF2";  // "Да", "Нет" in code page 1251
  // The array points at the two local buffers, which stay alive through HrWriteProps.
  LPSTR strings[] = {first, second};
  SPropValue value{PROP_TAG(PT_MV_STRING8, 0x6706), 0, {}};
  value.Value.MVszA = SLPSTRArray{2, strings};
  ASSERT_EQ(HrWriteProps(FObject.get(), 1, &value), S_OK);
  TMAPIProperty property(FObject.get());
  const auto infos = property.EnumerateProps(false);
  const auto found = std::find_if(infos.begin(), infos.end(), [](const auto& i) { return PROP_ID(i.Tag) == 0x6706; });
  ASSERT_NE(found, infos.end());
  // A multi-valued 8-bit property is listed as multi-valued Unicode, with each element re-decoded
  // by 1251.
  EXPECT_EQ(found->PropType, PT_MV_UNICODE) << "listed as Unicode, decoded by the store with 1252";
  EXPECT_EQ(found->Value, TValue(TValueArray{L"\u0414\u0430", L"\u041D\u0435\u0442"}));
}

// Counts GetProps calls in the simulator's call log. Callers clear the log first, so the count
// covers only the code under test.
size_t GetPropsCalls() {
  const auto log = CorvaneTest::SimCallLog();
  return std::count_if(log.begin(), log.end(),
                       [](const auto& ACall) { return ACall.Method == L"IMAPIProp::GetProps"; });
}

TEST_F(PropObject, TheValuesOfOneObjectReadItsCodePagesOnce) {
  WritePropInteger(FObject.get(), PR_MESSAGE_CODEPAGE, 1251);
  char yes[] = "\xC4\xE0";  // "Да" in code page 1251
  LPSTR both[] = {yes, yes};
  std::vector<SPropValue> row;
  // Ids 0x6710 to 0x6715 give six single-valued rows. The multi-valued one at 0x6716 makes seven.
  for (ULONG id = 0x6710; id < 0x6716; ++id) {
    SPropValue value{PROP_TAG(PT_STRING8, id), 0, {}};
    value.Value.lpszA = yes;
    row.push_back(value);
  }
  SPropValue several{PROP_TAG(PT_MV_STRING8, 0x6716), 0, {}};
  several.Value.MVszA = SLPSTRArray{2, both};
  row.push_back(several);

  const TValue russian(L"\u0414\u0430");
  // The log is cleared just before the facts are built, so the count covers the facts and all
  // seven conversions.
  CorvaneTest::SimCallLogClear();
  TCodePageFacts facts(FObject.get());
  // The condition i + 1 < size visits the first six rows; the multi-valued last row is checked on
  // its own below.
  for (size_t i = 0; i + 1 < row.size(); ++i) EXPECT_EQ(PropToValue(&row[i], facts), russian) << i;
  EXPECT_EQ(PropToValue(&row.back(), facts), TValue(TValueArray{russian, russian}));
  EXPECT_EQ(GetPropsCalls(), 1u) << "one read of the code pages for the whole row";

  // Writing the row onto the object lets the enumeration below do the same conversions from the
  // object itself.
  ASSERT_EQ(HrWriteProps(FObject.get(), static_cast<ULONG>(row.size()), row.data()), S_OK);
  TMAPIProperty property(FObject.get());
  CorvaneTest::SimCallLogClear();
  // At least the seven written values must be listed; the object also holds the code page written
  // earlier.
  EXPECT_GE(property.EnumerateProps(false).size(), row.size());
  EXPECT_EQ(GetPropsCalls(), 2u) << "the values, and the code pages once";
}

TEST_F(PropObject, UnicodeStoreTextIsNotTouched) {
  const wchar_t text[] = L"\u00CF\u00F0 stays";
  // The store here is not in 8-bit mode. Even with code page 1251 set, the wide text must come
  // back as written, although its characters match a 1252 decoding.
  WritePropInteger(FObject.get(), PR_MESSAGE_CODEPAGE, 1251);
  WritePropString(FObject.get(), PR_SUBJECT_W, text);
  EXPECT_EQ(ReadPropString(FObject.get(), PR_SUBJECT_W), text);
}

// ---- Broken or unusual provider answers (a scripted object) ----------------------------------

// Answers GetProps of one tag as scripted; the store-capability tags are absent.
class TScriptedProp : public CorvaneTest::TPropStub<IMAPIProp> {
 public:
  // aNoValues answers S_OK with no values. aNilValues claims one value but gives a null array.
  // aAccessDenied gives one PT_ERROR value.
  enum TAnswer { aNoValues, aNilValues, aAccessDenied };
  explicit TScriptedProp(TAnswer AAnswer) : FAnswer(AAnswer) {}

  // Only the first requested tag is looked at. Capability tags always get a PT_ERROR value with
  // MAPI_E_NOT_FOUND, whatever the scripted answer.
  STDMETHODIMP GetProps(LPSPropTagArray ATags, ULONG, ULONG* ACount, LPSPropValue* AValues) override {
    *ACount = 0;
    *AValues = nullptr;
    const ULONG tag = ATags->aulPropTag[0];
    const bool capability = tag == PR_STORE_SUPPORT_MASK || tag == PR_CONTAINER_FLAGS;
    if (!capability && FAnswer == aNoValues) return S_OK;
    // The comma operator sets the count to 1 and then returns S_OK, leaving the value pointer
    // null.
    if (!capability && FAnswer == aNilValues) return *ACount = 1, S_OK;
    // The value comes from MAPIAllocateBuffer, matching how GetProps results are freed by callers.
    if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(AValues)))) return E_OUTOFMEMORY;
    (*AValues)->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
    (*AValues)->Value.err = capability ? MAPI_E_NOT_FOUND : E_ACCESSDENIED;
    *ACount = 1;
    // This MAPI warning signals that some returned values are PT_ERROR entries rather than data.
    return MAPI_W_ERRORS_RETURNED;
  }

 private:
  TAnswer FAnswer;
};

// Returns the assertion message, or a fixed marker when none was raised, so the prefix checks
// below fail visibly. EMAPIError is not caught here.
std::wstring AssertionOf(TScriptedProp::TAnswer AAnswer) {
  EnsureMAPILoaded();
  TScriptedProp object(AAnswer);
  try {
    ReadPropString(&object, kTextTag);
  } catch (const EAssertionFailed& failure) {
    return failure.Message();
  }
  return L"(no assertion)";
}

TEST(BrokenAnswers, AreAssertionsOfThisUnitWithTheirLine) {
  const std::wstring noValues = AssertionOf(TScriptedProp::aNoValues);
  // rfind at position 0 is a starts-with test: the message must open with the fixed text and unit
  // name, followed by a line number.
  EXPECT_EQ(noValues.rfind(L"ZERO cValues variable (Corvane.PropUtils, line ", 0), 0u) << noValues.c_str();
  EXPECT_EQ(noValues.back(), L')');
  const std::wstring nilValues = AssertionOf(TScriptedProp::aNilValues);
  EXPECT_EQ(nilValues.rfind(L"Nil lpPropValue variable (Corvane.PropUtils, line ", 0), 0u) << nilValues.c_str();
}

TEST(BrokenAnswers, AnErrorInsideTheValueRaisesInsteadOfReadingEmpty) {
  EnsureMAPILoaded();
  TScriptedProp object(TScriptedProp::aAccessDenied);
  EXPECT_EQ(CodeOf([&] { ReadPropString(&object, kTextTag); }), E_ACCESSDENIED);
  EXPECT_EQ(CodeOf([&] { ReadPropBoolean(&object, PROP_TAG(PT_BOOLEAN, 0x6601)); }), E_ACCESSDENIED);
  // The integer reader is expected to raise E_FAIL here, not the E_ACCESSDENIED carried in the
  // value.
  EXPECT_EQ(CodeOf([&] { ReadPropInteger(&object, PROP_TAG(PT_LONG, 0x6601)); }), E_FAIL);
  EXPECT_TRUE(ReadPropMVBytes(&object, PROP_TAG(PT_MV_BINARY, 0x6601)).empty()) << "multi-valued reads never raise";
  // Pre-filled, so the check can show that a failed multi-valued integer read empties the output.
  std::vector<LONG> longs{1};
  EXPECT_FALSE(ReadPropMVInteger(&object, PROP_TAG(PT_MV_LONG, 0x6601), longs));
  EXPECT_TRUE(longs.empty());
}

// ---- TMAPIProperty ----------------------------------------------------------------------------

TEST_F(PropObject, WrapperTypedAccessSetsModified) {
  TMAPIProperty property(FObject.get());
  // A fresh wrapper starts unmodified, and one typed set is enough to mark it.
  EXPECT_FALSE(property.GetModified());
  property.SetAsInteger(PROP_TAG(PT_LONG, 0x6601), 42);
  EXPECT_TRUE(property.GetModified());
  property.SetDisplayName(L"Name \u00E9");
  property.SetAsDateTime(PROP_TAG(PT_SYSTIME, 0x6602), 45000.25);
  property.SetAsBytes(PROP_TAG(PT_BINARY, 0x6603), {9, 8});
  const std::vector<std::wstring> strings{L"x", L"y"};
  property.SetPropMVString(PROP_TAG(PT_MV_UNICODE, 0x6604), &strings);

  EXPECT_EQ(property.GetAsInteger(PROP_TAG(PT_LONG, 0x6601)), 42);
  EXPECT_EQ(property.GetDisplayName(), L"Name \u00E9");
  EXPECT_NEAR(property.GetAsDateTime(PROP_TAG(PT_SYSTIME, 0x6602)), 45000.25, 1e-9);
  EXPECT_EQ(property.GetAsBytes(PROP_TAG(PT_BINARY, 0x6603)), (TBytes{9, 8}));
  EXPECT_EQ(property.GetPropMVString(PROP_TAG(PT_MV_UNICODE, 0x6604)), strings);
  // GetAsValue picks the variant by tag type: PT_LONG gives int32_t, PT_SYSTIME gives
  // TDateTimeValue, and an absent tag gives an empty value.
  EXPECT_EQ(property.GetAsValue(PROP_TAG(PT_LONG, 0x6601)), TValue(int32_t{42}));
  EXPECT_EQ(property.GetAsValue(PROP_TAG(PT_SYSTIME, 0x6602)), TValue(TDateTimeValue{45000.25}));
  EXPECT_TRUE(property.GetAsValue(PROP_TAG(PT_LONG, 0x6690)).IsEmpty());
  EXPECT_EQ(CodeOf([&] { property.GetAsInteger(kAnsiTag); }), E_INVALIDARG);

  // A null list pointer leaves the property as it is, while an empty list removes it.
  property.SetPropMVString(PROP_TAG(PT_MV_UNICODE, 0x6604), nullptr);
  EXPECT_EQ(property.GetPropMVString(PROP_TAG(PT_MV_UNICODE, 0x6604)), strings) << "nil changes nothing";
  const std::vector<std::wstring> none;
  property.SetPropMVString(PROP_TAG(PT_MV_UNICODE, 0x6604), &none);
  EXPECT_FALSE(property.IsPropExists(PROP_TAG(PT_MV_UNICODE, 0x6604))) << "an empty list deletes";
}

TEST_F(PropObject, DeleteAbsentSucceedsPresentIsGone) {
  TMAPIProperty property(FObject.get());
  property.SetAsInteger(PROP_TAG(PT_LONG, 0x6601), 1);
  property.DeleteProperty(PROP_TAG(PT_LONG, 0x6601));
  EXPECT_FALSE(property.IsPropExists(PROP_TAG(PT_LONG, 0x6601)));
  // A fresh wrapper deleting an absent tag is expected not to raise, and it still marks itself
  // modified.
  TMAPIProperty fresh(FObject.get());
  fresh.DeleteProperty(PROP_TAG(PT_LONG, 0x6699));
  EXPECT_TRUE(fresh.GetModified());
}

TEST_F(PropObject, TagListsEnumerationAndSaving) {
  TMAPIProperty property(FObject.get());
  property.SetAsString(kTextTag, L"t");
  constexpr ULONG kWhen = PROP_TAG(PT_SYSTIME, 0x6705);
  property.SetAsDateTime(kWhen, 45488.5);  // 2024-07-15 12:00 local
  const std::vector<ULONG> all = property.AllPropertyTags();
  EXPECT_NE(std::find(all.begin(), all.end(), kTextTag), all.end());
  // GetPropertyTags is expected to leave out object, error and null types; AllPropertyTags above
  // has no such check.
  for (const ULONG tag : property.GetPropertyTags()) {
    EXPECT_NE(PROP_TYPE(tag), PT_OBJECT);
    EXPECT_NE(PROP_TYPE(tag), PT_ERROR);
    EXPECT_NE(PROP_TYPE(tag), PT_NULL);
  }
  const auto stored = property.EnumerateProps(true);
  const auto shown = property.EnumerateProps(false);
  const auto created = [](const std::vector<TMAPIPropInfo>& AInfos) {
    return std::find_if(AInfos.begin(), AInfos.end(), [](const auto& i) { return i.Tag == kWhen; });
  };
  ASSERT_NE(created(stored), stored.end());
  ASSERT_NE(created(shown), shown.end());
  // Enumerating with true gives the stored UTC value, 45488.5 - 0.0833. With false, the value is
  // turned back into local time.
  EXPECT_NEAR(created(stored)->Value.As<TDateTimeValue>().Value, 45488.5 - 2.0 / 24, 1e-9) << "UTC as stored";
  EXPECT_NEAR(created(shown)->Value.As<TDateTimeValue>().Value, 45488.5, 1e-9);

  // Update saves the object. A new wrapper on it must then find an entry ID and an object type
  // equal to PR_OBJECT_TYPE.
  property.Update();
  TMAPIProperty saved(FObject.get());
  EXPECT_FALSE(saved.GetID().empty()) << "a saved object has an entry ID";
  EXPECT_EQ(saved.GetMAPIObjType(), static_cast<TMAPIObjType>(ReadPropInteger(FObject.get(), PR_OBJECT_TYPE)));
}

TEST_F(PropObject, AccessAndAccessLevel) {
  TMAPIProperty writable(FObject.get());
  EXPECT_TRUE(writable.GetAccess().Contains(acWrite));
  EXPECT_TRUE(writable.GetAccess().Contains(acRead));
  EXPECT_EQ(writable.GetAccessLevel(), alReadWrite);
  // A second object in a store of its own, created read-only so that the write access bit is
  // absent.
  const TComPtr<IMAPIProp> readOnly = NewObject(NextStore(), MAPISIM_PROP_READONLY);
  TMAPIProperty reader(readOnly.get());
  EXPECT_FALSE(reader.GetAccess().Contains(acWrite));
  EXPECT_EQ(reader.GetAccessLevel(), alReadOnly);
}

// An attachment wrapper: its ID is its attachment number.
class TAttachmentLike : public TMAPIProperty {
 public:
  // Clearing the entry ID and setting the attachment type makes GetID come from PR_ATTACH_NUM
  // rather than from a stored entry ID.
  explicit TAttachmentLike(IMAPIProp* AObject) : TMAPIProperty(AObject) {
    FEntryID.clear();
    FObjectType = MAPI_ATTACH;
  }
};

TEST_F(PropObject, AttachmentIdIsItsNumber) {
  WritePropInteger(FObject.get(), PR_ATTACH_NUM, 3);
  TAttachmentLike attachment(FObject.get());
  // Attachment number 3 becomes four bytes, low byte first: {3, 0, 0, 0}.
  EXPECT_EQ(attachment.GetID(), (TBytes{3, 0, 0, 0}));
}

TEST(PropertyWithoutObject, RaisesNullInterface) {
  TMAPIProperty property(nullptr);
  EXPECT_FALSE(property.GetActive());
  // Each of these five calls on a wrapper without an object must raise EMAPIError with this exact
  // message.
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { property.GetAsValue(PR_SUBJECT_W); }, [&] { property.DeleteProperty(PR_SUBJECT_W); },
           [&] { property.Update(); }, [&] { property.GetAsInteger(PR_OBJECT_TYPE); },
           [&] { property.AllPropertyTags(); }}) {
    try {
      action();
      ADD_FAILURE() << "no exception";
    } catch (const EMAPIError& error) {
      EXPECT_EQ(error.Message(), L"NULL Interface.");
    }
  }
  // These calls, by contrast, quietly return empty or false with no object.
  EXPECT_TRUE(property.EnumerateProps(false).empty());
  EXPECT_FALSE(property.IsPropExists(PR_SUBJECT_W));
  ULONG tag = 1;
  EXPECT_FALSE(property.TryNamedTag(Shared::kplCommon, 0, tag, true));
  property.CheckMAPIObject(true);  // swallowed: it tries to activate instead
}

// ---- Named properties -------------------------------------------------------------------------

TEST(NamedProps, ResolveWithoutCreatingAllocatesNothing) {
  const uint32_t store = NextStore();
  const TComPtr<IMAPIProp> object = NewObject(store);
  TMAPIProperty property(object.get());
  // Starts at 1 so the next check shows the failed lookup wrote 0.
  ULONG tag = 1;
  EXPECT_FALSE(property.TryNamedTag(Shared::kplCommon, 0, tag, false)) << "PidLidPrivate is unknown to the store";
  EXPECT_EQ(tag, 0u);
  // A lookup by set and id without creating must also fail without taking an id.
  EXPECT_FALSE(property.TryNamedTagById(PSETID_Task, 0x8105, PT_SYSTIME, tag));
  ULONG first = 0;
  ASSERT_TRUE(property.TryNamedTag(Shared::kplNote, 0, first, true));
  EXPECT_EQ(PROP_ID(first), 0x8000u) << "the failed lookups took no id";
  EXPECT_EQ(PROP_TYPE(first), PT_LONG) << "PidLidNoteColor's type";
}

TEST(NamedProps, SameIdAcrossObjectsOfOneStoreAndNamesReadBack) {
  const uint32_t store = NextStore();
  const TComPtr<IMAPIProp> a = NewObject(store), b = NewObject(store);
  TMAPIProperty first(a.get()), second(b.get());
  // NamedTag creates the name in the store, so the second object, in the same store, finds the
  // same tag without creating.
  const ULONG created = first.NamedTag(Shared::kplCommon, 0);
  ULONG found = 0;
  ASSERT_TRUE(second.TryNamedTag(Shared::kplCommon, 0, found, false));
  EXPECT_EQ(found, created);
  EXPECT_EQ(PROP_TYPE(created), PT_BOOLEAN);

  const ULONG due = second.NamedTagById(PSETID_Task, 0x8105, PT_SYSTIME);
  // With an object, the time kind comes from the name read back. With no object, it falls back to
  // UTC.
  EXPECT_EQ(PropTimeKind(a.get(), due), Shared::ptkFloatingLocal) << "the name comes back from GetNamesFromIDs";
  EXPECT_EQ(PropTimeKind(nullptr, due), Shared::ptkUtc);
  WritePropDateTime(a.get(), due, 45488.5);
  // A floating-local time is stored as given, unlike the two-hour shift of an ordinary PT_SYSTIME
  // seen earlier.
  EXPECT_NEAR(ReadPropSysTime(a.get(), due, false), 45488.5, 1e-9) << "a floating time is stored unshifted";

  TMAPIBuffer<SPropTagArray> tags;
  // Builds a one-tag array so the second object can map the created id back to its name.
  ASSERT_EQ(BuildPropTagArray({created}, tags.put()), S_OK);
  SPropTagArray* asked = tags.get();
  ULONG count = 0;
  TMAPIBuffer<MAPINAMEID*> names;
  ASSERT_TRUE(SUCCEEDED(b->GetNamesFromIDs(&asked, nullptr, 0, &count, names.put())));
  ASSERT_EQ(count, 1u);
  ASSERT_NE(names.get()[0], nullptr);
  EXPECT_EQ(*names.get()[0]->lpguid, PSETID_Common);
  EXPECT_EQ(names.get()[0]->ulKind, MNID_ID);
  EXPECT_EQ(names.get()[0]->Kind.lID, 0x8506) << "PidLidPrivate";
}

TEST(NamedProps, UnknownOrdinalsAndLists) {
  const TComPtr<IMAPIProp> object = NewObject(NextStore());
  TMAPIProperty property(object.get());
  // The list's size is the first ordinal past the known entries.
  const uint32_t beyond = static_cast<uint32_t>(Shared::KnownNamedProps(Shared::kplNote).size());
  ULONG tag = 0;
  EXPECT_FALSE(property.TryNamedTag(Shared::kplNote, beyond, tag, true));
  try {
    property.NamedTag(Shared::kplNote, beyond);
    ADD_FAILURE() << "no exception";
  } catch (const EMAPIError& error) {
    EXPECT_EQ(error.Message(), L"unknown named property");
    EXPECT_EQ(error.GetErrorCode(), MAPI_E_NOT_FOUND);
  }

  std::vector<ULONG> tags;
  // A list holding the end marker, and an empty list, are both rejected even with creation
  // allowed.
  EXPECT_FALSE(property.GetNamedList({Shared::nidNamedPropMax}, true, tags));
  EXPECT_FALSE(property.GetNamedList({}, true, tags));
  const std::vector<Shared::TMAPINamedPropOrd> list{static_cast<Shared::TMAPINamedPropOrd>(0),
                                                    static_cast<Shared::TMAPINamedPropOrd>(1)};
  // Without creation, the two catalog entries are still unknown to this new store.
  EXPECT_FALSE(property.GetNamedList(list, false, tags)) << "not known to the store yet";
  ASSERT_TRUE(property.GetNamedList(list, true, tags));
  ASSERT_EQ(tags.size(), 2u);
  // The returned types follow the catalog, and each name gets an id of its own.
  EXPECT_EQ(PROP_TYPE(tags[0]), Shared::NamedPropCatalog()[0].PropType);
  EXPECT_EQ(PROP_TYPE(tags[1]), Shared::NamedPropCatalog()[1].PropType);
  EXPECT_NE(PROP_ID(tags[0]), PROP_ID(tags[1]));
}

TEST(NamedProps, IsPropExistsByName) {
  const TComPtr<IMAPIProp> object = NewObject(NextStore());
  TMAPIProperty property(object.get());
  ULONG tag = 1;
  // An unknown name returns false and sets tag to 0.
  EXPECT_FALSE(property.IsPropExists(TValue(L"Custom"), PS_PUBLIC_STRINGS, tag));
  EXPECT_EQ(tag, 0u);
  MAPINAMEID name{const_cast<GUID*>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
  name.Kind.lpwstrName = const_cast<wchar_t*>(L"Custom");
  MAPINAMEID* names[] = {&name};
  TMAPIBuffer<SPropTagArray> ids;
  // Registers the name in the store without writing any value on the object.
  ASSERT_EQ(object->GetIDsFromNames(1, names, MAPI_CREATE, ids.put()), S_OK);
  // Now the call returns true, yet the tag stays 0: the return value tells whether the store knows
  // the name, and the tag whether this object holds it.
  EXPECT_TRUE(property.IsPropExists(TValue(L"Custom"), PS_PUBLIC_STRINGS, tag));
  EXPECT_EQ(tag, 0u) << "known to the store, absent on this object";
  // The id from GetIDsFromNames is given the PT_UNICODE type to form a writable string tag.
  property.SetAsString(CHANGE_PROP_TYPE(ids->aulPropTag[0], PT_UNICODE), L"v");
  EXPECT_TRUE(property.IsPropExists(TValue(L"Custom"), PS_PUBLIC_STRINGS, tag));
  EXPECT_EQ(tag, CHANGE_PROP_TYPE(ids->aulPropTag[0], PT_UNICODE));
}

}  // namespace

namespace {

// ---- TMAPIBase --------------------------------------------------------------------------------

TEST(MAPIBase, LinksAreSetOnceAndResultsRaise) {
  TMAPIBase owner, other, object;
  object.SetOwner(&owner);
  // A second SetOwner is expected to be ignored while an owner is set.
  object.SetOwner(&other);
  EXPECT_EQ(object.GetOwner(), &owner) << "the first owner stays";
  // Setting the session link to a bare base object still leaves no session, since none exists
  // anywhere up the owner chain.
  object.SetIMISession(&owner);
  EXPECT_FALSE(object.GetMAPISession()) << "no session anywhere up the chain";
  EXPECT_EQ(object.GetMAPIObjType(), omUndefined);

  // hr starts out as success, so this must not raise.
  object.RaiseLastResult();  // nothing failed, nothing raised
  object.hr = MAPI_E_NO_ACCESS;
  EXPECT_EQ(CodeOf([&] { object.RaiseLastResult(); }), MAPI_E_NO_ACCESS);
  EXPECT_EQ(CodeOf([&] { object.RaiseLastResult(MAPI_E_BUSY); }), MAPI_E_BUSY) << "a given code wins";
  try {
    // A bare base object has no interface, so the checked call raises. With false, the same check
    // is quiet.
    object.CheckMAPIObject(true);
    ADD_FAILURE() << "no exception";
  } catch (const EMAPIError& error) {
    EXPECT_EQ(error.Message(), L"NULL Interface.");
  }
  object.CheckMAPIObject(false);
}

}  // namespace

// The folder type comes from the container class, read wide first and in 8-bit from a provider
// that refuses Unicode.
TEST_F(PropObject, FolderTypeFromTheContainerClass) {
  // A null object and an object without a container class both give the undefined folder type.
  EXPECT_EQ(FolderTypeOf(nullptr), Shared::oFolderUndefined);
  EXPECT_EQ(FolderTypeOf(FObject.get()), Shared::oFolderUndefined) << "no container class";
  WritePropString(FObject.get(), PR_CONTAINER_CLASS_W, L"IPF.Appointment");
  EXPECT_EQ(FolderTypeOf(FObject.get()), Shared::oFolderCalendar);

  const TComPtr<IMAPIProp> ansiOnly = NewObject(NextStore());
  ASSERT_TRUE(ansiOnly);
  // The mode is switched after the object is created, and it still takes effect on this object.
  SetMode(L"AnsiOnly", 1);
  // The class is written in 8-bit and in lower case. The expected tasks type shows that the 8-bit
  // fallback is read and that the class is matched without regard to case.
  ASSERT_EQ(HrWritePropPointer(ansiOnly.get(), PR_CONTAINER_CLASS_A, "ipf.task"), S_OK);
  EXPECT_EQ(FolderTypeOf(ansiOnly.get()), Shared::oFolderTasks);
}
