/*
 * Decodes the stored forms of OLE objects into TOleObjectInfo records and writes a file out as a
 * packager object. Every decoder reads through a TByteReader, whose sticky failure lets a parser
 * issue a run of reads, check Failed once and clear its output when it is set. OleInfoFromStorage
 * and OleInfoFromOle1 gather the user type, the package from Ole10Native or native data, and a
 * picture from presentation streams, CONTENTS or a packager icon. On the writing side
 * BuildPackageNative and PackageCompObj produce byte layouts that ParsePackage and CompObjUserType
 * read back, and WritePackageStorage puts them into an IStorage.
 */
#include "Shared.Ole.Objects.h"

#include "Shared.Util.FileNames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace Shared {

const GUID CLSID_Package = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID CLSID_StaticMetafile = {0x00000315, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID CLSID_StaticDib = {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID CLSID_Picture_EnhMetafile = {0x00000319, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

constexpr uint32_t kUnicodeMarker = 0x71B239F4;  // MS-OLEDS 2.3.7 CompObjStream
constexpr uint32_t kCF_BITMAP = 2;
constexpr uint32_t kCF_METAFILEPICT = 3;
constexpr uint32_t kCF_DIB = 8;
constexpr uint32_t kCF_ENHMETAFILE = 14;
// Caps the loop in PictureFromStorage at the thousand names that PresentationStreamName's three
// digits can form.
constexpr int kMaxPresentationStreams = 1000;

// Compares every byte of the two structures, so GUIDs match only when all fields are equal.
bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

bool IsStaticPictureClass(const GUID& AClassId) {
  return SameGuid(AClassId, CLSID_StaticDib) || SameGuid(AClassId, CLSID_StaticMetafile) ||
         SameGuid(AClassId, CLSID_Picture_EnhMetafile);
}

// A plain byte search anywhere in the data, without reading ZIP entries; a match inside some
// member's stored bytes counts as well.
bool Contains(std::span<const uint8_t> ABytes, std::string_view AText) {
  const auto* text = reinterpret_cast<const uint8_t*>(AText.data());
  return std::search(ABytes.begin(), ABytes.end(), text, text + AText.size()) != ABytes.end();
}

// "\002OlePres000" .. "\002OlePres999"
std::wstring PresentationStreamName(int AIndex) {
  // Three decimal digits, valid for AIndex in 0..999: 42 gives "042", so the name ends in
  // "OlePres042".
  wchar_t digits[4] = {static_cast<wchar_t>(L'0' + AIndex / 100), static_cast<wchar_t>(L'0' + AIndex / 10 % 10),
                       static_cast<wchar_t>(L'0' + AIndex % 10), 0};
  return std::wstring(L"\002OlePres") + digits;
}

// Any format other than CF_METAFILEPICT and CF_DIB is labelled CF_ENHMETAFILE; PresentationPng
// gives PNG bytes only for these three.
const wchar_t* FormatSuffix(uint32_t AFormat) {
  switch (AFormat) {
    case kCF_METAFILEPICT: return L" CF_METAFILEPICT";
    case kCF_DIB: return L" CF_DIB";
    default: return L" CF_ENHMETAFILE";
  }
}

// The PNG of a presentation's data by its clipboard format; empty for formats without a picture.
TBytes PresentationPng(const TOlePresentation& APresentation, int32_t AWidth, int32_t AHeight) {
  // Metafiles get the pixel size to render at; DibToPng is given no size.
  switch (APresentation.Format) {
    case kCF_METAFILEPICT:
    case kCF_ENHMETAFILE: return PictureBytesToPng(APresentation.Data, AWidth, AHeight);
    case kCF_DIB: return DibToPng(APresentation.Data);
    default: return {};
  }
}

// Used by PictureFromStorage only for the static picture classes. CONTENTS is first tried as bare
// picture bytes; if that gives no PNG it is read as a presentation stream, whose HIMETRIC size is
// turned into pixels before rendering.
TOlePicture PictureFromContents(const TOleStreamReader& AReader) {
  const TBytes bytes = AReader(L"CONTENTS");
  if (bytes.empty()) return {};
  TOlePicture picture;
  picture.Png = PictureBytesToPng(bytes, 0, 0);
  TOlePresentation presentation;
  if (picture.Png.empty() && ReadPresentationStream(bytes, presentation)) {
    picture.Width = HimetricToPixels(presentation.Width);
    picture.Height = HimetricToPixels(presentation.Height);
    picture.Png = presentation.Format == kCF_DIB ? DibToPng(presentation.Data)
                                                 : PictureBytesToPng(presentation.Data, picture.Width, picture.Height);
  }
  // Neither reading gave PNG bytes, so neither a picture nor a source is reported.
  if (picture.Png.empty()) return {};
  picture.Source = L"CONTENTS";
  return picture;
}

// Little-endian writers matching TByteReader, so BuildPackageNative's output reads back through
// ParsePackage.
void PutU16(TBytes& AOut, uint16_t AValue) {
  AOut.push_back(static_cast<uint8_t>(AValue));
  AOut.push_back(static_cast<uint8_t>(AValue >> 8));
}

void PutU32(TBytes& AOut, uint32_t AValue) {
  for (int shift = 0; shift < 32; shift += 8) AOut.push_back(static_cast<uint8_t>(AValue >> shift));
}

void PutBytes(TBytes& AOut, std::span<const uint8_t> ABytes) { AOut.insert(AOut.end(), ABytes.begin(), ABytes.end()); }

// A 32-bit count of UTF-16 units, then the units; AWithNul: a terminating NUL, counted.
void PutUnicodeLP(TBytes& AOut, const std::wstring& AText, bool AWithNul) {
  // With AWithNul the count includes the terminator: "Package" gives a count of 8 followed by 16
  // bytes of units.
  PutU32(AOut, static_cast<uint32_t>(AText.size() + (AWithNul ? 1 : 0)));
  for (wchar_t c : AText) PutU16(AOut, static_cast<uint16_t>(c));
  if (AWithNul) PutU16(AOut, 0);
}

// A 32-bit length including the NUL, the ANSI bytes, the NUL.
void PutAnsiLP(TBytes& AOut, const std::wstring& AText) {
  // Converted first so the length counts the ANSI bytes actually written, which can differ from
  // the number of wide characters.
  const TBytes bytes = TextToBytes(AText, CP_ACP);
  PutU32(AOut, static_cast<uint32_t>(bytes.size() + 1));
  PutBytes(AOut, bytes);
  AOut.push_back(0);
}

// MS-OLEDS 2.3.7 CompObjStream of a packager object.
TBytes PackageCompObj() {
  // The layout CompObjUserType reads: a 28-byte header of three 32-bit values and the class id,
  // the ANSI user type, a zero clipboard marker, the ANSI prog id of length 8, the Unicode marker,
  // then the Unicode user type; reading it back gives "Package".
  TBytes out;
  PutU32(out, 0xFFFE0001);
  PutU32(out, 0x00000A03);
  PutU32(out, 0xFFFFFFFF);
  PutBytes(out, {reinterpret_cast<const uint8_t*>(&CLSID_Package), sizeof(GUID)});
  PutAnsiLP(out, L"Package");
  PutU32(out, 0);  // no clipboard format
  PutAnsiLP(out, L"Package");
  PutU32(out, kUnicodeMarker);
  PutUnicodeLP(out, L"Package", true);
  // A zero Unicode clipboard marker, then the Unicode prog id.
  PutU32(out, 0);
  PutUnicodeLP(out, L"Package", true);
  return out;
}

// MS-OLEDS 2.3.3 OLEStream of an embedded object: version 0x02000001, flags, link update option, reserved.
TBytes EmbeddedOleStream() {
  TBytes out;
  PutU32(out, 0x02000001);
  for (int i = 0; i < 3; ++i) PutU32(out, 0);
  return out;
}

// Deleter so a COM pointer held in unique_ptr is released on every return path.
struct TReleaser {
  void operator()(IUnknown* AObject) const { AObject->Release(); }
};

HRESULT WriteStream(IStorage* AStorage, const wchar_t* AName, const TBytes& ABytes) {
  IStream* raw = nullptr;
  // STGM_CREATE replaces a stream of the same name; a failure returns before there is a pointer to
  // release.
  HRESULT hr = AStorage->CreateStream(AName, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, &raw);
  if (FAILED(hr)) return hr;
  const std::unique_ptr<IStream, TReleaser> stream(raw);
  // An empty payload skips Write but still commits, leaving an empty stream.
  if (!ABytes.empty()) {
    hr = stream->Write(ABytes.data(), static_cast<ULONG>(ABytes.size()), nullptr);
    if (FAILED(hr)) return hr;
  }
  return stream->Commit(STGC_DEFAULT);
}

struct THandleCloser {
  void operator()(HANDLE AHandle) const { ::CloseHandle(AHandle); }
};

// The whole file; nullopt when it cannot be read. ATooLarge: its size does not fit a 32-bit count.
std::optional<TBytes> ReadWholeFile(const std::wstring& AFileName, bool& ATooLarge) {
  // Reset first so the caller can test ATooLarge after any nullopt.
  ATooLarge = false;
  const HANDLE raw = ::CreateFileW(AFileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::nullopt;
  // From here the handle is closed on every return, the early failures below included.
  const std::unique_ptr<void, THandleCloser> file(raw);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(raw, &size)) return std::nullopt;
  // Checked before allocating: each ReadFile takes a DWORD count, and the packager layout stores
  // the size in 32 bits.
  if (static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<uint32_t>::max()) {
    ATooLarge = true;
    return std::nullopt;
  }
  TBytes bytes(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!::ReadFile(raw, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr))
      return std::nullopt;
    // A zero read before the expected size means the file got shorter; the resize below keeps only
    // the bytes read.
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// The path a package records as its temporary copy; nothing is created on disk.
std::wstring TempPathOf(const std::wstring& ALabel) {
  std::wstring temp(MAX_PATH, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"TEMP", temp.data(), static_cast<DWORD>(temp.size()));
  // GetEnvironmentVariableW gives 0 when TEMP is missing and the needed size when MAX_PATH is too
  // small; both leave temp empty, so the result is a backslash followed by the label.
  temp.resize(length < temp.size() ? length : 0);
  if (temp.empty() || temp.back() != L'\\') temp += L'\\';
  return temp + ALabel;
}

}  // namespace

// --- TByteReader ---

bool TByteReader::Take(uint64_t ACount) {
  // Once FFailed is set it stays set, so even a count of 0 fails afterwards; the count is compared
  // in 64 bits, so a huge claimed size cannot wrap.
  if (FFailed || ACount > Remaining()) FFailed = true;
  return !FFailed;
}

uint16_t TByteReader::ReadU16() {
  if (!Take(2)) return 0;
  // Low byte first: bytes 34 12 give 0x1234.
  const uint16_t value = static_cast<uint16_t>(FData[FPos] | FData[FPos + 1] << 8);
  FPos += 2;
  return value;
}

uint32_t TByteReader::ReadU32() {
  if (!Take(4)) return 0;
  uint32_t value = 0;
  // Built from the last byte down, so bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) value = value << 8 | FData[FPos + i];
  FPos += 4;
  return value;
}

TBytes TByteReader::ReadBytes(uint64_t ACount) {
  if (!Take(ACount)) return {};
  // Take has checked ACount against Remaining, so the casts lose no bits and the copy stays inside
  // FData.
  const auto first = FData.begin() + static_cast<ptrdiff_t>(FPos);
  FPos += static_cast<size_t>(ACount);
  return TBytes(first, first + static_cast<ptrdiff_t>(ACount));
}

void TByteReader::SkipBytes(uint64_t ACount) {
  if (Take(ACount)) FPos += static_cast<size_t>(ACount);
}

std::wstring TByteReader::ReadAnsiZ() {
  if (FFailed) return {};
  const std::span<const uint8_t> rest = Rest();
  const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
  // A missing terminator fails the reader rather than taking the rest as text.
  if (zero == rest.end()) {
    FFailed = true;
    return {};
  }
  const size_t length = static_cast<size_t>(zero - rest.begin());
  // The terminator is consumed too; a 0 at Pos gives an empty string after one byte.
  FPos += length + 1;
  return AnsiFromBytes(rest.first(length));
}

std::wstring TByteReader::ReadAnsiLP() {
  const uint32_t length = ReadU32();
  // A zero length returns empty without failing; a length past the end fails through Take.
  if (length == 0 || !Take(length)) return {};
  const std::span<const uint8_t> text = Rest().first(length);
  FPos += length;
  return AnsiFromBytes(text);
}

std::wstring TByteReader::ReadUnicodeLP() {
  const uint32_t count = ReadU32();
  if (FFailed || count == 0) return {};
  if (count > Remaining() / 2) {  // 64-bit safe: the byte count is never computed from the claim
    FFailed = true;
    return {};
  }
  // Reached only when the count fits: with 3 bytes left, a count of 2 failed above because 2 > 3 /
  // 2 = 1.
  std::wstring text(count, L'\0');
  for (uint32_t i = 0; i < count; ++i)
    text[i] = static_cast<wchar_t>(FData[FPos + 2 * i] | FData[FPos + 2 * i + 1] << 8);
  // All units are consumed, including trailing NULs that are trimmed from the text afterwards.
  FPos += 2 * static_cast<size_t>(count);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring AnsiFromBytes(std::span<const uint8_t> ABytes) {
  size_t length = ABytes.size();
  while (length > 0 && ABytes[length - 1] == 0) --length;
  // Empty or all-zero input gives an empty string without calling BytesToText.
  if (length == 0) return {};
  return BytesToText(std::string_view(reinterpret_cast<const char*>(ABytes.data()), length), CP_ACP);
}

int32_t HimetricToPixels(int32_t AValue) {
  // Negated in 64 bits so the most negative int32 does not overflow.
  const int64_t magnitude = AValue < 0 ? -static_cast<int64_t>(AValue) : AValue;
  // Adding half the divisor rounds the quotient: 1000 HIMETRIC gives (96000 + 1270) / 2540 = 38
  // pixels.
  return static_cast<int32_t>((magnitude * 96 + 1270) / 2540);  // MulDiv's rounding
}

std::wstring TOlePackage::FileName() const {
  std::wstring label = LabelText;
  // Only backslashes are separators afterwards, so a label written with forward slashes still
  // gives its last part.
  std::replace(label.begin(), label.end(), L'/', L'\\');
  std::wstring name = ExtractFileName(label);
  if (name.empty()) name = ExtractFileName(SourcePath);
  if (name.empty()) name = ExtractFileName(TempPath);
  return name;
}

// --- OLE 1.0 ---

bool ParseOle1Object(std::span<const uint8_t> ABytes, TOle1Object& AObject) {
  // Cleared first so a false return always leaves an empty object.
  AObject = {};
  TByteReader reader(ABytes);
  reader.ReadU32();  // OLEVersion
  const uint32_t formatId = reader.ReadU32();
  // FormatID 1 is a linked object and 2 an embedded one; any other value, or fewer than 8 bytes,
  // is refused.
  if (reader.Failed() || (formatId != 1 && formatId != 2)) return false;
  AObject.Linked = formatId == 1;
  AObject.ClassName = reader.ReadAnsiLP();
  AObject.TopicName = reader.ReadAnsiLP();
  AObject.ItemName = reader.ReadAnsiLP();
  if (AObject.Linked) {
    // The link fields are read only to move past them; a linked object has no native data here.
    reader.ReadAnsiLP();  // NetworkName
    reader.ReadU32();     // Reserved
    reader.ReadU32();     // LinkUpdateOption
  } else {
    // The 32-bit size is read first and bounds the copy; a size past the end fails the reader.
    AObject.NativeData = reader.ReadBytes(reader.ReadU32());
  }
  if (reader.Failed()) {
    AObject = {};
    return false;
  }
  AObject.Valid = true;
  // Read from where the object ended; a missing or bad presentation leaves the object valid with
  // no picture.
  AObject.Picture = ReadOle1Presentation(reader);
  return true;
}

TOlePicture ReadOle1Presentation(TByteReader& AReader) {
  AReader.ReadU32();  // OLEVersion
  // Anything but 5 in the second field, or too few bytes, means no picture follows.
  if (AReader.ReadU32() != 5 || AReader.Failed()) return {};
  const std::wstring className = AReader.ReadAnsiLP();
  TOlePicture picture;
  if (className == L"METAFILEPICT") {
    const int32_t width = static_cast<int32_t>(AReader.ReadU32());
    const int32_t height = static_cast<int32_t>(AReader.ReadU32());
    const uint32_t size = AReader.ReadU32();
    // The size counts the 8 bytes skipped next: 108 gives 100 bytes of metafile data, and below 8
    // there is nothing to skip.
    if (AReader.Failed() || size <= 7) return {};
    AReader.SkipBytes(8);  // mapping mode and extents of the METAFILEPICT
    const TBytes data = AReader.ReadBytes(size - 8);
    if (AReader.Failed()) return {};
    picture.Width = HimetricToPixels(width);
    picture.Height = HimetricToPixels(height);
    picture.Png = PictureBytesToPng(data, picture.Width, picture.Height);
    picture.Source = L"OLE 1.0 METAFILEPICT";
  } else if (className == L"DIB" || className == L"BITMAP") {
    const int32_t width = static_cast<int32_t>(AReader.ReadU32());
    const int32_t height = static_cast<int32_t>(AReader.ReadU32());
    const TBytes data = AReader.ReadBytes(AReader.ReadU32());
    if (AReader.Failed()) return {};
    picture.Width = HimetricToPixels(width);
    picture.Height = HimetricToPixels(height);
    // BITMAP data is read past but not turned into PNG bytes.
    if (className == L"DIB") picture.Png = DibToPng(data);
    picture.Source = L"OLE 1.0 " + className;
  }
  return picture.IsEmpty() ? TOlePicture{} : picture;
}

// --- OLE 2 streams ---

TBytes ReadOle10Native(std::span<const uint8_t> ABytes) {
  TByteReader reader(ABytes);
  // The leading size bounds the copy; later bytes are ignored and a size past the end gives empty
  // bytes.
  TBytes data = reader.ReadBytes(reader.ReadU32());
  return reader.Failed() ? TBytes{} : data;
}

bool ParsePackage(std::span<const uint8_t> ABytes, TOlePackage& APackage) {
  APackage = {};
  TByteReader reader(ABytes);
  if (reader.ReadU16() != 2) return false;
  APackage.LabelText = reader.ReadAnsiZ();
  APackage.SourcePath = reader.ReadAnsiZ();
  reader.ReadU16();  // reserved
  const uint16_t type = reader.ReadU16();
  // Type 1 is a link, holding only label and source paths; type 3 is an embedded file with a
  // temporary path and data.
  if (reader.Failed() || (type != 1 && type != 3)) {
    APackage = {};
    return false;
  }
  APackage.Present = true;
  if (type == 1) {
    APackage.IsLink = true;
    return true;
  }
  APackage.TempPath = AnsiFromBytes(reader.ReadBytes(reader.ReadU32()));
  APackage.Data = reader.ReadBytes(reader.ReadU32());
  if (reader.Failed()) {
    APackage = {};
    return false;
  }
  // The Unicode copies are optional: when they are cut short the ANSI values stay, and an empty
  // Unicode string never replaces one.
  const std::wstring tempPath = reader.ReadUnicodeLP();
  const std::wstring label = reader.ReadUnicodeLP();
  const std::wstring sourcePath = reader.ReadUnicodeLP();
  if (!reader.Failed()) {
    if (!tempPath.empty()) APackage.TempPath = tempPath;
    if (!label.empty()) APackage.LabelText = label;
    if (!sourcePath.empty()) APackage.SourcePath = sourcePath;
  }
  return true;
}

std::wstring CompObjUserType(std::span<const uint8_t> ABytes) {
  TByteReader reader(ABytes);
  // Three 32-bit values and a 16-byte class id, as PackageCompObj writes them.
  reader.SkipBytes(28);  // CompObjHeader
  const std::wstring ansi = reader.ReadAnsiLP();
  if (reader.Failed()) return {};
  const uint32_t marker = reader.ReadU32();  // ClipboardFormatOrAnsiString
  // The two largest values announce a 32-bit clipboard format; any other value is the length of an
  // ANSI format name, which is skipped.
  if (marker >= 0xFFFFFFFE)
    reader.ReadU32();
  else
    reader.SkipBytes(marker);
  const uint32_t progIdLength = reader.ReadU32();
  // A prog id length outside 1..40 ends the reading; the ANSI user type is the answer.
  if (reader.Failed() || progIdLength < 1 || progIdLength > 40) return ansi;
  reader.SkipBytes(progIdLength);
  if (reader.ReadU32() != kUnicodeMarker || reader.Failed()) return ansi;
  const std::wstring unicode = reader.ReadUnicodeLP();
  return reader.Failed() || unicode.empty() ? ansi : unicode;
}

bool ReadPresentationStream(std::span<const uint8_t> ABytes, TOlePresentation& APresentation) {
  APresentation = {};
  TByteReader reader(ABytes);
  const uint32_t marker = reader.ReadU32();
  // 1..513 is the length of a format name; the two largest values announce a standard clipboard
  // format; anything else, 0 included, is refused.
  if (marker >= 1 && marker <= 513) {
    APresentation.FormatName = AnsiFromBytes(reader.ReadBytes(marker));
  } else if (marker >= 0xFFFFFFFE) {
    APresentation.Format = reader.ReadU32();
    // The comma expression clears the output and returns false, so CF_BITMAP never yields a
    // presentation.
    if (APresentation.Format == kCF_BITMAP) return APresentation = {}, false;
  } else {
    return false;
  }
  // MS-OLEDS 2.3.4: TargetDeviceSize is 4 plus the size of the TargetDevice that follows it.
  const uint32_t targetDeviceSize = reader.ReadU32();
  // TargetDeviceSize counts its own 4 bytes, so below 4 is malformed and exactly 4 skips nothing.
  if (reader.Failed() || targetDeviceSize < 4) return APresentation = {}, false;
  reader.SkipBytes(targetDeviceSize - 4);
  reader.SkipBytes(16);  // Aspect, Lindex, Advf, Reserved1
  APresentation.Width = static_cast<int32_t>(reader.ReadU32());
  APresentation.Height = static_cast<int32_t>(reader.ReadU32());
  APresentation.Data = reader.ReadBytes(reader.ReadU32());
  // Any shortfall in the size or data clears the whole record, not only the data.
  if (reader.Failed()) return APresentation = {}, false;
  return true;
}

// --- pictures and object facts ---

TOlePicture PictureFromStorage(const GUID& AClassId, const TOleStreamReader& AReader) {
  // Tries the names upward and stops at the first missing or empty stream, so a presentation after
  // a gap is never seen.
  for (int i = 0; i < kMaxPresentationStreams; ++i) {
    const std::wstring name = PresentationStreamName(i);
    const TBytes bytes = AReader(name);
    if (bytes.empty()) break;
    TOlePresentation presentation;
    // A stream that does not parse or gives no picture is skipped, not fatal.
    if (!ReadPresentationStream(bytes, presentation)) continue;
    TOlePicture picture;
    picture.Width = HimetricToPixels(presentation.Width);
    picture.Height = HimetricToPixels(presentation.Height);
    picture.Png = PresentationPng(presentation, picture.Width, picture.Height);
    if (picture.IsEmpty()) continue;
    // Drops the leading \002 character, giving for example "OlePres001 CF_DIB".
    picture.Source = name.substr(1) + FormatSuffix(presentation.Format);
    return picture;
  }
  return IsStaticPictureClass(AClassId) ? PictureFromContents(AReader) : TOlePicture{};
}

TOlePicture PictureFromRendering(std::span<const uint8_t> ABytes) {
  TOlePicture picture;
  picture.Png = PictureBytesToPng(ABytes, 0, 0);
  if (!picture.IsEmpty()) picture.Source = L"PidTagAttachRendering";
  return picture;
}

TOleObjectInfo OleInfoFromStorage(const GUID& AClassId, const TOleStreamReader& AReader) {
  TOleObjectInfo info;
  info.Format = oofOle2;
  info.ClassId = AClassId;
  info.ProgId = ProgIdOfClassId(AClassId);
  info.UserType = CompObjUserType(AReader(L"\001CompObj"));
  const TBytes native = ReadOle10Native(AReader(L"\001Ole10Native"));
  // ParsePackage's result is ignored: on failure it leaves Package cleared, so Present stays
  // false.
  if (!native.empty()) ParsePackage(native, info.Package);
  // A non-packager object may keep its document in a "Package" stream; it is offered as a package
  // file whose extension comes from its bytes: an empty user type and a Word ZIP give "Embedded
  // document.docx".
  if (!info.Package.Present && !SameGuid(AClassId, CLSID_Package)) {
    TBytes content = AReader(L"Package");
    if (!content.empty()) {
      const std::wstring stem =
          info.UserType.empty() ? std::wstring(L"Embedded document") : SafeFileName(info.UserType, L"", 255);
      info.Package.Present = true;
      info.Package.LabelText = stem + PackageContentExt(content);
      info.Package.Data = std::move(content);
    }
  }
  info.Picture = PictureFromStorage(AClassId, AReader);
  // Only packager objects that yielded no picture fall back to an icon chosen by the package's
  // file name.
  if (info.Picture.IsEmpty() && SameGuid(AClassId, CLSID_Package) && info.Package.Present)
    info.Picture = PackagerIconPicture(info.Package.FileName());
  return info;
}

TOleObjectInfo OleInfoFromOle1(std::span<const uint8_t> ABytes) {
  TOle1Object object;
  // Unparsable bytes give a default info with Format oofNone.
  if (!ParseOle1Object(ABytes, object)) return {};
  TOleObjectInfo info;
  info.Format = oofOle1;
  info.ProgId = object.ClassName;
  CLSID classId{};
  // The class id is set only when the class name resolves as a prog id through CLSIDFromProgID;
  // otherwise it stays all zero.
  if (!object.ClassName.empty() && SUCCEEDED(::CLSIDFromProgID(object.ClassName.c_str(), &classId)))
    info.ClassId = classId;
  info.UserType = object.ClassName;
  // Only embedded objects whose class is "Package", in any letter case, have their native data
  // read as packager data.
  if (!object.Linked && ::lstrcmpiW(object.ClassName.c_str(), L"Package") == 0)
    ParsePackage(object.NativeData, info.Package);
  info.Picture = std::move(object.Picture);
  if (info.Picture.IsEmpty() && info.Package.Present) info.Picture = PackagerIconPicture(info.Package.FileName());
  return info;
}

std::wstring ProgIdOfClassId(const GUID& AClassId) {
  if (SameGuid(AClassId, GUID{})) return {};
  LPOLESTR progId = nullptr;
  if (FAILED(::ProgIDFromCLSID(AClassId, &progId)) || !progId) return {};
  // ProgIDFromCLSID allocates the string with the COM task allocator, so it is copied and then
  // freed.
  std::wstring result(progId);
  ::CoTaskMemFree(progId);
  return result;
}

std::wstring PackageContentExt(std::span<const uint8_t> ABytes) {
  static constexpr uint8_t kZipSignature[] = {'P', 'K', 3, 4};
  // Data not starting with the ZIP local-header signature is reported as ".bin".
  if (ABytes.size() < 4 || !std::equal(kZipSignature, kZipSignature + 4, ABytes.begin())) return L".bin";
  struct TOfficePart {
    std::string_view Folder;
    const wchar_t* Ext;
    const wchar_t* MacroExt;
  };
  static constexpr TOfficePart kParts[] = {{"xl/", L".xlsx", L".xlsm"},
                                           {"word/", L".docx", L".docm"},
                                           {"ppt/", L".pptx", L".pptm"},
                                           {"visio/", L".vsdx", L".vsdm"}};
  // The first folder found in table order wins; "vbaProject.bin" anywhere picks the macro
  // extension, so "word/" with a VBA part gives ".docm".
  for (const TOfficePart& part : kParts)
    if (Contains(ABytes, part.Folder)) return Contains(ABytes, "vbaProject.bin") ? part.MacroExt : part.Ext;
  return L".zip";
}

// --- writing a packager object ---

std::optional<uint32_t> PackageNativeCount(const std::wstring& ALabel, const std::wstring& ASourcePath,
                                           const std::wstring& ATempPath, uint64_t ADataSize) {
  // ANSI byte counts as the builder will write them, not wide-character counts.
  const auto ansiSize = [](const std::wstring& AText) { return uint64_t{TextToBytes(AText, CP_ACP).size()}; };
  // Checked first so the data size also fits the 32-bit data length field.
  if (ADataSize > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  // Mirrors BuildPackageNative field by field: label "a.txt", source "C:\a.txt", temp "C:\T\a.txt"
  // and 3 data bytes give 2+6+9+2+2+4+11+4+3+24+14+20 = 101.
  const uint64_t count = 2 + ansiSize(ALabel) + 1 + ansiSize(ASourcePath) + 1 + 2 + 2 + 4 + ansiSize(ATempPath) + 1 +
                         4 + ADataSize + 4 + 2 * uint64_t{ATempPath.size()} + 4 + 2 * uint64_t{ALabel.size()} + 4 +
                         2 * uint64_t{ASourcePath.size()};
  // The stream, this count included, is written in one IStream::Write of a 32-bit size.
  if (count + 4 > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(count);
}

std::optional<TBytes> BuildPackageNative(const std::wstring& ALabel, const std::wstring& ASourcePath,
                                         const std::wstring& ATempPath, std::span<const uint8_t> AData) {
  const std::optional<uint32_t> count = PackageNativeCount(ALabel, ASourcePath, ATempPath, AData.size());
  if (!count) return std::nullopt;
  const TBytes label = TextToBytes(ALabel, CP_ACP);
  const TBytes source = TextToBytes(ASourcePath, CP_ACP);
  const TBytes temp = TextToBytes(ATempPath, CP_ACP);
  TBytes out;
  // The count plus its own 4 bytes, 105 in the example of PackageNativeCount.
  out.reserve(size_t{*count} + 4);
  PutU32(out, *count);
  PutU16(out, 2);
  PutBytes(out, label);
  out.push_back(0);
  PutBytes(out, source);
  out.push_back(0);
  PutU16(out, 0);
  PutU16(out, 3);  // an embedded file
  // The length includes the NUL written after the bytes.
  PutU32(out, static_cast<uint32_t>(temp.size() + 1));
  PutBytes(out, temp);
  out.push_back(0);
  PutU32(out, static_cast<uint32_t>(AData.size()));
  PutBytes(out, AData);
  // The Unicode copies carry no NUL, matching the counts summed in PackageNativeCount.
  PutUnicodeLP(out, ATempPath, false);
  PutUnicodeLP(out, ALabel, false);
  PutUnicodeLP(out, ASourcePath, false);
  return out;
}

HRESULT WritePackageStorage(const std::wstring& AFileName, IStorage* AStorage) {
  if (!AStorage) return E_INVALIDARG;
  bool tooLarge = false;
  // The file is read whole before anything is written, so an unreadable or oversized file leaves
  // AStorage untouched.
  const std::optional<TBytes> content = ReadWholeFile(AFileName, tooLarge);
  if (tooLarge) return STG_E_DOCFILETOOLARGE;
  if (!content) return STG_E_FILENOTFOUND;
  const std::wstring label = ExtractFileName(AFileName);
  const std::wstring source = AFileName.empty() ? label : AFileName;
  const std::optional<TBytes> native = BuildPackageNative(label, source, TempPathOf(label), *content);
  if (!native) return STG_E_DOCFILETOOLARGE;
  // Each step runs only if all before it succeeded; the first failing HRESULT is returned and the
  // storage is then not committed.
  HRESULT hr = ::WriteClassStg(AStorage, CLSID_Package);
  if (SUCCEEDED(hr)) hr = WriteStream(AStorage, L"\001Ole10Native", *native);
  if (SUCCEEDED(hr)) hr = WriteStream(AStorage, L"\001Ole", EmbeddedOleStream());
  if (SUCCEEDED(hr)) hr = WriteStream(AStorage, L"\001CompObj", PackageCompObj());
  if (SUCCEEDED(hr)) hr = AStorage->Commit(STGC_DEFAULT);
  return hr;
}

}  // namespace Shared
