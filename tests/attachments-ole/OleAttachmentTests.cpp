// OLE objects in attachments on the simulator's mailbox: adding a packaged file and a storage, what
// object an attachment holds, saving it and its packaged file (written aside, then renamed over the
// target), and the attachments a body shows with their titles and pictures.
#include "ChildProcess.h"
#include "Corvane.Attachment.h"
#include "Corvane.Folder.h"
#include "Corvane.Message.h"
#include "OleTestBytes.h"
#include "SessionFixture.h"

#include <ole2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SessionTest {
namespace {

using OleTest::TBytesBuilder;

// kMkInvalidExtension is the code expected when OleCreateFromFile turns down the file's extension.
constexpr HRESULT kMkInvalidExtension = static_cast<HRESULT>(0x800401E6);
// kDocxContent holds the bytes of the packaged file. They include zero and high bytes, so they are
// compared whole after extraction.
const TBytes kDocxContent = {'P', 'K', 3, 4, 'w', 'o', 'r', 'd', '/', 0, 1, 2, 0xFE};
// kOleStorageTag is the PR_ATTACH_TAG value that AddOleObject is expected to set.
const TBytes kOleStorageTag = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x03, 0x0A, 0x03, 0x02, 0x01};

TBytes FileBytes(const std::wstring& APath) {
  const std::string bytes = CorvaneTest::ReadFileBytes(APath);
  return TBytes(bytes.begin(), bytes.end());
}

void WriteFile(const std::wstring& APath, const TBytes& ABytes) {
  CorvaneTest::WriteFileBytes(APath, std::string(ABytes.begin(), ABytes.end()));
}

// CallCount counts the simulator's logged calls of AMethod since the log was last cleared.
int CallCount(const wchar_t* AMethod) { return static_cast<int>(CallsOf(AMethod).size()); }

// A new compound file in memory (its memory goes with the storage).
TComPtr<IStorage> MemoryStorage() {
  TComPtr<ILockBytes> memory;
  TComPtr<IStorage> storage;
  // TRUE lets the HGLOBAL be freed with the lock bytes, which the storage keeps alive.
  EXPECT_EQ(::CreateILockBytesOnHGlobal(nullptr, TRUE, memory.put()), S_OK);
  EXPECT_EQ(::StgCreateDocfileOnILockBytes(memory.get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                           storage.put()),
            S_OK);
  return storage;
}

// A stream of a storage, written whole.
void PutStream(IStorage* AStorage, const wchar_t* AName, const TBytes& ABytes) {
  TComPtr<IStream> stream;
  ASSERT_EQ(AStorage->CreateStream(AName, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, stream.put()), S_OK);
  // An empty stream is still created, so readers can tell an empty stream from a missing one.
  if (ABytes.empty()) return;
  ULONG written = 0;
  ASSERT_EQ(stream->Write(ABytes.data(), static_cast<ULONG>(ABytes.size()), &written), S_OK);
  // The whole buffer must be accepted in one Write.
  ASSERT_EQ(written, ABytes.size());
}

// A CompObj stream that names only the ANSI user type.
TBytes CompObj(const std::string& AUserType) {
  // Only the user type varies from one CompObj stream to the next; the tests read back only that
  // field.
  return TBytesBuilder().U32(0xFFFE0001).U32(0x0A03).U32(0xFFFFFFFF).Guid(GUID{}).AnsiLP(AUserType).Bytes();
}

// An OLE 1.0 presentation of the 2 x 2 DIB at 5080 x 2540 HIMETRIC (192 x 96 pixels).
TBytes Ole1DibPresentation() {
  const TBytes dib = OleTest::Dib2x2();
  // At 2540 HIMETRIC per inch and 96 pixels per inch, 5080 → 2 in → 192 pixels and 2540 → 1 in →
  // 96 pixels.
  return TBytesBuilder()
      .U32(0x0501)
      .U32(5)
      .AnsiLP("DIB")
      .U32(5080)
      .U32(2540)
      .U32(static_cast<uint32_t>(dib.size()))
      .Raw(dib)
      .Bytes();
}

// MailboxTest provides FInbox. Each test here starts from a new, unsaved message in it.
class AttachmentOleTest : public MailboxTest {
 protected:
  void SetUp() override {
    MailboxTest::SetUp();
    // The message is not saved until SavedAndReopened, so attachments go onto the open object.
    FMessage = FInbox->CreateMessage(L"IPM.Note");
    FMessage->SetSubject(L"Site visit notes");
  }

  IMessage* Msg() { return FMessage->GetMAPIObject(); }

  // A saved attachment of the message that AFill gives its properties and content.
  void AddRaw(const std::function<void(IAttach*)>& AFill) {
    // The attachment number that CreateAttach returns is not used; the tests find attachments by
    // table index.
    ULONG number = 0;
    TComPtr<IAttach> attach;
    ASSERT_EQ(Msg()->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
    // AFill runs before SaveChanges so that its properties are saved with the attachment. An
    // ASSERT inside AFill returns only from AFill.
    AFill(attach.get());
    ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  }

  // Fills the attachment's OLE 2 storage (PR_ATTACH_DATA_OBJ) and commits it.
  static void FillStorage(IAttach* AAttach, const std::function<void(IStorage*)>& AFill) {
    TComPtr<IStorage> storage;
    // MAPI_CREATE with MAPI_MODIFY opens a new, writable storage on the attachment's data object
    // property.
    ASSERT_EQ(AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IStorage, 0, MAPI_CREATE | MAPI_MODIFY,
                                    reinterpret_cast<LPUNKNOWN*>(storage.put())),
              S_OK);
    AFill(storage.get());
    // The storage is committed before the caller's SaveChanges, so its streams are in the property
    // when the attachment is saved.
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }

  // The message saved and opened again from the Inbox, as another reader sees it.
  std::unique_ptr<TMAPIMessage> SavedAndReopened() {
    // Save comes first so that OpenMessage reads what the store kept, not this process's open
    // object.
    FMessage->Save();
    return FInbox->OpenMessage(FMessage->GetID());
  }

  std::wstring DocxFile() {
    const std::wstring path = FFiles.File(L"Quarterly report.docx");
    // The file name becomes the package's file name and the attachment's display name.
    WriteFile(path, kDocxContent);
    return path;
  }

  std::unique_ptr<TMAPIMessage> FMessage;
  CorvaneTest::TTempDirectory FFiles;
};

TEST_F(AttachmentOleTest, PackagedFileAsAnOleObject) {
  const std::wstring file = DocxFile();
  {
    // The scope ends the first collection before the message is reopened.
    TMAPIAttachments attachments(Msg());
    // The arguments are the file, rendering position 5, not as an icon, and a true final flag,
    // which gives a Package object here. With false, the call reaches OleCreateFromFile, as in
    // EmbeddingWithoutThePackagerFailsBeforeAnyAttachment.
    TMAPIAttachment* added = attachments.AddOleObject(file, 5, false, true);
    ASSERT_EQ(attachments.GetCount(), 1);
    EXPECT_EQ(added, attachments.GetItem(0));
    EXPECT_EQ(added->GetMethod(), amOLE);
    EXPECT_EQ(added->GetAsBytes(PR_ATTACH_TAG), kOleStorageTag);
    EXPECT_EQ(added->GetRenderingPosition(), 5);
    EXPECT_FALSE(added->GetHidden());
    EXPECT_EQ(added->GetDisplayName(), L"Quarterly report.docx");
  }

  const std::unique_ptr<TMAPIMessage> reopened = SavedAndReopened();
  TMAPIAttachments attachments(reopened->GetMAPIObject());
  ASSERT_EQ(attachments.GetCount(), 1);
  TMAPIAttachment& stored = *attachments.GetItem(0);
  // After reopening, the format is read from what the store holds.
  EXPECT_EQ(stored.OleFormat(), Shared::oofOle2);
  const Shared::TOleObjectInfo info = stored.OleInfo();
  EXPECT_EQ(info.Format, Shared::oofOle2);
  EXPECT_TRUE(info.ClassId == Shared::CLSID_Package);
  EXPECT_EQ(info.UserType, L"Package");
  EXPECT_TRUE(info.Package.Present);
  EXPECT_FALSE(info.Package.IsLink);
  EXPECT_EQ(info.Package.FileName(), L"Quarterly report.docx");
  EXPECT_EQ(info.Package.Data, kDocxContent);

  // Both files replace longer ones that were there before.
  const std::wstring content = FFiles.File(L"content.docx"), object = FFiles.File(L"object.bin");
  // Both targets start longer than what will be written, so exact comparisons prove that no tail
  // remains.
  WriteFile(content, TBytes(5000, 'x'));
  WriteFile(object, TBytes(70000, 'x'));
  EXPECT_TRUE(stored.SavePackageContent(content));
  EXPECT_EQ(FileBytes(content), kDocxContent);
  stored.SaveOleObject(object);
  TComPtr<IStorage> saved;
  ASSERT_EQ(::StgOpenStorage(object.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, saved.put()), S_OK);
  CLSID classId{};
  ASSERT_EQ(::ReadClassStg(saved.get(), &classId), S_OK);
  EXPECT_TRUE(classId == Shared::CLSID_Package);
  // The "\001Ole" stream is expected to be 16 bytes: the first four are given here and the rest
  // are zero.
  TBytes oleStream = {0x01, 0x00, 0x00, 0x02};
  oleStream.resize(16, 0);
  EXPECT_EQ(ReadStorageStream(saved.get(), L"\001Ole"), oleStream);
  // The storage is released before the directory is listed, so the saved file is no longer held
  // open.
  saved.reset();
  // Nothing but the two targets is left in the folder.
  std::vector<std::wstring> names = CorvaneTest::FileNames(FFiles.Path());
  std::sort(names.begin(), names.end());
  // Only the three named files may exist; a file written aside and not renamed would show up here.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Quarterly report.docx", L"content.docx", L"object.bin"}));

  // tests/ole/check-package-file.sh reads this copy with python3-olefile.
  if (const char* out = std::getenv("CORVANE_OLE_PACKAGE_OUT")) {
    // The environment value is widened element by element into a path.
    const std::string narrow(out);
    stored.SaveOleObject(std::wstring(narrow.begin(), narrow.end()));
  }
}

// A storage is copied in as it is; without a display name the attachment takes the object's user type.
TEST_F(AttachmentOleTest, StorageCopiedInAndTitled) {
  const struct {
    const wchar_t* DisplayName;
    bool WithCompObj;
    const wchar_t* Title;
  } cases[] = {
      {L"Named", true, L"Named"},
      {L"", true, L"Bitmap Image"},
      {L"", false, L""},
  };
  TMAPIAttachments attachments(Msg());
  // Each case builds a new in-memory storage with a static DIB class and CONTENTS presentation.
  // Only the CompObj stream differs between cases.
  for (const auto& c : cases) {
    const TComPtr<IStorage> storage = MemoryStorage();
    ASSERT_TRUE(storage);
    ASSERT_EQ(::WriteClassStg(storage.get(), Shared::CLSID_StaticDib), S_OK);
    PutStream(storage.get(), L"CONTENTS", OleTest::PresentationStream(8, 2540, 2540, OleTest::Dib2x2()));
    if (c.WithCompObj) PutStream(storage.get(), L"\001CompObj", CompObj("Bitmap Image"));
    TMAPIAttachment* added = attachments.AddOleObjectFromStorage(storage.get(), 7, c.DisplayName);
    // With no display name the title comes from CompObj; with neither, the title is empty.
    EXPECT_EQ(added->GetDisplayName(), c.Title) << c.Title;
    EXPECT_EQ(added->GetRenderingPosition(), 7) << c.Title;
    const Shared::TOleObjectInfo info = added->OleInfo();
    EXPECT_TRUE(info.ClassId == Shared::CLSID_StaticDib) << c.Title;
    EXPECT_EQ(info.Picture.Source, L"CONTENTS") << c.Title;
    // The picture comes from CONTENTS, and the top-left pixel of the 2 x 2 DIB must decode as red.
    EXPECT_EQ(OleTest::DecodePng(info.Picture.Png).At(0, 0), 0xFFFF0000u) << c.Title;
  }
  // All three cases add to the same collection.
  EXPECT_EQ(attachments.GetCount(), 3);
}

// Wine has no OLE server that embeds a text file: OleCreateFromFile refuses its extension before
// any attachment is made.
TEST_F(AttachmentOleTest, EmbeddingWithoutThePackagerFailsBeforeAnyAttachment) {
  const std::wstring file = FFiles.File(L"notes.txt");
  WriteFile(file, {'n', 'o', 't', 'e', 's'});
  TMAPIAttachments attachments(Msg());
  // The icon and non-icon embeddings fail the same way.
  for (const bool asIcon : {false, true}) {
    EXPECT_EQ(CodeOf([&] { attachments.AddOleObject(file, 0, asIcon, false); }), kMkInvalidExtension) << asIcon;
    GUID classId{};
    std::wstring title;
    const TComPtr<IStorage> storage = MemoryStorage();
    ASSERT_TRUE(storage);
    EXPECT_EQ(CreateOleObjectFromFile(file, storage.get(), asIcon, classId, title), kMkInvalidExtension);
    // A null storage gives E_INVALIDARG rather than the extension error.
    EXPECT_EQ(CreateOleObjectFromFile(file, nullptr, asIcon, classId, title), E_INVALIDARG);
  }
  // The failure comes before CreateAttach, so no attachment was started.
  EXPECT_EQ(CallCount(L"IMessage::CreateAttach"), 0);
  EXPECT_EQ(attachments.GetCount(), 0);
  // A new collection read from the message confirms that it holds no attachment.
  EXPECT_EQ(TMAPIAttachments(Msg()).GetCount(), 0);
}

TEST_F(AttachmentOleTest, RefusedArgumentsMakeNoAttachment) {
  TMAPIAttachments attachments(Msg());
  const std::wstring missing = FFiles.File(L"missing.docx");
  // A missing file fails with MAPI_E_NOT_FOUND, and a null storage fails with E_INVALIDARG, both
  // before CreateAttach.
  EXPECT_EQ(CodeOf([&] { attachments.AddOleObject(missing, 0, false, true); }), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { attachments.AddOleObjectFromStorage(nullptr, 0, L"x"); }), E_INVALIDARG);
  EXPECT_EQ(CallCount(L"IMessage::CreateAttach"), 0);
  EXPECT_EQ(TMAPIAttachments(Msg()).GetCount(), 0);
}

// A failure after CreateAttach removes the half-made attachment and passes the failure on.
TEST_F(AttachmentOleTest, AFailedStepRemovesTheHalfMadeAttachment) {
  const std::wstring file = DocxFile();
  const struct {
    const wchar_t* Method;
    HRESULT Result;
  } faults[] = {
      {L"IMAPIProp::SetProps", MAPI_E_NO_ACCESS},
      {L"IMAPIProp::OpenProperty", MAPI_E_NOT_ENOUGH_MEMORY},
      {L"IMAPIProp::SaveChanges", MAPI_E_DISK_ERROR},
  };
  TMAPIAttachments attachments(Msg());
  for (const auto& fault : faults) {
    // Clearing the log for each fault ties the CreateAttach and DeleteAttach counts to this
    // attempt alone.
    CorvaneTest::SimCallLogClear();
    Inject(fault.Method, fault.Result);
    // The thrown code must be the injected one, not an error from the cleanup.
    EXPECT_EQ(CodeOf([&] { attachments.AddOleObject(file, 1, false, true); }), fault.Result) << fault.Method;
    const std::vector<CorvaneTest::TSimCall> created = CallsOf(L"IMessage::CreateAttach");
    const std::vector<CorvaneTest::TSimCall> deleted = CallsOf(L"IMessage::DeleteAttach");
    ASSERT_EQ(created.size(), 1u) << fault.Method;
    // Whether the store ever held the unsaved attachment is its business: the number is deleted.
    ASSERT_EQ(deleted.size(), 1u) << fault.Method;
    // The half-made attachment is deleted by its number.
    EXPECT_TRUE(deleted[0].Detail.starts_with(L"num=")) << fault.Method;
    EXPECT_EQ(TMAPIAttachments(Msg()).GetCount(), 0) << fault.Method;
  }
  CorvaneTest::SimCallLogClear();
  // When CreateAttach itself fails there is nothing to delete, so no DeleteAttach call is made.
  Inject(L"IMessage::CreateAttach", MAPI_E_NO_ACCESS);
  EXPECT_EQ(CodeOf([&] { attachments.AddOleObject(file, 1, false, true); }), MAPI_E_NO_ACCESS);
  EXPECT_EQ(CallCount(L"IMessage::DeleteAttach"), 0);
}

// What an attachment holds decides its OLE format; without an object nothing is written.
TEST_F(AttachmentOleTest, OleFormatOfEachKindOfContent) {
  // An OLE 1 object of class PBrush with native bytes {1,2,3} and the DIB presentation.
  const TBytes ole1 = OleTest::Ole1Object(2, "PBrush", {1, 2, 3}, Ole1DibPresentation());
  AddRaw([](IAttach* AAttach) {  // a file
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    WritePropBytes(AAttach, PR_ATTACH_DATA_BIN, {1, 2, 3});
  });
  AddRaw([](IAttach* AAttach) { WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE); });  // no data
  AddRaw([&](IAttach* AAttach) {
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropBytes(AAttach, PR_ATTACH_DATA_BIN, ole1);
  });
  AddRaw([](IAttach* AAttach) {
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    FillStorage(AAttach, [](IStorage* AStorage) { PutStream(AStorage, L"\001CompObj", CompObj("Bitmap Image")); });
  });
  // The expected formats follow AddRaw order. A by-value file and an ATTACH_OLE attachment with no
  // data both have no OLE format.
  const Shared::TOleObjectFormat expected[] = {Shared::oofNone, Shared::oofNone, Shared::oofOle1, Shared::oofOle2};

  TMAPIAttachments attachments(Msg());
  ASSERT_EQ(attachments.GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    TMAPIAttachment& attachment = *attachments.GetItem(i);
    EXPECT_EQ(attachment.OleFormat(), expected[i]) << i;
    EXPECT_EQ(attachment.OleInfo().Format, expected[i]) << i;
    // Only the attachments without an object try the saves.
    if (expected[i] != Shared::oofNone) continue;
    const std::wstring target = FFiles.File(L"object" + std::to_wstring(i));
    // SaveOleObject throws MAPI_E_INVALID_TYPE and SavePackageContent returns false; the empty
    // directory checked below shows that neither created its target.
    EXPECT_EQ(CodeOf([&] { attachment.SaveOleObject(target); }), MAPI_E_INVALID_TYPE) << i;
    EXPECT_FALSE(attachment.SavePackageContent(target)) << i;
  }
  EXPECT_TRUE(CorvaneTest::FileNames(FFiles.Path()).empty());
  // The storage attachment's user type comes from its CompObj stream.
  EXPECT_EQ(attachments.GetItem(3)->OleInfo().UserType, L"Bitmap Image");
}

// An OLE 1 object is saved as its bytes; a failed read leaves the target as it was.
TEST_F(AttachmentOleTest, Ole1ObjectSavedAsItsBytes) {
  TBytes native(40000);
  // The i * 7 pattern, reduced modulo 256, makes any misplaced or dropped chunk of the 40000
  // native bytes change the saved file.
  for (size_t i = 0; i < native.size(); ++i) native[i] = static_cast<uint8_t>(i * 7);
  const TBytes ole1 = OleTest::Ole1Object(2, "PBrush", native, Ole1DibPresentation());
  AddRaw([&](IAttach* AAttach) {
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropBytes(AAttach, PR_ATTACH_DATA_BIN, ole1);
  });
  TMAPIAttachments attachments(Msg());
  TMAPIAttachment& attachment = *attachments.GetItem(0);
  const Shared::TOleObjectInfo info = attachment.OleInfo();
  EXPECT_EQ(info.Format, Shared::oofOle1);
  EXPECT_EQ(info.ProgId, L"PBrush");
  EXPECT_EQ(info.Picture.Source, L"OLE 1.0 DIB");
  // A PBrush object has no packaged file, so nothing is saved.
  EXPECT_FALSE(attachment.SavePackageContent(FFiles.File(L"content")));

  const std::wstring target = FFiles.File(L"object.ole");
  // The earlier content is 100000 bytes, longer than the object, so an in-place write that failed
  // to truncate would be visible.
  const TBytes previous(100000, 'x');
  WriteFile(target, previous);
  attachment.SaveOleObject(target);
  // The saved file is the attachment's whole OLE 1 bytes, not just the native data.
  EXPECT_EQ(FileBytes(target), ole1);

  WriteFile(target, previous);
  // The injected read failure comes out of SaveOleObject as its code. The target keeps its earlier
  // 100000 bytes.
  Inject(L"IStream::Read#2", MAPI_E_DISK_ERROR);
  EXPECT_EQ(CodeOf([&] { attachment.SaveOleObject(target); }), MAPI_E_DISK_ERROR);
  EXPECT_EQ(FileBytes(target), previous);
  // After the failed save only the target remains, so nothing written aside is left over.
  EXPECT_EQ(CorvaneTest::FileNames(FFiles.Path()), std::vector<std::wstring>{L"object.ole"});
}

// The packaged file of an OLE 1 "Package" object; a package that only links to a file has none.
TEST_F(AttachmentOleTest, PackagedFileOfAnOle1Object) {
  const TBytes content = {'h', 'e', 'l', 'l', 'o'};
  const TBytes embedded =
      OleTest::PackageData("hello.txt", "C:\\in\\hello.txt", "C:\\tmp\\hello.txt", content, L"hello.txt");
  // This package record links to the file instead of carrying its bytes.
  const TBytes link = TBytesBuilder().U16(2).AnsiZ("hello.txt").AnsiZ("C:\\in\\hello.txt").U16(0).U16(1).Bytes();
  // Attachment 0 is the embedded package and attachment 1 is the link.
  for (const TBytes& package : {embedded, link}) {
    AddRaw([&](IAttach* AAttach) {
      WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
      WritePropBytes(AAttach, PR_ATTACH_DATA_BIN, OleTest::Ole1Object(2, "Package", package, {}));
    });
  }
  TMAPIAttachments attachments(Msg());
  const std::wstring target = FFiles.File(L"hello.txt");
  EXPECT_TRUE(attachments.GetItem(0)->SavePackageContent(target));
  EXPECT_EQ(FileBytes(target), content);
  // The extracted file is deleted, so the final empty-directory check also shows that the link
  // case created nothing.
  EXPECT_TRUE(::DeleteFileW(target.c_str()));
  const Shared::TOleObjectInfo linked = attachments.GetItem(1)->OleInfo();
  EXPECT_TRUE(linked.Package.Present);
  EXPECT_TRUE(linked.Package.IsLink);
  EXPECT_FALSE(attachments.GetItem(1)->SavePackageContent(target));
  EXPECT_TRUE(CorvaneTest::FileNames(FFiles.Path()).empty());
}

// The body shows the attachments that are not hidden and have a position, in position order (ties
// in table order), titled by long name, then package file, then user type.
TEST_F(AttachmentOleTest, BodyAttachmentsInPositionOrder) {
  // A message without attachments shows none in its body.
  EXPECT_TRUE(TMAPIAttachments(Msg()).BodyAttachments().empty());
  // 2880 x 1440 units at 1440 per inch is 2 x 1 inches, which at 96 pixels per inch is 192 x 96
  // pixels.
  const TBytes metafile = OleTest::PlaceableMetafile(2880, 1440, 1440);  // 192 x 96 pixels
  AddRaw([&](IAttach* AAttach) {  // 0: a picture object drawn from its presentation
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 20);
    FillStorage(AAttach, [](IStorage* AStorage) {
      PutStream(AStorage, L"\001CompObj", CompObj("Bitmap Image"));
      PutStream(AStorage, L"\002OlePres000", OleTest::PresentationStream(8, 5080, 2540, OleTest::Dib2x2()));
    });
  });
  AddRaw([&](IAttach* AAttach) {  // 1: hidden
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 1);
    WritePropBoolean(AAttach, PR_ATTACHMENT_HIDDEN, true);
  });
  AddRaw([&](IAttach* AAttach) {  // 2: an OLE 1 object at the same position as 0
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 20);
    WritePropBytes(AAttach, PR_ATTACH_DATA_BIN, OleTest::Ole1Object(2, "PBrush", {1}, Ole1DibPresentation()));
  });
  AddRaw([&](IAttach* AAttach) {  // 3: no position
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    WritePropString(AAttach, PR_ATTACH_LONG_FILENAME_W, L"unplaced.txt");
  });
  AddRaw([&](IAttach* AAttach) {  // 4: a packaged file without a name of its own
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 30);
    FillStorage(AAttach,
                [&](IStorage* AStorage) { ASSERT_EQ(Shared::WritePackageStorage(DocxFile(), AStorage), S_OK); });
  });
  AddRaw([&](IAttach* AAttach) {  // 5: an object without a picture, with a rendering and a long name
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 10);
    WritePropString(AAttach, PR_ATTACH_LONG_FILENAME_W, L"sketch.wmf");
    WritePropBytes(AAttach, PR_ATTACH_RENDERING, metafile);
    FillStorage(AAttach, [](IStorage* AStorage) { PutStream(AStorage, L"\001CompObj", CompObj("Sketch")); });
  });
  const std::unique_ptr<TMAPIMessage> reopened = SavedAndReopened();

  CorvaneTest::SimCallLogClear();
  // Clearing the log leaves only the OpenAttach calls made by the collection and BodyAttachments.
  TMAPIAttachments attachments(reopened->GetMAPIObject());
  const std::vector<Shared::TBodyAttachment> shown = attachments.BodyAttachments();
  // Width and Height: the picture's display size; PngWidth, PngHeight: the bitmap's (-1: the display size).
  const struct {
    int32_t Number;
    uint32_t Position;
    const wchar_t* Title;
    const wchar_t* Source;
    int32_t Width, Height, PngWidth, PngHeight;
  } expected[] = {
      {5, 10, L"sketch.wmf", L"PidTagAttachRendering", 0, 0, 192, 96},
      {0, 20, L"Bitmap Image", L"OlePres000 CF_DIB", 192, 96, 2, 2},
      {2, 20, L"PBrush", L"OLE 1.0 DIB", 192, 96, 2, 2},
      {4, 30, L"Quarterly report.docx", L"Packager icon (shell)", -1, -1, -1, -1},
  };
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    const Shared::TBodyAttachment& entry = shown[i];
    const auto& want = expected[i];
    EXPECT_EQ(entry.AttachNumber, want.Number) << i;
    EXPECT_EQ(entry.RenderingPosition, want.Position) << i;
    EXPECT_FALSE(entry.Hidden) << i;
    EXPECT_EQ(entry.Title, want.Title) << i;
    EXPECT_EQ(entry.Picture.Source, want.Source) << i;
    const OleTest::TPixels pixels = OleTest::DecodePng(entry.Picture.Png);
    EXPECT_EQ(pixels.Width, want.PngWidth < 0 ? entry.Picture.Width : want.PngWidth) << i;
    EXPECT_EQ(pixels.Height, want.PngHeight < 0 ? entry.Picture.Height : want.PngHeight) << i;
    // The packager icon's display size is not fixed here, so its width and height are not checked.
    if (want.Width < 0) continue;
    EXPECT_EQ(entry.Picture.Width, want.Width) << i;
    EXPECT_EQ(entry.Picture.Height, want.Height) << i;
  }
  // The metafile's left half is black; the DIB's top left pixel red.
  EXPECT_EQ(OleTest::DecodePng(shown[0].Picture.Png).At(10, 48), 0xFF000000u);
  EXPECT_EQ(OleTest::DecodePng(shown[0].Picture.Png).At(180, 48), 0xFFFFFFFFu);
  EXPECT_EQ(OleTest::DecodePng(shown[1].Picture.Png).At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(attachments.GetItem(2)->OleFormat(), Shared::oofOle1);
  // Only the shown attachments were opened.
  std::vector<std::wstring> opened;
  for (const CorvaneTest::TSimCall& call : CallsOf(L"IMessage::OpenAttach"))
    opened.push_back(call.Detail.substr(0, call.Detail.find(L' ')));
  std::sort(opened.begin(), opened.end());
  // The hidden attachment 1 and the unplaced attachment 3 were never opened.
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"num=0", L"num=2", L"num=4", L"num=5"}));
}

// A wrapper made by the collection knows its number: opening the attachment is the only call.
TEST_F(AttachmentOleTest, AnItemCostsOneOpenAttach) {
  for (int i = 0; i < 2; ++i)
    AddRaw([](IAttach* AAttach) { WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_BY_VALUE); });
  TMAPIAttachments attachments(Msg());
  CorvaneTest::SimCallLogClear();
  // Only attachment 1 is asked for. The log must show exactly one OpenAttach call, for that
  // number.
  TMAPIAttachment* item = attachments.GetItem(1);
  const std::vector<CorvaneTest::TSimCall> log = CorvaneTest::SimCallLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Method, L"IMessage::OpenAttach");
  EXPECT_TRUE(log[0].Detail.starts_with(L"num=1")) << log[0].Detail;
  // The ID is the attachment number as four little-endian bytes: 1 becomes {1,0,0,0}.
  EXPECT_EQ(item->GetID(), (TBytes{1, 0, 0, 0}));
  EXPECT_EQ(item->GetAttachNum(), 1);
}

// BodyAttachments opens only what its table row cannot tell (an OLE object, a rendering, a name the
// table may have cut), and gives what it gives when every attachment is read opened.
TEST_F(AttachmentOleTest, BodyAttachmentsOpenOnlyWhatTheRowCannotTell) {
  // At 300 characters the name is beyond the 254 that a row is trusted to hold whole, so this
  // attachment is opened.
  const std::wstring longName(300, L'n');
  const struct {
    const wchar_t* LongName;
    const wchar_t* ShortName;
    const wchar_t* DisplayName;
    LONG Method;
    bool Rendering;
    const wchar_t* Title;
    bool Opened;
  } cases[] = {
      {L"figure.bin", L"FIGURE.BIN", nullptr, ATTACH_BY_VALUE, false, L"figure.bin", false},
      {nullptr, L"FIGURE.BIN", L"Figure", ATTACH_BY_VALUE, false, L"FIGURE.BIN", false},
      {L"", nullptr, L"Shown name", ATTACH_BY_REFERENCE, false, L"Shown name", false},
      {nullptr, nullptr, nullptr, ATTACH_EMBEDDED_MSG, false, L"", false},
      {longName.c_str(), nullptr, nullptr, ATTACH_BY_VALUE, false, longName.c_str(), true},
      {L"drawing.wmf", nullptr, nullptr, ATTACH_BY_VALUE, true, L"drawing.wmf", true},
      {nullptr, nullptr, nullptr, ATTACH_OLE, false, L"Sketch", true},
  };
  const TBytes metafile = OleTest::PlaceableMetafile(2880, 1440, 1440);
  std::vector<std::wstring> expectOpened;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& item = cases[i];
    AddRaw([&](IAttach* AAttach) {
      WritePropInteger(AAttach, PR_ATTACH_METHOD, item.Method);
      // Positions i + 1 place every attachment in table order, so shown[i] is attachment i.
      WritePropInteger(AAttach, PR_RENDERING_POSITION, static_cast<LONG>(i + 1));
      if (item.LongName) WritePropString(AAttach, PR_ATTACH_LONG_FILENAME_W, item.LongName);
      if (item.ShortName) WritePropString(AAttach, PR_ATTACH_FILENAME_W, item.ShortName);
      if (item.DisplayName) WritePropString(AAttach, PR_DISPLAY_NAME_W, item.DisplayName);
      if (item.Rendering) WritePropBytes(AAttach, PR_ATTACH_RENDERING, metafile);
      if (item.Method == ATTACH_OLE)
        FillStorage(AAttach, [](IStorage* AStorage) { PutStream(AStorage, L"\001CompObj", CompObj("Sketch")); });
    });
    // The attachments opened are those with a long name that may be cut, a rendering, or an OLE
    // object.
    if (item.Opened) expectOpened.push_back(L"num=" + std::to_wstring(i));
  }

  CorvaneTest::SimCallLogClear();
  TMAPIAttachments fresh(Msg());
  const std::vector<Shared::TBodyAttachment> shown = fresh.BodyAttachments();
  std::vector<std::wstring> opened;
  for (const CorvaneTest::TSimCall& call : CallsOf(L"IMessage::OpenAttach"))
    opened.push_back(call.Detail.substr(0, call.Detail.find(L' ')));
  EXPECT_EQ(opened, expectOpened);

  // Wrappers made beforehand are read as they are.
  TMAPIAttachments wrapped(Msg());
  // GetItem on every index builds the wrappers first. BodyAttachments then reads them with no
  // further OpenAttach.
  for (int i = 0; i < wrapped.GetCount(); ++i) wrapped.GetItem(i);
  CorvaneTest::SimCallLogClear();
  const std::vector<Shared::TBodyAttachment> read = wrapped.BodyAttachments();
  EXPECT_EQ(CallCount(L"IMessage::OpenAttach"), 0);

  ASSERT_EQ(shown.size(), std::size(cases));
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].AttachNumber, static_cast<int32_t>(i)) << i;
    EXPECT_EQ(shown[i].Title, cases[i].Title) << i;
    // A picture appears only with a rendering. The OLE case has no presentation stream, so its
    // picture is empty.
    EXPECT_EQ(shown[i].Picture.IsEmpty(), !cases[i].Rendering) << i;
    EXPECT_EQ(read[i].AttachNumber, shown[i].AttachNumber) << i;
    EXPECT_EQ(read[i].RenderingPosition, shown[i].RenderingPosition) << i;
    EXPECT_EQ(read[i].Title, shown[i].Title) << i;
    EXPECT_EQ(read[i].Picture.Png, shown[i].Picture.Png) << i;
    EXPECT_EQ(read[i].Picture.Source, shown[i].Picture.Source) << i;
    EXPECT_EQ(read[i].Picture.Width, shown[i].Picture.Width) << i;
    EXPECT_EQ(read[i].Picture.Height, shown[i].Picture.Height) << i;
  }
}

// Where the store keeps 8-bit text, the rows' texts are not the names the attachments give (those
// are decoded by the attachment's code page): such attachments are opened.
TEST_F(AttachmentOleTest, BodyAttachmentsOfAnEightBitStoreAreOpened) {
  const auto setMode = MAPISIM_FN(MAPISimSetMode);
  ASSERT_NE(setMode, nullptr);
  // In eight-bit mode the store keeps the 8-bit strings, so the row's text is not the name the
  // attachment gives.
  ASSERT_EQ(setMode(L"EightBitStore", 1), S_OK);
  AddRaw([](IAttach* AAttach) {
    WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    WritePropInteger(AAttach, PR_RENDERING_POSITION, 1);
    // The attachment's code page is 1251, and its ANSI long name is decoded through it into the
    // wide title checked below.
    WritePropInteger(AAttach, PR_MESSAGE_CODEPAGE, 1251);
    ASSERT_EQ(HrWritePropPointer(AAttach, PR_ATTACH_LONG_FILENAME_A, "\xCF\xF0\xE8\xE2\xE5\xF2.txt"), S_OK);
  });
  CorvaneTest::SimCallLogClear();
  const std::vector<Shared::TBodyAttachment> shown = TMAPIAttachments(Msg()).BodyAttachments();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Title, L"\u041F\u0440\u0438\u0432\u0435\u0442.txt");
  // The attachment is opened even though its row carries a name.
  EXPECT_EQ(CallCount(L"IMessage::OpenAttach"), 1);
}

// What a row settles: anything but PT_ERROR MAPI_E_NOT_FOUND in the method or rendering cell, an
// OLE object, or a name that may be cut or is an error leaves the attachment to be opened.
TEST(BodyAttachmentFromRow, TrustsOnlyWhatTheRowShowsWhole) {
  // errorCell keeps the property ID and sets the PT_ERROR type, as a table does for a value it
  // cannot give.
  const auto errorCell = [](ULONG ATag, HRESULT AError) {
    SPropValue cell{PROP_TAG(PT_ERROR, PROP_ID(ATag)), 0, {}};
    cell.Value.err = AError;
    return cell;
  };
  const auto longCell = [](ULONG ATag, LONG AValue) {
    SPropValue cell{ATag, 0, {}};
    cell.Value.l = AValue;
    return cell;
  };
  const auto textCell = [](ULONG ATag, const std::wstring& AText) {
    SPropValue cell{ATag, 0, {}};
    cell.Value.lpszW = const_cast<wchar_t*>(AText.c_str());
    return cell;
  };
  uint8_t renderingBytes[4] = {1, 2, 3, 4};
  SPropValue rendering{PR_ATTACH_RENDERING, 0, {}};
  rendering.Value.bin = {sizeof(renderingBytes), renderingBytes};
  // A 255-character name is taken as possibly cut, while a 254-character name is trusted whole.
  const std::wstring name = L"a.txt", shown = L"Shown", cut(255, L'c'), whole(254, L'w');
  const struct {
    std::vector<SPropValue> Cells;  // replacing the base row's cells of the same property
    bool FromRow;
    std::wstring Title;
  } cases[] = {
      {{textCell(PR_ATTACH_LONG_FILENAME_W, name)}, true, name},
      {{textCell(PR_ATTACH_FILENAME_W, name), textCell(PR_DISPLAY_NAME_W, shown)}, true, name},
      {{errorCell(PR_ATTACH_METHOD, MAPI_E_NOT_FOUND), textCell(PR_DISPLAY_NAME_W, shown)}, true, shown},
      {{}, true, L""},
      {{textCell(PR_ATTACH_LONG_FILENAME_W, whole)}, true, whole},
      {{textCell(PR_ATTACH_LONG_FILENAME_W, name), errorCell(PR_ATTACH_FILENAME_W, MAPI_E_NOT_ENOUGH_MEMORY)},
       true,
       name},
      {{longCell(PR_ATTACH_METHOD, ATTACH_OLE)}, false, L""},
      {{errorCell(PR_ATTACH_METHOD, MAPI_E_NO_ACCESS)}, false, L""},
      {{rendering}, false, L""},
      {{errorCell(PR_ATTACH_RENDERING, MAPI_E_NOT_ENOUGH_MEMORY)}, false, L""},
      {{textCell(PR_ATTACH_LONG_FILENAME_W, cut)}, false, L""},
      {{errorCell(PR_ATTACH_LONG_FILENAME_W, MAPI_E_NOT_ENOUGH_MEMORY)}, false, L""},
      {{errorCell(PR_ATTACH_FILENAME_W, MAPI_E_NO_ACCESS), textCell(PR_DISPLAY_NAME_W, shown)}, false, L""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The base row holds number 3, by-value method, and NOT_FOUND errors for the rendering and the
    // three names. A replacement overwrites the cell with the same property ID, whatever that
    // cell's type.
    std::vector<SPropValue> cells = {longCell(PR_ATTACH_NUM, 3), longCell(PR_ATTACH_METHOD, ATTACH_BY_VALUE)};
    for (const ULONG tag : {PR_ATTACH_RENDERING, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_FILENAME_W, PR_DISPLAY_NAME_W})
      cells.push_back(errorCell(tag, MAPI_E_NOT_FOUND));
    for (const SPropValue& replacement : cases[i].Cells)
      for (SPropValue& cell : cells)
        if (PROP_ID(cell.ulPropTag) == PROP_ID(replacement.ulPropTag)) cell = replacement;
    const SRow row{0, static_cast<ULONG>(cells.size()), cells.data()};
    Shared::TBodyAttachment entry;
    // If the row settles the attachment, entry is filled from the row; false leaves it to be
    // opened.
    EXPECT_EQ(BodyAttachmentFromRow(row, entry), cases[i].FromRow) << i;
    if (cases[i].FromRow) {
      EXPECT_EQ(entry.Title, cases[i].Title) << i;
    }
  }
  // A row without a rendering cell says nothing about it.
  SPropValue bare[] = {longCell(PR_ATTACH_NUM, 3), longCell(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                       textCell(PR_ATTACH_LONG_FILENAME_W, name)};
  Shared::TBodyAttachment entry;
  EXPECT_FALSE(BodyAttachmentFromRow(SRow{0, 3, bare}, entry));
}

TEST(SelectBodyAttachments, DropsHiddenAndUnplacedAndKeepsTiesInOrder) {
  const auto entry = [](int32_t ANumber, uint32_t APosition, bool AHidden) {
    Shared::TBodyAttachment result;
    result.AttachNumber = ANumber;
    result.RenderingPosition = APosition;
    result.Hidden = AHidden;
    return result;
  };
  // Positions are compared as unsigned values. Position 0 comes first, the three ties at 7 keep
  // their input order, then 0x80000000 and 0xFFFFFFFE follow. 0xFFFFFFFF counts as no position and
  // is dropped, and hidden entry 5 is dropped too.
  const std::vector<Shared::TBodyAttachment> input = {
      entry(1, 0x80000000u, false),
      entry(2, 7, false),
      entry(3, 0xFFFFFFFFu, false),
      entry(4, 7, false),
      entry(5, 0, true),
      entry(6, 0, false),
      entry(7, 7, false),
      entry(8, 0xFFFFFFFEu, false),
  };
  std::vector<int32_t> numbers;
  for (const Shared::TBodyAttachment& kept : SelectBodyAttachments(input)) numbers.push_back(kept.AttachNumber);
  EXPECT_EQ(numbers, (std::vector<int32_t>{6, 2, 4, 7, 1, 8}));
  // If every entry is unplaced or hidden, the selection is empty.
  EXPECT_TRUE(SelectBodyAttachments({entry(1, 0xFFFFFFFFu, false), entry(2, 3, true)}).empty());
}

TEST(ReadStorageStream, PresentEmptyAndMissingStreams) {
  const TComPtr<IStorage> storage = MemoryStorage();
  ASSERT_TRUE(storage);
  TBytes large(70000);
  // 70000 bytes repeating modulo 251, so a read that wraps or stops early gives different bytes.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i % 251);
  PutStream(storage.get(), L"large", large);
  PutStream(storage.get(), L"empty", {});
  EXPECT_EQ(ReadStorageStream(storage.get(), L"large"), large);
  EXPECT_TRUE(ReadStorageStream(storage.get(), L"empty").empty());
  EXPECT_TRUE(ReadStorageStream(storage.get(), L"missing").empty());
  // A null storage reads as empty instead of failing.
  EXPECT_TRUE(ReadStorageStream(nullptr, L"large").empty());
}

// The demo mailbox's "Site visit notes": a packager object, then a picture object and an OLE 1 object
// at one position; a hidden file and one without a position are not shown.
TEST_F(ProfileTest, BodyAttachmentsOfTheDemoMessage) {
  CreateProfile(L"Demo", L"demo", true);
  const std::unique_ptr<TMAPISession> session = LogOnTo(L"Demo");
  TMAPIFolder& inbox = session->GetMsgStores().GetExchangePrivateStore()->GetIPMFolder(Shared::oFolderInbox);
  TMAPIFolderMessages& rows = inbox.GetMessages();
  std::unique_ptr<TMAPIMessage> notes;
  // The rows are scanned until the subject matches; only that message is opened.
  for (int i = 0; i < rows.GetCount() && !notes; ++i)
    if (rows.GetMessageRow(i)->GetSubject() == L"Site visit notes") notes = rows.OpenMessage(i);
  ASSERT_NE(notes, nullptr);
  TMAPIAttachments& attachments = notes->GetAttachments();
  // The message holds five attachments, of which three are shown.
  ASSERT_EQ(attachments.GetCount(), 5);

  const std::vector<Shared::TBodyAttachment> shown = attachments.BodyAttachments();
  const struct {
    int32_t Number;
    const wchar_t* Title;
    const wchar_t* Source;
  } expected[] = {
      {0, L"Package", L"Packager icon (shell)"},
      {1, L"Picture (Device Independent Bitmap)", L"OlePres000 CF_DIB"},
      {2, L"Package", L"OLE 1.0 DIB"},
  };
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].AttachNumber, expected[i].Number) << i;
    EXPECT_EQ(shown[i].Title, expected[i].Title) << i;
    EXPECT_EQ(shown[i].Picture.Source, expected[i].Source) << i;
    EXPECT_FALSE(shown[i].Picture.IsEmpty()) << i;
  }
  // The packager object is at an earlier position, and the two objects after it share one
  // position, so table order decides between them.
  EXPECT_LT(shown[0].RenderingPosition, shown[1].RenderingPosition);
  EXPECT_EQ(shown[1].RenderingPosition, shown[2].RenderingPosition);
  // 192 x 96 is the display size of the picture object's presentation.
  EXPECT_EQ(shown[1].Picture.Width, 192);
  EXPECT_EQ(shown[1].Picture.Height, 96);
  // The packager object carries a rendering of its own besides the icon its object gives.
  EXPECT_FALSE(attachments.GetItem(0)->RenderingPicture().IsEmpty());
  EXPECT_EQ(attachments.GetItem(0)->OleFormat(), Shared::oofOle2);
  // The two packages name different files, so each title comes from the object's own data.
  EXPECT_EQ(attachments.GetItem(0)->OleInfo().Package.FileName(), L"site-plan.txt");
  EXPECT_EQ(attachments.GetItem(2)->OleFormat(), Shared::oofOle1);
  EXPECT_EQ(attachments.GetItem(2)->OleInfo().Package.FileName(), L"entrance.txt");
}

}  // namespace
}  // namespace SessionTest
