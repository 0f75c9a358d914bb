// Runs a built program as a child process for a test: its output captured, its exit code read.
#pragma once

#include <windows.h>

#include <memory>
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

// Runs AProgram with AArguments in this process's environment. Its standard input is a pipe that
// holds AInput and stays open until the program ends; its standard output is captured, its
// standard error (where Wine may put diagnostics) dropped. ADebug makes this process its debugger.
// AOutputClosed: nobody reads the output, whose pipe is closed before the program starts (as after
// `| head` has ended).
inline TRun RunProgram(const std::wstring& AProgram, const std::vector<std::wstring>& AArguments = {},
                       bool ADebug = false, const std::string& AInput = {}, bool AOutputClosed = false) {
  constexpr DWORD Timeout = 60000;
  TRun run;
  TPipe input = ChildPipe(true);
  TPipe output = ChildPipe(false);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  THandle errors(
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!input.Write || !output.Read) return run;
  if (AOutputClosed) output.Read.reset();
  DWORD written = 0;
  if (!AInput.empty())
    ::WriteFile(input.Write.get(), AInput.data(), static_cast<DWORD>(AInput.size()), &written, nullptr);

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
  const bool started =
      ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       ADebug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup, &process) != FALSE;
  input.Read.reset();
  output.Write.reset();
  errors.reset();
  if (!started) return run;
  const THandle processHandle(process.hProcess);
  const THandle threadHandle(process.hThread);

  std::thread reader([&] {
    char buffer[4096];
    DWORD read = 0;
    while (output.Read && ::ReadFile(output.Read.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
      run.Output.append(buffer, read);
  });
  if (ADebug) DebugUntilExit(Timeout);
  if (::WaitForSingleObject(process.hProcess, Timeout) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &run.ExitCode);
  else
    ::TerminateProcess(process.hProcess, 255);
  reader.join();
  return run;
}

}  // namespace CorvaneTest
