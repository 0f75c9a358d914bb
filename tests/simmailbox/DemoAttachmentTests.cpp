// The demo mailbox's messages with attachments, read back through MAPI: each attach method with its
// names, flags and data, the OLE objects' storages and bytes, and the rendering positions.
#include "SimMailbox.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace SimMailbox;

// Interface IDs for OpenProperty, and the two class IDs compared with what Stat reports for the
// OLE storages.
constexpr IID kIID_IStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIID_IStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr CLSID kClsidPackage = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr CLSID kClsidStaticDib = {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Tags for the content ID, the attachment flags and the hidden value that ExpectValues reads.
constexpr ULONG kContentId = PROP_TAG(PT_UNICODE, 0x3712);
constexpr ULONG kAttachFlags = PROP_TAG(PT_LONG, 0x3714);
constexpr ULONG kHidden = PROP_TAG(PT_BOOLEAN, 0x7FFE);
// The packager attachment's PR_ATTACH_TAG must equal these bytes exactly.
const TBytes kOleTag = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x03, 0x0A, 0x03, 0x02, 0x01};

// Reads four bytes at AAt in host byte order. If fewer than four remain, it returns 0 instead of
// reading out of range.
uint32_t U32At(const TBytes& ABytes, size_t AAt) {
  uint32_t value = 0;
  if (AAt + 4 <= ABytes.size()) std::memcpy(&value, ABytes.data() + AAt, 4);
  return value;
}

// Reads in 4 KiB pieces until Read fails or returns no bytes.
TBytes ReadAll(IStream* AStream) {
  TBytes bytes;
  BYTE chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(AStream->Read(chunk, sizeof chunk, &read)) && read > 0)
    bytes.insert(bytes.end(), chunk, chunk + read);
  return bytes;
}

// Returns empty bytes when the stream does not open, and the failure message names the stream.
TBytes StreamOf(IStorage* AStorage, const wchar_t* AName) {
  TRef<IStream> stream;
  EXPECT_EQ(AStorage->OpenStream(AName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK) << AName;
  return stream ? ReadAll(stream.get()) : TBytes{};
}

class DemoAttachmentTest : public TInboxTest {
 protected:
  // The store is opened on the demo data instead of an empty test store.
  DemoAttachmentTest() : TInboxTest(MAPISIM_TESTSTORE_DEMO) {}

  // Opens read-only the first of up to 100 inbox rows whose subject matches exactly. Rows whose
  // subject is not PT_UNICODE are skipped.
  TRef<IMessage> Message(const std::wstring& ASubject) {
    TRef<IMAPITable> table;
    EXPECT_EQ(FInbox->GetContentsTable(MAPI_UNICODE, table.put()), S_OK);
    SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_W, PR_ENTRYID}};
    EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    TRows rows;
    EXPECT_EQ(table->QueryRows(100, 0, rows.put()), S_OK);
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* v = rows->aRow[i].lpProps;
      if (PROP_TYPE(v[0].ulPropTag) == PT_UNICODE && ASubject == v[0].Value.lpszW)
        return OpenAs<IMessage>(FStore, TBytes(v[1].Value.bin.lpb, v[1].Value.bin.lpb + v[1].Value.bin.cb), 0,
                                kIID_IMessage);
    }
    // With no match the test is marked failed and gets an empty reference, which callers check
    // with ASSERT_TRUE.
    ADD_FAILURE() << "no message of that subject";
    return {};
  }

  // Opens read-only with flags 0, like every open in this file.
  static TRef<IAttach> Attachment(IMessage* AMessage, ULONG ANumber) {
    TRef<IAttach> attach;
    EXPECT_EQ(AMessage->OpenAttach(ANumber, nullptr, 0, attach.put()), S_OK);
    return attach;
  }

  static TRef<IStorage> Storage(IAttach* AAttach) {
    TRef<IStorage> storage;
    EXPECT_EQ(
        AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IStorage, 0, 0, reinterpret_cast<LPUNKNOWN*>(storage.put())),
        S_OK);
    return storage;
  }

  // STATFLAG_NONAME makes Stat return no name string, so nothing needs freeing; only the class ID
  // is read.
  static CLSID ClassOf(IStorage* AStorage) {
    STATSTG stat{};
    EXPECT_EQ(AStorage->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.clsid;
  }

  // Reads the whole of PR_ATTACH_DATA_BIN through a stream, and gives empty bytes when the stream
  // does not open.
  static TBytes DataBytes(IAttach* AAttach) {
    TRef<IStream> stream;
    EXPECT_EQ(
        AAttach->OpenProperty(PR_ATTACH_DATA_BIN, &kIID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put())),
        S_OK);
    return stream ? ReadAll(stream.get()) : TBytes{};
  }
};

// The texts, numbers and flags of each attachment, as a table: "-" for a value that is not there.
struct TExpected {
  ULONG Number;
  LONG Method;
  std::wstring Name;  // PR_DISPLAY_NAME_W
  std::wstring LongName;
  std::wstring Extension;
  std::wstring Mime;
  std::wstring ContentId;
  LONG Flags;  // PR_ATTACH_FLAGS, -2: none
  // Compared with the Bool that GetProp returns for kHidden.
  bool Hidden;
  LONG Position;  // PR_RENDERING_POSITION, -2: none
};

std::wstring TextOrDash(IMAPIProp* AObject, ULONG ATag) {
  const TProp prop = GetProp(AObject, ATag);
  // "-" whenever GetProp does not report success, whether the property is missing or holds an
  // error.
  return prop.Ok() ? prop.Text : L"-";
}

LONG LongOrNone(IMAPIProp* AObject, ULONG ATag) {
  const TProp prop = GetProp(AObject, ATag);
  // -2 marks a missing value. It is kept apart from -1, a position the demo attachments actually
  // hold.
  return prop.Ok() ? prop.Long : -2;
}

void ExpectValues(IMessage* AMessage, const TExpected& AExpected) {
  // Each failure inside names the attachment number.
  SCOPED_TRACE(testing::Message() << "attachment " << AExpected.Number);
  TRef<IAttach> attach;
  // An ASSERT failure returns only from this helper, so the caller's loop goes on with the next
  // attachment.
  ASSERT_EQ(AMessage->OpenAttach(AExpected.Number, nullptr, 0, attach.put()), S_OK);
  EXPECT_EQ(Long(attach.get(), PR_ATTACH_METHOD), AExpected.Method);
  EXPECT_EQ(TextOrDash(attach.get(), PR_DISPLAY_NAME_W), AExpected.Name);
  EXPECT_EQ(TextOrDash(attach.get(), PR_ATTACH_LONG_FILENAME_W), AExpected.LongName);
  EXPECT_EQ(TextOrDash(attach.get(), PR_ATTACH_EXTENSION_W), AExpected.Extension);
  EXPECT_EQ(TextOrDash(attach.get(), PR_ATTACH_MIME_TAG_W), AExpected.Mime);
  EXPECT_EQ(TextOrDash(attach.get(), kContentId), AExpected.ContentId);
  EXPECT_EQ(LongOrNone(attach.get(), kAttachFlags), AExpected.Flags);
  EXPECT_EQ(GetProp(attach.get(), kHidden).Bool, AExpected.Hidden);
  EXPECT_EQ(LongOrNone(attach.get(), PR_RENDERING_POSITION), AExpected.Position);
}

TEST_F(DemoAttachmentTest, QuarterlyFiguresHasAFileAnInlinePictureAnEmbeddedMessageAndAReference) {
  TRef<IMessage> message = Message(L"Quarterly figures");
  ASSERT_TRUE(message);
  EXPECT_TRUE(GetProp(message.get(), PR_HASATTACH).Bool);
  EXPECT_NE(Long(message.get(), PR_MESSAGE_FLAGS) & MSGFLAG_HASATTACH, 0);
  const TExpected expected[] = {
      {0, ATTACH_BY_VALUE, L"Q3 figures.csv", L"Q3 figures.csv", L".csv", L"text/csv", L"-", -2, false, -1},
      {1, ATTACH_BY_VALUE, L"logo.png", L"logo.png", L".png", L"image/png", L"<logo@corvane.example>", 4, true, -1},
      {2, ATTACH_EMBEDDED_MSG, L"Second quarter figures", L"-", L"-", L"-", L"-", -2, false, -1},
      {3, ATTACH_BY_REFERENCE, L"Quarterly report.docx", L"Quarterly report.docx", L".docx",
       L"application/vnd.openxmlformats-officedocument.wordprocessingml.document", L"-", -2, false, -1},
  };
  for (const TExpected& e : expected) ExpectValues(message.get(), e);

  const std::string csv = "Quarter,Revenue,Costs\r\nQ1,118400,97250\r\nQ2,123150,98900\r\nQ3,131720,101340\r\n";
  TRef<IAttach> file = Attachment(message.get(), 0);
  EXPECT_EQ(DataBytes(file.get()), TBytes(csv.begin(), csv.end()));
  // PR_ATTACH_SIZE is larger than the data's length, so it counts more than the data bytes.
  EXPECT_GT(Long(file.get(), PR_ATTACH_SIZE), static_cast<LONG>(csv.size()));

  const TBytes png = DataBytes(Attachment(message.get(), 1).get());
  ASSERT_EQ(png.size(), 85u);
  // The eight-byte PNG file signature.
  EXPECT_EQ(TBytes(png.begin(), png.begin() + 8), (TBytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // On a little-endian host, the big-endian width 8 at offset 16 reads back as 0x08000000.
  EXPECT_EQ(U32At(png, 16), 0x08000000u);  // width 8, big-endian

  TRef<IAttach> embeddedAttach = Attachment(message.get(), 2);
  TRef<IMessage> embedded;
  ASSERT_EQ(embeddedAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IMessage, 0, 0,
                                         reinterpret_cast<LPUNKNOWN*>(embedded.put())),
            S_OK);
  EXPECT_EQ(GetProp(embedded.get(), PR_SUBJECT_W).Text, L"Second quarter figures");
  EXPECT_EQ(GetProp(embedded.get(), PR_BODY_W).Text, L"Revenue rose by four per cent in the second quarter.\r\n");

  TRef<IAttach> reference = Attachment(message.get(), 3);
  EXPECT_EQ(GetProp(reference.get(), PR_ATTACH_PATHNAME_W).Text,
            L"\\\\files.corvane.example\\finance\\Quarterly report.docx");
  // No data is found either as a property value or as a stream.
  EXPECT_EQ(GetProp(reference.get(), PR_ATTACH_DATA_BIN).Error, MAPI_E_NOT_FOUND);
  TRef<IStream> none;
  EXPECT_EQ(reference->OpenProperty(PR_ATTACH_DATA_BIN, &kIID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(none.put())),
            MAPI_E_NOT_FOUND);
}

TEST_F(DemoAttachmentTest, SiteVisitNotesHasOleObjectsAtRenderingPositions) {
  TRef<IMessage> message = Message(L"Site visit notes");
  ASSERT_TRUE(message);
  // Two objects share position 105. signature.png is hidden at position 0, and checklist.txt has
  // no position.
  const TExpected expected[] = {
      {0, ATTACH_OLE, L"Package", L"-", L"-", L"-", L"-", -2, false, 51},
      {1, ATTACH_OLE, L"Picture (Device Independent Bitmap)", L"-", L"-", L"-", L"-", -2, false, 105},
      {2, ATTACH_OLE, L"Package", L"-", L"-", L"-", L"-", -2, false, 105},
      {3, ATTACH_BY_VALUE, L"signature.png", L"signature.png", L".png", L"image/png", L"-", -2, true, 0},
      {4, ATTACH_BY_VALUE, L"checklist.txt", L"checklist.txt", L".txt", L"text/plain", L"-", -2, false, -2},
  };
  for (const TExpected& e : expected) ExpectValues(message.get(), e);
  // The rendered objects stand where the body has a place for them.
  const std::wstring body = GetProp(message.get(), PR_BODY_W).Text;
  ASSERT_GT(body.size(), 105u);
  // Each position indexes a space followed by a line break in the plain-text body.
  EXPECT_EQ(body.substr(51, 3), L" \r\n");
  EXPECT_EQ(body.substr(105, 3), L" \r\n");

  // The packager object: class Package, its native data with the file, and a placeable metafile.
  TRef<IAttach> packager = Attachment(message.get(), 0);
  EXPECT_EQ(Bytes(packager.get(), PR_ATTACH_TAG), kOleTag);
  const TBytes rendering = Bytes(packager.get(), PR_ATTACH_RENDERING);
  // The rendering's first four bytes must equal this fixed value.
  EXPECT_EQ(U32At(rendering, 0), 0x9AC6CDD7u);
  TRef<IStorage> package = Storage(packager.get());
  ASSERT_TRUE(package);
  EXPECT_TRUE(IsEqualCLSID(ClassOf(package.get()), kClsidPackage));
  const TBytes native = StreamOf(package.get(), L"\001Ole10Native");
  ASSERT_GT(native.size(), 20u);
  // The first four bytes count the rest of the stream: its size minus those 4 bytes.
  EXPECT_EQ(U32At(native, 0), native.size() - 4);
  // Bytes 4 to 19 are a two-byte value 2, "site-plan.txt" (13 characters) and its terminator: 2 +
  // 13 + 1 = 16.
  const std::string start(native.begin() + 4, native.begin() + 20);
  EXPECT_EQ(start, std::string("\002\000site-plan.txt\000", 16));
  const std::string file = "Site plan, building B\r\nEntrance: north side\r\nParking: 24 spaces\r\n";
  // The file's text may sit anywhere after the header.
  EXPECT_NE(std::search(native.begin(), native.end(), file.begin(), file.end()), native.end());
  // The \001Ole stream must be exactly these 20 bytes.
  EXPECT_EQ(StreamOf(package.get(), L"\001Ole"), (TBytes{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const TBytes compObj = StreamOf(package.get(), L"\001CompObj");
  EXPECT_EQ(U32At(compObj, 0), 0xFFFE0001u);

  // The picture object: a static DIB whose presentation stream holds a CF_DIB for the content aspect.
  TRef<IStorage> picture = Storage(Attachment(message.get(), 1).get());
  ASSERT_TRUE(picture);
  EXPECT_TRUE(IsEqualCLSID(ClassOf(picture.get()), kClsidStaticDib));
  const TBytes presentation = StreamOf(picture.get(), L"\002OlePres000");
  EXPECT_EQ(U32At(presentation, 0), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(presentation, 4), 8u);                         // CF_DIB
  EXPECT_EQ(U32At(presentation, 12), 1u);                        // DVASPECT_CONTENT
  EXPECT_EQ(U32At(presentation, 8), 4u);                         // no target device
  // Offset 36 holding size - 40 places the DIB from offset 40 to the stream's end, and offset 40
  // is where its header size is read.
  EXPECT_EQ(U32At(presentation, 36), presentation.size() - 40);  // the DIB's size
  EXPECT_EQ(U32At(presentation, 40), 40u);                       // BITMAPINFOHEADER

  // The OLE 1 object: its bytes in PR_ATTACH_DATA_BIN, an embedded "Package" and a DIB presentation.
  TRef<IAttach> ole1 = Attachment(message.get(), 2);
  const TBytes object = DataBytes(ole1.get());
  ASSERT_GT(object.size(), 32u);
  EXPECT_EQ(U32At(object, 4), 2u);  // embedded
  // 8 is the length of "Package" with its terminator, which fills offsets 12 to 19.
  EXPECT_EQ(U32At(object, 8), 8u);
  EXPECT_EQ(std::string(object.begin() + 12, object.begin() + 20), std::string("Package\0", 8));
  // Empty topic and item names (a count of 1 and the terminator each), then the native data.
  EXPECT_EQ(U32At(object, 20), 1u);
  // The topic count is at 20, its one-byte terminator at 24, the item count at 25 and its
  // terminator at 29. The native size is therefore at 30 and the native data starts at 34.
  EXPECT_EQ(U32At(object, 25), 1u);
  const size_t nativeSize = U32At(object, 30);
  // Keeps every read past the native data inside the object.
  ASSERT_LT(34 + nativeSize + 16, object.size());
  // 2 + "entrance.txt" (12 characters) + 1 = 15 bytes, then one more byte, 'C', for the 16 bytes
  // from 34 to 49.
  EXPECT_EQ(std::string(object.begin() + 34, object.begin() + 50), std::string("\002\000entrance.txt\000", 15) + 'C');
  EXPECT_EQ(U32At(object, 34 + nativeSize + 4), 5u);  // a standard presentation
  // The presentation's class name sits 12 bytes after the native data.
  EXPECT_EQ(std::string(object.begin() + 34 + nativeSize + 12, object.begin() + 34 + nativeSize + 16),
            std::string("DIB\0", 4));
  TRef<IStorage> noStorage;
  // OLE 1 data lives in PR_ATTACH_DATA_BIN, so opening PR_ATTACH_DATA_OBJ as a storage finds
  // nothing.
  EXPECT_EQ(ole1->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IStorage, 0, 0, reinterpret_cast<LPUNKNOWN*>(noStorage.put())),
            MAPI_E_NOT_FOUND);
}

// The attachment table lists the positions in number order, so equal positions keep table order.
TEST_F(DemoAttachmentTest, TheTableListsPositionsInNumberOrder) {
  TRef<IMessage> message = Message(L"Site visit notes");
  ASSERT_TRUE(message);
  TRef<IMAPITable> table;
  ASSERT_EQ(message->GetAttachmentTable(MAPI_UNICODE, table.put()), S_OK);
  SizedSPropTagArray(3, columns) = {3, {PR_ATTACH_NUM, PR_RENDERING_POSITION, kHidden}};
  ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(table->QueryRows(100, 0, rows.put()), S_OK);
  std::vector<std::wstring> seen;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* v = rows->aRow[i].lpProps;
    // A position that is not PT_LONG shows as "none", and " hidden" is added only for a true
    // PT_BOOLEAN value.
    seen.push_back(std::to_wstring(v[0].Value.l) + L":" +
                   (PROP_TYPE(v[1].ulPropTag) == PT_LONG ? std::to_wstring(v[1].Value.l) : L"none") +
                   (PROP_TYPE(v[2].ulPropTag) == PT_BOOLEAN && v[2].Value.b ? L" hidden" : L""));
  }
  // 1 and 2 share position 105 yet stay in number order.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"0:51", L"1:105", L"2:105", L"3:0 hidden", L"4:none"}));
}

}  // namespace
