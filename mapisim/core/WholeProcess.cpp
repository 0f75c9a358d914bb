#include "core/WholeProcess.h"

#include "core/Audit.h"
#include "core/AuditFile.h"
#include "core/CallLog.h"
#include "core/Faults.h"
#include "core/SimState.h"
#include "core/Text.h"
#include "store/Persistence.h"

#include <windows.h>

#include <mutex>

namespace mapisim {
namespace {

struct Settings {
  std::mutex mutex;
  std::wstring auditFile;
  std::wstring callLogFile;
  std::wstring traceFile;
  std::wstring error;
  bool due = true;
};

Settings& TheSettings() {
  static Settings& settings = *new Settings;  // never destroyed: used while the process ends
  return settings;
}

std::wstring Variable(const wchar_t* name) {
  const DWORD cch = GetEnvironmentVariableW(name, nullptr, 0);
  if (cch == 0) return {};
  std::wstring value(cch, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), cch));
  return value;
}

void PrintError(const std::wstring& line) {
  const std::string text = ToCodePage(L"mapisim: " + line + L"\r\n", CP_UTF8);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD cch = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (cch < path.size()) return path.substr(0, cch);
    path.resize(path.size() * 2);
  }
}

std::string AuditFileContent(const wchar_t* moment) {
  AuditFile audit;
  audit.program = ProgramPath();
  audit.processId = GetCurrentProcessId();
  audit.written = moment;
  audit.faults = ProcessFaults();
  audit.report = AuditReport();
  audit.clean = audit.report == kCleanAuditReport;
  // MAPI expects every MAPIInitialize to be matched by a MAPIUninitialize.
  if (const uint32_t inits = InitCount(); inits != 0) {
    audit.report = L"MAPIInitialize calls without MAPIUninitialize: " + std::to_wstring(inits) + L"\n" +
                   (audit.clean ? L"" : audit.report);
    audit.clean = false;
  }
  return FormatAuditFile(audit);
}

// "mapisim call log: N calls, the last M kept", then per call its method, flags, result and
// details, separated by tabs.
std::string CallLogContent() {
  const size_t kept = CallLogCount();
  std::wstring text = L"mapisim call log: " + std::to_wstring(CallLogTotal()) + L" calls, the last " +
                      std::to_wstring(kept) + L" kept\r\n";
  CallEntry entry;
  for (size_t i = 0; i < kept && CallLogEntry(i, entry); ++i) {
    for (wchar_t& c : entry.detail)
      if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    text += entry.method + L"\t" + Hex(entry.flags) + L"\t" + Hex(static_cast<uint32_t>(entry.hr)) + L"\t" +
            entry.detail + L"\r\n";
  }
  return ToCodePage(text, CP_UTF8);
}

void WriteReport(const wchar_t* variable, const std::wstring& path, const std::string& content) {
  const Outcome outcome = ReplaceFile(
      path, [&](HANDLE file, const std::wstring& temporary) { return WriteToTemporary(file, temporary, content); });
  if (!outcome.Ok()) PrintError(std::wstring(variable) + L": " + outcome.message);
}

}  // namespace

void ReadProcessEnvironment() {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.auditFile = Variable(L"MAPISIM_AUDIT");
  s.callLogFile = Variable(L"MAPISIM_CALL_LOG");
  s.traceFile = Variable(L"MAPISIM_TRACE");
  std::vector<ProcessFault> faults;
  std::wstring error;
  if (ParseFaultList(Variable(L"MAPISIM_FAULTS"), faults, error)) {
    SetProcessFaults(std::move(faults));
    return;
  }
  s.error = L"MAPISIM_FAULTS is malformed at " + error + L"; every MAPIInitialize fails until it is corrected";
  PrintError(s.error);
}

std::wstring ProcessEnvironmentError() {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  return s.error;
}

void ProcessReportsDue() {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.due = true;
}

void TraceFunctionFailure(HRESULT hr, const std::wstring& text) {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  if (s.traceFile.empty()) return;
  std::wstring line = L"pid " + std::to_wstring(GetCurrentProcessId()) + L"\t" + Hex(static_cast<uint32_t>(hr)) + L"\t";
  for (const wchar_t c : text) line += c == L'\r' || c == L'\n' || c == L'\t' ? L' ' : c;
  const std::string utf8 = ToCodePage(line + L"\r\n", CP_UTF8);
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends.
  const HANDLE file =
      CreateFileW(s.traceFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
                  written == utf8.size();
  const DWORD error = ok ? 0 : GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok)
    PrintError(L"MAPISIM_TRACE: " + s.traceFile + L" could not be appended to (error " + std::to_wstring(error) + L")");
}

void WriteProcessReports(const wchar_t* moment) {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  if (!s.due) return;
  s.due = false;
  if (!s.auditFile.empty()) WriteReport(L"MAPISIM_AUDIT", s.auditFile, AuditFileContent(moment));
  if (!s.callLogFile.empty()) WriteReport(L"MAPISIM_CALL_LOG", s.callLogFile, CallLogContent());
}

}  // namespace mapisim

// The environment is read before any export can run; the files are written when the process ends
// (or the DLL is unloaded) without a last MAPIUninitialize.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) mapisim::ReadProcessEnvironment();
  if (reason == DLL_PROCESS_DETACH)
    mapisim::WriteProcessReports(reserved ? L"at process exit" : L"when the DLL was unloaded");
  return TRUE;
}
