// Property fields on the simulator's property objects: the field list, typed access and its
// failures, large values through streams, 8-bit providers, multi-values and named fields.
#include "Corvane.PropFields.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropertyObj.h"
#include "MAPIMacros.h"
#include "RaisedError.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace Corvane;
using namespace Corvane::MAPI;
using CorvaneTest::MessageOf;

namespace {

constexpr GUID kOwnSet = {0x5EEDF00D, 0x4321, 0x8765, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};
constexpr ULONG kTextTag = PROP_TAG(PT_UNICODE, 0x6701);

uint32_t NextStore() {
  static uint32_t next = 300;
  return next++;
}

TComPtr<IMAPIProp> NewObject() {
  EnsureMAPILoaded();
  const auto create = MAPISIM_FN(MAPISimCreatePropObject);
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPIProp> object;
  if (create == nullptr || FAILED(create(NextStore(), 0, unknown.put()))) return object;
  unknown.QueryInterface(IID_IMAPIProp, object);
  return object;
}

void SetMode(const wchar_t* AName, uint32_t AValue) {
  const auto setMode = MAPISIM_FN(MAPISimSetMode);
  ASSERT_NE(setMode, nullptr);
  ASSERT_EQ(setMode(AName, AValue), S_OK) << AName;
}

// The calls of one method in the call log, with their flags and results.
std::vector<CorvaneTest::TSimCall> CallsOf(const wchar_t* AMethod) {
  std::vector<CorvaneTest::TSimCall> calls;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == AMethod) calls.push_back(call);
  return calls;
}

std::wstring TagText(ULONG ATag) {
  wchar_t buffer[16];
  std::swprintf(buffer, std::size(buffer), L"0x%08X", ATag);
  return buffer;
}

std::wstring Letters(size_t ACount) {
  std::wstring text;
  for (size_t i = 0; i < ACount; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
  return text;
}

class PropFields : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FObject); }
  IMAPIProp* Object() const { return FObject.get(); }
  TComPtr<IMAPIProp> FObject = NewObject();
};

// ---- The field list ---------------------------------------------------------------------------

TEST_F(PropFields, FieldListCases) {
  WritePropString(Object(), PR_SUBJECT_W, L"Subject text");
  WritePropInteger(Object(), PROP_TAG(PT_LONG, 0x6601), 7);
  TMAPIPropFields fields(Object());
  TMAPIPropField unspecified(PROP_TAG(PT_UNSPECIFIED, 0x0E08), Object());

  struct TCase {
    const char* Name;
    std::function<std::wstring()> Action;
    std::wstring Expected;
    bool PrefixOnly = false;
  };
  const TCase cases[] = {
      {"Item[Count] is nil",
       [&] { return fields.GetItem(static_cast<LONG>(fields.GetCount())) == nullptr ? L"nil" : L"a field"; }, L"nil"},
      {"Item[-1] is nil", [&] { return fields.GetItem(-1) == nullptr ? L"nil" : L"a field"; }, L"nil"},
      {"ItemOf an 8-bit tag finds the Unicode subject",
       [&] { return TagText(fields.GetItemOf(0x0037001E)->GetPropTag()); }, L"0x0037001F"},
      {"the subject field reads its text", [&] { return fields.GetItemOf(0x0037001E)->GetAsString(); },
       L"Subject text"},
      {"PT_UNSPECIFIED learns PT_LONG (the computed message size) on its first read",
       [&] {
         const std::wstring before = TagText(unspecified.GetPropType());
         const bool same = unspecified.GetAsInteger() == ReadPropInteger(Object(), PROP_TAG(PT_LONG, 0x0E08));
         return before + (same ? L" same value " : L" other value ") + TagText(unspecified.GetPropType());
       },
       L"0x00000000 same value 0x00000003"},
      {"AsGUID of PT_LONG", [&] { return MessageOf([&] { fields.GetItemOf(0x66010003)->GetAsGUID(); }); },
       L"Cannot access field 'PT_LONG' as type TGUID."},
      {"AsBytes := 3 bytes on PT_LONG",
       [&] { return MessageOf([&] {
               fields.GetItemOf(0x66010003)->SetAsBytes(TBytes{1, 2, 3});
             }); },
       L"Invalid TBytes size (length", true},
      {"AsBytes := 4 bytes on PT_LONG",
       [&] {
         TMAPIPropField* field = fields.GetItemOf(0x66010003);
         field->SetAsBytes(TBytes{0x2A, 0, 0, 0});
         return std::to_wstring(field->GetAsInteger());
       },
       L"42"},
      {"AddNew by name with type 13", [&] { return MessageOf([&] { fields.AddNew(TValue(L"x"), kOwnSet, 13); }); },
       L"Invalid Parameter \"PropType\"."},
      {"AddNew by name without a usable name",
       [&] { return MessageOf([&] { fields.AddNew(TValue(2.5), kOwnSet, PT_LONG); }); },
       L"Invalid Parameter \"NameID\"."},
      {"AddNew of a PT_OBJECT tag", [&] { return MessageOf([&] { fields.AddNew(PROP_TAG(PT_OBJECT, 0x6602)); }); },
       L"Cannot access field type 'PT_OBJECT' ."},
  };
  for (const TCase& c : cases) {
    const std::wstring result = c.Action();
    if (c.PrefixOnly)
      EXPECT_EQ(result.substr(0, c.Expected.size()), c.Expected) << c.Name << ": " << testing::PrintToString(result);
    else
      EXPECT_EQ(result, c.Expected) << c.Name;
  }
}

TEST_F(PropFields, AddNewWritesThroughSaveChanges) {
  TMAPIPropFields fields(Object());
  const ULONG before = fields.GetCount();
  TMAPIPropField* field = fields.AddNew(PROP_TAG(PT_DOUBLE, 0x6610));
  EXPECT_EQ(fields.GetCount(), before + 1);
  EXPECT_EQ(fields.GetItem(static_cast<LONG>(before)), field);
  EXPECT_EQ(fields.AddNew(PROP_TAG(PT_DOUBLE, 0x6610)), field) << "the id is listed now";
  field->SetAsDouble(2.5);
  EXPECT_TRUE(fields.GetModified());
  EXPECT_EQ(ReadPropDouble(Object(), PROP_TAG(PT_DOUBLE, 0x6610)), 0) << "nothing sent before SaveChanges";
  fields.SaveChanges();
  EXPECT_FALSE(fields.GetModified());
  EXPECT_EQ(ReadPropDouble(Object(), PROP_TAG(PT_DOUBLE, 0x6610)), 2.5);
}

// Fields handed out stay usable after a save that deleted a property unlists them.
TEST_F(PropFields, FieldsOutliveTheRefreshOfTheirList) {
  WritePropString(Object(), kTextTag, L"kept text");
  WritePropInteger(Object(), PROP_TAG(PT_LONG, 0x6620), 5);
  ASSERT_EQ(Object()->SaveChanges(KEEP_OPEN_READWRITE), S_OK) << "the first save adds the store's own properties";
  TMAPIPropFields fields(Object());
  TMAPIPropField* text = fields.GetItemOf(kTextTag);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetAsString(), L"kept text");
  const ULONG count = fields.GetCount();
  fields.GetItemOf(PROP_TAG(PT_LONG, 0x6620))->Delete();
  fields.SaveChanges();
  EXPECT_EQ(fields.GetCount(), count - 1);
  EXPECT_EQ(fields.IndexOf(PROP_TAG(PT_LONG, 0x6620)), -1);
  EXPECT_EQ(text->GetAsString(), L"kept text") << "the old field still reads";
  text->SetAsString(L"written by the old field");
  text->Update(false);
  EXPECT_EQ(ReadPropString(Object(), kTextTag), L"written by the old field") << "and writes through its list's object";
  TMAPIPropField* again = fields.GetItemOf(kTextTag);
  EXPECT_NE(again, text) << "the list made a new field";
  EXPECT_EQ(again->GetAsString(), L"written by the old field");
}

// Each typed setter, saved, read back by a new list as its typed value and as text.
TEST_F(PropFields, TypedValuesRoundTrip) {
  const GUID guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  struct TCase {
    ULONG Tag;
    std::function<void(TMAPIPropField&)> Set;
    std::function<bool(TMAPIPropField&)> ReadsBack;
    std::wstring Text;
  };
  const TCase cases[] = {
      {PROP_TAG(PT_I2, 0x6650), [](auto& f) { f.SetAsInteger(-7); }, [](auto& f) { return f.GetAsInt64() == -7; },
       L"-7"},
      {PROP_TAG(PT_LONG, 0x6651), [](auto& f) { f.SetAsInteger(42); }, [](auto& f) { return f.GetAsInteger() == 42; },
       L"42"},
      {PROP_TAG(PT_I8, 0x6652), [](auto& f) { f.SetAsInt64(int64_t{1} << 40); },
       [](auto& f) { return f.GetAsInt64() == int64_t{1} << 40; }, L"1099511627776"},
      {PROP_TAG(PT_BOOLEAN, 0x6653), [](auto& f) { f.SetAsBoolean(true); },
       [](auto& f) {
         return f.GetAsBoolean() && f.GetAsBytes() == TBytes{0xFF, 0xFF};
       },
       L"True"},
      {PROP_TAG(PT_R4, 0x6654), [](auto& f) { f.SetAsSingle(-0.5f); },
       [](auto& f) { return f.GetAsSingle() == -0.5f && f.GetAsDouble() == -0.5; }, L"-0.5"},
      {PROP_TAG(PT_DOUBLE, 0x6655), [](auto& f) { f.SetAsDouble(2.75); },
       [](auto& f) { return f.GetAsDouble() == 2.75; }, L"2.75"},
      {PROP_TAG(PT_CURRENCY, 0x6656), [](auto& f) { f.SetAsCurrency(TCurrency{123400}); },
       [](auto& f) { return f.GetAsCurrency() == TCurrency{123400} && f.GetAsDouble() == 12.34; }, L"12.34"},
      {PROP_TAG(PT_APPTIME, 0x6657), [](auto& f) { f.SetAsDateTime(45488.5); },
       [](auto& f) { return f.GetAsDateTime() == 45488.5; }, L"2024-07-15 12:00:00"},
      {PROP_TAG(PT_SYSTIME, 0x6658), [](auto& f) { f.SetAsDateTime(45488.5); },
       [](auto& f) { return std::abs(f.GetAsDateTime() - 45488.5) < 1e-9; }, L"2024-07-15 12:00:00"},
      {PROP_TAG(PT_CLSID, 0x6659), [&](auto& f) { f.SetAsGUID(guid); }, [&](auto& f) { return f.GetAsGUID() == guid; },
       L"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {PROP_TAG(PT_BINARY, 0x665A),
       [](auto& f) {
         f.SetAsBytes(TBytes{0x01, 0xFF});
       },
       [](auto& f) {
         return f.GetAsBytes() == TBytes{0x01, 0xFF};
       },
       L"01FF"},
      {PROP_TAG(PT_STRING8, 0x665B), [](auto& f) { f.SetAsString(L"caf\u00E9"); },
       [&](auto&) {  // listed as Unicode: the 8-bit form is asked by its own tag
         return TMAPIPropField(PROP_TAG(PT_STRING8, 0x665B), Object()).GetAsBytes() == TBytes{'c', 'a', 'f', 0xE9, 0};
       },
       L"caf\u00E9"},
      {PROP_TAG(PT_UNICODE, 0x665C),
       [](auto& f) {
         f.SetAsBytes(TBytes{'o', 0, 'k', 0, 0, 0, 'x', 0});
       },
       [](auto& f) { return f.GetAsBytes().size() == 6; }, L"ok"},
      {PROP_TAG(PT_LONG, 0x665D), [](auto& f) { f.SetValue(TValue(int64_t{-3})); },
       [](auto& f) { return f.GetValue() == TValue(int32_t{-3}); }, L"-3"},
  };
  {
    TMAPIPropFields fields(Object());
    for (const TCase& c : cases) c.Set(*fields.AddNew(c.Tag));
    fields.SaveChanges();
  }
  TMAPIPropFields fields(Object());
  for (const TCase& c : cases) {
    TMAPIPropField* field = fields.GetItemOf(c.Tag);
    ASSERT_NE(field, nullptr) << TagText(c.Tag);
    EXPECT_TRUE(c.ReadsBack(*field)) << TagText(c.Tag);
    EXPECT_EQ(field->GetAsString(), c.Text) << TagText(c.Tag);
  }
  EXPECT_EQ(MessageOf([&] { fields.GetItemOf(PROP_TAG(PT_LONG, 0x665D))->SetValue(TValue(L"many")); }),
            L"Cannot convert this value");
  EXPECT_EQ(MessageOf([&] { fields.GetItemOf(PROP_TAG(PT_LONG, 0x6651))->SetAsString(L"1"); }),
            L"Cannot access field 'PT_LONG' as type String.");
}

// A GetProps that fails outright: the width refusals are asked again in 8 bits, anything else raises.
TEST_F(PropFields, LoadingAfterAFailedGetProps) {
  WritePropString(Object(), kTextTag, L"text");
  struct TCase {
    HRESULT Fault;
    HRESULT Raised;  // S_OK: the text is read
  };
  const TCase cases[] = {
      {MAPI_E_BAD_CHARWIDTH, S_OK},
      {MAPI_E_UNKNOWN_FLAGS, S_OK},
      {MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS},
      {MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IMAPIProp::GetProps", c.Fault), S_OK);
    TMAPIPropField field(kTextTag, Object());
    std::wstring text;
    EXPECT_EQ(CorvaneTest::CodeOf([&] { text = field.GetAsString(); }), c.Raised) << std::hex << c.Fault;
    if (c.Raised == S_OK) EXPECT_EQ(text, L"text") << std::hex << c.Fault;
    EXPECT_EQ(field.GetRawData() != nullptr, true) << "a later read asks again";
  }
}

TEST_F(PropFields, AddNewByNameRaisesWhenTheNameCannotBeMade) {
  TMAPIPropFields fields(Object());
  const ULONG count = fields.GetCount();
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IMAPIProp::GetIDsFromNames", MAPI_E_NO_ACCESS), S_OK);
  EXPECT_EQ(CorvaneTest::CodeOf([&] { fields.AddNew(TValue(L"name"), kOwnSet, PT_LONG); }), MAPI_E_NO_ACCESS);
  EXPECT_EQ(fields.GetCount(), count) << "nothing added";
}

// ---- Large values -----------------------------------------------------------------------------

TEST_F(PropFields, LongTextIsStoredAtOnceShortTextOnUpdate) {
  SetMode(L"GetPropsSizeLimit", 256);
  const std::wstring longText = Letters(300);
  TMAPIPropFields fields(Object());
  fields.AddNew(kTextTag)->SetAsString(longText);
  EXPECT_EQ(ReadPropString(Object(), kTextTag), longText) << "in the store before Update";

  const ULONG shortTag = PROP_TAG(PT_UNICODE, 0x6702);
  TMAPIPropField* shortField = fields.AddNew(shortTag);
  shortField->SetAsString(L"ten chars!");
  TMAPIBuffer<SPropValue> raw;
  EXPECT_EQ(HrGetOneProp(Object(), shortTag, raw.put()), MAPI_E_NOT_FOUND) << "not sent before Update";
  shortField->Update(false);
  EXPECT_EQ(ReadPropString(Object(), shortTag), L"ten chars!");

  TMAPIPropFields reread(Object());
  CorvaneTest::SimCallLogClear();
  const std::wstring read = reread.GetItemOf(kTextTag)->GetAsString();
  EXPECT_EQ(read.size(), 300u) << "no trailing NUL";
  EXPECT_EQ(read, longText);
  const auto opens = CallsOf(L"IMAPIProp::OpenProperty");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Result, S_OK);
}

TEST_F(PropFields, LongBytesGoThroughAStreamAndSaveToStreamCopiesThem) {
  SetMode(L"GetPropsSizeLimit", 256);
  TBytes bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  TMAPIPropField field(PROP_TAG(PT_BINARY, 0x6703), Object());
  field.SetAsBytes(bytes);
  EXPECT_EQ(ReadPropBytes(Object(), PROP_TAG(PT_BINARY, 0x6703)), bytes);

  TMAPIPropField reread(PROP_TAG(PT_BINARY, 0x6703), Object());
  EXPECT_EQ(reread.GetAsBytes(), bytes);
  TComPtr<IStream> copy;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, copy.put()), S_OK);
  EXPECT_EQ(reread.SaveToStream(copy.get()), 1000);
  TBytes copied;
  ReadStreamToEnd(copy.get(), copied);
  EXPECT_EQ(copied, bytes);

  const TBytes small{7, 8, 9};
  TComPtr<IStream> source;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, source.put()), S_OK);
  ASSERT_EQ(source->Write(small.data(), 3, nullptr), S_OK);
  EXPECT_EQ(reread.LoadFromStream(source.get()), 3) << "read from the stream's start";
  EXPECT_EQ(ReadPropBytes(Object(), PROP_TAG(PT_BINARY, 0x6703)), small) << "the longer old value is replaced";
  EXPECT_EQ(reread.GetAsBytes(), small);
}

// ---- Character width --------------------------------------------------------------------------

TEST_F(PropFields, AnsiOnlyProviderIsReadAndWrittenAfterOneEightBitRetry) {
  SetMode(L"AnsiOnly", 1);
  WritePropString(Object(), kTextTag, L"Gr\u00FC\u00DFe");
  TMAPIPropField reader(kTextTag, Object());
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(reader.GetAsString(), L"Gr\u00FC\u00DFe");
  const auto reads = CallsOf(L"IMAPIProp::GetProps");
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[0].Flags, MAPI_UNICODE);
  EXPECT_EQ(reads[0].Result, MAPI_E_BAD_CHARWIDTH) << "the whole call is refused";
  EXPECT_EQ(reads[1].Flags, 0u);
  EXPECT_EQ(reads[1].Result, S_OK);
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& ACall) { return FAILED(ACall.Result); }), 1)
      << "one refusal, one retry";

  TMAPIPropField writer(PROP_TAG(PT_UNICODE, 0x6704), Object());
  writer.SetAsString(L"Stra\u00DFe");
  CorvaneTest::SimCallLogClear();
  writer.Update(false);
  EXPECT_EQ(CallsOf(L"IMAPIProp::SetProps").size(), 2u) << "refused in Unicode, then written in 8 bits";
  EXPECT_EQ(ReadPropString(Object(), PROP_TAG(PT_STRING8, 0x6704)), L"Stra\u00DFe");
}

TEST_F(PropFields, EightBitStoreSubjectIsRepaired) {
  SetMode(L"EightBitStore", 1);
  WritePropInteger(Object(), PR_MESSAGE_CODEPAGE, 1251);
  ASSERT_EQ(HrWritePropPointer(Object(), PR_SUBJECT_A, "\xCF\xF0\xE8\xE2\xE5\xF2"), S_OK);
  TMAPIPropFields fields(Object());
  EXPECT_EQ(fields.GetItemOf(PR_SUBJECT_W)->GetAsString(), L"\u041F\u0440\u0438\u0432\u0435\u0442");
}

// ---- Multi-values -----------------------------------------------------------------------------

TEST_F(PropFields, MultiValuedLongReadsAsLinesAndByIndex) {
  const ULONG tag = PROP_TAG(PT_MV_LONG, 0x6630);
  WritePropMVInteger(Object(), tag, {1, 2, 3});
  TMAPIPropFields fields(Object());
  TMAPIPropField* field = fields.GetItemOf(tag);
  EXPECT_EQ(field->GetAsString(), L"1\r\n2\r\n3");
  TMAPIMultiValue& mv = field->GetMV();
  EXPECT_EQ(mv.GetCount(), 3u);
  EXPECT_EQ(mv.GetAsInteger(2), 3);
  EXPECT_EQ(mv.GetValue(1), TValue(int32_t{2}));
  EXPECT_EQ(MessageOf([&] { mv.GetAsInteger(3); }), L"Index was out of range.");
  EXPECT_EQ(MessageOf([&] { mv.GetAsGUID(0); }), L"Cannot access field 'PT_MV_LONG' as type TGUID.");
  mv.SetAsInteger(1, -20);
  fields.SaveChanges();
  std::vector<LONG> values;
  EXPECT_TRUE(ReadPropMVInteger(Object(), tag, values));
  EXPECT_EQ(values, (std::vector<LONG>{1, -20, 3}));
}

TEST_F(PropFields, AppendingAtCountKeepsTheOldElements) {
  const ULONG tag = PROP_TAG(PT_MV_UNICODE, 0x6631);
  WritePropMVStrings(Object(), tag, {L"first", L"second"});
  TMAPIPropFields fields(Object());
  TMAPIMultiValue& mv = fields.GetItemOf(tag)->GetMV();
  ASSERT_EQ(mv.GetCount(), 2u);
  mv.SetAsString(2, L"third \u00E9");
  EXPECT_EQ(mv.GetCount(), 3u);
  EXPECT_EQ(mv.GetAsString(0), L"first");
  EXPECT_EQ(mv.GetAsString(1), L"second");
  EXPECT_EQ(mv.GetAsString(2), L"third \u00E9");
  EXPECT_EQ(MessageOf([&] { mv.SetAsString(4, L"gap"); }), L"Index was out of range.");
  mv.Delete(0);
  fields.SaveChanges();
  std::vector<std::wstring> stored;
  EXPECT_TRUE(ReadPropMVStrings(Object(), tag, stored));
  EXPECT_EQ(stored, (std::vector<std::wstring>{L"second", L"third \u00E9"}));
}

TEST_F(PropFields, DeletingTheOnlyElementDeletesThePropertyOnSave) {
  const ULONG tag = PROP_TAG(PT_MV_LONG, 0x6632);
  WritePropMVInteger(Object(), tag, {9});
  TMAPIPropFields fields(Object());
  CorvaneTest::SimCallLogClear();
  TMAPIMultiValue& mv = fields.GetItemOf(tag)->GetMV();
  mv.Delete(0);
  EXPECT_TRUE(fields.GetModified());
  fields.SaveChanges();
  EXPECT_FALSE(FPropExists(Object(), tag));
  EXPECT_EQ(fields.IndexOf(tag), -1);
  EXPECT_EQ(CallsOf(L"IMAPIProp::GetPropList").size(), 2u) << "the tag list is read again";
  EXPECT_EQ(CallsOf(L"IMAPIProp::DeleteProps").size(), 1u);
}

// ---- Named fields -----------------------------------------------------------------------------

TEST_F(PropFields, NamedFieldsNameThemselves) {
  TMAPIPropFields fields(Object());
  TMAPIPropField* reminder = fields.AddNew(TValue(int32_t{0x8503}), PSETID_Common, PT_BOOLEAN);
  EXPECT_TRUE(reminder->GetIsNamed());
  EXPECT_EQ(reminder->GetPidName(), L"PidLidReminderSet");
  EXPECT_EQ(reminder->GetPropName(), L"PidLidReminderSet");
  EXPECT_EQ(reminder->GetCustomName(), L"$8503");
  ASSERT_NE(reminder->GetPropSetID(), nullptr);
  EXPECT_EQ(*reminder->GetPropSetID(), PSETID_Common);

  TMAPIPropField* header = fields.AddNew(TValue(L"X-Fields-Test"), PS_INTERNET_HEADERS, PT_UNICODE);
  EXPECT_EQ(header->GetCustomName(), L"X-Fields-Test");

  TMAPIPropField* unknown = fields.AddNew(TValue(int32_t{0x1234}), kOwnSet, PT_LONG);
  EXPECT_EQ(unknown->GetPidName(), L"");
  wchar_t expected[16];
  std::swprintf(expected, std::size(expected), L"$%.8X", unknown->GetPropTag());
  EXPECT_EQ(unknown->GetPropName(), expected);
  EXPECT_EQ(unknown->GetCustomName(), L"$1234");

  reminder->SetAsBoolean(true);
  fields.SaveChanges();
  ULONG found = 0;
  EXPECT_TRUE(fields.PropExists(TValue(int32_t{0x8503}), PSETID_Common, found));
  EXPECT_EQ(found, reminder->GetPropTag());
  EXPECT_EQ(fields.GetItemOfNamed(TValue(int32_t{0x8503}), PSETID_Common)->GetAsBoolean(), true);
}

TEST_F(PropFields, AnIdWithoutANameHasNoPropertySet) {
  TMAPIPropField field(PROP_TAG(PT_LONG, 0x8FF0), Object());
  EXPECT_EQ(field.GetPropSetID(), nullptr);
  EXPECT_EQ(field.GetCustomName(), L"");
  EXPECT_EQ(field.GetPropName(), L"0x8FF00003");
}

TEST(PropFieldsWithoutObject, AFreeStandingFieldRaisesItself) {
  TMAPIPropField field(PROP_TAG(PT_LONG, 0x8001), nullptr);
  const std::wstring message = L"The IMAPIProp interface does not exist.";
  EXPECT_EQ(MessageOf([&] { field.GetPropSetID(); }), message);
  EXPECT_EQ(MessageOf([&] { field.GetAsInteger(); }), message);
  field.SetAsInteger(3);
  EXPECT_EQ(MessageOf([&] { field.Update(false); }), message) << "the value waits, but cannot be sent";
}

// ---- TMAPIProperty ----------------------------------------------------------------------------

TEST_F(PropFields, PropertyMakesItsFieldListOnce) {
  WritePropInteger(Object(), PROP_TAG(PT_LONG, 0x6640), 17);
  TMAPIProperty property(Object());
  TMAPIPropFields& fields = property.GetPropFields();
  EXPECT_EQ(&property.GetPropFields(), &fields);
  EXPECT_EQ(fields.GetItemOf(PROP_TAG(PT_LONG, 0x6640))->GetAsInteger(), 17);
}

}  // namespace
