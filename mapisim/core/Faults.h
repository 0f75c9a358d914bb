// Fault injection. One-shot faults (the control API): the next call of a named method (or its Nth
// call from now, "METHOD#N") returns a given HRESULT without doing its work; several may be pending,
// each taken by one call, in the order injected. Process faults (MAPISIM_FAULTS): the nth call of a named method since
// the DLL loaded returns a given HRESULT; they last for the whole process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapisim {

// `target`: "METHOD" or "METHOD#N" (N from 1). False, injecting nothing, for a bad call number.
bool InjectFault(std::wstring_view target, HRESULT hr);
// Counts a call of `method` and takes its fault: the oldest pending one-shot fault, else the process
// fault of this call's number. False when there is none.
bool TakeInjectedFault(const wchar_t* method, HRESULT* hr);
// Drops the pending one-shot faults; process faults stay.
void ClearFaults();

struct ProcessFault {
  std::wstring method;
  uint32_t call = 1;  // 1: the first call
  HRESULT hr = S_OK;
  bool taken = false;
};

// "METHOD[#N]=0xHRESULT" entries separated by ';'. A method is a name as the call log writes it;
// N counts from 1; the HRESULT is a failure code. False, with `error` naming the bad entry, for
// anything else; an empty text is no faults.
bool ParseFaultList(std::wstring_view text, std::vector<ProcessFault>& faults, std::wstring& error);
// "METHOD#N=0xHRESULT", the form ParseFaultList reads.
std::wstring FaultText(const ProcessFault& fault);

void SetProcessFaults(std::vector<ProcessFault> faults);
std::vector<ProcessFault> ProcessFaults();

}  // namespace mapisim
