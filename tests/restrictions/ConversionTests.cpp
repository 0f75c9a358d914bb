// Restriction trees to MAPI and back: every node type, one allocation chain, refusals before any
// allocation, allocation failures, the deep copy and the read-back of what MAPI hands out.
// Runs with TZ=Europe/Berlin (build/wine-run).
#include "Corvane.Common.Errors.h"
#include "Corvane.Restriction.h"
#include "RestrictionDump.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;
using namespace RestrictionTest;

namespace {

constexpr ULONG kImportance = PR_IMPORTANCE;
constexpr ULONG kHasAttach = PR_HASATTACH;
constexpr ULONG kMessageFlags = PR_MESSAGE_FLAGS;
constexpr ULONG kMessageSize = PR_MESSAGE_SIZE;
constexpr ULONG kDeliveryTime = PR_MESSAGE_DELIVERY_TIME;
constexpr ULONG kSubmitTime = PR_CLIENT_SUBMIT_TIME;
constexpr ULONG kSenderSearchKey = PR_SENDER_SEARCH_KEY;
constexpr ULONG kEmailAddress = PR_EMAIL_ADDRESS_W;
constexpr ULONG kAttachLongFilename = PR_ATTACH_LONG_FILENAME_W;
constexpr ULONG kKeywords = 0x8001101F;  // a named multi-valued string

using TMake = std::function<std::unique_ptr<TRestriction>()>;

template <class T>
std::unique_ptr<T> Node() {
  return std::make_unique<T>();
}

std::unique_ptr<TRestriction> Exist(ULONG ATag) {
  auto node = Node<TRestrictionExist>();
  node->SetPropTag(ATag);
  return node;
}

std::unique_ptr<TRestriction> WithChild(std::unique_ptr<TRestrictionParent> AParent,
                                        std::unique_ptr<TRestriction> AChild) {
  AParent->Add(std::move(AChild));
  return AParent;
}

std::unique_ptr<TRestriction> ListOf(std::unique_ptr<TRestrictionList> AList,
                                     std::vector<std::unique_ptr<TRestriction>> AChildren) {
  for (auto& child : AChildren) AList->Add(std::move(child));
  return AList;
}

template <class... T>
std::vector<std::unique_ptr<TRestriction>> Children(std::unique_ptr<T>... AChildren) {
  std::vector<std::unique_ptr<TRestriction>> list;
  (list.push_back(std::move(AChildren)), ...);
  return list;
}

std::wstring AnsiHex(const std::wstring& AText) {
  char bytes[64];
  const int cb = ::WideCharToMultiByte(CP_ACP, 0, AText.c_str(), -1, bytes, sizeof(bytes), nullptr, nullptr);
  return HexBytes(bytes, static_cast<size_t>(cb - 1));
}

FILETIME UtcFileTime(WORD AYear, WORD AMonth, WORD ADay, WORD AHour, WORD AMinute) {
  const SYSTEMTIME time{AYear, AMonth, 0, ADay, AHour, AMinute, 0, 0};
  FILETIME result{};
  ::SystemTimeToFileTime(&time, &result);
  return result;
}

// Days since 1899-12-30 of a wall-clock time, computed without the library.
TDateTime Days(WORD AYear, WORD AMonth, WORD ADay, WORD AHour, WORD AMinute) {
  const auto ticks = [](const FILETIME& f) { return (static_cast<int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(UtcFileTime(AYear, AMonth, ADay, AHour, AMinute)) -
                             ticks(UtcFileTime(1899, 12, 30, 0, 0))) /
         864000000000.0;
}

struct TCase {
  std::string Name;
  TMake Make;
  std::wstring Expected;  // the SRestriction as Dump writes it
};

std::unique_ptr<TRestriction> Content(ULONG ATag, const wchar_t* AText) {
  return NewContentRestriction(ATag, AText, true, true);
}

std::vector<TCase> Cases() {
  const FILETIME noonUtc = UtcFileTime(2024, 1, 15, 12, 30);
  const std::wstring noonHex = Hex32(noonUtc.dwHighDateTime) + Hex32(noonUtc.dwLowDateTime);
  return {
      {"ContentOfTheExample", [] { return NewContentRestriction(PR_SUBJECT_W, L"[Corvane example]", true, true); },
       L"CONTENT(00010001,0037001F,0037001F=W'[Corvane example]')"},
      {"ContentAnsiFullString", [] { return NewContentRestriction(PR_SUBJECT_A, L"Gr\u00FC\u00DFe", false, false); },
       L"CONTENT(00000000,0037001E,0037001E=A'" + AnsiHex(L"Gr\u00FC\u00DFe") + L"')"},
      {"ContentMultiValuedPrefix",
       [] {
         auto node = NewContentRestriction(kKeywords, L"Work", false, false);
         node->SetPrefix(true);
         node->SetIgnoreNonSpace(true);
         node->SetLoose(true);
         return node;
       },
       L"CONTENT(00060002,8001101F,8001001F=W'Work')"},
      {"ContentBinary",
       [] {
         auto node = NewContentRestriction(kSenderSearchKey, L"", true, false);
         node->SetBytes({0x53, 0x4D, 0x54, 0x50, 0x3A});
         return node;
       },
       L"CONTENT(00000001,0C1D0102,0C1D0102=X'534D54503A')"},
      {"PropertyLong", [] { return NewPropertyRestriction(kImportance, prGreater, int32_t{1}); },
       L"PROPERTY(2,00170003,00170003=1)"},
      {"PropertyMultiValuedTag", [] { return NewEqualRestriction(kKeywords, L"Red"); },
       L"PROPERTY(4,8001101F,8001001F=W'Red')"},
      {"PropertyBoolean", [] { return NewPropertyRestriction(kHasAttach, prNotEqual, true); },
       L"PROPERTY(5,0E1B000B,0E1B000B=0000FFFF)"},
      {"PropertyLocalTimeStoredAsUtc",
       [] { return NewPropertyRestriction(kDeliveryTime, prGreaterEqual, TDateTimeValue{Days(2024, 1, 15, 13, 30)}); },
       L"PROPERTY(3,0E060040,0E060040=" + noonHex + L")"},
      {"PropertyBinary",
       [] {
         return NewEqualRestriction(kSenderSearchKey, TBytes{1, 2, 3});
       },
       L"PROPERTY(4,0C1D0102,0C1D0102=X'010203')"},
      {"PropertyLike", [] { return NewPropertyRestriction(PR_SUBJECT_W, prLike, L"^Re:"); },
       L"PROPERTY(6,0037001F,0037001F=W'^Re:')"},
      {"CompareProps",
       [] {
         auto node = Node<TRestrictionCompare>();
         node->SetRelation(prLessEqual);
         node->SetPropTag1(kSubmitTime);
         node->SetPropTag2(kDeliveryTime);
         return node;
       },
       L"COMPARE(1,00390040,0E060040)"},
      {"BitMaskNotZero",
       [] {
         auto node = Node<TRestrictionBitMask>();
         node->SetPropTag(kMessageFlags);
         node->SetMask(0x10);
         node->SetEqualToZero(false);
         return node;
       },
       L"BITMASK(1,0E070003,00000010)"},
      {"BitMaskZeroByDefault",
       [] {
         auto node = Node<TRestrictionBitMask>();
         node->SetPropTag(kMessageFlags);
         node->SetMask(0x1);
         return node;
       },
       L"BITMASK(0,0E070003,00000001)"},
      {"Size",
       [] {
         auto node = Node<TRestrictionSize>();
         node->SetRelation(prLess);
         node->SetPropTag(kMessageSize);
         node->SetSize(1000);
         return node;
       },
       L"SIZE(0,0E080003,1000)"},
      {"Exist", [] { return Exist(PR_SUBJECT_W); }, L"EXIST(0,0037001F,0)"},
      {"SubRecipientsByDefault",
       [] { return WithChild(Node<TRestrictionSub>(), Content(kEmailAddress, L"@example.com")); },
       L"SUB(0E12000D){CONTENT(00010001,3003001F,3003001F=W'@example.com')}"},
      {"SubAttachments",
       [] {
         auto node = Node<TRestrictionSub>();
         node->SetSubObject(rsAttachment);
         return WithChild(std::move(node), Exist(kAttachLongFilename));
       },
       L"SUB(0E13000D){EXIST(0,3707001F,0)}"},
      {"Not", [] { return WithChild(Node<TRestrictionNot>(), Exist(kHasAttach)); }, L"NOT(0){EXIST(0,0E1B000B,0)}"},
      {"NestedAndOr",
       [] {
         auto notRead = Node<TRestrictionBitMask>();
         notRead->SetPropTag(kMessageFlags);
         notRead->SetMask(0x1);
         return ListOf(Node<TRestrictionAnd>(),
                       Children(ListOf(Node<TRestrictionOr>(),
                                       Children(Content(PR_SUBJECT_W, L"a"), Content(PR_SUBJECT_W, L"b"))),
                                WithChild(Node<TRestrictionNot>(), std::move(notRead)), Exist(kImportance)));
       },
       L"AND{OR{CONTENT(00010001,0037001F,0037001F=W'a');CONTENT(00010001,0037001F,0037001F=W'b')};"
       L"NOT(0){BITMASK(0,0E070003,00000001)};EXIST(0,00170003,0)}"},
      {"Count",
       [] {
         auto node = Node<TRestrictionCount>();
         node->SetCount(3);
         return WithChild(std::move(node), Exist(PR_SUBJECT_W));
       },
       L"COUNT(3){EXIST(0,0037001F,0)}"},
      {"CommentOverACondition",
       [] {
         auto node = Node<TRestrictionComment>();
         node->AddValue(0x60000003, int32_t{7});
         node->AddValue(0x0001001F, L"Subject words");
         node->AddValue(0x6002101F, TValueArray{L"a", L"b"});
         node->AddValue(0x00010102, TBytes{0xAB});
         return WithChild(std::move(node), Content(PR_SUBJECT_W, L"x"));
       },
       L"COMMENT(60000003=7,0001001F=W'Subject words',6002101F=['a','b'],00010102=X'AB')"
       L"{CONTENT(00010001,0037001F,0037001F=W'x')}"},
      {"CommentWithoutChild",
       [] {
         auto node = Node<TRestrictionComment>();
         node->AddValue(0x60000003, int32_t{1});
         return node;
       },
       L"COMMENT(60000003=1){nil}"},
      {"AnnotationInAnAnd",
       [] {
         auto note = Node<TRestrictionAnnotation>();
         note->AddValue(0x6003000B, true);
         note->AddValue(0x60041003, TValueArray{int32_t{1}, int32_t{-2}});
         return ListOf(Node<TRestrictionAnd>(),
                       Children(WithChild(std::move(note), Exist(kImportance)), Exist(kHasAttach)));
       },
       L"AND{ANNOTATION(6003000B=0000FFFF,60041003=[1,-2]){EXIST(0,00170003,0)};EXIST(0,0E1B000B,0)}"},
  };
}

class Conversion : public TSimTest {};

// ---- Round trips ------------------------------------------------------------------------------

TEST_F(Conversion, EveryTypeToMAPIAndBackUnchanged) {
  for (const TCase& test : Cases()) {
    SCOPED_TRACE(test.Name);
    const auto tree = test.Make();
    const uint32_t before = LiveBlocks();
    CorvaneTest::SimCallLogClear();
    TMAPIBuffer<SRestriction> mapi(RestrictionToMAPI(tree.get(), nullptr));
    ASSERT_TRUE(mapi);
    EXPECT_EQ(Dump(mapi.get()), test.Expected);
    ExpectOneChain(mapi.get());
    EXPECT_EQ(LiveBlocks(), before + 1) << "one root block holds the whole restriction";

    const auto back = RestrictionFromMAPI(mapi.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetResType(), tree->GetResType());
    mapi.reset();
    EXPECT_EQ(LiveBlocks(), before) << "one MAPIFreeBuffer released every block";

    // The tree read back no longer needs the MAPI memory, and writes the same restriction.
    TMAPIBuffer<SRestriction> again(RestrictionToMAPI(back.get(), nullptr));
    EXPECT_EQ(Dump(again.get()), test.Expected);
    // Converting changed nothing in the original.
    TMAPIBuffer<SRestriction> twice(RestrictionToMAPI(tree.get(), nullptr));
    EXPECT_EQ(Dump(twice.get()), test.Expected);
  }
}

TEST_F(Conversion, UnderAParentEveryBlockIsLinkedToIt) {
  for (const TCase& test : Cases()) {
    SCOPED_TRACE(test.Name);
    const auto tree = test.Make();
    const TParentBlock parent;
    const uint32_t before = LiveBlocks();
    CorvaneTest::SimCallLogClear();
    SRestriction* mapi = RestrictionToMAPI(tree.get(), parent.get());
    ASSERT_NE(mapi, nullptr);
    EXPECT_EQ(Dump(mapi), test.Expected);
    EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u);
    const auto calls = CorvaneTest::SimCallLog();
    for (const auto& call : calls) {
      if (call.Method == L"MAPIAllocateMore") {
        EXPECT_NE(call.Detail.find(L"parent=" + PointerText(parent.get())), std::wstring::npos);
      }
    }
    EXPECT_EQ(LiveBlocks(), before) << "nothing lives beyond the parent";
  }
}

TEST_F(Conversion, NullGivesNull) {
  EXPECT_EQ(RestrictionToMAPI(nullptr, nullptr), nullptr);
  EXPECT_EQ(RestrictionFromMAPI(nullptr), nullptr);
  EXPECT_EQ(CopyRestriction(nullptr, nullptr), nullptr);
  EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u);
}

// ---- Refusals ---------------------------------------------------------------------------------

template <class TAction>
std::wstring Refusal(TAction AAction) {
  try {
    AAction();
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.GetErrorCode(), 0) << "a refusal carries no MAPI result";
    return e.Message();
  }
  return L"(nothing raised)";
}

const std::wstring kMissing = L"SubRestriction is missing.";
const std::wstring kConvert = L"Cannot convert this value to a property.";
const std::wstring kNotText = L"A content restriction needs a string or binary property.";
const std::wstring kOperand = L"A content restriction takes text for a string property and bytes for a binary one.";

struct TRefusal {
  std::string Name;
  TMake Make;
  std::wstring Message;
};

std::vector<TRefusal> Refusals() {
  const auto property = [](ULONG ATag, TValue AValue) { return [=] { return NewEqualRestriction(ATag, AValue); }; };
  const auto content = [](ULONG ATag) { return [=] { return NewContentRestriction(ATag, L"1", true, false); }; };
  return {
      {"EmptyAnd", [] { return Node<TRestrictionAnd>(); }, kMissing},
      {"AndWithOneChild", [] { return ListOf(Node<TRestrictionAnd>(), Children(Exist(kImportance))); }, kMissing},
      {"OrWithOneChild", [] { return ListOf(Node<TRestrictionOr>(), Children(Exist(kImportance))); }, kMissing},
      {"NotWithoutChild", [] { return Node<TRestrictionNot>(); }, kMissing},
      {"SubWithoutChild", [] { return Node<TRestrictionSub>(); }, kMissing},
      {"CountWithoutChild", [] { return Node<TRestrictionCount>(); }, kMissing},
      {"MissingDeepDown",
       [] {
         return ListOf(Node<TRestrictionAnd>(),
                       Children(Content(PR_SUBJECT_W, L"x"),
                                ListOf(Node<TRestrictionOr>(), Children(Exist(kImportance), Node<TRestrictionNot>()))));
       },
       kMissing},
      {"CommentOverAnIncompleteChild", [] { return WithChild(Node<TRestrictionComment>(), Node<TRestrictionAnd>()); },
       kMissing},
      {"TextForALong", property(kImportance, L"high"), kConvert},
      {"EmptyValue", property(PR_SUBJECT_W, TValue()), kConvert},
      {"ValueForAnObjectTag", property(PR_MESSAGE_RECIPIENTS, int32_t{1}), kConvert},
      {"BadValueAfterGoodSiblings",
       [] {
         return ListOf(Node<TRestrictionAnd>(),
                       Children(Content(PR_SUBJECT_W, L"x"), NewEqualRestriction(kDeliveryTime, L"today")));
       },
       kConvert},
      {"CommentValueNotConvertible",
       [] {
         auto node = Node<TRestrictionComment>();
         node->AddValue(0x6002101F, TValueArray{L"a", int32_t{2}});
         return WithChild(std::move(node), Exist(kImportance));
       },
       kConvert},
      {"ContentOnALong", content(kImportance), kNotText},
      {"ContentOnATime", content(kDeliveryTime), kNotText},
      {"ContentOnAMultiValuedLong", content(0x80011003), kNotText},
      {"TextForABinaryContent", content(kSenderSearchKey), kOperand},
      {"BytesForAStringContent",
       [] {
         auto node = NewContentRestriction(PR_SUBJECT_W, L"", true, false);
         node->SetBytes({0x41});
         return node;
       },
       kOperand},
      {"ContentUnderANot",
       [] { return WithChild(Node<TRestrictionNot>(), NewContentRestriction(kHasAttach, L"1", true, false)); },
       kNotText},
  };
}

TEST_F(Conversion, RefusalsRaiseBeforeAnythingIsAllocated) {
  for (const TRefusal& test : Refusals()) {
    SCOPED_TRACE(test.Name);
    const auto tree = test.Make();
    const TParentBlock parent;
    for (void* given : {static_cast<void*>(nullptr), parent.get()}) {
      const uint32_t before = LiveBlocks();
      CorvaneTest::SimCallLogClear();
      EXPECT_EQ(Refusal([&] { TMAPIBuffer<SRestriction> unused(RestrictionToMAPI(tree.get(), given)); }), test.Message);
      EXPECT_EQ(LiveBlocks(), before);
      EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u);
      EXPECT_EQ(CountCalls(L"MAPIAllocateMore"), 0u);
    }
  }
}

// ---- Allocation failures ----------------------------------------------------------------------

void InjectFault(const wchar_t* AMethod, HRESULT AHr) {
  const auto inject = MAPISIM_FN(MAPISimInjectFault);
  ASSERT_NE(inject, nullptr);
  ASSERT_EQ(inject(AMethod, AHr), S_OK);
}

HRESULT RaisedCode(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EMAPIError& e) {
    return e.GetErrorCode();
  }
  return S_OK;
}

TEST_F(Conversion, AFailedAllocationRaisesItsResultAndFreesTheRoot) {
  const std::vector<TCase> cases = Cases();
  const auto nested = std::find_if(cases.begin(), cases.end(), [](const TCase& c) { return c.Name == "NestedAndOr"; });
  ASSERT_NE(nested, cases.end());
  const auto tree = nested->Make();
  const auto toMAPI = [&] { TMAPIBuffer<SRestriction> unused(RestrictionToMAPI(tree.get(), nullptr)); };
  const uint32_t before = LiveBlocks();

  InjectFault(L"MAPIAllocateBuffer", MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RaisedCode(toMAPI), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LiveBlocks(), before);

  InjectFault(L"MAPIAllocateMore", MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RaisedCode(toMAPI), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LiveBlocks(), before) << "the root allocated before the failure is freed";

  TMAPIBuffer<SRestriction> source(RestrictionToMAPI(tree.get(), nullptr));
  InjectFault(L"MAPIAllocateMore", MAPI_E_CALL_FAILED);
  EXPECT_EQ(RaisedCode([&] { TMAPIBuffer<SRestriction> unused(CopyRestriction(source.get(), nullptr)); }),
            MAPI_E_CALL_FAILED);
  EXPECT_EQ(LiveBlocks(), before + 1) << "only the source is left";
}

// ---- Deep copy --------------------------------------------------------------------------------

TEST_F(Conversion, CopyRestrictionIsADeepCopyInOneChain) {
  for (const TCase& test : Cases()) {
    SCOPED_TRACE(test.Name);
    const auto tree = test.Make();
    TMAPIBuffer<SRestriction> source(RestrictionToMAPI(tree.get(), nullptr));
    const uint32_t before = LiveBlocks();
    CorvaneTest::SimCallLogClear();
    TMAPIBuffer<SRestriction> copy(CopyRestriction(source.get(), nullptr));
    ASSERT_TRUE(copy);
    ExpectOneChain(copy.get());
    EXPECT_EQ(LiveBlocks(), before + 1);
    // Nothing of the copy lives in the source's blocks: it reads the same after the source is gone.
    source.reset();
    EXPECT_EQ(Dump(copy.get()), test.Expected);

    const TParentBlock parent;
    CorvaneTest::SimCallLogClear();
    const SRestriction* linked = CopyRestriction(copy.get(), parent.get());
    EXPECT_EQ(Dump(linked), test.Expected);
    EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u) << "under a parent nothing is a root";
  }
}

TEST_F(Conversion, CopyKeepsNilPointersAndRefusesWhatItCannotCopy) {
  SRestriction notOverNothing{};
  notOverNothing.rt = RES_NOT;
  TMAPIBuffer<SRestriction> copy(CopyRestriction(&notOverNothing, nullptr));
  EXPECT_EQ(Dump(copy.get()), L"NOT(0){nil}");

  SRestriction children[2]{};
  children[0].rt = RES_EXIST;
  children[1].rt = 13;  // no MAPI type
  SRestriction unknownInside{};
  unknownInside.rt = RES_OR;
  unknownInside.res.resOr = SOrRestriction{2, children};
  SPropValue noText{};
  noText.ulPropTag = PR_SUBJECT_W;  // a string without its pointer
  SRestriction badValue{};
  badValue.rt = RES_CONTENT;
  badValue.res.resContent = SContentRestriction{0, PR_SUBJECT_W, &noText};

  for (const SRestriction* source : {&unknownInside, &badValue}) {
    SCOPED_TRACE(Dump(source).c_str());
    const uint32_t before = LiveBlocks();
    CorvaneTest::SimCallLogClear();
    EXPECT_EQ(Refusal([&] { TMAPIBuffer<SRestriction> unused(CopyRestriction(source, nullptr)); }),
              L"Cannot build restriction.");
    EXPECT_EQ(LiveBlocks(), before);
    EXPECT_EQ(CountCalls(L"MAPIAllocateBuffer"), 0u);
  }
}

// ---- Reading what MAPI hands out --------------------------------------------------------------

TEST_F(Conversion, ReadBackKeepsCommentCountAndAnnotation) {
  // A rule condition as Outlook writes it: the wording in a comment around the real test. Dropping
  // the comment would leave a NOT without a child or an AND that matches more mail.
  SPropValue words[2]{};
  words[0].ulPropTag = 0x60000003;
  words[0].Value.l = 1;
  words[1].ulPropTag = 0x0001001F;
  words[1].Value.lpszW = const_cast<wchar_t*>(L"with 'budget' in the subject");
  SPropValue subject{};
  subject.ulPropTag = PR_SUBJECT_W;
  subject.Value.lpszW = const_cast<wchar_t*>(L"budget");
  SRestriction test{};
  test.rt = RES_CONTENT;
  test.res.resContent = SContentRestriction{FL_SUBSTRING | FL_IGNORECASE, PR_SUBJECT_W, &subject};
  SRestriction parts[3]{};
  parts[0].rt = RES_COMMENT;
  parts[0].res.resComment = SCommentRestriction{2, &test, words};
  parts[1].rt = RES_COUNT;
  parts[1].res.resCount = SCountRestriction{5, &test};
  parts[2].rt = RES_ANNOTATION;
  parts[2].res.resAnnotation = SAnnotationRestriction{1, nullptr, words};
  SRestriction notOverComment{};
  notOverComment.rt = RES_NOT;
  notOverComment.res.resNot = SNotRestriction{0, &parts[0]};
  SRestriction all{};
  all.rt = RES_AND;
  all.res.resAnd = SAndRestriction{3, parts};

  for (const SRestriction* source : {&all, &notOverComment}) {
    const auto tree = RestrictionFromMAPI(source);
    TMAPIBuffer<SRestriction> written(RestrictionToMAPI(tree.get(), nullptr));
    EXPECT_EQ(Dump(written.get()), Dump(source));
  }
  const auto comment = RestrictionFromMAPI(&parts[0]);
  ASSERT_EQ(comment->GetResType(), resCOMMENT);
  const auto& values = static_cast<const TRestrictionComment&>(*comment).GetValues();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].PropTag, 0x0001001Fu);
  EXPECT_EQ(values[1].Value, TValue(L"with 'budget' in the subject"));
}

TEST_F(Conversion, ReadBackOfSingleNodes) {
  SRestriction exist{};
  exist.rt = RES_EXIST;
  exist.res.resExist = SExistRestriction{0, kImportance, 0};

  SRestriction sub{};
  sub.rt = RES_SUBRESTRICTION;
  sub.res.resSub = SSubRestriction{0x12345678, &exist};
  const auto subTree = RestrictionFromMAPI(&sub);
  const auto& subNode = static_cast<const TRestrictionSub&>(*subTree);
  EXPECT_EQ(subNode.GetSubObjectTag(), 0x12345678u) << "kept as it was";
  EXPECT_EQ(subNode.GetSubObject(), rsAttachment);

  SPropValue high{};
  high.ulPropTag = kImportance;
  high.Value.l = 2;
  SRestriction property{};
  property.rt = RES_PROPERTY;
  property.res.resProperty = SPropertyRestriction{0x104, kImportance, &high};
  const auto propertyTree = RestrictionFromMAPI(&property);
  const auto& propertyNode = static_cast<const TRestrictionProperty&>(*propertyTree);
  EXPECT_EQ(propertyNode.GetRelation(), prEqual) << "the low byte of relop";
  EXPECT_EQ(propertyNode.GetValue(), TValue(int32_t{2}));

  SPropValue ansi{};
  ansi.ulPropTag = PR_SUBJECT_A;
  ansi.Value.lpszA = const_cast<char*>("abc");
  SRestriction content{};
  content.rt = RES_CONTENT;
  content.res.resContent = SContentRestriction{FL_PREFIX | FL_LOOSE, PR_SUBJECT_A, &ansi};
  const auto contentTree = RestrictionFromMAPI(&content);
  const auto& contentNode = static_cast<const TRestrictionContent&>(*contentTree);
  EXPECT_EQ(contentNode.GetValue(), L"abc");
  EXPECT_TRUE(contentNode.GetPrefix());
  EXPECT_TRUE(contentNode.GetLoose());
  EXPECT_FALSE(contentNode.GetIgnoreCase());

  SRestriction emptyAnd{};
  emptyAnd.rt = RES_AND;
  emptyAnd.res.resAnd = SAndRestriction{2, nullptr};
  EXPECT_EQ(static_cast<const TRestrictionAnd&>(*RestrictionFromMAPI(&emptyAnd)).GetCount(), 0);
}

TEST_F(Conversion, ReadBackOfAnIncompleteNodeRefusesToBeWrittenBack) {
  SRestriction notOverNothing{};
  notOverNothing.rt = RES_NOT;
  const auto tree = RestrictionFromMAPI(&notOverNothing);
  EXPECT_EQ(static_cast<const TRestrictionNot&>(*tree).GetRestriction(), nullptr);
  EXPECT_EQ(Refusal([&] { TMAPIBuffer<SRestriction> unused(RestrictionToMAPI(tree.get(), nullptr)); }), kMissing);
}

TEST_F(Conversion, ReadBackRefusesATypeMAPIDoesNotDefine) {
  SRestriction unknown{};
  unknown.rt = 13;
  SRestriction exist{};
  exist.rt = RES_EXIST;
  SRestriction pair[2] = {exist, unknown};
  SRestriction inside{};
  inside.rt = RES_OR;
  inside.res.resOr = SOrRestriction{2, pair};
  for (const SRestriction* source : {&unknown, &inside})
    EXPECT_EQ(Refusal([&] { (void)RestrictionFromMAPI(source); }), L"Unknown restriction type 13.");
}

}  // namespace
