// The restriction nodes as objects: fuzzy-level and other property mappings, the factories, and the
// ownership of children (what Add, Remove and replacing a child free).
#include "Corvane.Common.Errors.h"
#include "Corvane.Restriction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

// An EXIST node that counts its destruction.
class TCountedExist : public TRestrictionExist {
 public:
  explicit TCountedExist(int& AFreed) : FFreed(AFreed) {}
  ~TCountedExist() override { ++FFreed; }

 private:
  int& FFreed;
};

struct TFuzzyCase {
  std::string Name;
  void (*Apply)(TRestrictionContent&);
  ULONG Before;
  ULONG After;
};

TEST(RestrictionNodes, FuzzyLevelProperties) {
  const TFuzzyCase cases[] = {
      {"SubStringThenPrefixLeavesOnlyPrefix",
       [](TRestrictionContent& c) {
         c.SetSubString(true);
         c.SetPrefix(true);
       },
       0, MAPI::FL_PREFIX},
      {"PrefixThenSubString",
       [](TRestrictionContent& c) {
         c.SetPrefix(true);
         c.SetSubString(true);
       },
       0, MAPI::FL_SUBSTRING},
      {"FullStringFalseChangesNothing", [](TRestrictionContent& c) { c.SetFullString(false); },
       MAPI::FL_IGNORECASE | MAPI::FL_PREFIX, MAPI::FL_IGNORECASE | MAPI::FL_PREFIX},
      {"FullStringTrueClearsTheMatchKind", [](TRestrictionContent& c) { c.SetFullString(true); },
       MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE | MAPI::FL_SUBSTRING | MAPI::FL_PREFIX,
       MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE},
      {"SubStringFalseClearsOnlyItsBit", [](TRestrictionContent& c) { c.SetSubString(false); },
       MAPI::FL_IGNORECASE | MAPI::FL_SUBSTRING | MAPI::FL_PREFIX, MAPI::FL_IGNORECASE | MAPI::FL_PREFIX},
      {"PrefixFalse", [](TRestrictionContent& c) { c.SetPrefix(false); }, MAPI::FL_PREFIX, 0},
      {"IgnoreCase", [](TRestrictionContent& c) { c.SetIgnoreCase(true); }, MAPI::FL_SUBSTRING,
       MAPI::FL_IGNORECASE | MAPI::FL_SUBSTRING},
      {"IgnoreCaseOff", [](TRestrictionContent& c) { c.SetIgnoreCase(false); },
       MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE | MAPI::FL_SUBSTRING,
       MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE | MAPI::FL_SUBSTRING},
      {"IgnoreNonSpace", [](TRestrictionContent& c) { c.SetIgnoreNonSpace(true); }, 0, MAPI::FL_IGNORENONSPACE},
      {"IgnoreNonSpaceOff", [](TRestrictionContent& c) { c.SetIgnoreNonSpace(false); },
       MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE, MAPI::FL_IGNORECASE | MAPI::FL_LOOSE},
      {"Loose", [](TRestrictionContent& c) { c.SetLoose(true); }, MAPI::FL_PREFIX, MAPI::FL_LOOSE | MAPI::FL_PREFIX},
      {"LooseOff", [](TRestrictionContent& c) { c.SetLoose(false); },
       MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE | MAPI::FL_LOOSE, MAPI::FL_IGNORECASE | MAPI::FL_IGNORENONSPACE},
  };
  for (const TFuzzyCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TRestrictionContent content;
    content.SetFuzzyLevel(test.Before);
    test.Apply(content);
    EXPECT_EQ(content.GetFuzzyLevel(), test.After);
  }

  TRestrictionContent reading;
  reading.SetFuzzyLevel(MAPI::FL_IGNORECASE | MAPI::FL_LOOSE | MAPI::FL_PREFIX);
  EXPECT_FALSE(reading.GetFullString());
  EXPECT_FALSE(reading.GetSubString());
  EXPECT_TRUE(reading.GetPrefix());
  EXPECT_TRUE(reading.GetIgnoreCase());
  EXPECT_FALSE(reading.GetIgnoreNonSpace());
  EXPECT_TRUE(reading.GetLoose());
  reading.SetFuzzyLevel(MAPI::FL_IGNORECASE);
  EXPECT_TRUE(reading.GetFullString());
}

TEST(RestrictionNodes, ContentFactory) {
  struct TCase {
    bool SubString;
    bool IgnoreCase;
    ULONG Level;
  };
  for (const TCase test : {TCase{false, false, 0}, TCase{true, true, MAPI::FL_IGNORECASE | MAPI::FL_SUBSTRING},
                           TCase{true, false, MAPI::FL_SUBSTRING}, TCase{false, true, MAPI::FL_IGNORECASE}}) {
    const auto node = NewContentRestriction(MAPI::PR_SUBJECT_W, L"[Corvane example]", test.SubString, test.IgnoreCase);
    EXPECT_EQ(node->GetFuzzyLevel(), test.Level) << test.SubString << test.IgnoreCase;
    EXPECT_EQ(node->GetPropTag(), MAPI::PR_SUBJECT_W);
    EXPECT_EQ(node->GetValue(), L"[Corvane example]");
  }
}

TEST(RestrictionNodes, PropertyFactories) {
  const auto greater = NewPropertyRestriction(MAPI::PR_IMPORTANCE, prGreater, int32_t{1});
  EXPECT_EQ(greater->GetPropTag(), MAPI::PR_IMPORTANCE);
  EXPECT_EQ(greater->GetRelation(), prGreater);
  EXPECT_EQ(greater->GetValue(), TValue(int32_t{1}));
  const auto equal = NewEqualRestriction(MAPI::PR_SUBJECT_W, L"x");
  EXPECT_EQ(equal->GetRelation(), prEqual);
  EXPECT_EQ(equal->GetValue(), TValue(L"x"));
}

TEST(RestrictionNodes, OtherPropertyMappings) {
  TRestrictionBitMask mask;
  EXPECT_TRUE(mask.GetEqualToZero()) << "BMR_EQZ at first";
  mask.SetEqualToZero(false);
  EXPECT_FALSE(mask.GetEqualToZero());

  TRestrictionSub sub;
  EXPECT_EQ(sub.GetSubObject(), rsRecipient);
  EXPECT_EQ(sub.GetSubObjectTag(), 0x0E12000Du);
  sub.SetSubObject(rsAttachment);
  EXPECT_EQ(sub.GetSubObjectTag(), 0x0E13000Du);
  sub.SetSubObject(rsRecipient);
  EXPECT_EQ(sub.GetSubObjectTag(), 0x0E12000Du);

  TRestrictionSize size;
  size.SetRelation(prLike);
  EXPECT_EQ(size.GetRelation(), prLike);
}

TEST(RestrictionNodes, NewRestrictionMakesEveryType) {
  for (uint32_t type = resAND; type <= resANNOTATION; ++type) {
    const auto node = NewRestriction(static_cast<TRestrictionType>(type));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetResType(), type);
  }
  try {
    (void)NewRestriction(static_cast<TRestrictionType>(13));
    ADD_FAILURE() << "type 13 was accepted";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.Message(), L"Unknown restriction type 13.");
  }
}

TEST(RestrictionNodes, ListAddRemoveAndItems) {
  int freed = 0;
  TRestrictionOr list;
  TRestriction& made = list.Add(resEXIST);
  EXPECT_EQ(made.GetResType(), resEXIST);
  auto counted = std::make_unique<TCountedExist>(freed);
  const TRestriction* countedNode = counted.get();
  EXPECT_EQ(list.Add(std::move(counted)), 1);
  EXPECT_EQ(list.Add(std::unique_ptr<TRestriction>()), -1) << "a null node is not listed";
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(&list.GetItem(0), &made);
  EXPECT_EQ(&list.GetItem(1), countedNode);
  EXPECT_THROW(list.GetItem(2), std::out_of_range);
  EXPECT_THROW(list.GetItem(-1), std::out_of_range);

  TCountedExist stranger(freed);
  EXPECT_EQ(list.Remove(&stranger), -1);
  EXPECT_EQ(freed, 0) << "a node that is not listed is not freed";
  EXPECT_EQ(list.GetCount(), 2);

  EXPECT_EQ(list.Remove(countedNode), 1);
  EXPECT_EQ(freed, 1) << "a removed node is freed";
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Remove(&made), 0);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(RestrictionNodes, ListFreesItsChildren) {
  int freed = 0;
  {
    TRestrictionAnd list;
    list.Add(std::make_unique<TCountedExist>(freed));
    list.Add(std::make_unique<TCountedExist>(freed));
  }
  EXPECT_EQ(freed, 2);
}

TEST(RestrictionNodes, ReplacingTheChildFreesTheOldOne) {
  int freed = 0;
  TRestrictionNot notNode;
  EXPECT_EQ(notNode.GetRestriction(), nullptr);
  notNode.Add(std::make_unique<TCountedExist>(freed));
  TRestriction& made = notNode.Add(resSIZE);
  EXPECT_EQ(freed, 1) << "Add with a type frees the child it replaces";
  EXPECT_EQ(notNode.GetRestriction(), &made);
  EXPECT_EQ(made.GetResType(), resSIZE);

  TRestrictionComment comment;
  comment.Add(std::make_unique<TCountedExist>(freed));
  comment.Add(std::unique_ptr<TRestriction>());
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(comment.GetRestriction(), nullptr);
}

}  // namespace
