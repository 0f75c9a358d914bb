// Pictures of OLE objects as PNG bytes, made with GDI+ (started once per process, on first use):
// metafiles (placeable, standard, enhanced), packed DIBs, any image GDI+ reads, and the shell icon
// of a packaged file with its name. Nothing raises: a failure gives empty bytes or an empty picture.
#pragma once

#include "Shared.Util.CodePages.h"

#include <cstdint>
#include <span>
#include <string>

namespace Shared {

struct TOlePicture {
  TBytes Png;
  int32_t Width = 0;
  int32_t Height = 0;
  std::wstring Source;  // where the picture came from
  bool IsEmpty() const { return Png.empty(); }
};

// Pictures above this many pixels in either direction are not rendered.
constexpr int32_t kMaxPictureSide = 8000;

// By the first bytes: a placeable, standard or enhanced metafile (rendered at AWidth x AHeight, or
// its own size when those are 0 or less), otherwise an image (ImageToPng).
TBytes PictureBytesToPng(std::span<const uint8_t> ABytes, int32_t AWidth, int32_t AHeight);
// A packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, pixels) without file header.
TBytes DibToPng(std::span<const uint8_t> ABytes);
// PNG bytes as they are; a BMP, JPEG, GIF or TIFF image re-encoded as PNG.
TBytes ImageToPng(std::span<const uint8_t> ABytes);
TBytes MetafileToPng(std::span<const uint8_t> ABytes, bool AEnhanced, int32_t AWidth, int32_t AHeight);
// The shell icon of the file name's type with the name centred under it (font "Segoe UI", 9 points).
TOlePicture PackagerIconPicture(const std::wstring& AFileName);

}  // namespace Shared
