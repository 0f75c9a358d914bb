#include "store/DemoAttachments.h"

#include "core/ComRef.h"
#include "core/Text.h"
#include "store/AttachmentTags.h"

#include <objbase.h>

#include <cstring>
#include <utility>

namespace mapisim {
namespace {

using Bytes = std::vector<BYTE>;

inline constexpr CLSID kClsidPackage = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID kClsidStaticDib = {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr uint32_t kCfDib = 8;  // CF_DIB

// Little-endian fields of the OLE formats.
class Writer {
 public:
  Writer& U16(uint16_t v) {
    m_bytes.push_back(static_cast<BYTE>(v));
    m_bytes.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Writer& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  Writer& Raw(const void* data, size_t cb) {
    const BYTE* p = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), p, p + cb);
    return *this;
  }
  Writer& Raw(const Bytes& bytes) { return Raw(bytes.data(), bytes.size()); }
  Writer& AnsiZ(const std::string& text) { return Raw(text.c_str(), text.size() + 1); }
  // LengthPrefixedAnsiString (MS-OLEDS 2.1.4): the count includes the terminator.
  Writer& AnsiLP(const std::string& text) { return U32(static_cast<uint32_t>(text.size() + 1)).AnsiZ(text); }
  // LengthPrefixedUnicodeString (MS-OLEDS 2.1.5), as written with the terminator counted.
  Writer& UnicodeLP(const std::wstring& text) {
    U32(static_cast<uint32_t>(text.size() + 1));
    for (const wchar_t c : text) U16(static_cast<uint16_t>(c));
    return U16(0);
  }
  const Bytes& Data() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An 8×8 PNG of two colours.
const Bytes& LogoPng() {
  static const Bytes kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                             0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4B,
                             0x6D, 0x29, 0xDC, 0x00, 0x00, 0x00, 0x1C, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x90,
                             0xF7, 0xAB, 0x84, 0xA3, 0x4F, 0x2B, 0x19, 0xE0, 0x88, 0x81, 0x8A, 0x12, 0xC8, 0x1C, 0x64,
                             0x45, 0x54, 0x94, 0x00, 0x00, 0x62, 0x19, 0x50, 0x21, 0x5B, 0x86, 0x11, 0xF6, 0x00, 0x00,
                             0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return kPng;
}

// A 4×2 24-bit DIB (BITMAPINFOHEADER and bottom-up rows): a blue row under an orange one.
Bytes DemoDib() {
  Writer w;
  w.U32(40).U32(4).U32(2).U16(1).U16(24).U32(BI_RGB).U32(24).U32(2835).U32(2835).U32(0).U32(0);
  for (int x = 0; x < 4; ++x) w.Raw("\x79\x4E\x1F", 3);
  for (int x = 0; x < 4; ++x) w.Raw("\x00\xA9\xF2", 3);
  return w.Data();
}

// A placeable metafile (the 22-byte header, then a Windows metafile) of a filled rectangle, 192×96
// units at 96 units per inch.
Bytes DemoMetafile() {
  Writer records;
  records.U32(5).U16(0x020B).U16(0).U16(0);                  // META_SETWINDOWORG
  records.U32(5).U16(0x020C).U16(96).U16(192);               // META_SETWINDOWEXT (y, x)
  records.U32(7).U16(0x02FC).U16(BS_SOLID).U32(0x00794E1F);  // META_CREATEBRUSHINDIRECT
  records.U16(0);
  records.U32(4).U16(0x012D).U16(0);                          // META_SELECTOBJECT
  records.U32(7).U16(0x041B).U16(96).U16(192).U16(0).U16(0);  // META_RECTANGLE (bottom, right, top, left)
  records.U32(3).U16(0);                                      // META_EOF
  uint16_t header[11] = {0xCDD7, 0x9AC6, 0, 0, 0, 192, 96, 96, 0, 0, 0};
  for (int i = 0; i < 10; ++i) header[10] ^= header[i];
  Writer w;
  for (const uint16_t word : header) w.U16(word);
  const uint32_t words = static_cast<uint32_t>(9 + records.Data().size() / 2);
  w.U16(1).U16(9).U16(0x0300).U32(words).U16(1).U32(7).U16(0);  // META_HEADER
  return w.Raw(records.Data()).Data();
}

// The packager's native data: signature 2, label, source path, embedded type 3, temporary path and
// the file, then the Unicode forms of the temporary path, label and source path.
Bytes PackageNative(const std::string& label, const std::string& source, const Bytes& file) {
  const std::string temp = "C:\\Users\\rhale\\AppData\\Local\\Temp\\" + label;
  Writer w;
  w.U16(2).AnsiZ(label).AnsiZ(source).U16(0).U16(3);
  w.U32(static_cast<uint32_t>(temp.size() + 1)).AnsiZ(temp);
  w.U32(static_cast<uint32_t>(file.size())).Raw(file);
  for (const std::string& text : {temp, label, source}) {
    w.U32(static_cast<uint32_t>(text.size()));
    for (const char c : text) w.U16(static_cast<BYTE>(c));
  }
  return w.Data();
}

// OLEStream of an embedded object (MS-OLEDS 2.3.3, 3.1): version 0x02000001, no moniker.
Bytes OleStream() { return Writer().U32(0x02000001).U32(0).U32(0).U32(0).U32(0).Data(); }

// CompObjStream (MS-OLEDS 2.3.8): header, user type, clipboard format, program id, then the Unicode
// marker and the Unicode user type.
Bytes CompObjStream(const CLSID& clsid, const std::string& userType, uint32_t clipboardFormat,
                    const std::string& progId) {
  Writer w;
  w.U32(0xFFFE0001).U32(0x00000A03).U32(0xFFFFFFFF).Raw(&clsid, sizeof clsid);
  w.AnsiLP(userType);
  if (clipboardFormat)
    w.U32(0xFFFFFFFE).U32(clipboardFormat);
  else
    w.U32(0);
  w.AnsiLP(progId).U32(0x71B239F4).UnicodeLP(std::wstring(userType.begin(), userType.end()));
  return w.U32(0).U32(0).Data();
}

// OLEPresentationStream (MS-OLEDS 2.3.4) of a DIB for the content aspect, no target device; the size
// in HIMETRIC.
Bytes PresentationStream(const Bytes& dib, uint32_t width, uint32_t height) {
  Writer w;
  w.U32(0xFFFFFFFF).U32(kCfDib).U32(4).U32(DVASPECT_CONTENT).U32(0xFFFFFFFF).U32(ADVF_PRIMEFIRST).U32(0);
  return w.U32(width).U32(height).U32(static_cast<uint32_t>(dib.size())).Raw(dib).Data();
}

// An OLE 1.0 embedded object (MS-OLEDS 2.2.5) with a standard presentation of a DIB (2.2.2).
Bytes Ole1Object(const std::string& className, const Bytes& native, const Bytes& dib, uint32_t width, uint32_t height) {
  Writer w;
  w.U32(0x00000501).U32(2).AnsiLP(className).AnsiLP("").AnsiLP("");
  w.U32(static_cast<uint32_t>(native.size())).Raw(native);
  w.U32(0x00000501).U32(5).AnsiLP("DIB").U32(width).U32(height);
  return w.U32(static_cast<uint32_t>(dib.size())).Raw(dib).Data();
}

// A compound file of class `clsid` holding `streams`, as bytes.
HRESULT CompoundFile(const CLSID& clsid, const std::vector<std::pair<std::wstring, Bytes>>& streams, Bytes& out) {
  ComRef<ILockBytes> lockBytes;
  if (const HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, lockBytes.put()); FAILED(hr)) return hr;
  {
    ComRef<IStorage> storage;
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (const HRESULT hr = StgCreateDocfileOnILockBytes(lockBytes.get(), mode, 0, storage.put()); FAILED(hr)) return hr;
    if (const HRESULT hr = WriteClassStg(storage.get(), clsid); FAILED(hr)) return hr;
    for (const auto& [name, bytes] : streams) {
      ComRef<IStream> stream;
      const DWORD streamMode = STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE;
      if (const HRESULT hr = storage->CreateStream(name.c_str(), streamMode, 0, 0, stream.put()); FAILED(hr)) return hr;
      ULONG written = 0;
      const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
      if (FAILED(hr)) return hr;
      if (written != bytes.size()) return STG_E_WRITEFAULT;
    }
    if (const HRESULT hr = storage->Commit(STGC_DEFAULT); FAILED(hr)) return hr;
  }
  STATSTG stat{};
  if (const HRESULT hr = lockBytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  HGLOBAL global = nullptr;
  if (const HRESULT hr = GetHGlobalFromILockBytes(lockBytes.get(), &global); FAILED(hr)) return hr;
  const BYTE* data = static_cast<const BYTE*>(GlobalLock(global));
  if (!data) return E_OUTOFMEMORY;
  out.assign(data, data + stat.cbSize.QuadPart);
  GlobalUnlock(global);
  return S_OK;
}

// One attachment's stored values.
class Attachment {
 public:
  Attachment(uint32_t number, LONG method) : m_stored{number, {}} { Long(PR_ATTACH_METHOD, method); }
  Attachment& Text(ULONG tag, const std::wstring& text) {
    m_stored.props.Put(tag, StoredValue::Unicode(tag, text));
    return *this;
  }
  Attachment& Long(ULONG tag, LONG value) {
    m_stored.props.Put(tag, StoredValue::Long(tag, value));
    return *this;
  }
  Attachment& Binary(ULONG tag, const Bytes& bytes) {
    m_stored.props.Put(tag, StoredValue::Binary(tag, bytes.data(), bytes.size()));
    return *this;
  }
  Attachment& Hidden() {
    SPropValue value{PR_ATTACHMENT_HIDDEN, 0, {}};
    value.Value.b = TRUE;
    StoredValue stored;
    StoredValue::Make(value, stored);
    m_stored.props.Put(PR_ATTACHMENT_HIDDEN, std::move(stored));
    return *this;
  }
  // PR_ATTACH_DATA_OBJ: an embedded message's encoding or an OLE 2 object's compound file.
  Attachment& Object(const Bytes& bytes) {
    m_stored.props.Put(PR_ATTACH_DATA_OBJ, StoredValue::Binary(PR_ATTACH_DATA_BIN, bytes.data(), bytes.size()));
    return *this;
  }
  // The names a file attachment carries (MS-OXCMSG 2.2.2.4-2.2.2.13).
  Attachment& File(const std::wstring& longName, const std::wstring& shortName, const std::wstring& mime) {
    Text(PR_DISPLAY_NAME_W, longName).Text(PR_ATTACH_LONG_FILENAME_W, longName).Text(PR_ATTACH_FILENAME_W, shortName);
    Text(PR_ATTACH_EXTENSION_W, longName.substr(longName.rfind(L'.')));
    return Text(PR_ATTACH_MIME_TAG_W, mime);
  }
  StoredAttachment Done() { return std::move(m_stored); }

 private:
  StoredAttachment m_stored;
};

constexpr LONG kNotRendered = -1;  // PR_RENDERING_POSITION 0xFFFFFFFF (MS-OXCMSG 2.2.2.16)

StoredAttachment EmbeddedMessage(uint32_t number) {
  MailboxObject embedded;
  embedded.kind = ObjectKind::Message;
  PropBag& p = embedded.props;
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, L"Second quarter figures"));
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, L"Revenue rose by four per cent in the second quarter.\r\n"));
  p.Put(PR_SENDER_NAME_W, StoredValue::Unicode(PR_SENDER_NAME_W, L"Kim Ortega"));
  p.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ));
  Bytes encoded;
  EncodeEmbeddedMessage(embedded, encoded);  // values made here always encode
  return Attachment(number, ATTACH_EMBEDDED_MSG)
      .Text(PR_DISPLAY_NAME_W, L"Second quarter figures")
      .Long(PR_RENDERING_POSITION, kNotRendered)
      .Object(encoded)
      .Done();
}

}  // namespace

DemoContent QuarterlyFiguresContent() {
  DemoContent content;
  content.body = L"The figures for the third quarter are attached; the full report is on the file server.\r\n";
  const Bytes csv = AsBytes("Quarter,Revenue,Costs\r\nQ1,118400,97250\r\nQ2,123150,98900\r\nQ3,131720,101340\r\n");
  content.attachments.push_back(Attachment(0, ATTACH_BY_VALUE)
                                    .File(L"Q3 figures.csv", L"Q3FIGU~1.CSV", L"text/csv")
                                    .Long(PR_RENDERING_POSITION, kNotRendered)
                                    .Binary(PR_ATTACH_DATA_BIN, csv)
                                    .Done());
  // An inline picture of an HTML body: hidden, referenced by its content id (MS-OXCMSG 2.2.2.18, 2.2.2.24).
  content.attachments.push_back(Attachment(1, ATTACH_BY_VALUE)
                                    .File(L"logo.png", L"LOGO.PNG", L"image/png")
                                    .Text(PR_ATTACH_CONTENT_ID_W, L"<logo@corvane.example>")
                                    .Long(PR_ATTACH_FLAGS, kAttachMhtmlRef)
                                    .Hidden()
                                    .Long(PR_RENDERING_POSITION, kNotRendered)
                                    .Binary(PR_ATTACH_DATA_BIN, LogoPng())
                                    .Done());
  content.attachments.push_back(EmbeddedMessage(2));
  content.attachments.push_back(
      Attachment(3, ATTACH_BY_REFERENCE)
          .File(L"Quarterly report.docx", L"QUARTE~1.DOC",
                L"application/vnd.openxmlformats-officedocument.wordprocessingml.document")
          .Text(PR_ATTACH_PATHNAME_W, L"\\\\files.corvane.example\\finance\\Quarterly report.docx")
          .Text(PR_ATTACH_LONG_PATHNAME_W, L"\\\\files.corvane.example\\finance\\Quarterly report.docx")
          .Long(PR_RENDERING_POSITION, kNotRendered)
          .Done());
  return content;
}

Outcome SiteVisitContent(DemoContent& content) {
  // Each OLE object renders where the body has a placeholder space (MS-OXCMSG 2.2.2.16).
  content.body = L"Notes from Tuesday's site visit.\r\n\r\nThe site plan: ";
  const LONG planAt = static_cast<LONG>(content.body.size());
  content.body += L" \r\nThe entrance, photographed and in the old drawing: ";
  const LONG entranceAt = static_cast<LONG>(content.body.size());
  content.body += L" \r\n";

  const Bytes plan = AsBytes("Site plan, building B\r\nEntrance: north side\r\nParking: 24 spaces\r\n");
  const Bytes native = PackageNative("site-plan.txt", "C:\\Site visits\\site-plan.txt", plan);
  const Bytes dib = DemoDib();
  constexpr uint32_t kWidth = 5080, kHeight = 2540;  // HIMETRIC: 2 by 1 inches
  Bytes package, picture;
  // OLENativeStream (MS-OLEDS 2.3.6): the size of the native data, then the data.
  HRESULT hr =
      CompoundFile(kClsidPackage,
                   {{L"\001Ole10Native", Writer().U32(static_cast<uint32_t>(native.size())).Raw(native).Data()},
                    {L"\001Ole", OleStream()},
                    {L"\001CompObj", CompObjStream(kClsidPackage, "Package", 0, "Package")}},
                   package);
  if (SUCCEEDED(hr))
    hr = CompoundFile(kClsidStaticDib,
                      {{L"\002OlePres000", PresentationStream(dib, kWidth, kHeight)},
                       {L"\001Ole", OleStream()},
                       {L"\001CompObj", CompObjStream(kClsidStaticDib, "Device Independent Bitmap", kCfDib, "")}},
                      picture);
  if (FAILED(hr))
    return {hr, L"the demo mailbox's OLE objects cannot be made (" + Hex(static_cast<uint32_t>(hr)) + L")"};
  const Bytes tag(std::begin(kOleStorageTag), std::end(kOleStorageTag));
  std::vector<StoredAttachment>& out = content.attachments;
  out.push_back(Attachment(0, ATTACH_OLE)
                    .Text(PR_DISPLAY_NAME_W, L"Package")
                    .Binary(PR_ATTACH_TAG, tag)
                    .Long(PR_RENDERING_POSITION, planAt)
                    .Binary(PR_ATTACH_RENDERING, DemoMetafile())
                    .Object(package)
                    .Done());
  out.push_back(Attachment(1, ATTACH_OLE)
                    .Text(PR_DISPLAY_NAME_W, L"Picture (Device Independent Bitmap)")
                    .Binary(PR_ATTACH_TAG, tag)
                    .Long(PR_RENDERING_POSITION, entranceAt)
                    .Object(picture)
                    .Done());
  // OLE 1.0: the object's bytes in PR_ATTACH_DATA_BIN (MS-OXCMSG 2.2.2.7).
  out.push_back(
      Attachment(2, ATTACH_OLE)
          .Text(PR_DISPLAY_NAME_W, L"Package")
          .Long(PR_RENDERING_POSITION, entranceAt)
          .Binary(PR_ATTACH_DATA_BIN, Ole1Object("Package",
                                                 PackageNative("entrance.txt", "C:\\Site visits\\entrance.txt",
                                                               AsBytes("Entrance: ramp and two steps.\r\n")),
                                                 dib, kWidth, kHeight))
          .Done());
  out.push_back(Attachment(3, ATTACH_BY_VALUE)
                    .File(L"signature.png", L"SIGNAT~1.PNG", L"image/png")
                    .Hidden()
                    .Long(PR_RENDERING_POSITION, 0)
                    .Binary(PR_ATTACH_DATA_BIN, LogoPng())
                    .Done());
  out.push_back(Attachment(4, ATTACH_BY_VALUE)
                    .File(L"checklist.txt", L"CHECKL~1.TXT", L"text/plain")
                    .Binary(PR_ATTACH_DATA_BIN, AsBytes("[x] entrance\r\n[x] parking\r\n[ ] roof\r\n"))
                    .Done());
  return {};
}

}  // namespace mapisim
