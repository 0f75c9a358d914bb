#include "admin/Console.h"

#include <windows.h>

#include <cstdio>

namespace mapisim::admin {
namespace {

bool g_outputFailed = false;

void PrintLine(std::FILE* stream, const std::wstring& line) {
  std::wstring text = line + L"\n";
  const int cb =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(cb), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), cb, nullptr, nullptr);
  if (std::fwrite(utf8.data(), 1, utf8.size(), stream) != utf8.size() || std::fflush(stream) != 0)
    g_outputFailed = true;
}

}  // namespace

void PrintOut(const std::wstring& line) { PrintLine(stdout, line); }
void PrintErr(const std::wstring& line) { PrintLine(stderr, line); }
bool OutputFailed() { return g_outputFailed; }

std::wstring ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out = n ? std::wstring(text, n) : std::wstring(L"error");
  LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
  return out + L" (" + std::to_wstring(code) + L")";
}

}  // namespace mapisim::admin
