// IMAPIProp::GetProps and GetPropList: values in the order asked, missing and mistyped properties as
// PT_ERROR, PT_UNSPECIFIED, string widths, all properties, and the size limit.
#include "SimProp.h"

using namespace SimProp;

namespace {

constexpr ULONG kKeywordsW = PROP_TAG(PT_MV_UNICODE, 0x6701);
wchar_t gRed[] = L"rot";
wchar_t gGreen[] = L"gr\u00FCn";
wchar_t* gColours[] = {gRed, gGreen};

// Subject (wide, "Straße"), importance, an ANSI body and a multi-valued string.
class Values : public ::testing::Test {
 protected:
  Values() {
    SPropValue keywords{kKeywordsW, 0, {}};
    keywords.Value.MVszW = SWStringArray{2, gColours};
    EXPECT_TRUE(Set(FProp.get(),
                    {Wide(PR_SUBJECT_W, L"Stra\u00DFe"), Long(PR_IMPORTANCE, 2), Ansi(PR_BODY_A, "plain"), keywords})
                    .empty());
  }
  TCom<IMAPIProp> FProp = NewProp(FreshStore());
};

struct TReadCase {
  const char* Name;
  ULONG Tag;
  ULONG Flags;
  ULONG ExpectedTag;
  const wchar_t* Expected;
};
void PrintTo(const TReadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Read : public Values, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(Read, AnswersTheAskedTypeOrAnError) {
  const TReadCase& c = GetParam();
  const TOne one = GetOne(FProp.get(), c.Tag, c.Flags);
  ASSERT_TRUE(one.Value);
  EXPECT_EQ(one.Hr, PROP_TYPE(c.ExpectedTag) == PT_ERROR ? MAPI_W_ERRORS_RETURNED : S_OK);
  EXPECT_EQ(one.Value->ulPropTag, c.ExpectedTag);
  EXPECT_EQ(Describe(*one.Value), c.Expected);
}

const TReadCase kReadCases[] = {
    {"Long", PR_IMPORTANCE, 0, PR_IMPORTANCE, L"2"},
    {"UnspecifiedLong", PROP_TAG(PT_UNSPECIFIED, 0x0017), 0, PR_IMPORTANCE, L"2"},
    {"UnspecifiedStringIsAnsiByDefault", PROP_TAG(PT_UNSPECIFIED, 0x0037), 0, PR_SUBJECT_A, L"Stra\u00DFe"},
    {"UnspecifiedStringWithUnicode", PROP_TAG(PT_UNSPECIFIED, 0x0037), MAPI_UNICODE, PR_SUBJECT_W, L"Stra\u00DFe"},
    {"WideAskedWithoutFlag", PR_SUBJECT_W, 0, PR_SUBJECT_W, L"Stra\u00DFe"},
    {"AnsiAskedWithUnicodeFlag", PR_SUBJECT_A, MAPI_UNICODE, PR_SUBJECT_A, L"Stra\u00DFe"},
    {"AnsiStoredReadWide", PR_BODY_W, 0, PR_BODY_W, L"plain"},
    {"UnspecifiedAnsiStoredWithUnicode", PROP_TAG(PT_UNSPECIFIED, 0x1000), MAPI_UNICODE, PR_BODY_W, L"plain"},
    {"MultiValuedNarrowed", PROP_TAG(PT_MV_STRING8, 0x6701), 0, PROP_TAG(PT_MV_STRING8, 0x6701), L"rot|gr\u00FCn"},
    {"MultiValuedUnspecified", PROP_TAG(PT_UNSPECIFIED, 0x6701), MAPI_UNICODE, kKeywordsW, L"rot|gr\u00FCn"},
    {"Missing", PR_DISPLAY_TO_W, 0, PROP_TAG(PT_ERROR, 0x0E04), L"error 0x8004010F"},
    {"MissingUnspecified", PROP_TAG(PT_UNSPECIFIED, 0x0E04), 0, PROP_TAG(PT_ERROR, 0x0E04), L"error 0x8004010F"},
    {"OtherTypeOfThatId", PROP_TAG(PT_LONG, 0x0037), 0, PROP_TAG(PT_ERROR, 0x0037), L"error 0x8004010F"},
    {"Computed", PR_OBJECT_TYPE, 0, PR_OBJECT_TYPE, L"5"},
    {"EntryIdBeforeTheFirstSave", PR_ENTRYID, 0, PROP_TAG(PT_ERROR, 0x0FFF), L"error 0x8004010F"},
};

INSTANTIATE_TEST_SUITE_P(GetProps, Read, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Values, OneValuePerTagInTheOrderAsked) {
  TTags tags{PR_BODY_W, PR_DISPLAY_TO_W, PR_IMPORTANCE, PR_SUBJECT_A};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(FProp->GetProps(tags.get(), 0, &count, &values), MAPI_W_ERRORS_RETURNED);
  TBuffer<SPropValue> owner(values);
  ASSERT_EQ(count, 4u);
  const ULONG expected[] = {PR_BODY_W, PROP_TAG(PT_ERROR, 0x0E04), PR_IMPORTANCE, PR_SUBJECT_A};
  for (ULONG i = 0; i < count; ++i) EXPECT_EQ(values[i].ulPropTag, expected[i]) << i;
}

TEST_F(Values, AllPropertiesInTheWidthTheFlagAsks) {
  for (const ULONG flags : {0ul, static_cast<ULONG>(MAPI_UNICODE)}) {
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(FProp->GetProps(nullptr, flags, &count, &values), S_OK);
    TBuffer<SPropValue> owner(values);
    std::vector<ULONG> tags;
    for (ULONG i = 0; i < count; ++i) tags.push_back(values[i].ulPropTag);
    EXPECT_EQ(tags, PropList(FProp.get(), flags));
    const bool wide = flags != 0;
    EXPECT_TRUE(Has(tags, wide ? PR_SUBJECT_W : PR_SUBJECT_A));
    EXPECT_TRUE(Has(tags, wide ? PR_BODY_W : PR_BODY_A));
    EXPECT_TRUE(Has(tags, wide ? kKeywordsW : PROP_TAG(PT_MV_STRING8, 0x6701)));
    EXPECT_TRUE(Has(tags, PR_IMPORTANCE));
    EXPECT_TRUE(Has(tags, PR_OBJECT_TYPE));
  }
}

TEST_F(Values, RefusesAnEmptyTagArrayAndUnknownFlags) {
  std::vector<ULONG> empty{0};
  ULONG count = 7;
  LPSPropValue values = nullptr;
  EXPECT_EQ(FProp->GetProps(reinterpret_cast<LPSPropTagArray>(empty.data()), 0, &count, &values),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(values, nullptr);
  TTags tags{PR_SUBJECT_W};
  EXPECT_EQ(FProp->GetProps(tags.get(), 0x1, &count, &values), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(values, nullptr);
}

TEST(GetPropList, ListsTheComputedPropertiesAndTheEntryIdOnlyOnceSaved) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::vector<ULONG> tags = PropList(prop.get(), 0);
  for (const ULONG tag : {PR_OBJECT_TYPE, PR_STORE_SUPPORT_MASK, PR_ACCESS, PR_ACCESS_LEVEL, PR_CREATION_TIME,
                          PR_LAST_MODIFICATION_TIME, PR_RECORD_KEY, PR_SEARCH_KEY, PR_MESSAGE_SIZE})
    EXPECT_TRUE(Has(tags, tag)) << std::hex << tag;
  EXPECT_FALSE(Has(tags, PR_ENTRYID));
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  EXPECT_TRUE(Has(PropList(prop.get(), 0), PR_ENTRYID));
}

TEST(GetPropList, MessageSizeAndModificationTimeFollowTheChanges) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const LONG empty = GetOne(prop.get(), PR_MESSAGE_SIZE).Value->Value.l;
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_BODY_W, L"a body of some length")}).empty());
  EXPECT_GT(GetOne(prop.get(), PR_MESSAGE_SIZE).Value->Value.l, empty + 40);
  const TOne created = GetOne(prop.get(), PR_CREATION_TIME);
  ::Sleep(20);
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TOne modified = GetOne(prop.get(), PR_LAST_MODIFICATION_TIME);
  ASSERT_EQ(created.Hr, S_OK);
  ASSERT_EQ(modified.Hr, S_OK);
  EXPECT_GT(CompareFileTime(&modified.Value->Value.ft, &created.Value->Value.ft), 0);
  EXPECT_EQ(CompareFileTime(&GetOne(prop.get(), PR_CREATION_TIME).Value->Value.ft, &created.Value->Value.ft), 0);
}

TEST(GetPropList, EveryObjectHasItsOwnKeys) {
  const uint32_t store = FreshStore();
  const TCom<IMAPIProp> first = NewProp(store);
  const TCom<IMAPIProp> second = NewProp(store);
  for (const ULONG tag : {PR_RECORD_KEY, PR_SEARCH_KEY, PR_ENTRYID}) {
    ASSERT_EQ(first->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    ASSERT_EQ(second->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    const TOne a = GetOne(first.get(), tag);
    const TOne b = GetOne(second.get(), tag);
    ASSERT_EQ(a.Hr, S_OK);
    ASSERT_EQ(b.Hr, S_OK);
    ASSERT_GT(a.Value->Value.bin.cb, 0u);
    const bool same = a.Value->Value.bin.cb == b.Value->Value.bin.cb &&
                      std::memcmp(a.Value->Value.bin.lpb, b.Value->Value.bin.lpb, a.Value->Value.bin.cb) == 0;
    EXPECT_FALSE(same) << std::hex << tag;
  }
}

// The size limit: a string or binary value above it comes back as PT_ERROR with E_OUTOFMEMORY.
struct TLimitCase {
  const char* Name;
  uint32_t Limit;
  ULONG Tag;
  bool TooLarge;
};
void PrintTo(const TLimitCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SizeLimit : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(SizeLimit, TooLargeValuesComeBackAsErrors) {
  const TLimitCase& c = GetParam();
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::vector<BYTE> bytes(100, 0x5A);
  ASSERT_TRUE(
      Set(prop.get(), {Bin(PR_RTF_COMPRESSED, bytes), Wide(PR_BODY_W, L"abcd"), Long(PR_IMPORTANCE, 1)}).empty());
  const TMode mode(L"GetPropsSizeLimit", c.Limit);
  const TOne one = GetOne(prop.get(), c.Tag);
  ASSERT_TRUE(one.Value);
  if (c.TooLarge) {
    EXPECT_EQ(one.Hr, MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(one.Value->ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(c.Tag)));
    EXPECT_EQ(one.Value->Value.err, kOutOfMemory);
  } else {
    EXPECT_EQ(one.Hr, S_OK);
    EXPECT_EQ(one.Value->ulPropTag, c.Tag);
  }
}

const TLimitCase kLimitCases[] = {
    {"BinaryAbove", 99, PR_RTF_COMPRESSED, true}, {"BinaryAtTheLimit", 100, PR_RTF_COMPRESSED, false},
    {"NoLimit", 0, PR_RTF_COMPRESSED, false},     {"WideStringCountsItsBytes", 4, PR_BODY_W, true},
    {"SameTextNarrow", 4, PR_BODY_A, false},      {"FixedSizeNeverLimited", 1, PR_IMPORTANCE, false},
};

INSTANTIATE_TEST_SUITE_P(GetProps, SizeLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SizeLimitStream, OpenPropertyStillReadsTheValue) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::vector<BYTE> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  ASSERT_TRUE(Set(prop.get(), {Bin(PR_RTF_COMPRESSED, bytes)}).empty());
  const TMode mode(L"GetPropsSizeLimit", 1024);
  EXPECT_EQ(GetOne(prop.get(), PR_RTF_COMPRESSED).Value->Value.err, kOutOfMemory);
  const TCom<IStream> stream = OpenStream(prop.get(), PR_RTF_COMPRESSED, 0);
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), bytes);
}

}  // namespace
