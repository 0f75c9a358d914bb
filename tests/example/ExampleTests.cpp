// The example's utilities, and the example program run as a process: its output compared byte for
// byte, and its exit code.
#include "ExampleUtils.h"

#include "Corvane.Common.Errors.h"

#include "BuildTree.h"
#include "ChildProcess.h"
#include "PEImage.h"
#include "RegistryValue.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <functional>
#include <ios>
#include <stdexcept>
#include <system_error>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Corvane::Example;
using namespace CorvaneTest;

namespace {

const char Title[] =
    "Corvane example 22: permissions, rules and Out of Office\r\n"
    "========================================================\r\n";
const char NoMapiGate[] =
    "Extended MAPI cannot be used by this program:\r\n"
    "  MAPI is not available: no MAPI mail client is registered on this computer (there is no default mail client "
    "under HKLM\\SOFTWARE\\Clients\\Mail). Install Microsoft Outlook (or the Outlook MAPI components) and make it "
    "the default mail client.\r\n"
    "  (process=64-bit, os=64-bit, mailClient=\"\", mapiLibrary=\"\" (unknown), outlook=unknown, loadError=126)\r\n";

// Standard output goes into a pipe until Text() takes what was written.
class TCapturedOutput {
 public:
  TCapturedOutput() : FSaved(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    if (::CreatePipe(&FRead, &FWrite, nullptr, 1 << 16)) ::SetStdHandle(STD_OUTPUT_HANDLE, FWrite);
  }
  TCapturedOutput(const TCapturedOutput&) = delete;
  TCapturedOutput& operator=(const TCapturedOutput&) = delete;
  ~TCapturedOutput() {
    Restore();
    if (FRead != nullptr) ::CloseHandle(FRead);
  }

  std::string Text() {
    Restore();
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (FRead != nullptr && ::ReadFile(FRead, buffer, sizeof(buffer), &read, nullptr) && read != 0)
      text.append(buffer, read);
    return text;
  }

 private:
  void Restore() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, FSaved);
    if (FWrite != nullptr) ::CloseHandle(std::exchange(FWrite, nullptr));
  }
  HANDLE FSaved;
  HANDLE FRead = nullptr;
  HANDLE FWrite = nullptr;
};

// Runs corvane-example.exe; see RunProgram.
TRun RunExample(bool ADebug = false, const std::string& AInput = {}) {
  return RunProgram(BuiltFile(CORVANE_EXAMPLE_EXE), {}, ADebug, AInput);
}

}  // namespace

TEST(ExampleUtils, OptionValue) {
  const struct {
    TArguments Arguments;  // element 0 is the program
    const wchar_t* Name;
    const wchar_t* Expected;  // with the default "(default)"
  } cases[] = {
      {{L"example", L"--PROFILE=Work"}, L"profile", L"Work"},
      {{L"example", L"--oof-on="}, L"oof-on", L""},
      {{L"example", L"--oof-on"}, L"oof-on", L"(default)"},
      {{L"example", L"--profile=A", L"--profile=B"}, L"profile", L"A"},
      {{L"example", L"--add-rule", L"--Profile=My Profile=2"}, L"profile", L"My Profile=2"},
      {{L"example", L"--profiles=X"}, L"profile", L"(default)"},
      {{L"example", L"-profile=X", L"profile=X"}, L"profile", L"(default)"},
      {{L"--profile=Program"}, L"profile", L"(default)"},
      {{}, L"profile", L"(default)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    EXPECT_EQ(OptionValue(c.Arguments, c.Name, L"(default)"), c.Expected);
  }
}

TEST(ExampleUtils, HasSwitch) {
  const struct {
    TArguments Arguments;
    const wchar_t* Name;
    bool Expected;
  } cases[] = {
      {{L"example", L"--ADD-RULE"}, L"add-rule", true},
      {{L"example", L"--oof-on"}, L"oof-on", true},
      {{L"example", L"--oof-on="}, L"oof-on", true},
      {{L"example", L"--OOF-ON=Away until Monday"}, L"oof-on", true},
      {{L"example", L"--profile=x", L"--remove-rule"}, L"remove-rule", true},
      {{L"example", L"--oof-onx"}, L"oof-on", false},
      {{L"example", L"--oof-on-later"}, L"oof-on", false},
      {{L"example", L"--oof"}, L"oof-on", false},
      {{L"example", L"oof-on", L"-oof-on"}, L"oof-on", false},
      {{L"--oof-on"}, L"oof-on", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    EXPECT_EQ(HasSwitch(c.Arguments, c.Name), c.Expected);
  }
}

// UTF-8 on standard output; the underline counts UTF-16 code units (the emoji is two).
TEST(ExampleUtils, TitleAndSection) {
  TCapturedOutput output;
  WriteTitle(L"Gr\u00FC\u00DFe \U0001F600");
  WriteSection(L"Rules of the Inbox");
  EXPECT_EQ(output.Text(),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xF0\x9F\x98\x80\r\n"
            "========\r\n"
            "\r\n"
            "--- Rules of the Inbox ---\r\n");
}

// A write that fails is dropped without a word; the next one goes out as usual.
TEST(ExampleUtils, FailedWriteIsDropped) {
  TTempDir dir;
  const std::wstring path = dir.File(L"read-only.txt");
  ASSERT_TRUE(WriteFileBytes(path, {'x'}));
  const HANDLE readOnly =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, readOnly);
  EXPECT_NO_THROW(WriteLine(L"lost"));
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(readOnly);

  TCapturedOutput output;
  WriteLine(L"kept");
  EXPECT_EQ(output.Text(), "kept\r\n");
}

// The handler's line: the library's class names, the nearest standard class of the run-time's.
TEST(ExampleUtils, ExceptionLine) {
  struct TOwnLogicError : std::logic_error {
    TOwnLogicError() : std::logic_error("own") {}
  };
  const struct {
    std::function<void()> Raise;
    const wchar_t* Line;
    bool Whole;  // false: the run-time writes a message of its own after the class name
  } cases[] = {
      {[] { throw Corvane::EMAPIError(L"Gr\u00FC\u00DFe"); }, L"EMAPIError: Gr\u00FC\u00DFe", true},
      {[] {
         throw std::runtime_error(
             "Gr\xC3\xBC\xC3\x9F"
             "e");
       },
       L"std::runtime_error: Gr\u00FC\u00DFe", true},
      {[] { throw TOwnLogicError(); }, L"std::logic_error: own", true},
      {[] { throw std::bad_alloc(); }, L"std::bad_alloc: ", false},
      {[] { (void)std::vector<int>().at(1); }, L"std::out_of_range: ", false},
      {[] { throw std::ios_base::failure("io"); }, L"std::ios_base::failure: io", false},
      {[] { throw std::system_error(std::make_error_code(std::errc::io_error), "sys"); }, L"std::system_error: sys",
       false},
      {[] { throw std::exception(); }, L"std::exception: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.Line)));
    try {
      c.Raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      const std::wstring line = ExceptionLine(e);
      EXPECT_EQ(c.Whole ? line : line.substr(0, std::wcslen(c.Line)), c.Line);
    }
  }
}

// Runs with the arguments CMake gives it: --PROFILE=Work --oof-on
TEST(ExampleCommandLine, ReadsThisProcess) {
  EXPECT_EQ(OptionValue(L"profile", L""), L"Work");
  EXPECT_EQ(OptionValue(L"oof-on", L"(default)"), L"(default)");
  EXPECT_TRUE(HasSwitch(L"oof-on"));
  EXPECT_FALSE(HasSwitch(L"add-rule"));
}

// Nothing can load MAPI: the title, the gate's three lines, exit code 1. CMake switches Wine's MAPI
// stub off for this process, and Wine hands its DLL overrides down to the child. The child's input
// stays open, so a pause without a debugger would hang the run.
TEST(ExampleRun, GateStopsWithoutMapi) {
  TRegistryValue client(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients\\Mail", L"");
  ASSERT_TRUE(client.Delete());

  const TRun run = RunExample();
  EXPECT_EQ(run.Output, std::string(Title) + NoMapiGate);
  EXPECT_EQ(run.ExitCode, 1u);
  // Nobody reads the gate's lines: the exit code stays.
  EXPECT_EQ(RunProgram(BuiltFile(CORVANE_EXAMPLE_EXE), {}, false, {}, true).ExitCode, 1u);
}

// Under a debugger the gate waits for Enter before the program ends.
TEST(ExampleRun, GatePausesUnderADebugger) {
  TRegistryValue client(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients\\Mail", L"");
  ASSERT_TRUE(client.Delete());

  const TRun run = RunExample(true, "\r\n");
  EXPECT_EQ(run.Output, std::string(Title) + NoMapiGate + "\r\nPress Enter to close...");
  EXPECT_EQ(run.ExitCode, 1u);
}

// With the simulator registered the gate lets the program through to the prefix's demo profile.
TEST(ExampleRun, PassesTheGateWithTheSimulator) {
  ASSERT_FALSE(RegisteredSimulatorPath().empty()) << "the prefix has no registered simulator";
  const TRun run = RunExample();
  EXPECT_EQ(run.Output.rfind(std::string(Title) + "Mailbox: ", 0), 0u) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u);
}
