// The audit file a process leaves behind (MAPISIM_AUDIT): who wrote it and when, the process faults
// with whether their call came, and the audit report. UTF-8 text, one "key: value" per line, then
// the report:
//   mapisim audit 1
//   program: C:\path\program.exe
//   process: 1234
//   written: at the last MAPIUninitialize
//   fault: IMAPITable::QueryRows#2=0x80040115 taken
//   result: clean
//   clean
#pragma once

#include "core/Faults.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapisim {

struct AuditFile {
  std::wstring program;
  uint32_t processId = 0;
  std::wstring written;  // "at the last MAPIUninitialize", "at process exit"
  std::vector<ProcessFault> faults;
  bool clean = true;
  std::wstring report;  // as AuditReport gives it, lines ending in "\n"
};

std::string FormatAuditFile(const AuditFile& audit);
// False, with `error` saying what is wrong, when `bytes` are not an audit file.
bool ParseAuditFile(std::string_view bytes, AuditFile& audit, std::wstring& error);

}  // namespace mapisim
