// Faults and audits for whole processes, so that any program run against the simulator can be
// tested for its failure paths without changing it. When the DLL loads it reads
//   MAPISIM_FAULTS    process faults (core/Faults.h), e.g. "IMAPITable::QueryRows#2=0x80040115"
//   MAPISIM_AUDIT     a file that receives the audit (core/AuditFile.h)
//   MAPISIM_CALL_LOG  a file that receives the call log, one call a line
//   MAPISIM_TRACE     a file each failed MAPI function (FunctionError.h) is appended to at once
// The files are written aside and moved over the old ones when the last MAPIUninitialize runs, and
// when the DLL is unloaded or the process ends without that.
#pragma once

#include <windows.h>

#include <string>

namespace mapisim {

// Once, when the DLL loads. A malformed MAPISIM_FAULTS is reported on standard error.
void ReadProcessEnvironment();
// Why every MAPIInitialize fails: MAPISIM_FAULTS is malformed. Empty when it is well formed or unset.
std::wstring ProcessEnvironmentError();
// A MAPIInitialize succeeded: the files are due again.
void ProcessReportsDue();
// Appends "pid N<TAB>0x8004....<TAB>text" to the MAPISIM_TRACE file, if one was named. The file is
// opened for appending and shared for each line, so that several processes may trace into it and
// nothing already in it is lost; a line that cannot be written is reported on standard error.
void TraceFunctionFailure(HRESULT hr, const std::wstring& text);
// Writes the files that were asked for, if due. `moment` says when, for the audit file.
void WriteProcessReports(const wchar_t* moment);

}  // namespace mapisim
