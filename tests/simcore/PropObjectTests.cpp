// The utilities that read a property object through GetProps: FPropExists and HrGetOneProp.
#include "FakeProp.h"

#include <string>

using namespace SimCore;

namespace {

wchar_t gSubject[] = L"Quarterly figures";

// Importance 2, a subject, and a body too large to be returned (as providers report it).
class PropObject : public ::testing::Test {
 protected:
  PropObject() {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 2;
    FObject.Add(importance);
    SPropValue subject{PR_SUBJECT_W, 0, {}};
    subject.Value.lpszW = gSubject;
    FObject.Add(subject);
    SPropValue body{PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_W)), 0, {}};
    body.Value.err = MAPI_E_NOT_ENOUGH_MEMORY;
    FObject.Add(body);
  }
  TFakeProp FObject;
};

struct TExistsCase {
  const char* Name;
  ULONG Tag;
  bool Exists;
};
void PrintTo(const TExistsCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PropExists : public PropObject, public ::testing::WithParamInterface<TExistsCase> {};

TEST_P(PropExists, AsksForTheTagAndMatchesItsId) {
  EXPECT_EQ(FPropExists(&FObject, GetParam().Tag) != FALSE, GetParam().Exists);
  ASSERT_EQ(FObject.AskedTags().size(), 1u);
  EXPECT_EQ(FObject.AskedTags()[0], GetParam().Tag);
}

const TExistsCase kExistsCases[] = {
    {"ExactTag", PR_IMPORTANCE, true},
    {"UnspecifiedType", PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_IMPORTANCE)), true},
    {"OtherTypeOfThatId", PROP_TAG(PT_STRING8, PROP_ID(PR_IMPORTANCE)), false},
    {"String", PR_SUBJECT_W, true},
    {"TooLargeToReturn", PR_BODY_W, true},
    {"UnspecifiedTooLarge", PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_BODY_W)), true},
    {"Missing", PR_DISPLAY_TO_W, false},
    {"UnspecifiedMissing", PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_DISPLAY_TO_W)), false},
};

INSTANTIATE_TEST_SUITE_P(PropObject, PropExists, ::testing::ValuesIn(kExistsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TGetOneCase {
  const char* Name;
  ULONG Tag;
  HRESULT Failure;  // of GetProps itself
  HRESULT Expected;
};
void PrintTo(const TGetOneCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class GetOneProp : public PropObject, public ::testing::WithParamInterface<TGetOneCase> {};

TEST_P(GetOneProp, AnswersTheValueOrItsError) {
  FObject.FailWith(GetParam().Failure);
  LPSPropValue value = reinterpret_cast<LPSPropValue>(1);
  EXPECT_EQ(HrGetOneProp(&FObject, GetParam().Tag, &value), GetParam().Expected);
  if (FAILED(GetParam().Expected)) {
    EXPECT_EQ(value, nullptr);  // and the provider's buffer is freed: the audit checks that
    return;
  }
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->ulPropTag, GetParam().Tag);
  if (GetParam().Tag == PR_IMPORTANCE) {
    EXPECT_EQ(value->Value.l, 2);
  }
  if (GetParam().Tag == PR_SUBJECT_W) {
    EXPECT_STREQ(value->Value.lpszW, gSubject);
  }
  MAPIFreeBuffer(value);
}

const TGetOneCase kGetOneCases[] = {
    {"Long", PR_IMPORTANCE, S_OK, S_OK},
    {"String", PR_SUBJECT_W, S_OK, S_OK},
    {"ErrorValueIsTheAnswer", PR_BODY_W, S_OK, MAPI_E_NOT_ENOUGH_MEMORY},
    {"Missing", PR_DISPLAY_TO_W, S_OK, MAPI_E_NOT_FOUND},
    {"GetPropsFails", PR_IMPORTANCE, E_ACCESSDENIED, E_ACCESSDENIED},
};

INSTANTIATE_TEST_SUITE_P(PropObject, GetOneProp, ::testing::ValuesIn(kGetOneCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PropObjectArguments, NoObjectIsRefused) {
  LPSPropValue value = reinterpret_cast<LPSPropValue>(1);
  EXPECT_EQ(HrGetOneProp(nullptr, PR_IMPORTANCE, &value), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(value, nullptr);
  EXPECT_FALSE(FPropExists(nullptr, PR_IMPORTANCE));
}

}  // namespace
