// Packager objects written into compound storages and read back: by the decoders here, and by
// python3-olefile (tests/ole/check-package-file.py) for the file that WritePackageFile leaves.
#include "OleTestBytes.h"
#include "Shared.Ole.Objects.h"
#include "Shared.Util.FileNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace Shared;

struct TReleaser {
  // Release instead of delete, so a TComPtr holds exactly one COM reference.
  void operator()(IUnknown* AObject) const { AObject->Release(); }
};
template <class T>
using TComPtr = std::unique_ptr<T, TReleaser>;

class PackageStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test initialises COM in SetUp and uninitialises it in TearDown, so the calls stay
    // paired.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    // The name ends in .docx and the content starts with ZIP magic and word/.
    FFileName = std::wstring(dir) + L"Quarterly report.docx";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // test reads it.
    std::ofstream(std::filesystem::path(FFileName), std::ios::binary)
        .write(reinterpret_cast<const char*>(FContent.data()), static_cast<std::streamsize>(FContent.size()));
  }
  void TearDown() override {
    ::DeleteFileW(FFileName.c_str());
    ::CoUninitialize();
  }

  // A compound file in memory with the package written into it.
  TComPtr<IStorage> NewPackageStorage() {
    ILockBytes* bytes = nullptr;
    IStorage* storage = nullptr;
    // TRUE lets the memory go with the last release of the lock bytes.
    EXPECT_EQ(::CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    const TComPtr<ILockBytes> lockBytes(bytes);
    EXPECT_EQ(::StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &storage),
              S_OK);
    TComPtr<IStorage> result(storage);
    // EXPECT rather than ASSERT: ASSERT can only be used in a function returning void.
    EXPECT_EQ(WritePackageStorage(FFileName, storage), S_OK);
    return result;
  }

  static TBytes StreamBytes(IStorage* AStorage, const wchar_t* AName) {
    IStream* raw = nullptr;
    // A missing stream gives empty bytes, which the decoders read as absent.
    if (FAILED(AStorage->OpenStream(AName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &raw))) return {};
    const TComPtr<IStream> stream(raw);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    // Sized from Stat, then trimmed to the bytes actually read.
    TBytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
  }

  std::wstring FFileName;
  const TBytes FContent = {'P', 'K', 3, 4, 'w', 'o', 'r', 'd', '/', 0, 1, 2, 0xFE};
};

TEST_F(PackageStorage, WrittenPackageReadsBack) {
  const TComPtr<IStorage> storage = NewPackageStorage();
  CLSID classId{};
  ASSERT_EQ(::ReadClassStg(storage.get(), &classId), S_OK);
  EXPECT_TRUE(IsEqualCLSID(classId, CLSID_Package));
  // The stream names spelled out: control character 1, then the name.
  const wchar_t compObjName[] = {1, 'C', 'o', 'm', 'p', 'O', 'b', 'j', 0};
  EXPECT_EQ(CompObjUserType(StreamBytes(storage.get(), compObjName)), L"Package");
  const TBytes ole = StreamBytes(storage.get(), L"\001Ole");
  // The \001Ole stream must match these sixteen bytes exactly.
  EXPECT_EQ(ole, (TBytes{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  TOlePackage package;
  // The Ole10Native stream is unwrapped before the packager data is parsed.
  ASSERT_TRUE(ParsePackage(ReadOle10Native(StreamBytes(storage.get(), L"\001Ole10Native")), package));
  EXPECT_EQ(package.Data, FContent);
  EXPECT_EQ(package.LabelText, L"Quarterly report.docx");
  // The source path is the full path written from; the temp path is checked only by its file name.
  EXPECT_EQ(package.SourcePath, FFileName);
  EXPECT_EQ(ExtractFileName(package.TempPath), L"Quarterly report.docx");

  // The reader opens streams from the live storage on demand.
  const TOleObjectInfo info = OleInfoFromStorage(
      classId, [&storage](const std::wstring& AName) { return StreamBytes(storage.get(), AName.c_str()); });
  EXPECT_EQ(info.Format, oofOle2);
  EXPECT_EQ(info.UserType, L"Package");
  EXPECT_EQ(info.Package.FileName(), L"Quarterly report.docx");
  EXPECT_EQ(info.Package.Data, FContent);
}

TEST_F(PackageStorage, RefusedArguments) {
  // A null storage is refused before the file is touched.
  EXPECT_EQ(WritePackageStorage(FFileName, nullptr), E_INVALIDARG);
  const TComPtr<IStorage> storage = NewPackageStorage();
  EXPECT_EQ(WritePackageStorage(FFileName + L".missing", storage.get()), STG_E_FILENOTFOUND);
}

// The 32-bit counts of the native stream: sizes that do not fit are refused before anything is built.
TEST(PackageNative, CountsMustFitThirtyTwoBits) {
  // Fixed bytes of the native stream with every text empty; each string still contributes its
  // terminator.
  const uint64_t fixed = 2 + 1 + 1 + 2 + 2 + 4 + 1 + 4 + 4 * 3;  // empty texts
  EXPECT_EQ(PackageNativeCount(L"", L"", L"", 0), std::optional<uint32_t>(fixed));
  // "ab" adds 2 ANSI bytes and 4 bytes of UTF-16, plus 10 data bytes.
  EXPECT_EQ(PackageNativeCount(L"ab", L"", L"", 10), std::optional<uint32_t>(fixed + 2 + 4 + 10));
  const uint64_t largest = 0xFFFFFFFFull - 4 - fixed;
  // The largest data size for which the count reaches exactly 0xFFFFFFFF - 4; one byte more must
  // be refused.
  EXPECT_EQ(PackageNativeCount(L"", L"", L"", largest), std::optional<uint32_t>(0xFFFFFFFFu - 4));
  for (const uint64_t size : {largest + 1, 0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFull})
    EXPECT_FALSE(PackageNativeCount(L"", L"", L"", size).has_value()) << size;
}

// Leaves the compound file of a packaged file at CORVANE_OLE_PACKAGE_OUT for another reader.
TEST_F(PackageStorage, WritePackageFile) {
  const char* out = std::getenv("CORVANE_OLE_PACKAGE_OUT");
  // Skipped unless another reader is to check the file.
  if (!out) GTEST_SKIP() << "CORVANE_OLE_PACKAGE_OUT not set";
  // Widened byte by byte, so only an ASCII path survives unchanged.
  const std::wstring path(out, out + std::strlen(out));
  IStorage* raw = nullptr;
  // STGM_CREATE replaces any file already at the path.
  ASSERT_EQ(::StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &raw), S_OK);
  const TComPtr<IStorage> storage(raw);
  ASSERT_EQ(WritePackageStorage(FFileName, storage.get()), S_OK);
}

}  // namespace
