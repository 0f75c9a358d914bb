// Restriction evaluation through IMAPITable::Restrict and FindRow: every kind, the fuzzy levels, the
// relational operators, multi-valued matching, and what is refused.
#include "SimTable.h"

#include <functional>
#include <memory>

using namespace SimTable;

namespace {

// Natural order: Anna bert Café dora Émile.
std::vector<TRow> Rows() {
  std::vector<TRow> rows(5);
  rows[0]
      .Text(kName, L"Anna")
      .Ansi(kSubjectA, "Quarterly Report")
      .Long(kImportance, 1)
      .Long(kPriority, 1)
      .Long(kFlags, 0x01)
      .Bool(kRead, true)
      .Bytes(kBytes, {1, 2, 3})
      .Texts(kKeywords, {L"red", L"Blue"})
      .Longs(kNumbers, {1, 5})
      .Time(kTime, 100);
  rows[1]
      .Text(kName, L"bert")
      .Ansi(kSubjectA, "quarterly figures")
      .Long(kImportance, 2)
      .Long(kPriority, 0)
      .Long(kFlags, 0x03)
      .Bool(kRead, false)
      .Bytes(kBytes, {2, 3})
      .Texts(kKeywords, {L"green"})
      .Longs(kNumbers, {7})
      .Time(kTime, 300);
  rows[2]
      .Text(kName, L"Caf\u00E9")
      .Ansi(kSubjectA, "Cafe menu")
      .Long(kImportance, 0)
      .Long(kPriority, 2)
      .Long(kFlags, 0x04);
  rows[3].Text(kName, L"dora").Long(kImportance, 2).Long(kPriority, 2).Bool(kRead, true).Bytes(kBytes, {9});
  rows[4]
      .Text(kName, L"\u00C9mile")
      .Ansi(kSubjectA, "report")
      .Long(kImportance, 1)
      .Long(kPriority, 0)
      .Long(kFlags, 0x08)
      .Time(kTime, 200);
  return rows;
}

// Restrictions and the values they point to, kept alive for one case.
class TBuilder {
 public:
  SPropValue* Text(ULONG ATag, const std::wstring& AText) {
    SPropValue* v = Value(ATag);
    v->Value.lpszW = FTexts.emplace_back(AText).data();
    return v;
  }
  SPropValue* Ansi(ULONG ATag, const std::string& AText) {
    SPropValue* v = Value(ATag);
    v->Value.lpszA = FAnsi.emplace_back(AText).data();
    return v;
  }
  SPropValue* Long(ULONG ATag, LONG AValue) {
    SPropValue* v = Value(ATag);
    v->Value.l = AValue;
    return v;
  }
  SPropValue* Bool(ULONG ATag, bool AValue) {
    SPropValue* v = Value(ATag);
    v->Value.b = AValue;
    return v;
  }
  SPropValue* Bytes(ULONG ATag, std::vector<BYTE> ABytes) {
    auto& bytes = FBytes.emplace_back(std::move(ABytes));
    SPropValue* v = Value(ATag);
    v->Value.bin = SBinary{static_cast<ULONG>(bytes.size()), bytes.data()};
    return v;
  }

  SRestriction Content(ULONG AFuzzy, ULONG ATag, SPropValue* AValue) {
    SRestriction r{};
    r.rt = RES_CONTENT;
    r.res.resContent = SContentRestriction{AFuzzy, ATag, AValue};
    return r;
  }
  SRestriction Property(ULONG ARelop, ULONG ATag, SPropValue* AValue) {
    SRestriction r{};
    r.rt = RES_PROPERTY;
    r.res.resProperty = SPropertyRestriction{ARelop, ATag, AValue};
    return r;
  }
  SRestriction Compare(ULONG ARelop, ULONG ATag1, ULONG ATag2) {
    SRestriction r{};
    r.rt = RES_COMPAREPROPS;
    r.res.resCompareProps = SComparePropsRestriction{ARelop, ATag1, ATag2};
    return r;
  }
  SRestriction BitMask(ULONG ARel, ULONG ATag, ULONG AMask) {
    SRestriction r{};
    r.rt = RES_BITMASK;
    r.res.resBitMask = SBitMaskRestriction{ARel, ATag, AMask};
    return r;
  }
  SRestriction Size(ULONG ARelop, ULONG ATag, ULONG ACb) {
    SRestriction r{};
    r.rt = RES_SIZE;
    r.res.resSize = SSizeRestriction{ARelop, ATag, ACb};
    return r;
  }
  SRestriction Exist(ULONG ATag) {
    SRestriction r{};
    r.rt = RES_EXIST;
    r.res.resExist = SExistRestriction{0, ATag, 0};
    return r;
  }
  // AND, OR: ARt with the children; NOT, COUNT (AValue = the count), SUBRESTRICTION (AValue = the kind).
  SRestriction List(ULONG ARt, std::vector<SRestriction> AChildren) {
    auto& children = FLists.emplace_back(std::move(AChildren));
    SRestriction r{};
    r.rt = ARt;
    r.res.resAnd = SAndRestriction{static_cast<ULONG>(children.size()), children.data()};
    return r;
  }
  SRestriction Wrap(ULONG ARt, ULONG AValue, const SRestriction* AChild) {
    SRestriction* child = AChild ? &FNodes.emplace_back(*AChild) : nullptr;
    SRestriction r{};
    r.rt = ARt;
    r.res.resNot = SNotRestriction{AValue, child};
    return r;
  }
  // COMMENT and ANNOTATION: one comment value and the child (NULL for none).
  SRestriction Comment(ULONG ARt, const SRestriction* AChild) {
    SRestriction* child = AChild ? &FNodes.emplace_back(*AChild) : nullptr;
    SRestriction r{};
    r.rt = ARt;
    r.res.resComment = SCommentRestriction{1, child, Text(PR_COMMENT_W, L"a note")};
    return r;
  }

 private:
  SPropValue* Value(ULONG ATag) { return &FValues.emplace_back(SPropValue{ATag, 0, {}}); }
  std::deque<SPropValue> FValues;
  std::deque<std::wstring> FTexts;
  std::deque<std::string> FAnsi;
  std::deque<std::vector<BYTE>> FBytes;
  std::deque<std::vector<SRestriction>> FLists;
  std::deque<SRestriction> FNodes;
};

constexpr ULONG kCount = 0x0B;       // RES_COUNT (MS-OXCDATA 2.12.11)
constexpr ULONG kAnnotation = 0x0C;  // RES_ANNOTATION
const ULONG kNameA8 = PROP_TAG(PT_STRING8, PROP_ID(kName));

struct TMatchCase {
  const char* Name;
  std::function<SRestriction(TBuilder&)> Make;
  const wchar_t* Expected;  // the matching rows in natural order
};
void PrintTo(const TMatchCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Matching : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(Matching, RestrictAndFindRowAgree) {
  TCreated created = CreateTable(Rows());
  IMAPITable* table = created.Table.get();
  NameColumn(table);
  TBuilder builder;
  SRestriction r = GetParam().Make(builder);
  ASSERT_EQ(table->Restrict(&r, TBL_BATCH), S_OK);
  EXPECT_EQ(AllNames(table), GetParam().Expected);
  ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
  // FindRow stops on the first match, or leaves the cursor where it was.
  const std::wstring expected = GetParam().Expected;
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 1, nullptr), S_OK);
  const HRESULT found = table->FindRow(&r, BOOKMARK_BEGINNING, 0);
  if (expected.empty()) {
    EXPECT_EQ(found, MAPI_E_NOT_FOUND);
    EXPECT_EQ(Position(table), 1u);
  } else {
    EXPECT_EQ(found, S_OK);
    EXPECT_EQ(Query(table, 1), expected.substr(0, expected.find(L' ')));
  }
}

const TMatchCase kMatchCases[] = {
    // CONTENT
    {"FullStringIsExact", [](TBuilder& b) { return b.Content(FL_FULLSTRING, kName, b.Text(kName, L"anna")); }, L""},
    {"FullStringIgnoringCase",
     [](TBuilder& b) { return b.Content(FL_FULLSTRING | FL_IGNORECASE, kName, b.Text(kName, L"anna")); }, L"Anna"},
    {"Substring", [](TBuilder& b) { return b.Content(FL_SUBSTRING, kSubjectA, b.Ansi(kSubjectA, "quarterly")); },
     L"bert"},
    {"SubstringIgnoringCase",
     [](TBuilder& b) { return b.Content(FL_SUBSTRING | FL_IGNORECASE, kSubjectA, b.Ansi(kSubjectA, "REPORT")); },
     L"Anna \u00C9mile"},
    {"Prefix", [](TBuilder& b) { return b.Content(FL_PREFIX, kSubjectA, b.Ansi(kSubjectA, "Quart")); }, L"Anna"},
    {"PrefixIgnoringCase",
     [](TBuilder& b) { return b.Content(FL_PREFIX | FL_IGNORECASE, kSubjectA, b.Ansi(kSubjectA, "quart")); },
     L"Anna bert"},
    {"PrefixLongerThanTheValue",
     [](TBuilder& b) { return b.Content(FL_PREFIX, kSubjectA, b.Ansi(kSubjectA, "reports")); }, L""},
    {"WidePatternOnNarrowText", [](TBuilder& b) { return b.Content(FL_SUBSTRING, kSubjectA, b.Text(kName, L"menu")); },
     L"Caf\u00E9"},
    {"NarrowTagOnWideText", [](TBuilder& b) { return b.Content(FL_FULLSTRING, kNameA8, b.Ansi(kNameA8, "dora")); },
     L"dora"},
    {"DiacriticsCount",
     [](TBuilder& b) { return b.Content(FL_FULLSTRING | FL_IGNORECASE, kName, b.Text(kName, L"cafe")); }, L""},
    {"IgnoreNonSpace",
     [](TBuilder& b) {
       return b.Content(FL_FULLSTRING | FL_IGNORECASE | FL_IGNORENONSPACE, kName, b.Text(kName, L"cafe"));
     },
     L"Caf\u00E9"},
    {"IgnoreNonSpaceKeepsCase",
     [](TBuilder& b) { return b.Content(FL_FULLSTRING | FL_IGNORENONSPACE, kName, b.Text(kName, L"cafe")); }, L""},
    {"Loose", [](TBuilder& b) { return b.Content(FL_PREFIX | FL_LOOSE, kName, b.Text(kName, L"emi")); }, L"\u00C9mile"},
    {"AnyElementOfAMultiValuedString",
     [](TBuilder& b) { return b.Content(FL_FULLSTRING | FL_IGNORECASE, kKeywords, b.Text(kName, L"blue")); }, L"Anna"},
    {"BinarySubstring",
     [](TBuilder& b) {
       return b.Content(FL_SUBSTRING, kBytes, b.Bytes(kBytes, {2, 3}));
     },
     L"Anna bert"},
    {"BinaryPrefix", [](TBuilder& b) { return b.Content(FL_PREFIX, kBytes, b.Bytes(kBytes, {2})); }, L"bert"},
    {"BinaryFull", [](TBuilder& b) { return b.Content(FL_FULLSTRING, kBytes, b.Bytes(kBytes, {9})); }, L"dora"},
    // PROPERTY
    {"LessThan", [](TBuilder& b) { return b.Property(RELOP_LT, kImportance, b.Long(kImportance, 1)); }, L"Caf\u00E9"},
    {"LessOrEqual", [](TBuilder& b) { return b.Property(RELOP_LE, kImportance, b.Long(kImportance, 1)); },
     L"Anna Caf\u00E9 \u00C9mile"},
    {"GreaterThan", [](TBuilder& b) { return b.Property(RELOP_GT, kImportance, b.Long(kImportance, 1)); },
     L"bert dora"},
    {"GreaterOrEqual", [](TBuilder& b) { return b.Property(RELOP_GE, kImportance, b.Long(kImportance, 2)); },
     L"bert dora"},
    {"Equal", [](TBuilder& b) { return b.Property(RELOP_EQ, kImportance, b.Long(kImportance, 0)); }, L"Caf\u00E9"},
    {"NotEqual", [](TBuilder& b) { return b.Property(RELOP_NE, kImportance, b.Long(kImportance, 2)); },
     L"Anna Caf\u00E9 \u00C9mile"},
    {"BooleansAreZeroOrNot", [](TBuilder& b) { return b.Property(RELOP_EQ, kRead, b.Bool(kRead, true)); },
     L"Anna dora"},
    {"MissingNeverMatches", [](TBuilder& b) { return b.Property(RELOP_NE, kRead, b.Bool(kRead, true)); }, L"bert"},
    {"MissingNeverMatchesNotEqual",
     [](TBuilder& b) { return b.Property(RELOP_NE, kSubjectA, b.Ansi(kSubjectA, "report")); }, L"Anna bert Caf\u00E9"},
    {"TextIgnoresCase", [](TBuilder& b) { return b.Property(RELOP_EQ, kName, b.Text(kName, L"ANNA")); }, L"Anna"},
    {"TextOrder", [](TBuilder& b) { return b.Property(RELOP_LT, kName, b.Text(kName, L"c")); }, L"Anna bert"},
    {"Time",
     [](TBuilder& b) {
       SPropValue* v = b.Long(kTime, 0);
       v->Value.ft = FILETIME{150, 0};
       return b.Property(RELOP_GT, kTime, v);
     },
     L"bert \u00C9mile"},
    {"AnyElementOfAMultiValuedNumber",
     [](TBuilder& b) { return b.Property(RELOP_EQ, kNumbers, b.Long(PROP_TAG(PT_LONG, PROP_ID(kNumbers)), 5)); },
     L"Anna"},
    {"AnyElementGreater",
     [](TBuilder& b) { return b.Property(RELOP_GT, kNumbers, b.Long(PROP_TAG(PT_LONG, PROP_ID(kNumbers)), 6)); },
     L"bert"},
    {"AnotherTypeNeverMatches",
     [](TBuilder& b) {
       return b.Property(RELOP_NE, kImportance, b.Text(PROP_TAG(PT_UNICODE, PROP_ID(kImportance)), L"1"));
     },
     L""},
    // COMPAREPROPS, BITMASK, SIZE, EXIST
    {"ComparePropsEqual", [](TBuilder& b) { return b.Compare(RELOP_EQ, kImportance, kPriority); }, L"Anna dora"},
    {"ComparePropsGreater", [](TBuilder& b) { return b.Compare(RELOP_GT, kImportance, kPriority); },
     L"bert \u00C9mile"},
    {"ComparePropsMissing", [](TBuilder& b) { return b.Compare(RELOP_NE, kImportance, PR_SENSITIVITY); }, L""},
    {"BitMaskNonZero", [](TBuilder& b) { return b.BitMask(BMR_NEZ, kFlags, 0x02); }, L"bert"},
    {"BitMaskZero", [](TBuilder& b) { return b.BitMask(BMR_EQZ, kFlags, 0x02); }, L"Anna Caf\u00E9 \u00C9mile"},
    {"SizeOfBinary", [](TBuilder& b) { return b.Size(RELOP_LT, kBytes, 3); }, L"bert dora"},
    {"SizeOfTextWithTerminator", [](TBuilder& b) { return b.Size(RELOP_EQ, kName, 10); }, L"Anna bert Caf\u00E9 dora"},
    {"Exist", [](TBuilder& b) { return b.Exist(kBytes); }, L"Anna bert dora"},
    {"ExistByIdOnly", [](TBuilder& b) { return b.Exist(PROP_TAG(PT_UNICODE, PROP_ID(kSubjectA))); },
     L"Anna bert Caf\u00E9 \u00C9mile"},
    // AND, OR, NOT, SUBRESTRICTION, COMMENT, ANNOTATION, COUNT
    {"And",
     [](TBuilder& b) {
       return b.List(RES_AND, {b.Property(RELOP_GE, kImportance, b.Long(kImportance, 1)), b.Exist(kBytes)});
     },
     L"Anna bert dora"},
    {"Or",
     [](TBuilder& b) {
       return b.List(RES_OR, {b.Exist(kTime), b.BitMask(BMR_NEZ, kFlags, 0x04)});
     },
     L"Anna bert Caf\u00E9 \u00C9mile"},
    {"EmptyAndIsTrue", [](TBuilder& b) { return b.List(RES_AND, {}); }, L"Anna bert Caf\u00E9 dora \u00C9mile"},
    {"EmptyOrIsFalse", [](TBuilder& b) { return b.List(RES_OR, {}); }, L""},
    {"Not",
     [](TBuilder& b) {
       const SRestriction exist = b.Exist(kSubjectA);
       return b.Wrap(RES_NOT, 0, &exist);
     },
     L"dora"},
    {"SubRestrictionWithoutSubObjects",
     [](TBuilder& b) {
       const SRestriction all = b.List(RES_AND, {});
       return b.Wrap(RES_SUBRESTRICTION, PR_MESSAGE_RECIPIENTS, &all);
     },
     L""},
    {"CommentStandsForItsChild",
     [](TBuilder& b) {
       const SRestriction two = b.Property(RELOP_EQ, kImportance, b.Long(kImportance, 2));
       return b.Comment(RES_COMMENT, &two);
     },
     L"bert dora"},
    {"CommentWithoutChildIsTrue", [](TBuilder& b) { return b.Comment(RES_COMMENT, nullptr); },
     L"Anna bert Caf\u00E9 dora \u00C9mile"},
    {"AnnotationStandsForItsChild",
     [](TBuilder& b) {
       const SRestriction zero = b.Property(RELOP_EQ, kImportance, b.Long(kImportance, 0));
       return b.Comment(kAnnotation, &zero);
     },
     L"Caf\u00E9"},
    {"CountLimitsTheMatches",
     [](TBuilder& b) {
       const SRestriction some = b.Property(RELOP_GE, kImportance, b.Long(kImportance, 1));
       return b.Wrap(kCount, 2, &some);
     },
     L"Anna bert"},
    {"CountZero",
     [](TBuilder& b) {
       const SRestriction all = b.List(RES_AND, {});
       return b.Wrap(kCount, 0, &all);
     },
     L""},
    {"CountInsideNot",
     [](TBuilder& b) {
       const SRestriction all = b.List(RES_AND, {});
       const SRestriction firstTwo = b.Wrap(kCount, 2, &all);
       return b.Wrap(RES_NOT, 0, &firstTwo);
     },
     L"Caf\u00E9 dora \u00C9mile"},
};
INSTANTIATE_TEST_SUITE_P(Restriction, Matching, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
  const char* Name;
  std::function<SRestriction(TBuilder&)> Make;
  HRESULT Expected;
  const wchar_t* Section = nullptr;  // the client rule the protocol audit records, if one is broken
};
void PrintTo(const TRefusedCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Refused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(Refused, ByRestrictAndFindRowKeepingTheOldFilter) {
  TCreated created = CreateTable(Rows());
  IMAPITable* table = created.Table.get();
  NameColumn(table);
  TBuilder builder;
  SRestriction two = builder.Property(RELOP_EQ, kImportance, builder.Long(kImportance, 2));
  ASSERT_EQ(table->Restrict(&two, 0), S_OK);
  SRestriction r = GetParam().Make(builder);
  EXPECT_EQ(table->Restrict(&r, 0), GetParam().Expected);
  EXPECT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), GetParam().Expected);
  EXPECT_EQ(AllNames(table), L"bert dora");
  // Recorded where each request arrived: once by Restrict, once by FindRow.
  std::vector<std::wstring> recorded;
  if (const wchar_t* section = GetParam().Section) recorded.assign(2, section);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), recorded);
}

const TRefusedCase kRefusedCases[] = {
    {"RegularExpression", [](TBuilder& b) { return b.Property(RELOP_RE, kName, b.Text(kName, L"A.*")); },
     MAPI_E_TOO_COMPLEX, L"MS-OXCDATA 2.12.5.1"},
    {"RegularExpressionDeepInside",
     [](TBuilder& b) {
       const SRestriction re = b.Property(RELOP_RE, kName, b.Text(kName, L"A.*"));
       return b.List(RES_OR, {b.Exist(kName), b.Wrap(RES_NOT, 0, &re)});
     },
     MAPI_E_TOO_COMPLEX, L"MS-OXCDATA 2.12.5.1"},
    {"ContentOnANumber", [](TBuilder& b) { return b.Content(FL_FULLSTRING, kImportance, b.Long(kImportance, 1)); },
     MAPI_E_TOO_COMPLEX},
    {"ContentWithoutValue", [](TBuilder& b) { return b.Content(FL_FULLSTRING, kName, nullptr); },
     MAPI_E_INVALID_PARAMETER},
    {"UnknownFuzzyLevel", [](TBuilder& b) { return b.Content(3, kName, b.Text(kName, L"x")); },
     MAPI_E_INVALID_PARAMETER, L"MS-OXCDATA 2.12.4.1"},
    {"UnknownRelop", [](TBuilder& b) { return b.Property(9, kName, b.Text(kName, L"x")); }, MAPI_E_INVALID_PARAMETER,
     L"MS-OXCDATA 2.12.5.1"},
    {"UnknownComparePropsRelop", [](TBuilder& b) { return b.Compare(8, kImportance, kPriority); },
     MAPI_E_INVALID_PARAMETER, L"MS-OXCDATA 2.12.6.1"},
    {"UnknownBitMaskRelation", [](TBuilder& b) { return b.BitMask(2, kFlags, 1); }, MAPI_E_INVALID_PARAMETER},
    {"UnknownKind",
     [](TBuilder&) {
       SRestriction r{};
       r.rt = 0x77;
       return r;
     },
     MAPI_E_INVALID_PARAMETER},
    {"NotWithoutChild", [](TBuilder& b) { return b.Wrap(RES_NOT, 0, nullptr); }, MAPI_E_INVALID_PARAMETER},
    {"AndWithoutArray",
     [](TBuilder&) {
       SRestriction r{};
       r.rt = RES_AND;
       r.res.resAnd = SAndRestriction{2, nullptr};
       return r;
     },
     MAPI_E_INVALID_PARAMETER},
};
INSTANTIATE_TEST_SUITE_P(Restriction, Refused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Properties of two types: the restriction is taken and matches no row, as comparing them answers
// nothing; the audit records the broken rule.
TEST(Restriction, ComparingPropertiesOfTwoTypesIsRecordedAndMatchesNothing) {
  TCreated created = CreateTable(Rows());
  IMAPITable* table = created.Table.get();
  NameColumn(table);
  TBuilder builder;
  SRestriction r = builder.Compare(RELOP_NE, kImportance, kRead);
  ASSERT_EQ(table->Restrict(&r, 0), S_OK);
  EXPECT_EQ(AllNames(table), L"");
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), std::vector<std::wstring>{L"MS-OXCDATA 2.12.6.1"});
}

TEST(Restriction, RestrictKeepsItsOwnCopy) {
  TCreated created = CreateTable(Rows());
  IMAPITable* table = created.Table.get();
  NameColumn(table);
  {
    TBuilder builder;
    SRestriction r = builder.Content(FL_PREFIX | FL_IGNORECASE, kName, builder.Text(kName, L"b"));
    ASSERT_EQ(table->Restrict(&r, 0), S_OK);
    r.res.resContent.lpProp->Value.lpszW[0] = L'd';  // the caller's memory changes, then goes
  }
  TRow bruno;
  bruno.Text(kName, L"Bruno");
  const MAPISimRow row = bruno.Sim();
  ASSERT_EQ(MAPISimTableAddRow(created.Id, 0, &row, nullptr), S_OK);
  EXPECT_EQ(AllNames(table), L"bert Bruno");
}

TEST(Restriction, TooDeepATreeIsTooComplex) {
  TCreated created = CreateTable(Rows());
  std::vector<SRestriction> chain(400);
  chain.back().rt = RES_EXIST;
  chain.back().res.resExist = SExistRestriction{0, kName, 0};
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].rt = RES_NOT;
    chain[i].res.resNot = SNotRestriction{0, &chain[i + 1]};
  }
  EXPECT_EQ(created.Table->Restrict(&chain[0], 0), MAPI_E_TOO_COMPLEX);
}

}  // namespace
