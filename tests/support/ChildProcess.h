// Runs a built program as a child process for a test: its output captured, its exit code read.
#pragma once

#include <windows.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CorvaneTest {

struct TRun {
  std::string Output;
  DWORD ExitCode = STILL_ACTIVE;
};

// Lets a debugged child run to its end, passing its exceptions on to its own handlers.
inline void DebugUntilExit(DWORD ATimeout) {
  for (;;) {
    DEBUG_EVENT event{};
    if (!::WaitForDebugEvent(&event, ATimeout)) return;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) ::CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) ::CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      default: break;  // thread, DLL unload, debug string and RIP events need no answer
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return;
  }
}

struct THandleCloser {
  void operator()(HANDLE AHandle) const {
    if (AHandle != INVALID_HANDLE_VALUE) ::CloseHandle(AHandle);
  }
};
using THandle = std::unique_ptr<void, THandleCloser>;

struct TPipe {
  THandle Read;
  THandle Write;
};

// A pipe of which the child inherits the end it reads (AChildReads) or the end it writes.
inline TPipe ChildPipe(bool AChildReads) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return {};
  ::SetHandleInformation(AChildReads ? write : read, HANDLE_FLAG_INHERIT, 0);
  return {THandle(read), THandle(write)};
}

// How a child runs beyond its arguments.
struct TChildOptions {
  bool Debug = false;  // this process is its debugger
  std::string Input;   // what its standard input holds
  // "NAME=VALUE" entries that replace or add to this process's environment.
  std::vector<std::wstring> Environment;
  bool CaptureErrors = false;  // its standard error goes to Output too (else it is dropped)
  // Nobody reads the output: its pipe is closed before the program starts (as after `| head` has ended).
  bool OutputClosed = false;
};

// This process's environment block with AChanges ("NAME=VALUE") applied, for CreateProcessW.
inline std::wstring EnvironmentBlock(const std::vector<std::wstring>& AChanges) {
  const auto nameOf = [](const std::wstring& AEntry) { return AEntry.substr(0, AEntry.find(L'=', 1)); };
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring name = nameOf(entry);
    bool replaced = false;
    for (const std::wstring& change : AChanges)
      replaced = replaced || ::lstrcmpiW(nameOf(change).c_str(), name.c_str()) == 0;
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const std::wstring& change : AChanges) block.append(change).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Runs AProgram with AArguments. Its standard input is a pipe that holds AOptions.Input and stays
// open until the program ends; its standard output is captured, its standard error (where Wine may
// put diagnostics) dropped unless AOptions.CaptureErrors. A program still running after a minute is
// ended (exit code 255).
inline TRun RunProgramWith(const std::wstring& AProgram, const std::vector<std::wstring>& AArguments,
                           const TChildOptions& AOptions) {
  constexpr DWORD Timeout = 60000;
  TRun run;
  // Children started at the same time from several threads must not inherit each other's pipe ends
  // (a reader would wait for the wrong process): the inheritable ends live only inside this lock.
  static std::mutex starting;
  std::unique_lock startLock(starting);
  TPipe input = ChildPipe(true);
  TPipe output = ChildPipe(false);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  THandle errors(
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (AOptions.CaptureErrors) {
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), output.Write.get(), ::GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    errors.reset(copy);
  }
  if (!input.Write || !output.Read) return run;
  if (AOptions.OutputClosed) output.Read.reset();
  DWORD written = 0;
  if (!AOptions.Input.empty())
    ::WriteFile(input.Write.get(), AOptions.Input.data(), static_cast<DWORD>(AOptions.Input.size()), &written, nullptr);

  const std::wstring& program = AProgram;
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::wstring& argument : AArguments) commandLine += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Read.get();
  startup.hStdOutput = output.Write.get();
  startup.hStdError = errors.get();
  PROCESS_INFORMATION process{};
  std::wstring environment = AOptions.Environment.empty() ? std::wstring() : EnvironmentBlock(AOptions.Environment);
  const DWORD creation = (AOptions.Debug ? DEBUG_ONLY_THIS_PROCESS : 0) | CREATE_UNICODE_ENVIRONMENT;
  const bool started =
      ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, creation,
                       environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process) != FALSE;
  input.Read.reset();
  output.Write.reset();
  errors.reset();
  startLock.unlock();
  if (!started) return run;
  const THandle processHandle(process.hProcess);
  const THandle threadHandle(process.hThread);

  std::thread reader([&] {
    char buffer[4096];
    DWORD read = 0;
    while (output.Read && ::ReadFile(output.Read.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
      run.Output.append(buffer, read);
  });
  if (AOptions.Debug) DebugUntilExit(Timeout);
  if (::WaitForSingleObject(process.hProcess, Timeout) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &run.ExitCode);
  else
    ::TerminateProcess(process.hProcess, 255);
  reader.join();
  return run;
}

// Runs AProgram in this process's environment (see RunProgramWith).
inline TRun RunProgram(const std::wstring& AProgram, const std::vector<std::wstring>& AArguments = {},
                       bool ADebug = false, const std::string& AInput = {}, bool AOutputClosed = false) {
  return RunProgramWith(AProgram, AArguments, TChildOptions{ADebug, AInput, {}, false, AOutputClosed});
}

}  // namespace CorvaneTest
