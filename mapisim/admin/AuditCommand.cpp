#include "admin/AuditCommand.h"

#include "admin/Console.h"
#include "core/AuditFile.h"
#include "core/Text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mapisim::admin {
namespace {

constexpr int kAuditHasProblems = 2;

void PrintFaults(const std::vector<ProcessFault>& faults) {
  if (faults.empty()) return;
  PrintOut(L"Faults (MAPISIM_FAULTS):");
  for (const ProcessFault& fault : faults)
    PrintOut(L"  " + FaultText(fault) + (fault.taken ? L"  taken" : L"  not reached: the process made fewer calls"));
}

}  // namespace

int RunAudit(const std::vector<std::wstring>& args) {
  if (args.size() != 1 || args[0].starts_with(L"--")) {
    PrintErr(L"mapisim-admin: usage: audit FILE");
    return 1;
  }
  std::ifstream in(std::filesystem::path(args[0]), std::ios::binary);
  if (!in.is_open()) {
    PrintErr(L"mapisim-admin: cannot open " + args[0]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AuditFile audit;
  std::wstring error;
  if (!ParseAuditFile(bytes, audit, error)) {
    PrintErr(L"mapisim-admin: " + args[0] + L" is not an audit file of mapisim: " + error);
    return 1;
  }
  PrintOut(L"Audit of " + audit.program + L" (process " + std::to_wstring(audit.processId) + L"), written " +
           audit.written + L": " + (audit.clean ? L"clean" : L"problems found"));
  PrintFaults(audit.faults);
  if (audit.clean) return 0;
  std::wstring line;
  for (wchar_t c : audit.report) {
    if (c != L'\n') {
      line += c;
      continue;
    }
    PrintOut(L"  " + line);
    line.clear();
  }
  return kAuditHasProblems;
}

}  // namespace mapisim::admin
