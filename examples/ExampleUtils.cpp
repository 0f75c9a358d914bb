#include "ExampleUtils.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.Environment.h"
#include "Shared.Util.CodePages.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace Corvane::Example {
namespace {

std::atomic<bool> ConsoleProgram{false};

// Stops at the first failed write; the rest of the text has nowhere to go.
void WriteOut(const std::string& ABytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < ABytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(out, ABytes.data() + done, static_cast<DWORD>(ABytes.size() - done), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

template <class TError>
bool IsA(const std::exception& AError) {
  return dynamic_cast<const TError*>(&AError) != nullptr;
}

// The standard exception classes, each before its bases, so that the first match is the nearest.
struct TStandardClass {
  bool (*Matches)(const std::exception&);
  const wchar_t* Name;
};
constexpr TStandardClass kStandardClasses[] = {
    {IsA<std::ios_base::failure>, L"std::ios_base::failure"},
    {IsA<std::filesystem::filesystem_error>, L"std::filesystem::filesystem_error"},
    {IsA<std::system_error>, L"std::system_error"},
    {IsA<std::range_error>, L"std::range_error"},
    {IsA<std::overflow_error>, L"std::overflow_error"},
    {IsA<std::underflow_error>, L"std::underflow_error"},
    {IsA<std::runtime_error>, L"std::runtime_error"},
    {IsA<std::future_error>, L"std::future_error"},
    {IsA<std::invalid_argument>, L"std::invalid_argument"},
    {IsA<std::domain_error>, L"std::domain_error"},
    {IsA<std::length_error>, L"std::length_error"},
    {IsA<std::out_of_range>, L"std::out_of_range"},
    {IsA<std::logic_error>, L"std::logic_error"},
    {IsA<std::bad_array_new_length>, L"std::bad_array_new_length"},
    {IsA<std::bad_alloc>, L"std::bad_alloc"},
    {IsA<std::bad_any_cast>, L"std::bad_any_cast"},
    {IsA<std::bad_cast>, L"std::bad_cast"},
    {IsA<std::bad_typeid>, L"std::bad_typeid"},
    {IsA<std::bad_weak_ptr>, L"std::bad_weak_ptr"},
    {IsA<std::bad_function_call>, L"std::bad_function_call"},
    {IsA<std::bad_optional_access>, L"std::bad_optional_access"},
    {IsA<std::bad_variant_access>, L"std::bad_variant_access"},
    {IsA<std::bad_exception>, L"std::bad_exception"},
};

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

bool SameTextAscii(const std::wstring& A, const std::wstring& B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](wchar_t a, wchar_t b) { return AsciiLower(a) == AsciiLower(b); });
}

bool StartsTextAscii(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.size() >= APrefix.size() && SameTextAscii(AText.substr(0, APrefix.size()), APrefix);
}

}  // namespace

void SetConsoleProgram(bool AConsole) {
  ConsoleProgram = AConsole;
  if (AConsole) ::SetConsoleOutputCP(CP_UTF8);
}

bool IsConsoleProgram() { return ConsoleProgram.load(); }

void Write(const std::wstring& AText) { WriteOut(Shared::WideToUtf8(AText)); }

void WriteLine(const std::wstring& AText) { WriteOut(Shared::WideToUtf8(AText) + "\r\n"); }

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
  const Corvane::TLocalMemory<LPWSTR> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count));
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

std::wstring ExceptionLine(const std::exception& AError) {
  if (const auto* own = dynamic_cast<const Exception*>(&AError)) return own->ClassName() + L": " + own->Message();
  const auto standard = std::find_if(std::begin(kStandardClasses), std::end(kStandardClasses),
                                     [&](const TStandardClass& AClass) { return AClass.Matches(AError); });
  const wchar_t* name = standard != std::end(kStandardClasses) ? standard->Name : L"std::exception";
  return std::wstring(name) + L": " + Shared::AnsiToWide(AError.what(), CP_UTF8);
}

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
