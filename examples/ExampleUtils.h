// The example's console utilities: UTF-8 output, title and section lines, command-line options,
// the closing pause under a debugger and the gate that stops the program when Extended MAPI cannot
// be used.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace Corvane::Example {

// A process's arguments; element 0 is the program and is never looked at.
using TArguments = std::vector<std::wstring>;

// A console program calls this with true as its first statement: standard output is switched to
// UTF-8 then. A windowed program leaves the flag false.
void SetConsoleProgram(bool AConsole);
bool IsConsoleProgram();

// Text to standard output, converted to UTF-8. Output that cannot be written (a closed pipe, a full
// disk) is dropped: what the program does and its exit code never depend on its output.
void Write(const std::wstring& AText);
// AText and a line end (CR LF).
void WriteLine(const std::wstring& AText = std::wstring());

// The title, then a line of '=' as long as the title in UTF-16 code units.
void WriteTitle(const std::wstring& ATitle);
// An empty line, then "--- " + name + " ---".
void WriteSection(const std::wstring& AName);

// The arguments of this process's command line.
TArguments CommandLineArguments();
// The rest of the first argument that starts with "--" + name + "=" (case ignored); ADefault if none.
std::wstring OptionValue(const TArguments& AArguments, const std::wstring& AName, const std::wstring& ADefault);
std::wstring OptionValue(const std::wstring& AName, const std::wstring& ADefault);
// Whether an argument is "--" + name or starts with "--" + name + "=" (case ignored).
bool HasSwitch(const TArguments& AArguments, const std::wstring& AName);
bool HasSwitch(const std::wstring& AName);

// The line the program prints for a raised exception: its class name, ": " and its message. The
// library's exceptions name themselves; the run-time's are named by their nearest standard class.
std::wstring ExceptionLine(const std::exception& AError);

// In a console program under a debugger: waits for Enter, so that the output stays readable.
void PauseIfDebugged();

// Returns only when Extended MAPI can be used. Otherwise tells why (three lines in a console
// program, a message box in a windowed one) and ends the process with exit code 1.
void RequireMapiEnvironment();

}  // namespace Corvane::Example
