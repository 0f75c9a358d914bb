// The OLE object decoders on inputs built here: OLE 1.0 objects, packager data, CompObj and
// presentation streams, pictures, and each input mutated at random (never an exception or a crash).
#include "OleTestBytes.h"
#include "Shared.Ole.Objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace {

using namespace Shared;
using OleTest::TBytesBuilder;

// A class of no static picture and no package.
const GUID kOtherClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// Holds a NUL and a 0xFF byte, so a decoder that stopped at a terminator or passed the data
// through a code page would not give these eight bytes back.
const TBytes kFileContent = {'h', 'e', 'l', 'l', 'o', 0, 0xFF, '!'};

// A stream reader over named streams.
TOleStreamReader ReaderOf(std::map<std::wstring, TBytes> AStreams) {
  // The map is moved into the lambda, so the reader owns its streams; an unknown name gives an
  // empty TBytes, and a missing stream then looks the same as an empty one to the decoders.
  return [streams = std::move(AStreams)](const std::wstring& AName) {
    const auto found = streams.find(AName);
    return found == streams.end() ? TBytes{} : found->second;
  };
}

TBytes CompObj(const std::string& AAnsiUserType, bool AWithUnicode, const std::wstring& AUnicodeUserType) {
  TBytesBuilder b;
  b.U32(0xFFFE0001).U32(0x00000A03).U32(0xFFFFFFFF).Guid(Shared::CLSID_StaticDib);
  b.AnsiLP(AAnsiUserType).U32(0xFFFFFFFE).U32(8).AnsiLP("PBrush");
  // UnicodeLP writes the character count without adding a terminator, so the NUL is appended here
  // to be counted: "ab" plus NUL is written with a count of 3.
  if (AWithUnicode) b.U32(0x71B239F4).UnicodeLP(AUnicodeUserType + L'\0').U32(0).UnicodeLP(L"PBrush");
  return b.Bytes();
}

bool IsPng(const TBytes& ABytes) {
  // At least the eight bytes of a PNG signature must be there, but only the first four are
  // compared.
  return ABytes.size() >= 8 && ABytes[0] == 0x89 && ABytes[1] == 'P' && ABytes[2] == 'N' && ABytes[3] == 'G';
}

// --- the edge cases, each an input built here and what its decoder must give ---

struct TOleCase {
  const char* Name;
  TBytes Input;
  // Each case's checks run inside this lambda, so an ASSERT that fails returns from the lambda
  // only.
  std::function<void(const TBytes&)> Decode;  // decodes the input and checks the result
  std::function<void(const TBytes&)> Fuzz;    // the decoders a mutated input goes through
};

// With oofNone nothing may come through, neither a ProgId nor a package; otherwise the class name
// "Package" must come back as both ProgId and user type, and the native data must decode to
// kFileContent under notes.txt.
void ExpectOle1Package(const TBytes& AInput, TOleObjectFormat AFormat) {
  const TOleObjectInfo info = OleInfoFromOle1(AInput);
  EXPECT_EQ(info.Format, AFormat);
  if (AFormat == oofNone) {
    EXPECT_TRUE(info.ProgId.empty());
    EXPECT_FALSE(info.Package.Present);
    return;
  }
  EXPECT_EQ(info.ProgId, L"Package");
  EXPECT_EQ(info.UserType, L"Package");
  EXPECT_TRUE(info.Package.Present);
  EXPECT_EQ(info.Package.Data, kFileContent);
  EXPECT_EQ(info.Package.FileName(), L"notes.txt");
}

// Feeds the same bytes to every decoder, as each kind of stream at once. Results are checked only
// for two rules, a picture that is produced must be a PNG and a failed ParsePackage must not leave
// Present set; anything thrown goes to the caller.
void FuzzAll(const TBytes& AInput) {
  TOle1Object object;
  ParseOle1Object(AInput, object);
  const TOleObjectInfo ole1 = OleInfoFromOle1(AInput);
  if (!ole1.Picture.IsEmpty() && !IsPng(ole1.Picture.Png)) throw std::runtime_error("OLE 1 picture is not a PNG");
  TOlePackage package;
  if (!ParsePackage(AInput, package) && package.Present) throw std::runtime_error("failed package is present");
  // The same package object is reused and this result goes unchecked; only the absence of an
  // exception counts.
  ParsePackage(ReadOle10Native(AInput), package);
  CompObjUserType(AInput);
  TOlePresentation presentation;
  ReadPresentationStream(AInput, presentation);
  // The one input stands in for the presentation, CONTENTS and Package streams together, so the
  // storage decoder meets the mutation through each path.
  const TOleObjectInfo ole2 = OleInfoFromStorage(
      Shared::CLSID_StaticDib, ReaderOf({{L"\002OlePres000", AInput}, {L"CONTENTS", AInput}, {L"Package", AInput}}));
  if (!ole2.Picture.IsEmpty() && !IsPng(ole2.Picture.Png)) throw std::runtime_error("OLE 2 picture is not a PNG");
  PackageContentExt(AInput);
}

void FuzzPicture(const TBytes& AInput) {
  // Sizes of 0 ask for the picture's own size, as the metafile case shows when it comes back at
  // 192 x 96.
  const TBytes png = PictureBytesToPng(AInput, 0, 0);
  if (!png.empty() && !IsPng(png)) throw std::runtime_error("picture is not a PNG");
  DibToPng(AInput);
}

// Built anew on each call. A test parameter is an index into this vector, so its order and length
// must match what the instantiation counted.
std::vector<TOleCase> EdgeCases() {
  const TBytes package =
      OleTest::PackageData("notes.txt", "C:\\in\\notes.txt", "C:\\tmp\\notes.txt", kFileContent, L"notes.txt");
  // Written as PackageData's header would be, but with type 1 where PackageData writes 3 and
  // nothing after it; the "package link" case expects a link with no data.
  const TBytes linkPackage = TBytesBuilder().U16(2).AnsiZ("plan.doc").AnsiZ("\\\\srv\\plan.doc").U16(0).U16(1).Bytes();
  // The ANSI label and the wide label differ, so the check can tell which of the two the parser
  // kept.
  const TBytes wideLabelPackage = OleTest::PackageData("Gr?\xFC\xDF.txt", "C:\\a.txt", "C:\\t\\a.txt", kFileContent,
                                                       L"Gr\u00FC\u00DFe \u041C\u0438\u0440.txt");
  // Three bytes cut off the end leave the last Unicode string short; the case expects every ANSI
  // value kept, so the whole tail is dropped, not just its last string.
  const TBytes cutTail = OleTest::PackageData("Gr?\xFC\xDF.txt", "C:\\a.txt", "C:\\t\\a.txt", kFileContent,
                                              L"Gr\u00FC\u00DFe \u041C\u0438\u0440.txt", 3);
  TBytes hugeTailCount = OleTest::PackageData("a.txt", "C:\\a.txt", "C:\\t\\a.txt", kFileContent, L"");
  hugeTailCount.resize(hugeTailCount.size() - 12);
  // Twelve bytes cut and twelve appended keep the size unchanged. A count of 0x80000001 characters
  // is 0x100000002 bytes, which a 32-bit multiplication would wrap to 2.
  const TBytes hugeTailCountBytes = TBytesBuilder().Raw(hugeTailCount).U32(0x80000001).U32(0).U32(0).Bytes();

  // Only the signature and the start of an IHDR chunk: the case expects these bytes unchanged, so
  // a PNG must be recognised without being decoded.
  TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // A ZIP local-header magic followed by bare names, not a readable archive; the case expects the
  // extension from the names alone.
  const TBytes zipWordMacro =
      TBytesBuilder().Text("PK\x03\x04").U32(20).Text("word/document.xml").U32(0).Text("word/vbaProject.bin").Bytes();

  return {
      {"format id 2 is an embedded OLE 1 object", OleTest::Ole1Object(2, "Package", package, {}),
       [](const TBytes& AInput) { ExpectOle1Package(AInput, oofOle1); }, FuzzAll},
      {"format id 3 is no OLE 1 object", OleTest::Ole1Object(3, "Package", package, {}),
       [](const TBytes& AInput) {
         TOle1Object object;
         // Format id 3 is refused outright, and Valid stays false on the refused object.
         EXPECT_FALSE(ParseOle1Object(AInput, object));
         EXPECT_FALSE(object.Valid);
         ExpectOle1Package(AInput, oofNone);
       },
       FuzzAll},
      {"package link", linkPackage,
       [](const TBytes& AInput) {
         TOlePackage result;
         ASSERT_TRUE(ParsePackage(AInput, result));
         EXPECT_TRUE(result.Present);
         EXPECT_TRUE(result.IsLink);
         EXPECT_TRUE(result.Data.empty());
         EXPECT_EQ(result.LabelText, L"plan.doc");
         EXPECT_EQ(result.FileName(), L"plan.doc");
       },
       FuzzAll},
      {"full Unicode tail replaces the ANSI label", wideLabelPackage,
       [](const TBytes& AInput) {
         TOlePackage result;
         ASSERT_TRUE(ParsePackage(AInput, result));
         EXPECT_EQ(result.LabelText, L"Gr\u00FC\u00DFe \u041C\u0438\u0440.txt");
         EXPECT_EQ(result.Data, kFileContent);
       },
       FuzzAll},
      {"cut Unicode tail keeps the ANSI values", cutTail,
       [](const TBytes& AInput) {
         TOlePackage result;
         ASSERT_TRUE(ParsePackage(AInput, result));
         EXPECT_TRUE(result.Present);
         EXPECT_FALSE(result.IsLink);
         // The two high ANSI bytes are expected back as U+00FC and U+00DF.
         EXPECT_EQ(result.LabelText, L"Gr?\u00FC\u00DF.txt");
         EXPECT_EQ(result.SourcePath, L"C:\\a.txt");
         EXPECT_EQ(result.TempPath, L"C:\\t\\a.txt");
         EXPECT_EQ(result.Data, kFileContent);
       },
       FuzzAll},
      {"a Unicode count of 2^31 + 1 fails without wrapping", hugeTailCountBytes,
       [](const TBytes& AInput) {
         TOlePackage result;
         // The huge count must not take the ANSI label or temp path with it.
         ASSERT_TRUE(ParsePackage(AInput, result));
         EXPECT_EQ(result.LabelText, L"a.txt");
         EXPECT_EQ(result.TempPath, L"C:\\t\\a.txt");
       },
       FuzzAll},
      {"CompObj without marker gives the ANSI user type", CompObj("Bitmap Image", false, L""),
       [](const TBytes& AInput) { EXPECT_EQ(CompObjUserType(AInput), L"Bitmap Image"); }, FuzzAll},
      {"CompObj with marker gives the Unicode user type", CompObj("Bitmap Image", true, L"Bitmap-Bild \u00E4"),
       [](const TBytes& AInput) { EXPECT_EQ(CompObjUserType(AInput), L"Bitmap-Bild \u00E4"); }, FuzzAll},
      {"PNG comes back unchanged", png,
       [](const TBytes& AInput) {
         // Besides passing the bytes through, the rendering path must name its source.
         EXPECT_EQ(PictureBytesToPng(AInput, 0, 0), AInput);
         EXPECT_EQ(PictureFromRendering(AInput).Source, L"PidTagAttachRendering");
       },
       FuzzPicture},
      {"placeable metafile renders at 192 x 96", OleTest::PlaceableMetafile(2880, 1440, 1440),
       [](const TBytes& AInput) {
         const OleTest::TPixels pixels = OleTest::DecodePng(PictureBytesToPng(AInput, 0, 0));
         ASSERT_EQ(pixels.Width, 192);
         ASSERT_EQ(pixels.Height, 96);
         // x = 40 lies in the left half (0 to 95), x = 150 in the right.
         EXPECT_EQ(pixels.At(40, 48), 0xFF000000u);   // the black left half
         EXPECT_EQ(pixels.At(150, 48), 0xFFFFFFFFu);  // the white background
       },
       FuzzPicture},
      {"CF_BITMAP is skipped for OlePres001 CF_DIB",
       {},
       [](const TBytes&) {
         // OlePres000 carries format 2 (CF_BITMAP) and OlePres001 format 8 (CF_DIB); the picture
         // must come from the second one.
         const TOlePicture picture = PictureFromStorage(
             GUID{}, ReaderOf({{L"\002OlePres000", OleTest::PresentationStream(2, 2540, 2540, OleTest::Dib2x2())},
                               {L"\002OlePres001", OleTest::PresentationStream(8, 2540, 1270, OleTest::Dib2x2())}}));
         EXPECT_EQ(picture.Source, L"OlePres001 CF_DIB");
         // 2540 HIMETRIC units is one inch, so 96 pixels; 1270 gives 48.
         EXPECT_EQ(picture.Width, 96);
         EXPECT_EQ(picture.Height, 48);
         const OleTest::TPixels pixels = OleTest::DecodePng(picture.Png);
         ASSERT_EQ(pixels.Width, 2);
         // The PNG rows run from the top, so the first row holds Dib2x2's red and white even
         // though the DIB stores it last.
         EXPECT_EQ(pixels.At(0, 0), 0xFFFF0000u);
         EXPECT_EQ(pixels.At(1, 0), 0xFFFFFFFFu);
         EXPECT_EQ(pixels.At(0, 1), 0xFF0000FFu);
         EXPECT_EQ(pixels.At(1, 1), 0xFF00FF00u);
       },
       FuzzAll},
      {"ZIP with word/ and vbaProject.bin is .docm", zipWordMacro,
       [](const TBytes& AInput) { EXPECT_EQ(PackageContentExt(AInput), L".docm"); }, FuzzAll},
      {"MZ is .bin", TBytesBuilder().Text("MZ\x90").U32(3).Text("word/vbaProject.bin").Bytes(),
       [](const TBytes& AInput) { EXPECT_EQ(PackageContentExt(AInput), L".bin"); }, FuzzAll},
  };
}

class OleEdgeCase : public ::testing::TestWithParam<size_t> {};

TEST_P(OleEdgeCase, DecodesAsDocumented) {
  // The table is rebuilt for each test and the case copied out of it.
  const TOleCase c = EdgeCases()[GetParam()];
  SCOPED_TRACE(c.Name);
  c.Decode(c.Input);
}

// Random edits of the input: bytes replaced, 32-bit fields set to extremes, cuts and insertions.
TBytes Mutate(const TBytes& AInput, std::mt19937& ARandom) {
  TBytes bytes = AInput;
  // One to four edits per mutant, so a mutant stays close to a valid input.
  const int edits = 1 + static_cast<int>(ARandom() % 4);
  for (int i = 0; i < edits; ++i) {
    // With no bytes left the position is 0, which keeps the cut and the insert at the beginning
    // valid.
    const size_t at = bytes.empty() ? 0 : ARandom() % bytes.size();
    switch (ARandom() % 4) {
      case 0:
        if (!bytes.empty()) bytes[at] = static_cast<uint8_t>(ARandom());
        break;
      case 1: {
        static constexpr uint32_t kExtremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x10000};
        const uint32_t value = kExtremes[ARandom() % std::size(kExtremes)];
        // Written low byte first and stopped at the end of the buffer, so a value near the end is
        // truncated rather than growing the input.
        for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
        break;
      }
      // Keeps bytes [0, at); at = 0 empties the input.
      case 2: bytes.resize(at); break;
      default: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(ARandom())); break;
    }
  }
  return bytes;
}

TEST_P(OleEdgeCase, TenThousandMutationsNeverThrow) {
  const TOleCase c = EdgeCases()[GetParam()];
  SCOPED_TRACE(c.Name);
  // The storage case has no single input: its streams are mutated through the presentation stream.
  const TBytes input = c.Input.empty() ? OleTest::PresentationStream(8, 2540, 1270, OleTest::Dib2x2()) : c.Input;
  // A fixed seed per case gives each case its own sequence that repeats on every run, so the
  // reported mutation index reproduces a failure.
  std::mt19937 random(20261215u + static_cast<unsigned>(GetParam()));
  for (int i = 0; i < 10000; ++i) {
    const TBytes mutant = Mutate(input, random);
    try {
      c.Fuzz(mutant);
    } catch (const std::exception& e) {
      FAIL() << "mutation " << i << " raised: " << e.what();
    } catch (...) {
      FAIL() << "mutation " << i << " raised";
    }
  }
}

// EdgeCases is built once at registration just to count its entries.
INSTANTIATE_TEST_SUITE_P(Table, OleEdgeCase, ::testing::Range<size_t>(0, EdgeCases().size()));

// --- the reader and its sizes ---

TEST(ByteReader, ReadsAndFailsStickily) {
  // The AnsiLP here is a count of 2 followed by "xy" with no NUL; the reader is expected to return
  // "xy" all the same.
  const TBytes bytes = TBytesBuilder().U16(0x1234).U32(0xA1B2C3D4).AnsiZ("ab").U32(2).Text("xy").Bytes();
  TByteReader reader(bytes);
  EXPECT_EQ(reader.ReadU16(), 0x1234);
  EXPECT_EQ(reader.ReadU32(), 0xA1B2C3D4u);
  EXPECT_EQ(reader.ReadAnsiZ(), L"ab");
  EXPECT_EQ(reader.ReadAnsiLP(), L"xy");
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.Remaining(), 0u);
  // A read past the end returns 0 and sets the failure flag, which then stays set.
  EXPECT_EQ(reader.ReadU16(), 0);
  EXPECT_TRUE(reader.Failed());

  TByteReader noZero(TBytesBuilder().Text("abc").Bytes());
  EXPECT_EQ(noZero.ReadAnsiZ(), L"");
  EXPECT_TRUE(noZero.Failed());
  // A string without NUL fails without moving the position.
  EXPECT_EQ(noZero.Pos(), 0u);
}

// Counts are in characters of 2 bytes each. 0x80000000 times 2 wraps in 32 bits to 0, and
// 0x80000002 wraps to 4, exactly the bytes that follow, so a wrapped size check would pass; each
// must still fail.
TEST(ByteReader, UnicodeCountsBeyondTheBytesFailBeforeAllocating) {
  struct TCountCase {
    uint32_t Count;
    size_t BytesThatFollow;
    bool Fails;
  };
  const TCountCase cases[] = {{0, 0, false},         {2, 4, false},         {3, 4, true},
                              {0x80000000, 4, true}, {0x80000002, 4, true}, {0xFFFFFFFF, 4, true}};
  for (const TCountCase& c : cases) {
    const TBytes bytes = TBytesBuilder().U32(c.Count).Raw(TBytes(c.BytesThatFollow, 'a')).Bytes();
    TByteReader reader(bytes);
    const std::wstring text = reader.ReadUnicodeLP();
    EXPECT_EQ(reader.Failed(), c.Fails) << c.Count;
    // A failed read gives an empty string, not a partial one.
    EXPECT_EQ(text.size(), c.Fails ? 0u : c.Count) << c.Count;
  }
}

TEST(OlePictures, HimetricToPixels) {
  // Negative sizes give positive pixels. INT32_MIN has no 32-bit absolute value; 2147483648 / 2540
  // x 96 is 81164736.3, truncated to 81164736.
  const std::pair<int32_t, int32_t> cases[] = {{2540, 96}, {-2540, 96}, {1270, 48}, {0, 0}, {INT32_MIN, 81164736}};
  for (const auto& [himetric, pixels] : cases) EXPECT_EQ(HimetricToPixels(himetric), pixels) << himetric;
}

// --- the picture routines ---

TBytes Dib8(uint32_t AColoursUsed, size_t ATableEntries) {
  TBytesBuilder b;
  // A 40-byte header for 2 x 1 pixels, one plane, 8 bits, no compression, 4 image bytes,
  // AColoursUsed in the colours-used field.
  b.U32(40).U32(2).U32(1).U16(1).U16(8).U32(0).U32(4).U32(0).U32(0).U32(AColoursUsed).U32(0);
  // As U32s written little-endian, 0x00FF0000 lands in memory as 00 00 FF 00, which read as B, G,
  // R, X is red.
  const uint32_t colours[] = {0x00FF0000, 0x0000FF00};  // red, green (BGRX)
  for (size_t i = 0; i < ATableEntries; ++i) b.U32(colours[i % 2]);
  // 0x0001 written low byte first gives indices 1 then 0, padded to a 4-byte row.
  return b.U16(0x0001).U16(0).Bytes();  // pixels 1, 0
}

TEST(OlePictures, DibColourTablesWithinTheBytes) {
  const OleTest::TPixels pixels = OleTest::DecodePng(DibToPng(Dib8(2, 2)));
  ASSERT_EQ(pixels.Width, 2);
  // Index 1 in the table is green, so the first pixel is green and the second red.
  EXPECT_EQ(pixels.At(0, 0), 0xFF00FF00u);
  EXPECT_EQ(pixels.At(1, 0), 0xFFFF0000u);
  // Colour tables the bytes cannot hold, up to 4 x 2^30 bytes claimed.
  for (const uint32_t used : {3u, 1000u, 0x40000000u, 0xFFFFFFFFu})
    EXPECT_TRUE(DibToPng(Dib8(used, 2)).empty()) << used;
  // The header claims 41 bytes where only 40 follow the start.
  EXPECT_TRUE(DibToPng(TBytesBuilder().U32(41).Raw(TBytes(36, 0)).Bytes()).empty());  // header beyond the bytes
  EXPECT_TRUE(DibToPng(TBytesBuilder().U32(11).Raw(TBytes(36, 0)).Bytes()).empty());  // header too small
}

// A 24-bit BMP file of AWidth x 1 pixels, all blue.
TBytes WideBmp(uint32_t AWidth) {
  // Rows pad to 4 bytes: 8000 pixels need 24000 bytes as they are, 8001 need 24003, padded to
  // 24004.
  const uint32_t row = (AWidth * 3 + 3) / 4 * 4;
  TBytesBuilder b;
  // 54 is the 14-byte file header plus the 40-byte info header, where the pixels begin.
  b.Text("BM").U32(54 + row).U32(0).U32(54);
  b.U32(40).U32(AWidth).U32(1).U16(1).U16(24).U32(0).U32(row).U32(0).U32(0).U32(0).U32(0);
  TBytes pixels(row, 0);
  // The first byte of each B, G, R triple is blue.
  for (uint32_t x = 0; x < AWidth; ++x) pixels[x * 3] = 0xFF;
  return b.Raw(pixels).Bytes();
}

TEST(OlePictures, ImagesAbove8000PixelsAreNotRendered) {
  const OleTest::TPixels pixels = OleTest::DecodePng(ImageToPng(WideBmp(8000)));
  ASSERT_EQ(pixels.Width, 8000);
  // 0xFF0000FF is opaque blue in ARGB, checked at the last column to show the whole row was read.
  EXPECT_EQ(pixels.At(7999, 0), 0xFF0000FFu);
  EXPECT_TRUE(ImageToPng(WideBmp(8001)).empty());
  EXPECT_TRUE(MetafileToPng(OleTest::PlaceableMetafile(2880, 1440, 1440), false, 8001, 10).empty());
}

TEST(OlePictures, MetafileAtAGivenSize) {
  const TBytes placeable = OleTest::PlaceableMetafile(2880, 1440, 1440);
  // A given size overrides the natural 192 x 96, and the black half scales with it.
  const OleTest::TPixels pixels = OleTest::DecodePng(PictureBytesToPng(placeable, 100, 50));
  ASSERT_EQ(pixels.Width, 100);
  ASSERT_EQ(pixels.Height, 50);
  EXPECT_EQ(pixels.At(10, 25), 0xFF000000u);
  EXPECT_EQ(pixels.At(90, 25), 0xFFFFFFFFu);
  // The same records without the placeable header are a standard metafile.
  const TBytes standard(placeable.begin() + 22, placeable.end());
  EXPECT_EQ(OleTest::DecodePng(PictureBytesToPng(standard, 60, 30)).Width, 60);
  // Seven bytes hold no complete header of either kind.
  EXPECT_TRUE(PictureBytesToPng(TBytes(placeable.begin(), placeable.begin() + 7), 0, 0).empty());
}

// --- objects ---

TEST(OleObjects, Ole1PresentationDib) {
  // 5080 and 2540 HIMETRIC units give 192 x 96 pixels, one inch being 96.
  const TBytes presentation = TBytesBuilder()
                                  .U32(0x0501)
                                  .U32(5)
                                  .AnsiLP("DIB")
                                  .U32(5080)
                                  .U32(2540)
                                  .U32(static_cast<uint32_t>(OleTest::Dib2x2().size()))
                                  .Raw(OleTest::Dib2x2())
                                  .Bytes();
  const TOleObjectInfo info = OleInfoFromOle1(OleTest::Ole1Object(2, "PBrush", {1, 2, 3}, presentation));
  EXPECT_EQ(info.Format, oofOle1);
  EXPECT_EQ(info.UserType, L"PBrush");
  EXPECT_FALSE(info.Package.Present);
  EXPECT_EQ(info.Picture.Source, L"OLE 1.0 DIB");
  EXPECT_EQ(info.Picture.Width, 192);
  EXPECT_EQ(info.Picture.Height, 96);
  // The top-left pixel of Dib2x2 is red.
  EXPECT_EQ(OleTest::DecodePng(info.Picture.Png).At(0, 0), 0xFFFF0000u);
  // A BITMAP presentation gives no picture.
  const TBytes bitmap =
      TBytesBuilder().U32(0x0501).U32(5).AnsiLP("BITMAP").U32(10).U32(10).U32(3).U16(0).Raw(TBytes{0}).Bytes();
  EXPECT_TRUE(OleInfoFromOle1(OleTest::Ole1Object(2, "PBrush", {}, bitmap)).Picture.IsEmpty());
}

TEST(OleObjects, StaticDibContentsAndEmbeddedPackageStream) {
  // For the static DIB class the CONTENTS stream is read as a presentation stream and the user
  // type comes from CompObj.
  const TOleObjectInfo picture = OleInfoFromStorage(
      Shared::CLSID_StaticDib, ReaderOf({{L"CONTENTS", OleTest::PresentationStream(8, 2540, 2540, OleTest::Dib2x2())},
                                         {L"\001CompObj", CompObj("Device Independent Bitmap", false, L"")}}));
  EXPECT_EQ(picture.Format, oofOle2);
  EXPECT_EQ(picture.UserType, L"Device Independent Bitmap");
  EXPECT_EQ(picture.Picture.Source, L"CONTENTS");
  EXPECT_EQ(picture.Picture.Width, 96);
  EXPECT_EQ(OleTest::DecodePng(picture.Picture.Png).Width, 2);

  const TBytes docx = TBytesBuilder().Text("PK\x03\x04").Text("word/document.xml").Bytes();
  const TOleObjectInfo document = OleInfoFromStorage(
      kOtherClass, ReaderOf({{L"Package", docx}, {L"\001CompObj", CompObj("Word: \"Draft\"", false, L"")}}));
  EXPECT_TRUE(document.Package.Present);
  // The colon and both quotes of the user type become underscores, and the ZIP content adds .docx.
  EXPECT_EQ(document.Package.LabelText, L"Word_ _Draft_.docx");
  EXPECT_EQ(document.Package.Data, docx);
  EXPECT_TRUE(document.Picture.IsEmpty());
  // Without a user type the label says what it is.
  EXPECT_EQ(OleInfoFromStorage(kOtherClass, ReaderOf({{L"Package", {'M', 'Z', 0, 0}}})).Package.LabelText,
            L"Embedded document.bin");
}

TEST(OleObjects, PresentationStreamWithTargetDevice) {
  TBytesBuilder b;
  // The device size counts its own four bytes, so 16 covers 12 bytes of device data.
  b.U32(0xFFFFFFFF).U32(8).U32(4 + 12).Raw(TBytes(12, 0xAB));  // a 12-byte target device
  // Aspect, index, advise flags and reserved, then width, height and a data size of 3.
  b.U32(1).U32(0xFFFFFFFF).U32(2).U32(0).U32(2540).U32(5080).U32(3).Raw(TBytes{7, 8, 9});
  TOlePresentation presentation;
  ASSERT_TRUE(ReadPresentationStream(b.Bytes(), presentation));
  EXPECT_EQ(presentation.Format, 8u);
  EXPECT_EQ(presentation.Width, 2540);
  EXPECT_EQ(presentation.Height, 5080);
  EXPECT_EQ(presentation.Data, (TBytes{7, 8, 9}));
  const TBytes named = TBytesBuilder().U32(4).Text("PNG").Raw(TBytes{0}).U32(3).Bytes();  // device size below 4
  EXPECT_FALSE(ReadPresentationStream(named, presentation));
  // After a failure the format name is expected empty.
  EXPECT_TRUE(presentation.FormatName.empty());
}

}  // namespace

namespace {

// The prefix maps "Segoe UI" to an installed font (scripts/prepare-prefix.sh).
TEST(OlePictures, PackagerIconShowsIconAndName) {
  const Shared::TOlePicture picture = Shared::PackagerIconPicture(L"Quarterly report.docx");
  ASSERT_FALSE(picture.IsEmpty());
  EXPECT_EQ(picture.Source, L"Packager icon (shell)");
  const OleTest::TPixels pixels = OleTest::DecodePng(picture.Png);
  ASSERT_EQ(pixels.Width, picture.Width);
  ASSERT_EQ(pixels.Height, picture.Height);
  EXPECT_GE(picture.Width, 48);
  // The upper bound keeps the name to a few lines beneath the 38-pixel band.
  EXPECT_GT(picture.Height, 38 + 5);  // the icon's band and at least a line of text
  EXPECT_LE(picture.Height, 38 + 40);
  // Counts pixels whose low byte (blue in ARGB) is below 0x80 in rows AFromY to AToY, excluding
  // AToY.
  const auto darkIn = [&pixels](int AFromY, int AToY) {
    int dark = 0;
    for (int y = AFromY; y < AToY; ++y)
      for (int x = 0; x < pixels.Width; ++x) dark += (pixels.At(x, y) & 0xFF) < 0x80;
    return dark;
  };
  EXPECT_GT(darkIn(36, pixels.Height), 20);  // the name
  // Rows 32 to 35 must stay clear of dark pixels.
  EXPECT_EQ(darkIn(32, 36), 0);              // nothing between icon and name
}

}  // namespace
