// OLE objects of attachments as plain facts: the stored forms of MS-OLEDS (OLE 1.0 objects, the
// OLE 2 streams CompObj, Ole10Native and OlePres00x, packager data) decoded into records with a
// class, a user type, the packaged file and a picture. Decoders never raise and never read past their
// bytes: bad or short data gives an empty result. The pictures themselves are made by Shared.Ole.Pictures.
#pragma once

#include "Shared.Ole.Pictures.h"
#include "Shared.Util.CodePages.h"

#include <objidl.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace Shared {

// How an attachment stores its OLE object: not at all, as OLE 1 bytes, as an OLE 2 storage.
enum TOleObjectFormat : uint8_t { oofNone = 0, oofOle1 = 1, oofOle2 = 2 };

// The file a packager object carries.
struct TOlePackage {
  bool Present = false;
  bool IsLink = false;
  std::wstring LabelText;
  std::wstring SourcePath;
  std::wstring TempPath;
  TBytes Data;
  // The file-name part of the label ("/" read as "\"), else of the source path, else of the temporary path.
  std::wstring FileName() const;
};

struct TOleObjectInfo {
  TOleObjectFormat Format = oofNone;
  GUID ClassId{};
  std::wstring ProgId;
  std::wstring UserType;
  TOlePackage Package;
  TOlePicture Picture;
};

// One attachment that a message body shows at a position.
struct TBodyAttachment {
  int32_t AttachNumber = 0;
  uint32_t RenderingPosition = 0;
  bool Hidden = false;
  std::wstring Title;
  TOlePicture Picture;
};

// A bounds-checked little-endian reader over bytes it does not own. The first failed read makes
// Failed sticky; every later read fails too and gives 0 or an empty result.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> AData) : FData(AData) {}

  bool Failed() const { return FFailed; }
  size_t Pos() const { return FPos; }
  size_t Remaining() const { return FData.size() - FPos; }

  uint16_t ReadU16();
  uint32_t ReadU32();
  TBytes ReadBytes(uint64_t ACount);
  void SkipBytes(uint64_t ACount);
  // Bytes up to the next 0 (which is passed) in the ANSI code page.
  std::wstring ReadAnsiZ();
  // A 32-bit length, then that many bytes in the ANSI code page.
  std::wstring ReadAnsiLP();
  // A 32-bit count of UTF-16 units, then the units, trailing U+0000 removed. A count that the
  // remaining bytes cannot hold fails before anything is allocated.
  std::wstring ReadUnicodeLP();
  // The bytes from Pos to the end, not consumed.
  std::span<const uint8_t> Rest() const { return FData.subspan(FPos); }

 private:
  // Fails (and gives false) unless ACount bytes remain.
  bool Take(uint64_t ACount);

  std::span<const uint8_t> FData;
  size_t FPos = 0;
  bool FFailed = false;
};

// Trailing 0 bytes removed, the rest in the ANSI code page.
std::wstring AnsiFromBytes(std::span<const uint8_t> ABytes);
// HIMETRIC (0.01 mm) to pixels at 96 per inch, of the absolute value.
int32_t HimetricToPixels(int32_t AValue);

// The OLE 1.0 object of MS-OLEDS 2.2.
struct TOle1Object {
  bool Valid = false;
  bool Linked = false;
  std::wstring ClassName;
  std::wstring TopicName;
  std::wstring ItemName;
  TBytes NativeData;
  TOlePicture Picture;
};

// One OLEPresentationStream (MS-OLEDS 2.3.4).
struct TOlePresentation {
  uint32_t Format = 0;  // the standard clipboard format; 0 with a format name
  std::wstring FormatName;
  int32_t Width = 0;  // HIMETRIC
  int32_t Height = 0;
  TBytes Data;
};

// The bytes of a named stream of a storage; empty when it is absent.
using TOleStreamReader = std::function<TBytes(const std::wstring& AName)>;

extern const GUID CLSID_Package;
extern const GUID CLSID_StaticMetafile;
extern const GUID CLSID_StaticDib;
extern const GUID CLSID_Picture_EnhMetafile;

bool ParseOle1Object(std::span<const uint8_t> ABytes, TOle1Object& AObject);
// The presentation that follows an OLE 1.0 object; empty unless it gives PNG bytes.
TOlePicture ReadOle1Presentation(TByteReader& AReader);
// The package data of an "\001Ole10Native" stream: a 32-bit size and exactly that many bytes.
TBytes ReadOle10Native(std::span<const uint8_t> ABytes);
// Packager data (as WritePackageStorage writes it). APackage is cleared first.
bool ParsePackage(std::span<const uint8_t> ABytes, TOlePackage& APackage);
// The user type of a "\001CompObj" stream: the Unicode one when present and not empty, else the ANSI one.
std::wstring CompObjUserType(std::span<const uint8_t> ABytes);
// False (and an empty APresentation) for CF_BITMAP, an unknown marker or short data.
bool ReadPresentationStream(std::span<const uint8_t> ABytes, TOlePresentation& APresentation);

// The first "\002OlePres000".."\002OlePres999" stream that gives a picture, else the static
// classes' "CONTENTS" stream.
TOlePicture PictureFromStorage(const GUID& AClassId, const TOleStreamReader& AReader);
TOlePicture PictureFromRendering(std::span<const uint8_t> ABytes);

TOleObjectInfo OleInfoFromStorage(const GUID& AClassId, const TOleStreamReader& AReader);
TOleObjectInfo OleInfoFromOle1(std::span<const uint8_t> ABytes);

// The program id of a registered class; empty for CLSID_NULL and unknown classes.
std::wstring ProgIdOfClassId(const GUID& AClassId);
// ".bin", ".zip", or the Office extension (".docx", ".docm", ...) that a ZIP archive's parts name.
std::wstring PackageContentExt(std::span<const uint8_t> ABytes);

// The byte count that leads an "\001Ole10Native" stream of a packaged file of ADataSize bytes (all that
// follows it); nullopt when the stream with that count would not fit the 32-bit counts.
std::optional<uint32_t> PackageNativeCount(const std::wstring& ALabel, const std::wstring& ASourcePath,
                                           const std::wstring& ATempPath, uint64_t ADataSize);
// The content of an "\001Ole10Native" stream for a packaged file (MS-OLEDS 2.3.6 with the packager's
// fields); nullopt when a 32-bit count of the stream cannot hold the sizes.
std::optional<TBytes> BuildPackageNative(const std::wstring& ALabel, const std::wstring& ASourcePath,
                                         const std::wstring& ATempPath, std::span<const uint8_t> AData);
// Writes the file as a packager object (class, "\001Ole10Native", "\001Ole", "\001CompObj") into
// AStorage and commits it. E_INVALIDARG without storage, STG_E_FILENOTFOUND for an unreadable file,
// STG_E_DOCFILETOOLARGE for a file whose sizes do not fit the 32-bit counts (nothing written then).
HRESULT WritePackageStorage(const std::wstring& AFileName, IStorage* AStorage);

}  // namespace Shared
