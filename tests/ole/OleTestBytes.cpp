/*
 * Appends little-endian fields to one growing byte vector, each builder call returning the builder
 * so calls chain, and assembles the composite inputs (packager data, OLE 1.0 objects, presentation
 * streams, a DIB, a placeable metafile) from those few primitives. DecodePng is the way back: it
 * loads PNG bytes through GDI+ from an in-memory stream and copies every pixel into a top-down
 * ARGB vector that TPixels::At indexes.
 */
#include "OleTestBytes.h"

#include <objidl.h>
#include <gdiplus.h>

namespace OleTest {

// Low byte first.
TBytesBuilder& TBytesBuilder::U16(uint16_t AValue) {
  FBytes.push_back(static_cast<uint8_t>(AValue));
  FBytes.push_back(static_cast<uint8_t>(AValue >> 8));
  return *this;
}

// Low half first, so 0x12345678 is written 78 56 34 12.
TBytesBuilder& TBytesBuilder::U32(uint32_t AValue) {
  U16(static_cast<uint16_t>(AValue));
  return U16(static_cast<uint16_t>(AValue >> 16));
}

TBytesBuilder& TBytesBuilder::Raw(std::span<const uint8_t> ABytes) {
  FBytes.insert(FBytes.end(), ABytes.begin(), ABytes.end());
  return *this;
}

TBytesBuilder& TBytesBuilder::Text(const std::string& AText) {
  FBytes.insert(FBytes.end(), AText.begin(), AText.end());
  return *this;
}

TBytesBuilder& TBytesBuilder::AnsiZ(const std::string& AText) {
  Text(AText);
  FBytes.push_back(0);
  return *this;
}

TBytesBuilder& TBytesBuilder::AnsiLP(const std::string& AText) {
  // The count includes the NUL: "PBrush" is written as 7, then the six letters and 0.
  U32(static_cast<uint32_t>(AText.size() + 1));
  return AnsiZ(AText);
}

TBytesBuilder& TBytesBuilder::UnicodeLP(const std::wstring& AText) {
  // The count is in characters without any terminator; each wchar_t is cut to 16 bits.
  U32(static_cast<uint32_t>(AText.size()));
  for (wchar_t c : AText) U16(static_cast<uint16_t>(c));
  return *this;
}

TBytesBuilder& TBytesBuilder::Guid(const GUID& AGuid) {
  // Copies the GUID's bytes as they lie in memory.
  return Raw({reinterpret_cast<const uint8_t*>(&AGuid), sizeof(GUID)});
}

TBytes PackageData(const std::string& ALabel, const std::string& ASource, const std::string& ATemp, const TBytes& AData,
                   const std::wstring& AWideLabel, size_t ATailCut) {
  TBytesBuilder b;
  // Type 3 marks embedded data here, where the link input writes 1.
  b.U16(2).AnsiZ(ALabel).AnsiZ(ASource).U16(0).U16(3);
  b.U32(static_cast<uint32_t>(ATemp.size() + 1)).AnsiZ(ATemp);
  b.U32(static_cast<uint32_t>(AData.size())).Raw(AData);
  // The wide forms are widened byte by byte, so only ASCII paths match their ANSI forms; the wide
  // label is given on its own.
  b.UnicodeLP(std::wstring(ATemp.begin(), ATemp.end())).UnicodeLP(AWideLabel);
  b.UnicodeLP(std::wstring(ASource.begin(), ASource.end()));
  TBytes bytes = b.Bytes();
  bytes.resize(bytes.size() - ATailCut);
  return bytes;
}

TBytes Ole1Object(uint32_t AFormatId, const std::string& AClassName, const TBytes& ANative,
                  const TBytes& APresentation) {
  TBytesBuilder b;
  // Both empty strings are written as a count of 1 and a single NUL.
  b.U32(0x00000501).U32(AFormatId).AnsiLP(AClassName).AnsiLP("").AnsiLP("");
  // The presentation follows the native data directly, with no count of its own.
  b.U32(static_cast<uint32_t>(ANative.size())).Raw(ANative).Raw(APresentation);
  return b.Bytes();
}

TBytes PresentationStream(uint32_t AFormat, int32_t AWidthHimetric, int32_t AHeightHimetric, const TBytes& AData) {
  TBytesBuilder b;
  // A target device size of 4 means the size field alone.
  b.U32(0xFFFFFFFF).U32(AFormat).U32(4);   // no target device
  b.U32(1).U32(0xFFFFFFFF).U32(2).U32(0);  // aspect, index, advise flags, reserved
  // Signed sizes are stored as their two's complement bits.
  b.U32(static_cast<uint32_t>(AWidthHimetric)).U32(static_cast<uint32_t>(AHeightHimetric));
  b.U32(static_cast<uint32_t>(AData.size())).Raw(AData);
  return b.Bytes();
}

TBytes Dib2x2() {
  TBytesBuilder b;
  // A positive height makes the rows bottom-up; 2 pixels x 3 bytes = 6, padded to 8, so 16 bytes
  // for two rows.
  b.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
  const uint8_t bottom[] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0};     // blue, green (BGR), padded
  const uint8_t top[] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};  // red, white
  return b.Raw(bottom).Raw(top).Bytes();
}

TBytes PlaceableMetafile(int16_t AWidth, int16_t AHeight, uint16_t AUnitsPerInch) {
  TBytesBuilder records;
  // Record sizes are in words and include the three-word record header: 5 words here are 3 plus 2
  // parameters.
  records.U32(5).U16(0x020B).U16(0).U16(0);                                                           // SETWINDOWORG
  records.U32(5).U16(0x020C).U16(static_cast<uint16_t>(AHeight)).U16(static_cast<uint16_t>(AWidth));  // SETWINDOWEXT
  records.U32(7).U16(0x02FC).U16(0).U32(0x00000000).U16(0);  // CREATEBRUSHINDIRECT solid black
  records.U32(4).U16(0x012D).U16(0);                         // SELECTOBJECT
  // The rectangle record takes bottom, right, top, left, so it covers x 0 to AWidth / 2 over the
  // full height.
  records.U32(7).U16(0x041B).U16(static_cast<uint16_t>(AHeight)).U16(static_cast<uint16_t>(AWidth / 2)).U16(0).U16(0);
  records.U32(3).U16(0);  // EOF
  // The file size in words counts the 9-word header and the records.
  const uint32_t words = static_cast<uint32_t>(9 + records.Bytes().size() / 2);

  // Eleven words: the key, a zero handle, the box from (0, 0) to (AWidth, AHeight), the units per
  // inch, a reserved doubleword, and the checksum last.
  uint16_t header[11] = {0xCDD7,        0x9AC6, 0, 0, 0, static_cast<uint16_t>(AWidth), static_cast<uint16_t>(AHeight),
                         AUnitsPerInch, 0,      0, 0};
  // The checksum is the XOR of the first ten words.
  for (int i = 0; i < 10; ++i) header[10] ^= header[i];
  TBytesBuilder b;
  for (uint16_t word : header) b.U16(word);
  // Type, 9-word header size, version, file size, one object (the brush), largest record of 7
  // words, and no parameters.
  b.U16(1).U16(9).U16(0x0300).U32(words).U16(1).U32(7).U16(0);  // META_HEADER
  return b.Raw(records.Bytes()).Bytes();
}

TPixels DecodePng(const TBytes& APng) {
  // GDI+ starts once per process and is never shut down; the token is not kept.
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  TPixels pixels;
  // Only the first two signature bytes are checked before decoding.
  if (!started || APng.size() < 8 || APng[0] != 0x89 || APng[1] != 'P') return pixels;
  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return pixels;
  stream->Write(APng.data(), static_cast<ULONG>(APng.size()), nullptr);
  const LARGE_INTEGER start{};
  // Bitmap reads from the current position, so the stream goes back to its start after the write.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  {
    Gdiplus::Bitmap bitmap(stream);
    if (bitmap.GetLastStatus() == Gdiplus::Ok) {
      pixels.Width = static_cast<int>(bitmap.GetWidth());
      pixels.Height = static_cast<int>(bitmap.GetHeight());
      for (int y = 0; y < pixels.Height; ++y)
        for (int x = 0; x < pixels.Width; ++x) {
          Gdiplus::Color color;
          bitmap.GetPixel(x, y, &color);
          // Row by row from the top, which is the order TPixels::At indexes.
          pixels.Argb.push_back(color.GetValue());
        }
    }
  }
  stream->Release();
  return pixels;
}

}  // namespace OleTest
