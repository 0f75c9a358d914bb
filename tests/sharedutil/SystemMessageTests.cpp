// The system's text for an error code.
#include "Shared.Util.SystemMessage.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Shared;

TEST(SystemMessage, TextWithoutItsLineBreakOrNothing) {
  const std::wstring text = SystemMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_GT(text.back(), L' ') << "the line break FormatMessage ends with is gone";
  EXPECT_EQ(text.find(L'\n'), std::wstring::npos);
  EXPECT_EQ(SystemMessage(0x2FFFFFFF), L"");  // no such message
}
