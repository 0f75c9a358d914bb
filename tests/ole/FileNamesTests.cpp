// File names of attachments: safe names, device names, MIME types both ways and 8.3 short names.
#include "Corvane.MsgUtils.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.FileNames.h"
#include "Shared.Util.MimeTypes.h"

#include <gtest/gtest.h>

namespace {

using namespace Shared;

// Invalid characters become '_', trailing spaces and dots are removed, device names get a '_'
// prefix, and a name of nothing but dots falls back. MaxLength 0 means no limit. A cut never
// splits a surrogate pair and is followed by removing trailing dots again, so "nul" with limit 3
// becomes "_nul" and then "_nu".
TEST(FileNames, SafeFileName) {
  struct TCase {
    std::wstring Text;
    std::wstring Fallback;
    int MaxLength;
    std::wstring Expected;
  };
  const TCase cases[] = {
      {L"COM1.txt", L"", 255, L"_COM1.txt"},
      {L"a:b?", L"x", 0, L"a_b_"},
      {L"  re: \"plan\" <v2>|*.doc\t", L"x", 0, L"re_ _plan_ _v2___.doc_"},
      {L"...", L"fallback", 0, L"fallback"},
      {L"report. . ", L"x", 0, L"report"},
      {L"abcdef", L"x", 4, L"abcd"},
      {L"ab\U0001F600cd", L"x", 3, L"ab"},      // never half a surrogate pair
      {L"ab.\U0001F600", L"x", 4, L"ab"},       // the cut leaves a trailing dot, removed too
      {L"nul", L"x", 3, L"_nu"},                // the prefix is cut again
      {L"COM1.\U0001F600", L"x", 7, L"_COM1"},  // second cut: no lone surrogate, no trailing dot
      {L"LPT\u00B9 .txt", L"x", 0, L"_LPT\u00B9 .txt"},
      {L"COM10.txt", L"x", 0, L"COM10.txt"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SafeFileName(c.Text, c.Fallback, c.MaxLength), c.Expected) << WideToUtf8(c.Text);
}

TEST(FileNames, ReservedDeviceNames) {
  // The part before the first dot is matched, ignoring case and trailing spaces ("Aux .log"). COM0
  // counts, and superscript digits such as ³ count as digits.
  for (const wchar_t* name : {L"CON", L"prn.txt", L"Aux .log", L"nul", L"com0", L"LPT9.a.b", L"com\u00B3"})
    EXPECT_TRUE(IsReservedDeviceName(name)) << WideToUtf8(name);
  for (const wchar_t* name : {L"CONS", L"COM", L"COMA", L"LPT\u00B4", L"xCON", L"", L"COM1x.txt"})
    EXPECT_FALSE(IsReservedDeviceName(name)) << WideToUtf8(name);
}

TEST(FileNames, NameAndExtensionParts) {
  // Both '\\' and '/' separate directories, and a dot in a directory name is not an extension.
  EXPECT_EQ(ExtractFileName(L"C:\\temp\\a b.txt"), L"a b.txt");
  EXPECT_EQ(ExtractFileName(L"dir/sub/x.tar.gz"), L"x.tar.gz");
  EXPECT_EQ(ExtractFileExt(L"C:\\temp.d\\readme"), L"");
  EXPECT_EQ(ExtractFileExt(L"x.tar.gz"), L".gz");
}

// Extensions are matched regardless of case, and only the last one counts; unknown extensions give
// application/octet-stream. The reverse lookup trims spaces, ignores case and drops parameters
// after ';', and octet-stream or an unknown type gives an empty extension.
TEST(MimeTypes, BothWays) {
  struct TCase {
    const wchar_t* FileName;
    const wchar_t* Type;
  };
  const TCase cases[] = {
      {L"C:\\temp\\a b.txt", L"text/plain"},
      {L"LOG.LOG", L"text/plain"},
      {L"x.Docx", L"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {L"photo.JPEG", L"image/jpeg"},
      {L"m.p7c", L"application/pkcs7-mime"},
      {L"setup.exe", L"application/octet-stream"},
      {L"archive.tar.gz", L"application/gzip"},
      {L"unknown.xyz", L"application/octet-stream"},
      {L"no extension", L"application/octet-stream"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MimeTypeOfFileName(c.FileName), c.Type) << WideToUtf8(c.FileName);

  const std::pair<const wchar_t*, const wchar_t*> reverse[] = {
      {L"text/plain", L".txt"},           {L" Image/JPEG ; q=1", L".jpg"},
      {L"text/calendar", L".ics"},        {L"application/pkcs7-mime", L".p7m"},
      {L"application/octet-stream", L""}, {L"", L""},
      {L"text/x-unknown", L""},           {L"image/svg+xml", L".svg"}};
  for (const auto& [type, ext] : reverse) EXPECT_EQ(FileExtOfMimeType(type), ext) << WideToUtf8(type);
}

// Every extension of the table leads to its type, whose first extension leads back to the same type.
TEST(MimeTypes, RoundTripOverTheTable) {
  const wchar_t* extensions[] = {
      L".txt", L".log", L".html", L".htm", L".css",  L".csv", L".xml",  L".json", L".ics",  L".vcs", L".vcf",  L".eml",
      L".msg", L".rtf", L".pdf",  L".doc", L".docx", L".xls", L".xlsx", L".ppt",  L".pptx", L".odt", L".zip",  L".7z",
      L".rar", L".gz",  L".png",  L".jpg", L".jpeg", L".gif", L".bmp",  L".tif",  L".tiff", L".svg", L".webp", L".ico",
      L".mp3", L".wav", L".mp4",  L".avi", L".p7s",  L".p7m", L".p7c",  L".exe",  L".emz",  L".dat"};
  // The count is fixed, so adding an extension to the table means updating this list.
  ASSERT_EQ(std::size(extensions), 46u);
  for (const wchar_t* ext : extensions) {
    const std::wstring type = MimeTypeOfFileName(std::wstring(L"f") + ext);
    // Extensions mapped to octet-stream have no way back; the reverse lookup gives an empty
    // extension.
    if (type == L"application/octet-stream") {
      EXPECT_EQ(FileExtOfMimeType(type), L"") << WideToUtf8(ext);
      continue;
    }
    // The round trip goes through the type's first extension, for example .jpeg to image/jpeg,
    // then .jpg, then image/jpeg again.
    EXPECT_EQ(MimeTypeOfFileName(L"f" + FileExtOfMimeType(type)), type) << WideToUtf8(ext);
  }
}

// Names are uppercased and lose spaces and non-ASCII letters. A base longer than eight characters
// is cut to six and gets ~1, and the extension keeps three characters. When nothing remains of the
// base, ATTACH is used, as for Cyrillic names and ".profile", whose dot starts the extension.
TEST(ShortAttachFileName, EightDotThree) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"Quarterly report.final.docx", L"QUARTE~1.DOC"},
      {L"\u041E\u0442\u0447\u0451\u0442.pdf", L"ATTACH.PDF"},
      {L"C:\\temp\\a b.txt", L"AB.TXT"},
      {L"readme", L"README"},
      {L"12345678.tar", L"12345678.TAR"},
      {L"123456789", L"123456~1"},
      {L"caf\u00E9 & t\u00EA(1)!.Jpeg", L"CAF&T(~1.JPE"},
      {L"x@y^z_~#$%-.h", L"X@Y^Z_~1.H"},
      {L".profile", L"ATTACH.PRO"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(Corvane::ShortAttachFileName(name), expected) << WideToUtf8(name);
}

}  // namespace
