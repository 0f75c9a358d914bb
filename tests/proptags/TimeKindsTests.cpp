#include "Shared.PropTags.Catalog.h"
#include "Shared.PropTags.TimeKinds.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Shared;

namespace {

const GUID& SetGuid(TPropSetIndex ASet) { return PropSets()[ASet].Guid; }

struct TIdCase {
  uint32_t Id;
  TPropTimeKind Kind;
};

const TIdCase kIdCases[] = {
    {0x3A42, ptkUtcDate},        // PidTagBirthday
    {0x3A41, ptkUtcDate},        // PidTagWeddingAnniversary
    {0x6847, ptkUtcMinutes},     // PidTagFreeBusyPublishStart
    {0x6848, ptkUtcMinutes},     // PidTagFreeBusyPublishEnd
    {0x7FFB, ptkFloatingLocal},  // PidTagExceptionStartTime
    {0x7FFC, ptkFloatingLocal},  // PidTagExceptionEndTime
    {0x0E06, ptkUtc},            // PidTagMessageDeliveryTime
    {0x80DE, ptkUtc},            // a LID is no property id
    {0x8105, ptkUtc},
};

TEST(TimeKinds, ById) {
  for (const TIdCase& c : kIdCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Id);
    EXPECT_EQ(TimeKindById(c.Id), c.Kind);
  }
}

struct TLidCase {
  TPropSetIndex Set;
  uint32_t Lid;
  TPropTimeKind Kind;
};

const TLidCase kLidCases[] = {
    {psiAddress, 0x80DE, ptkFloatingLocal},  // PidLidBirthdayLocal
    {psiAddress, 0x80DF, ptkFloatingLocal},  // PidLidWeddingAnniversaryLocal
    {psiTask, 0x8105, ptkFloatingLocal},     // PidLidTaskDueDate
    {psiTask, 0x8104, ptkFloatingLocal},     // PidLidTaskStartDate
    {psiTask, 0x80DE, ptkUtc},               // right LID, wrong set
    {psiAddress, 0x8105, ptkUtc},
    {psiCommon, 0x8516, ptkUtc},  // PidLidCommonStart
    {psiNone, 0x3A42, ptkUtc},    // tagged rows are not found by LID
};

TEST(TimeKinds, ByLid) {
  for (const TLidCase& c : kLidCases) {
    SCOPED_TRACE(testing::Message() << c.Set << " " << std::hex << c.Lid);
    EXPECT_EQ(TimeKindByLid(SetGuid(c.Set), c.Lid), c.Kind);
  }
}

TEST(TimeKinds, ByNameFindsNoStringNamedRow) {
  EXPECT_EQ(TimeKindByName(SetGuid(psiTask), L"PidLidTaskDueDate"), ptkUtc);
  EXPECT_EQ(TimeKindByName(SetGuid(psiTask), L""), ptkUtc);
}

// Stands in for an object that names its named tags, and records what it was asked.
struct TNamer {
  std::optional<TNamedPropId> Answer;
  std::vector<uint32_t> Asked;

  TNameOfTag Function() {
    return [this](uint32_t ATag) {
      Asked.push_back(ATag);
      return Answer;
    };
  }
};

TEST(TimeKinds, TaggedPropertiesAreNotAskedFor) {
  TNamer namer;
  namer.Answer = TNamedPropId{SetGuid(psiTask), true, 0x8105, L""};
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x3A420040), ptkUtcDate);
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x7FFC0040), ptkFloatingLocal);
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x0E060040), ptkUtc);
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x7FFF0040), ptkUtc);  // the highest tagged id
  EXPECT_TRUE(namer.Asked.empty());
}

TEST(TimeKinds, NamedTagsGoByTheirName) {
  TNamer namer;
  namer.Answer = TNamedPropId{SetGuid(psiTask), true, 0x8105, L""};
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x80AB0040), ptkFloatingLocal);
  EXPECT_EQ(namer.Asked, std::vector<uint32_t>{0x80AB0040});

  namer.Answer = TNamedPropId{SetGuid(psiAddress), true, 0x80DF, L""};
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x80010040), ptkFloatingLocal);

  namer.Answer = TNamedPropId{SetGuid(psiCommon), true, 0x8105, L""};
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x80010040), ptkUtc);

  namer.Answer = TNamedPropId{SetGuid(psiTask), false, 0x8105, L"TaskDueDate"};
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x80010040), ptkUtc);
}

TEST(TimeKinds, NamedTagsWithoutANameAreUtc) {
  TNamer namer;
  EXPECT_EQ(PropTimeKind(namer.Function(), 0x80010040), ptkUtc);
  EXPECT_EQ(namer.Asked.size(), 1u);
  EXPECT_EQ(PropTimeKind(TNameOfTag{}, 0x80010040), ptkUtc);
}

}  // namespace
