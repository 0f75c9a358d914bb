#include "ExampleUtils.h"

#include "Corvane.Environment.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ios>
#include <iostream>
#include <memory>
#include <system_error>

namespace Corvane::Example {
namespace {

std::atomic<bool> ConsoleProgram{false};

std::string ToUtf8(const std::wstring& AText) {
  if (AText.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), result.data(), size, nullptr,
                        nullptr);
  return result;
}

void WriteOut(const std::string& ABytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < ABytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(out, ABytes.data() + done, static_cast<DWORD>(ABytes.size() - done), &written, nullptr) ||
        written == 0)
      throw std::ios_base::failure("cannot write to standard output",
                                   std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    done += written;
  }
}

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

bool SameTextAscii(const std::wstring& A, const std::wstring& B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](wchar_t a, wchar_t b) { return AsciiLower(a) == AsciiLower(b); });
}

bool StartsTextAscii(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.size() >= APrefix.size() && SameTextAscii(AText.substr(0, APrefix.size()), APrefix);
}

struct TLocalFree {
  void operator()(void* AMemory) const { ::LocalFree(AMemory); }
};

}  // namespace

void SetConsoleProgram(bool AConsole) {
  ConsoleProgram = AConsole;
  if (AConsole) ::SetConsoleOutputCP(CP_UTF8);
}

bool IsConsoleProgram() { return ConsoleProgram.load(); }

void Write(const std::wstring& AText) { WriteOut(ToUtf8(AText)); }

void WriteLine(const std::wstring& AText) { WriteOut(ToUtf8(AText) + "\r\n"); }

void WriteTitle(const std::wstring& ATitle) {
  WriteLine(ATitle);
  WriteLine(std::wstring(ATitle.size(), L'='));
}

void WriteSection(const std::wstring& AName) {
  WriteLine();
  WriteLine(L"--- " + AName + L" ---");
}

TArguments CommandLineArguments() {
  int count = 0;
  const std::unique_ptr<LPWSTR, TLocalFree> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!arguments) return {};
  return TArguments(arguments.get(), arguments.get() + count);
}

std::wstring OptionValue(const TArguments& AArguments, const std::wstring& AName, const std::wstring& ADefault) {
  const std::wstring prefix = L"--" + AName + L"=";
  for (size_t i = 1; i < AArguments.size(); ++i)
    if (StartsTextAscii(AArguments[i], prefix)) return AArguments[i].substr(prefix.size());
  return ADefault;
}

std::wstring OptionValue(const std::wstring& AName, const std::wstring& ADefault) {
  return OptionValue(CommandLineArguments(), AName, ADefault);
}

bool HasSwitch(const TArguments& AArguments, const std::wstring& AName) {
  const std::wstring option = L"--" + AName;
  for (size_t i = 1; i < AArguments.size(); ++i)
    if (SameTextAscii(AArguments[i], option) || StartsTextAscii(AArguments[i], option + L"=")) return true;
  return false;
}

bool HasSwitch(const std::wstring& AName) { return HasSwitch(CommandLineArguments(), AName); }

void PauseIfDebugged() {
  if (!IsConsoleProgram() || !::IsDebuggerPresent()) return;
  WriteLine();
  Write(L"Press Enter to close...");
  std::string line;
  std::getline(std::cin, line);
}

void RequireMapiEnvironment() {
  const TMAPIEnvironment environment = DetectMAPIEnvironment(false);
  if (environment.Status == mesOk) return;
  if (IsConsoleProgram()) {
    WriteLine(L"Extended MAPI cannot be used by this program:");
    WriteLine(L"  " + environment.Text);
    WriteLine(L"  (" + environment.Details + L")");
    PauseIfDebugged();
  } else {
    ::MessageBoxW(nullptr, environment.Text.c_str(), L"Corvane example", MB_OK | MB_ICONERROR);
  }
  std::exit(1);
}

}  // namespace Corvane::Example
