// CopyTo and CopyProps between simulator objects: exclusions by id, MAPI_MOVE, MAPI_NOREPLACE,
// named ids re-mapped across stores, and problems.
#include "SimProp.h"

using namespace SimProp;

namespace {

constexpr ULONG kPlainId = 0x6710;

// A source in one store with a subject, a body, an importance, a named property and an object
// property; named "Colour" takes a different id in the destination's store.
class Copy : public ::testing::Test {
 protected:
  Copy() {
    FColourName.lpguid = &FSet;
    FColourName.ulKind = MNID_STRING;
    FColourName.Kind.lpwstrName = const_cast<wchar_t*>(L"Colour");
    FOtherName.lpguid = &FSet;
    FOtherName.ulKind = MNID_ID;
    FOtherName.Kind.lID = 42;
    FColourId = IdOf(FSource.get(), FColourName);
    // In the destination's store another name comes first.
    IdOf(FTarget.get(), FOtherName);
    EXPECT_TRUE(
        Set(FSource.get(), {Wide(PR_SUBJECT_W, L"subject"), Ansi(PR_BODY_A, "body"), Long(PR_IMPORTANCE, 2),
                            Wide(PROP_TAG(PT_UNICODE, FColourId), L"blue"), Long(PROP_TAG(PT_LONG, kPlainId), 7)})
            .empty());
  }

  static ULONG IdOf(IMAPIProp* AProp, MAPINAMEID& AName) {
    LPMAPINAMEID names[] = {&AName};
    LPSPropTagArray tags = nullptr;
    EXPECT_EQ(AProp->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);
    TBuffer<SPropTagArray> owner(tags);
    return tags ? PROP_ID(tags->aulPropTag[0]) : 0;
  }

  // The id of "Colour" in the destination's store, without creating it.
  ULONG TargetColourId() {
    LPMAPINAMEID names[] = {&FColourName};
    LPSPropTagArray tags = nullptr;
    EXPECT_EQ(FTarget->GetIDsFromNames(1, names, 0, &tags), S_OK);
    TBuffer<SPropTagArray> owner(tags);
    return tags ? PROP_ID(tags->aulPropTag[0]) : 0;
  }

  std::vector<SPropProblem> CopyTo(LPSPropTagArray AExclude, ULONG AFlags, HRESULT AExpected = S_OK) {
    LPSPropProblemArray problems = nullptr;
    EXPECT_EQ(FSource->CopyTo(0, nullptr, AExclude, 0, nullptr, &kIID_IMAPIProp, FTarget.get(), AFlags, &problems),
              AExpected);
    TBuffer<SPropProblemArray> owner(problems);
    if (!problems) return {};
    return std::vector<SPropProblem>(problems->aProblem, problems->aProblem + problems->cProblem);
  }

  GUID FSet = kPSTest;
  MAPINAMEID FColourName{};
  MAPINAMEID FOtherName{};
  TCom<IMAPIProp> FSource = NewProp(FreshStore());
  TCom<IMAPIProp> FTarget = NewProp(FreshStore());
  ULONG FColourId = 0;
};

TEST_F(Copy, CopyToSkipsExcludedIdsAndRemapsNamedIds) {
  TTags exclude{PR_BODY_W, PROP_TAG(PT_UNSPECIFIED, kPlainId)};  // by id, whatever the type
  EXPECT_TRUE(CopyTo(exclude.get(), 0).empty());
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"subject");
  EXPECT_EQ(GetOne(FTarget.get(), PR_IMPORTANCE).Value->Value.l, 2);
  EXPECT_EQ(GetOne(FTarget.get(), PR_BODY_W).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(FTarget.get(), PROP_TAG(PT_LONG, kPlainId)).Value->Value.err, MAPI_E_NOT_FOUND);
  const ULONG mapped = TargetColourId();
  EXPECT_EQ(FColourId, 0x8000u);
  EXPECT_EQ(mapped, 0x8001u);
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PROP_TAG(PT_UNICODE, mapped)).Value), L"blue");
  EXPECT_EQ(GetOne(FTarget.get(), PROP_TAG(PT_UNICODE, FColourId)).Value->Value.err, MAPI_E_NOT_FOUND);
  // The source keeps everything.
  EXPECT_EQ(GetOne(FSource.get(), PR_BODY_A).Hr, S_OK);
}

TEST_F(Copy, NoReplaceKeepsTheDestinationsValues) {
  ASSERT_TRUE(Set(FTarget.get(), {Wide(PR_SUBJECT_W, L"kept")}).empty());
  EXPECT_TRUE(CopyTo(nullptr, MAPI_NOREPLACE).empty());
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"kept");
  EXPECT_EQ(GetOne(FTarget.get(), PR_IMPORTANCE).Value->Value.l, 2);
  EXPECT_TRUE(CopyTo(nullptr, 0).empty());
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"subject");
}

TEST_F(Copy, MoveRemovesWhatWasCopied) {
  TTags exclude{PR_IMPORTANCE};
  EXPECT_TRUE(CopyTo(exclude.get(), MAPI_MOVE).empty());
  EXPECT_EQ(GetOne(FSource.get(), PR_SUBJECT_W).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(FSource.get(), PROP_TAG(PT_UNICODE, FColourId)).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(FSource.get(), PR_IMPORTANCE).Value->Value.l, 2);
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"subject");
}

TEST_F(Copy, ANamedIdWithoutANameIsAProblem) {
  ASSERT_TRUE(Set(FSource.get(), {Long(PROP_TAG(PT_LONG, 0x9123), 5)}).empty());
  const std::vector<SPropProblem> problems = CopyTo(nullptr, 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].ulPropTag, PROP_TAG(PT_LONG, 0x9123));
  EXPECT_EQ(problems[0].scode, MAPI_E_UNEXPECTED_ID);
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"subject");
}

TEST_F(Copy, CopyPropsCopiesTheTagsAskedAndReportsTheOthers) {
  TTags include{PR_SUBJECT_A, PROP_TAG(PT_UNSPECIFIED, FColourId), PR_DISPLAY_TO_W, PR_SEARCH_KEY};
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(FSource->CopyProps(include.get(), 0, nullptr, &kIID_IMAPIProp, FTarget.get(), MAPI_MOVE, &problems), S_OK);
  TBuffer<SPropProblemArray> owner(problems);
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->cProblem, 2u);
  EXPECT_EQ(problems->aProblem[0].ulIndex, 2u);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_NOT_FOUND);
  EXPECT_EQ(problems->aProblem[1].ulIndex, 3u);
  EXPECT_EQ(problems->aProblem[1].scode, MAPI_E_COMPUTED);
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PR_SUBJECT_W).Value), L"subject");
  EXPECT_EQ(Describe(*GetOne(FTarget.get(), PROP_TAG(PT_UNICODE, TargetColourId())).Value), L"blue");
  EXPECT_EQ(GetOne(FTarget.get(), PR_IMPORTANCE).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(FSource.get(), PR_SUBJECT_W).Value->Value.err, MAPI_E_NOT_FOUND);  // moved
  EXPECT_EQ(GetOne(FSource.get(), PR_IMPORTANCE).Value->Value.l, 2);
}

TEST(CopyWithinAStore, KeepsNamedIds) {
  const uint32_t store = FreshStore();
  const TCom<IMAPIProp> source = NewProp(store), target = NewProp(store);
  ASSERT_TRUE(Set(source.get(), {Long(PROP_TAG(PT_LONG, 0x8123), 5)}).empty());
  ASSERT_EQ(source->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIID_IMAPIProp, target.get(), 0, nullptr), S_OK);
  EXPECT_EQ(GetOne(target.get(), PROP_TAG(PT_LONG, 0x8123)).Value->Value.l, 5);
}

struct TTargetCase {
  const char* Name;
  HRESULT Expected;
};
void PrintTo(const TTargetCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CopyTarget : public ::testing::TestWithParam<TTargetCase> {};

TEST_P(CopyTarget, IsChecked) {
  const TCom<IMAPIProp> source = NewProp(FreshStore());
  const TCom<IMAPIProp> readOnly = NewProp(FreshStore(), MAPISIM_PROP_READONLY);
  IStream* raw = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  const TCom<IStream> foreign(raw);
  const std::string name = GetParam().Name;
  void* dest = name == "Itself"     ? static_cast<void*>(source.get())
               : name == "ReadOnly" ? static_cast<void*>(readOnly.get())
                                    : static_cast<void*>(foreign.get());
  const IID* iid = name == "Foreign" ? &IID_IStream : &kIID_IMAPIProp;
  EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, 0, nullptr, iid, dest, 0, nullptr), GetParam().Expected);
  EXPECT_EQ(source->CopyProps(TTags{PR_SUBJECT_W}.get(), 0, nullptr, iid, dest, 0, nullptr), GetParam().Expected);
}

const TTargetCase kTargetCases[] = {
    {"Itself", E_ACCESSDENIED},
    {"ReadOnly", E_ACCESSDENIED},
    {"Foreign", MAPI_E_NO_SUPPORT},
    {"ForeignWithoutTheInterface", MAPI_E_INTERFACE_NOT_SUPPORTED},
};

INSTANTIATE_TEST_SUITE_P(Copy, CopyTarget, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
