// Provider modes: an ANSI-only provider and an 8-bit store (the size limit is with GetProps).
#include "SimProp.h"

using namespace SimProp;

namespace {

// Under AnsiOnly every call with MAPI_UNICODE is refused.
struct TWideCallCase {
  const char* Name;
  HRESULT (*Call)(IMAPIProp*);
};
void PrintTo(const TWideCallCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class AnsiOnlyRefuses : public ::testing::TestWithParam<TWideCallCase> {};

TEST_P(AnsiOnlyRefuses, MapiUnicode) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const TMode mode(L"AnsiOnly", 1);
  EXPECT_EQ(GetParam().Call(prop.get()), MAPI_E_BAD_CHARWIDTH);
}

const TWideCallCase kWideCalls[] = {
    {"GetProps",
     [](IMAPIProp* p) {
       TTags tags{PR_OBJECT_TYPE};
       ULONG count = 0;
       LPSPropValue values = nullptr;
       const HRESULT hr = p->GetProps(tags.get(), MAPI_UNICODE, &count, &values);
       MAPIFreeBuffer(values);
       return hr;
     }},
    {"GetPropList",
     [](IMAPIProp* p) {
       LPSPropTagArray tags = nullptr;
       const HRESULT hr = p->GetPropList(MAPI_UNICODE, &tags);
       MAPIFreeBuffer(tags);
       return hr;
     }},
    {"GetLastError",
     [](IMAPIProp* p) {
       LPMAPIERROR error = nullptr;
       const HRESULT hr = p->GetLastError(MAPI_E_NOT_FOUND, MAPI_UNICODE, &error);
       MAPIFreeBuffer(error);
       return hr;
     }},
    {"OpenPropertyOnAWideString",
     [](IMAPIProp* p) {
       IUnknown* stream = nullptr;
       const HRESULT hr = p->OpenProperty(PR_BODY_W, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &stream);
       if (stream) stream->Release();
       return hr;
     }},
};

INSTANTIATE_TEST_SUITE_P(Modes, AnsiOnlyRefuses, ::testing::ValuesIn(kWideCalls),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AnsiOnly, WideTagsAreErrorsAndWideValuesProblems) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"stored before")}).empty());
  const TMode mode(L"AnsiOnly", 1);
  const TOne wide = GetOne(prop.get(), PR_SUBJECT_W);
  EXPECT_EQ(wide.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(wide.Value->ulPropTag, PROP_TAG(PT_ERROR, 0x0037));
  EXPECT_EQ(wide.Value->Value.err, MAPI_E_BAD_CHARWIDTH);
  const TOne unspecified = GetOne(prop.get(), PROP_TAG(PT_UNSPECIFIED, 0x0037));
  EXPECT_EQ(unspecified.Hr, S_OK);
  EXPECT_EQ(Describe(*unspecified.Value), L"stored before");
  EXPECT_EQ(unspecified.Value->ulPropTag, PR_SUBJECT_A);
  const std::vector<SPropProblem> problems =
      Set(prop.get(), {Ansi(PR_BODY_A, "narrow"), Wide(PR_BODY_W, L"wide"), Wide(PR_COMMENT_W, L"wide")});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].ulIndex, 1u);
  EXPECT_EQ(problems[0].scode, MAPI_E_BAD_CHARWIDTH);
  EXPECT_EQ(problems[1].ulIndex, 2u);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_BODY_A).Value), L"narrow");
  EXPECT_EQ(GetOne(prop.get(), PR_COMMENT_A).Value->Value.err, MAPI_E_NOT_FOUND);
}

class EightBitStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetACP(), 1252u) << "the tests pin the system code page to 1252"; }
  TCom<IMAPIProp> FProp = NewProp(FreshStore());
};

TEST_F(EightBitStore, ClearsStoreUnicodeOk) {
  EXPECT_EQ(GetOne(FProp.get(), PR_STORE_SUPPORT_MASK).Value->Value.l & kStoreUnicodeOk, kStoreUnicodeOk);
  const TMode mode(L"EightBitStore", 1);
  EXPECT_EQ(GetOne(FProp.get(), PR_STORE_SUPPORT_MASK).Value->Value.l & kStoreUnicodeOk, 0);
}

// Text written in either width and read back in either width, in an 8-bit store (code page 1252).
struct TRoundTrip {
  const char* Name;
  SPropValue Written;
  ULONG ReadTag;
  const wchar_t* Expected;  // PT_STRING8: the bytes, one per character
};
void PrintTo(const TRoundTrip& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class EightBitRoundTrip : public EightBitStore, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(EightBitRoundTrip, KeepsTheSystemCodePagesBytes) {
  const TMode mode(L"EightBitStore", 1);
  ASSERT_TRUE(Set(FProp.get(), {GetParam().Written}).empty());
  const TOne one = GetOne(FProp.get(), GetParam().ReadTag);
  ASSERT_EQ(one.Hr, S_OK);
  EXPECT_EQ(Describe(*one.Value), GetParam().Expected);
  // Stored as 8-bit text: listed as PT_STRING8 unless MAPI_UNICODE asks otherwise.
  EXPECT_TRUE(Has(PropList(FProp.get(), 0), PR_SUBJECT_A));
}

const TRoundTrip kRoundTrips[] = {
    // Text the code page holds survives both ways.
    {"WideWrittenReadNarrow", Wide(PR_SUBJECT_W, L"Gr\u00FC\u00DFe"), PR_SUBJECT_A, L"Gr\u00FC\u00DFe"},
    {"WideWrittenReadWide", Wide(PR_SUBJECT_W, L"Gr\u00FC\u00DFe"), PR_SUBJECT_W, L"Gr\u00FC\u00DFe"},
    // Text it does not hold is lost on writing, as in a real non-Unicode store.
    {"ForeignWideIsLost", Wide(PR_SUBJECT_W, L"\u041F\u0440\u0438"), PR_SUBJECT_W, L"???"},
    // Bytes of another code page (1251 "При") come back right as bytes, wrong as Unicode.
    {"ForeignBytesReadNarrow", Ansi(PR_SUBJECT_A, "\xCF\xF0\xE8"), PR_SUBJECT_A, L"\u00CF\u00F0\u00E8"},
    {"ForeignBytesReadWide", Ansi(PR_SUBJECT_A, "\xCF\xF0\xE8"), PR_SUBJECT_W, L"\u00CF\u00F0\u00E8"},
};

INSTANTIATE_TEST_SUITE_P(Modes, EightBitRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EightBitStore, AUnicodeStoreKeepsWhatTheEightBitStoreLoses) {
  ASSERT_TRUE(Set(FProp.get(), {Wide(PR_SUBJECT_W, L"\u041F\u0440\u0438")}).empty());
  EXPECT_EQ(Describe(*GetOne(FProp.get(), PR_SUBJECT_W).Value), L"\u041F\u0440\u0438");
  EXPECT_TRUE(Has(PropList(FProp.get(), MAPI_UNICODE), PR_SUBJECT_W));
}

TEST_F(EightBitStore, StreamsDecodeWithTheSystemCodePage) {
  const TMode mode(L"EightBitStore", 1);
  ASSERT_TRUE(Set(FProp.get(), {Ansi(PR_BODY_A, "caf\xE9")}).empty());
  const TCom<IStream> stream = OpenStream(FProp.get(), PR_BODY_W, 0);
  const std::vector<BYTE> bytes = ReadAll(stream.get());
  const std::wstring expected = L"caf\u00E9";
  ASSERT_EQ(bytes.size(), expected.size() * sizeof(wchar_t));
  EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

}  // namespace
