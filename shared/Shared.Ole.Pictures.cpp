#include "Shared.Ole.Pictures.h"

#include "Shared.Util.FileNames.h"

#include <windows.h>
#include <objidl.h>
#include <shellapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace Shared {

namespace {

struct TReleaser {
  void operator()(IUnknown* AObject) const { AObject->Release(); }
};
using TStreamPtr = std::unique_ptr<IStream, TReleaser>;

// Started on first use and kept for the process: GDI+ must not be shut down from static destructors.
bool GdiplusReady() {
  static const bool ready = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return ready;
}

// The image encoder whose MIME type is "image/png" (any case).
std::optional<CLSID> FindPngEncoder() {
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return std::nullopt;
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return std::nullopt;
  for (UINT i = 0; i < count; ++i)
    if (codecs[i].MimeType && ::lstrcmpiW(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  return std::nullopt;
}

const std::optional<CLSID>& PngEncoder() {
  static const std::optional<CLSID> encoder = FindPngEncoder();
  return encoder;
}

TStreamPtr MemoryStream(std::span<const uint8_t> ABytes) {
  IStream* raw = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &raw))) return nullptr;
  TStreamPtr stream(raw);
  if (!ABytes.empty() && (ABytes.size() > std::numeric_limits<ULONG>::max() ||
                          FAILED(stream->Write(ABytes.data(), static_cast<ULONG>(ABytes.size()), nullptr))))
    return nullptr;
  const LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

TBytes EncodePng(Gdiplus::Image& AImage) {
  const std::optional<CLSID>& encoder = PngEncoder();
  if (!encoder) return {};
  TStreamPtr stream = MemoryStream({});
  if (!stream || AImage.Save(stream.get(), &*encoder, nullptr) != Gdiplus::Ok) return {};
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > std::numeric_limits<ULONG>::max())
    return {};
  TBytes png(static_cast<size_t>(stat.cbSize.QuadPart));
  const LARGE_INTEGER start{};
  ULONG read = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(png.data(), static_cast<ULONG>(png.size()), &read)))
    return {};
  png.resize(read);
  return png;
}

bool StartsWith(std::span<const uint8_t> ABytes, std::initializer_list<uint8_t> APrefix) {
  return ABytes.size() >= APrefix.size() && std::equal(APrefix.begin(), APrefix.end(), ABytes.begin());
}

// The formats an OLE picture or a rendering comes in: BMP, JPEG, GIF, TIFF. Other bytes are not handed
// to GDI+, whose decoders for the rest (icons among them) are not all safe on damaged data.
bool IsKnownImage(std::span<const uint8_t> ABytes) {
  return StartsWith(ABytes, {'B', 'M'}) || StartsWith(ABytes, {0xFF, 0xD8, 0xFF}) ||
         StartsWith(ABytes, {'G', 'I', 'F', '8'}) || StartsWith(ABytes, {'I', 'I', 0x2A, 0}) ||
         StartsWith(ABytes, {'M', 'M', 0, 0x2A});
}

bool SideFits(int64_t ASide) { return ASide > 0 && ASide <= kMaxPictureSide; }

int16_t LoadI16(std::span<const uint8_t> ABytes, size_t AOffset) {
  return static_cast<int16_t>(ABytes[AOffset] | ABytes[AOffset + 1] << 8);
}

// The little-endian value at AOffset, nullopt past the end.
std::optional<uint32_t> LoadU32(std::span<const uint8_t> ABytes, size_t AOffset) {
  if (ABytes.size() < 4 || AOffset > ABytes.size() - 4) return std::nullopt;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | ABytes[AOffset + i];
  return value;
}

std::optional<uint16_t> LoadU16(std::span<const uint8_t> ABytes, size_t AOffset) {
  if (ABytes.size() < 2 || AOffset > ABytes.size() - 2) return std::nullopt;
  return static_cast<uint16_t>(ABytes[AOffset] | ABytes[AOffset + 1] << 8);
}

// Bytes of a packed DIB's colour table (and BI_BITFIELDS masks) after a header of AHeaderSize bytes.
std::optional<uint64_t> ColourTableSize(std::span<const uint8_t> ABytes, uint32_t AHeaderSize) {
  if (AHeaderSize == 12) {
    const std::optional<uint16_t> bits = LoadU16(ABytes, 10);
    if (!bits) return std::nullopt;
    return *bits <= 8 ? 3ull << *bits : 0;
  }
  const std::optional<uint16_t> bits = LoadU16(ABytes, 14);
  const std::optional<uint32_t> compression = LoadU32(ABytes, 16);
  const std::optional<uint32_t> used = LoadU32(ABytes, 32);
  if (!bits || !compression || !used) return std::nullopt;
  uint64_t size = *used != 0 ? 4ull * *used : (*bits <= 8 ? 4ull << *bits : 0);
  if (AHeaderSize == 40 && *compression == BI_BITFIELDS) size += 12;
  return size;
}

// Width/height from a placeable metafile's bounding box when not given (MS-WMF 2.3.2.3).
int32_t PlaceableSide(int32_t AGiven, int16_t AFrom, int16_t ATo, int16_t AUnitsPerInch) {
  if (AGiven > 0 || AUnitsPerInch <= 0) return AGiven;
  const int32_t span = std::abs(static_cast<int32_t>(ATo) - AFrom);
  return ::MulDiv(span, 96, AUnitsPerInch);
}

// META_SELECTCLIPREGION, META_SELECTOBJECT, META_SELECTPALETTE, META_DELETEOBJECT (MS-WMF 2.3.4):
// their first parameter is an index into the object table of NumberOfObjects entries.
bool UsesObjectIndex(uint16_t AFunction) {
  return AFunction == 0x012C || AFunction == 0x012D || AFunction == 0x0234 || AFunction == 0x01F0;
}

// The record walk of a metafile: every record lies within the bytes and the last is the end record.
// GDI plays records on the word of their sizes, so a damaged size must never reach it.
bool IsWellFormedWmf(std::span<const uint8_t> ABytes) {
  // MS-WMF 2.3.2.2 META_HEADER: type 1 or 2, header size 9 words; then records of RecordSize words
  // (at least 3: the size and the function) up to META_EOF (function 0).
  const std::optional<uint16_t> type = LoadU16(ABytes, 0);
  if (!type || (*type != 1 && *type != 2) || LoadU16(ABytes, 2) != std::optional<uint16_t>(9)) return false;
  const std::optional<uint16_t> objects = LoadU16(ABytes, 10);  // NumberOfObjects
  size_t pos = 18;
  while (objects) {
    const std::optional<uint32_t> words = LoadU32(ABytes, pos);
    const std::optional<uint16_t> function = LoadU16(ABytes, pos + 4);
    if (!words || !function || *words < 3 || *words > (ABytes.size() - pos) / 2) return false;
    if (*function == 0) return true;
    if (UsesObjectIndex(*function) && (*words < 4 || *LoadU16(ABytes, pos + 6) >= *objects)) return false;
    pos += size_t{*words} * 2;
  }
  return false;
}

bool IsWellFormedEmf(std::span<const uint8_t> ABytes) {
  // MS-EMF 2.3.4.2 / 2.3.4.1: records of Type and Size (a multiple of 4, at least 8) up to EMR_EOF (14).
  size_t pos = 0;
  while (true) {
    const std::optional<uint32_t> type = LoadU32(ABytes, pos);
    const std::optional<uint32_t> size = LoadU32(ABytes, pos + 4);
    if (!type || !size || *size < 8 || *size % 4 != 0 || *size > ABytes.size() - pos) return false;
    if (*type == 14) return true;
    pos += *size;
  }
}

struct TIconDestroyer {
  void operator()(HICON AIcon) const { ::DestroyIcon(AIcon); }
};

}  // namespace

TBytes PictureBytesToPng(std::span<const uint8_t> ABytes, int32_t AWidth, int32_t AHeight) {
  if (ABytes.size() <= 7) return {};
  if (StartsWith(ABytes, {0xD7, 0xCD, 0xC6, 0x9A}) && ABytes.size() > 22) {
    const int16_t unitsPerInch = LoadI16(ABytes, 14);
    const int32_t width = PlaceableSide(AWidth, LoadI16(ABytes, 6), LoadI16(ABytes, 10), unitsPerInch);
    const int32_t height = PlaceableSide(AHeight, LoadI16(ABytes, 8), LoadI16(ABytes, 12), unitsPerInch);
    return MetafileToPng(ABytes.subspan(22), false, width, height);
  }
  if (StartsWith(ABytes, {0x01, 0x00, 0x09, 0x00}) || StartsWith(ABytes, {0x02, 0x00, 0x09, 0x00}))
    return MetafileToPng(ABytes, false, AWidth, AHeight);
  if (ABytes.size() >= 45 && StartsWith(ABytes, {0x01, 0x00, 0x00, 0x00}) && ABytes[40] == 0x20 && ABytes[41] == 0x45 &&
      ABytes[42] == 0x4D && ABytes[43] == 0x46)
    return MetafileToPng(ABytes, true, AWidth, AHeight);
  return ImageToPng(ABytes);
}

TBytes DibToPng(std::span<const uint8_t> ABytes) {
  const std::optional<uint32_t> headerSize = LoadU32(ABytes, 0);
  if (!headerSize || *headerSize < 12 || *headerSize > ABytes.size()) return {};
  const std::optional<uint64_t> tableSize = ColourTableSize(ABytes, *headerSize);
  // A colour table that claims more than the bytes hold would put the pixels past the end.
  if (!tableSize || *headerSize + *tableSize > ABytes.size()) return {};
  if (ABytes.size() > std::numeric_limits<uint32_t>::max() - 14) return {};
  TBytes file;
  file.reserve(ABytes.size() + 14);
  const auto put32 = [&file](uint32_t AValue) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(AValue >> shift));
  };
  file.push_back('B');
  file.push_back('M');
  put32(static_cast<uint32_t>(ABytes.size() + 14));
  put32(0);
  put32(static_cast<uint32_t>(14 + *headerSize + *tableSize));
  file.insert(file.end(), ABytes.begin(), ABytes.end());
  return ImageToPng(file);
}

TBytes ImageToPng(std::span<const uint8_t> ABytes) {
  if (ABytes.size() <= 7) return {};
  if (StartsWith(ABytes, {0x89, 'P', 'N', 'G'})) return TBytes(ABytes.begin(), ABytes.end());
  try {
    if (!IsKnownImage(ABytes) || !GdiplusReady()) return {};
    TStreamPtr stream = MemoryStream(ABytes);
    if (!stream) return {};
    Gdiplus::Bitmap bitmap(stream.get());
    if (bitmap.GetLastStatus() != Gdiplus::Ok || bitmap.GetWidth() == 0) return {};
    if (!SideFits(bitmap.GetWidth()) || !SideFits(bitmap.GetHeight())) return {};
    return EncodePng(bitmap);
  } catch (...) {
    return {};
  }
}

TBytes MetafileToPng(std::span<const uint8_t> ABytes, bool AEnhanced, int32_t AWidth, int32_t AHeight) {
  if (ABytes.empty() || ABytes.size() > std::numeric_limits<UINT>::max()) return {};
  if (AEnhanced ? !IsWellFormedEmf(ABytes) : !IsWellFormedWmf(ABytes)) return {};
  try {
    if (!GdiplusReady()) return {};
    const auto size = static_cast<UINT>(ABytes.size());
    HENHMETAFILE handle = nullptr;
    if (AEnhanced) {
      handle = ::SetEnhMetaFileBits(size, ABytes.data());
    } else {
      const METAFILEPICT picture{MM_ANISOTROPIC, AWidth, AHeight, nullptr};
      handle = ::SetWinMetaFileBits(size, ABytes.data(), nullptr, &picture);
    }
    if (!handle) return {};
    Gdiplus::Metafile metafile(handle, TRUE);  // deletes the handle with it
    if (metafile.GetLastStatus() != Gdiplus::Ok) return {};
    const int64_t width = AWidth > 0 ? AWidth : metafile.GetWidth();
    const int64_t height = AHeight > 0 ? AHeight : metafile.GetHeight();
    if (!SideFits(width) || !SideFits(height)) return {};
    Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    if (graphics.Clear(Gdiplus::Color(255, 255, 255, 255)) != Gdiplus::Ok ||
        graphics.DrawImage(&metafile, Gdiplus::Rect(0, 0, static_cast<INT>(width), static_cast<INT>(height))) !=
            Gdiplus::Ok)
      return {};
    return EncodePng(bitmap);
  } catch (...) {
    return {};
  }
}

TOlePicture PackagerIconPicture(const std::wstring& AFileName) {
  try {
    std::wstring ext = ExtractFileExt(AFileName);
    if (ext.empty()) ext = L".bin";
    SHFILEINFOW info{};
    ::SHGetFileInfoW(ext.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), SHGFI_ICON | SHGFI_USEFILEATTRIBUTES);
    if (!info.hIcon) return {};
    const std::unique_ptr<std::remove_pointer_t<HICON>, TIconDestroyer> icon(info.hIcon);
    if (!GdiplusReady()) return {};
    const Gdiplus::Font font(L"Segoe UI", 9, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    if (font.GetLastStatus() != Gdiplus::Ok) return {};
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000));

    Gdiplus::Bitmap probe(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics measure(&probe);
    Gdiplus::RectF bounds;
    if (measure.MeasureString(AFileName.c_str(), -1, &font, Gdiplus::RectF(0, 0, 180, 40), &format, &bounds) !=
        Gdiplus::Ok)
      return {};
    const int32_t width = std::max(static_cast<int32_t>(bounds.Width) + 8, 48);
    const int32_t height = static_cast<int32_t>(bounds.Height) + 38;

    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
      Gdiplus::Graphics graphics(&bitmap);
      graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
      graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      const Gdiplus::RectF box(0, 36, static_cast<Gdiplus::REAL>(width), static_cast<Gdiplus::REAL>(height - 36));
      if (graphics.DrawString(AFileName.c_str(), -1, &font, box, &format, &brush) != Gdiplus::Ok) return {};
      const HDC dc = graphics.GetHDC();
      if (!dc) return {};
      ::DrawIconEx(dc, (width - 32) / 2, 0, icon.get(), 32, 32, 0, nullptr, DI_NORMAL);
      graphics.ReleaseHDC(dc);
    }
    TOlePicture picture;
    picture.Png = EncodePng(bitmap);
    if (picture.IsEmpty()) return {};
    picture.Width = width;
    picture.Height = height;
    picture.Source = L"Packager icon (shell)";
    return picture;
  } catch (...) {
    return {};
  }
}

}  // namespace Shared
