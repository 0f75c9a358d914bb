// Writes small Portable Executable images for tests: a well-formed DLL header of any machine type,
// or one spoilt on purpose (short file, wrong signatures).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace CorvaneTest {

struct TPEImageLayout {
  WORD Machine = IMAGE_FILE_MACHINE_I386;
  bool BadDosSignature = false;
  bool BadPESignature = false;
  size_t TruncateTo = 0;  // 0 = the whole image
};

// A DLL image with one code section (a single ret): headers in the first 0x200 bytes, the section
// after them. The code matters: a loader may accept a foreign image that holds no code.
inline std::vector<uint8_t> BuildPEImage(const TPEImageLayout& ALayout) {
  constexpr DWORD peOffset = 0x80;
  const bool is64 = ALayout.Machine == IMAGE_FILE_MACHINE_AMD64 || ALayout.Machine == IMAGE_FILE_MACHINE_ARM64;
  std::vector<uint8_t> image(0x400, 0);

  IMAGE_DOS_HEADER dos{};
  dos.e_magic = ALayout.BadDosSignature ? 0x5A5A : IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = static_cast<LONG>(peOffset);
  std::memcpy(image.data(), &dos, sizeof(dos));

  const DWORD signature = ALayout.BadPESignature ? 0x00004550u ^ 0x00010000u : IMAGE_NT_SIGNATURE;
  std::memcpy(image.data() + peOffset, &signature, sizeof(signature));

  IMAGE_FILE_HEADER file{};
  file.Machine = ALayout.Machine;
  file.NumberOfSections = 1;
  file.SizeOfOptionalHeader =
      static_cast<WORD>(is64 ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32));
  file.Characteristics =
      IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL | (is64 ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
  uint8_t* cursor = image.data() + peOffset + sizeof(signature);
  std::memcpy(cursor, &file, sizeof(file));
  cursor += sizeof(file);

  auto fillCommon = [](auto& AOptional) {
    AOptional.SizeOfCode = 0x200;
    AOptional.AddressOfEntryPoint = 0x1000;
    AOptional.BaseOfCode = 0x1000;
    AOptional.SectionAlignment = 0x1000;
    AOptional.FileAlignment = 0x200;
    AOptional.MajorOperatingSystemVersion = 4;
    AOptional.MajorSubsystemVersion = 4;
    AOptional.SizeOfImage = 0x2000;
    AOptional.SizeOfHeaders = 0x200;
    AOptional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    AOptional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    AOptional.SizeOfStackReserve = 0x100000;
    AOptional.SizeOfStackCommit = 0x1000;
    AOptional.SizeOfHeapReserve = 0x100000;
    AOptional.SizeOfHeapCommit = 0x1000;
  };
  if (is64) {
    IMAGE_OPTIONAL_HEADER64 optional{};
    optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    optional.ImageBase = 0x180000000ull;
    fillCommon(optional);
    std::memcpy(cursor, &optional, sizeof(optional));
    cursor += sizeof(optional);
  } else {
    IMAGE_OPTIONAL_HEADER32 optional{};
    optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    optional.ImageBase = 0x10000000u;
    fillCommon(optional);
    std::memcpy(cursor, &optional, sizeof(optional));
    cursor += sizeof(optional);
  }

  IMAGE_SECTION_HEADER section{};
  std::memcpy(section.Name, ".text", 5);
  section.Misc.VirtualSize = 0x200;
  section.VirtualAddress = 0x1000;
  section.SizeOfRawData = 0x200;
  section.PointerToRawData = 0x200;
  section.Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  std::memcpy(cursor, &section, sizeof(section));
  image[0x200] = 0xC3;  // ret

  if (ALayout.TruncateTo != 0 && ALayout.TruncateTo < image.size()) image.resize(ALayout.TruncateTo);
  return image;
}

inline bool WriteFileBytes(const std::wstring& APath, const std::vector<uint8_t>& ABytes) {
  HANDLE file = ::CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, ABytes.data(), static_cast<DWORD>(ABytes.size()), &written, nullptr) &&
                  written == ABytes.size();
  ::CloseHandle(file);
  return ok;
}

// A fresh directory under %TEMP%, removed with its files when the object goes.
class TTempDir {
 public:
  TTempDir() {
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH] = {};
    ::GetTempFileNameW(base, L"cvt", 0, name);
    ::DeleteFileW(name);
    ::CreateDirectoryW(name, nullptr);
    FPath = name;
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  ~TTempDir() {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((FPath + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          ::DeleteFileW((FPath + L"\\" + data.cFileName).c_str());
      } while (::FindNextFileW(find, &data));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(FPath.c_str());
  }
  const std::wstring& Path() const { return FPath; }
  std::wstring File(const std::wstring& AName) const { return FPath + L"\\" + AName; }

 private:
  std::wstring FPath;
};

}  // namespace CorvaneTest
