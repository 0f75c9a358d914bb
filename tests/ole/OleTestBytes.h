// Byte builders for OLE test inputs (little-endian fields as MS-OLEDS and MS-WMF lay them out) and a
// PNG decoder that gives the tests pixels to compare.
#pragma once

#include "Shared.Util.CodePages.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace OleTest {

using Shared::TBytes;

class TBytesBuilder {
 public:
  TBytesBuilder& U16(uint16_t AValue);
  TBytesBuilder& U32(uint32_t AValue);
  TBytesBuilder& Raw(std::span<const uint8_t> ABytes);
  TBytesBuilder& Text(const std::string& AText);  // the bytes, no terminator
  TBytesBuilder& AnsiZ(const std::string& AText);
  TBytesBuilder& AnsiLP(const std::string& AText);  // length with the NUL, the bytes, the NUL
  TBytesBuilder& UnicodeLP(const std::wstring& AText);
  TBytesBuilder& Guid(const GUID& AGuid);
  const TBytes& Bytes() const { return FBytes; }

 private:
  TBytes FBytes;
};

// Packager data (type 3) with a Unicode tail; ATailCut: bytes cut off the end of the tail.
TBytes PackageData(const std::string& ALabel, const std::string& ASource, const std::string& ATemp, const TBytes& AData,
                   const std::wstring& AWideLabel, size_t ATailCut = 0);
// An OLE 1.0 object (MS-OLEDS 2.2.4): embedded when AFormatId is 2, with native data and a presentation.
TBytes Ole1Object(uint32_t AFormatId, const std::string& AClassName, const TBytes& ANative,
                  const TBytes& APresentation);
// An OLEPresentationStream with a standard clipboard format.
TBytes PresentationStream(uint32_t AFormat, int32_t AWidthHimetric, int32_t AHeightHimetric, const TBytes& AData);
// A 2 x 2 24-bit packed DIB: top row red, white; bottom row blue, green.
TBytes Dib2x2();
// A placeable metafile whose box is AWidth x AHeight units at AUnitsPerInch, the left half filled black.
TBytes PlaceableMetafile(int16_t AWidth, int16_t AHeight, uint16_t AUnitsPerInch);

struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Argb;  // row by row from the top
  uint32_t At(int AX, int AY) const { return Argb[static_cast<size_t>(AY) * Width + AX]; }
};
// Decodes PNG bytes with GDI+; Width 0 when they are not a PNG.
TPixels DecodePng(const TBytes& APng);

}  // namespace OleTest
