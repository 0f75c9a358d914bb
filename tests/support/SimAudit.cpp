#include "SimAudit.h"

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

std::wstring SimAuditReport() {
  const auto report = MAPISIM_FN(MAPISimGetAuditReport);
  if (!report) return L"(the simulator is not loaded)\n";
  std::wstring text(report(nullptr, 0), L'\0');
  report(text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();  // the terminator
  return text;
}

bool SimAuditClean(const MAPISimAudit& AAudit) {
  return AAudit.liveBlocks == 0 && AAudit.liveObjects == 0 && AAudit.adviseConnections == 0 && AAudit.bookmarks == 0 &&
         AAudit.memoryProblems == 0 && AAudit.clientReferences == 0;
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
