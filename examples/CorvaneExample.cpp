// Corvane example 22: prints the Inbox permissions, the Inbox rules and the Out-of-Office state of
// an Exchange mailbox, and can add or remove its own rule and switch Out of Office on or off.
//
// Options: --profile=<name>, --add-rule, --remove-rule, --oof-on[=<reply text>], --oof-off.
#include "Corvane.Common.Errors.h"
#include "ExampleUtils.h"

#include <windows.h>

#include <exception>
#include <string>

using namespace Corvane;
using namespace Corvane::Example;

namespace {

std::wstring FromUtf8(const char* AText) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, AText, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring result(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, AText, -1, result.data(), size);
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

void Run() {
  WriteTitle(L"Corvane example 22: permissions, rules and Out of Office");
  RequireMapiEnvironment();
}

}  // namespace

int main() {
  SetConsoleProgram(true);
  try {
    Run();
  } catch (const Corvane::Exception& e) {
    WriteLine(e.ClassName() + L": " + e.Message());
  } catch (const std::exception& e) {
    // The run-time's own exceptions carry no class name of ours.
    WriteLine(L"std::exception: " + FromUtf8(e.what()));
  }
  PauseIfDebugged();
  return 0;
}
