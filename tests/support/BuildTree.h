// Files of the build tree whose paths CMake bakes into a test as compile definitions.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

namespace CorvaneTest {

// The Windows path of a file CMake names. Under Wine drive Z: is the Unix root, so a Unix absolute
// path /a/b is Z:\a\b; a path with a drive letter only gets backslashes.
inline std::wstring BuiltFile(const char* APath) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, APath, -1, nullptr, 0);
  std::wstring path(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, APath, -1, path.data(), size);
  if (!path.empty() && path.front() == L'/') path.insert(0, L"Z:");
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace CorvaneTest
