#include "SimAudit.h"

#include <algorithm>

namespace CorvaneTest {

HMODULE SimModule() { return ::GetModuleHandleW(L"mapisim.dll"); }

void SimReset() {
  if (const auto reset = MAPISIM_FN(MAPISimReset)) reset();
}

MAPISimAudit SimReadAudit() {
  MAPISimAudit audit{};
  audit.cbSize = sizeof(audit);
  if (const auto read = MAPISIM_FN(MAPISimGetAudit)) read(&audit);
  return audit;
}

namespace {

// The text a control-API function of the shape uint32_t(wchar_t*, uint32_t) answers.
std::wstring TextOf(PFN_MAPISimGetAuditReport AFunction) {
  std::wstring text(AFunction(nullptr, 0), L'\0');
  AFunction(text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();  // the terminator
  return text;
}

}  // namespace

std::wstring SimAuditReport() {
  const auto report = MAPISIM_FN(MAPISimGetAuditReport);
  return report ? TextOf(report) : L"(the simulator is not loaded)\n";
}

bool SimAuditClean(const MAPISimAudit& AAudit) {
  return AAudit.liveBlocks == 0 && AAudit.liveObjects == 0 && AAudit.adviseConnections == 0 && AAudit.bookmarks == 0 &&
         AAudit.memoryProblems == 0 && AAudit.clientReferences == 0 && AAudit.protocolProblems == 0;
}

std::wstring SimProtocolReport() {
  const auto report = MAPISIM_FN(MAPISimGetProtocolReport);
  return report ? TextOf(report) : std::wstring();
}

std::wstring SimTakeProtocolReport() {
  std::wstring report = SimProtocolReport();
  SimReset();
  return report;
}

std::vector<std::wstring> SimTakeProtocolSections() {
  // Each line is "<method>: <section>: <text>"; method names hold "::" but never ": ".
  std::vector<std::wstring> sections;
  const std::wstring report = SimTakeProtocolReport();
  for (size_t start = 0; start < report.size();) {
    const size_t end = std::min(report.find(L'\n', start), report.size());
    const std::wstring line = report.substr(start, end - start);
    const size_t from = line.find(L": ");
    const size_t to = from == std::wstring::npos ? from : line.find(L": ", from + 2);
    sections.push_back(to == std::wstring::npos ? line : line.substr(from + 2, to - from - 2));
    start = end + 1;
  }
  return sections;
}

std::vector<TSimCall> SimCallLog() {
  std::vector<TSimCall> calls;
  const auto count = MAPISIM_FN(MAPISimCallLogCount);
  const auto entry = MAPISIM_FN(MAPISimCallLogEntry);
  if (!count || !entry) return calls;
  const uint32_t n = count();
  for (uint32_t i = 0; i < n; ++i) {
    MAPISimCall call{};
    call.cbSize = sizeof(call);
    if (entry(i, &call) == S_OK) calls.push_back(TSimCall{call.method, call.ulFlags, call.hr, call.detail});
  }
  return calls;
}

void SimCallLogClear() {
  if (const auto clear = MAPISIM_FN(MAPISimCallLogClear)) clear();
}

}  // namespace CorvaneTest
