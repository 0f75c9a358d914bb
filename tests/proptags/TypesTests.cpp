#include "Shared.PropTags.Types.h"

#include <gtest/gtest.h>

using namespace Shared;

namespace {

struct TTypeCase {
  uint32_t Tag;
  const wchar_t* Name;
  const wchar_t* Label;
};

// Named types give their PT_* name whatever the property id; the others a hexadecimal text with
// upper-case digits: the type alone for the name, the whole tag for the label.
const TTypeCase kTypeCases[] = {
    {0x00000000, L"PT_UNSPECIFIED", L"PT_UNSPECIFIED"},
    {0x00000002, L"PT_I2", L"PT_I2"},
    {0x00000004, L"PT_R4", L"PT_R4"},
    {0x0037001F, L"PT_UNICODE", L"PT_UNICODE"},
    {0x80050040, L"PT_SYSTIME", L"PT_SYSTIME"},
    {0x00000102, L"PT_BINARY", L"PT_BINARY"},
    {0x101E101E, L"PT_MV_STRING8", L"PT_MV_STRING8"},
    {0x00001048, L"PT_MV_CLSID", L"PT_MV_CLSID"},
    {0x36D81102, L"PT_MV_BINARY", L"PT_MV_BINARY"},
    {0x00001007, L"0x1007", L"$00001007"},  // PT_MV_APPTIME has no name
    {0x00011007, L"0x1007", L"$00011007"},
    {0x80010049, L"0x0049", L"$80010049"},
    {0x000000FB, L"0x00FB", L"$000000FB"},
    {0x0ABCDEFA, L"0xDEFA", L"$0ABCDEFA"},
    {0x00001000, L"0x1000", L"$00001000"},
};

TEST(PropTypes, NamesAndLabels) {
  for (const TTypeCase& c : kTypeCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Tag);
    EXPECT_EQ(PropTypeName(c.Tag), c.Name);
    EXPECT_EQ(PropTypeLabel(c.Tag), c.Label);
  }
}

}  // namespace
