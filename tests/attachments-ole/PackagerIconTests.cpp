// The packager picture's size follows the measured name, and it needs the font the library asks for:
// Wine has no "Segoe UI", which the test prefix maps to an installed font (scripts/prepare-prefix.sh).
#include "BuildTree.h"
#include "ChildProcess.h"
#include "OleTestBytes.h"
#include "RegistryValue.h"
#include "Shared.Ole.Pictures.h"

#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr wchar_t kFileName[] = L"Quarterly report.docx";

// The probe's line without its line break.
std::string ProbeLine(const std::wstring& AProbe) {
  const CorvaneTest::TRun run = CorvaneTest::RunProgram(AProbe);
  EXPECT_EQ(run.ExitCode, 0u);
  return run.Output.substr(0, run.Output.find_first_of("\r\n"));
}

// The name's box as GDI+ measures it in the picture's font, within 180 x 40.
Gdiplus::RectF MeasuredName() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  Gdiplus::RectF bounds;
  {
    const Gdiplus::Font font(L"Segoe UI", 9, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    EXPECT_EQ(font.GetLastStatus(), Gdiplus::Ok);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::Bitmap probe(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&probe);
    EXPECT_EQ(graphics.MeasureString(kFileName, -1, &font, Gdiplus::RectF(0, 0, 180, 40), &format, &bounds),
              Gdiplus::Ok);
  }
  Gdiplus::GdiplusShutdown(token);
  return bounds;
}

TEST(PackagerIcon, SizedByTheMeasuredName) {
  const Shared::TOlePicture picture = Shared::PackagerIconPicture(kFileName);
  ASSERT_FALSE(picture.IsEmpty());
  EXPECT_EQ(picture.Source, L"Packager icon (shell)");
  const Gdiplus::RectF name = MeasuredName();
  ASSERT_GT(name.Height, 5);
  EXPECT_EQ(picture.Height, static_cast<int32_t>(name.Height) + 38);
  EXPECT_EQ(picture.Width, std::max(static_cast<int32_t>(name.Width) + 8, 48));
  EXPECT_GE(picture.Width, 48);
  const OleTest::TPixels pixels = OleTest::DecodePng(picture.Png);
  EXPECT_EQ(pixels.Width, picture.Width);
  EXPECT_EQ(pixels.Height, picture.Height);
}

// Another process draws the picture with and without the prefix's "Segoe UI" substitute.
TEST(PackagerIconFont, EmptyWithoutTheSegoeUISubstitute) {
  const std::wstring probe = CorvaneTest::BuiltFile(CORVANE_ICON_PROBE_EXE);
  const std::string mapped = ProbeLine(probe);
  EXPECT_TRUE(mapped.ends_with(" Packager icon (shell)")) << mapped;
  {
    CorvaneTest::TRegistryValue substitute(
        HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", L"Segoe UI");
    ASSERT_TRUE(substitute.Delete());
    EXPECT_EQ(ProbeLine(probe), "empty");
  }
  EXPECT_EQ(ProbeLine(probe), mapped);
}

}  // namespace
