// A fresh directory under the temporary folder for one test, removed with its files afterwards, and
// whole-file reads and writes for setting up and checking its files.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CorvaneTest {

class TTempDirectory {
 public:
  TTempDirectory() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    FPath = std::wstring(base) + L"corvane-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
    ::CreateDirectoryW(FPath.c_str(), nullptr);
  }
  ~TTempDirectory() { Remove(FPath); }
  TTempDirectory(const TTempDirectory&) = delete;
  TTempDirectory& operator=(const TTempDirectory&) = delete;

  const std::wstring& Path() const { return FPath; }
  std::wstring File(const std::wstring& AName) const { return FPath + L"\\" + AName; }

 private:
  static void Remove(const std::wstring& ADirectory) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((ADirectory + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = ADirectory + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          Remove(path);
        else
          ::DeleteFileW(path.c_str());
      } while (::FindNextFileW(find, &found));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(ADirectory.c_str());
  }

  std::wstring FPath;
};

// The names of the files (not folders) in ADirectory, in the order the system lists them.
inline std::vector<std::wstring> FileNames(const std::wstring& ADirectory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = ::FindFirstFileW((ADirectory + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

inline std::string ReadFileBytes(const std::wstring& APath) {
  std::ifstream in(std::filesystem::path(APath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Test setup only (it truncates in place): the product writes files aside and replaces them.
inline void WriteFileBytes(const std::wstring& APath, const std::string& ABytes) {
  std::ofstream out(std::filesystem::path(APath), std::ios::binary | std::ios::trunc);
  out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
}

}  // namespace CorvaneTest
