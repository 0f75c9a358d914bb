// One-shot fault injection: the next call of a named method returns a given HRESULT without doing
// its work. Several faults may be pending; each is taken by one call, in the order injected.
#pragma once

#include <windows.h>

#include <string>

namespace mapisim {

void InjectFault(std::wstring method, HRESULT hr);
// Takes the oldest pending fault of `method`; false when none is pending.
bool TakeInjectedFault(const wchar_t* method, HRESULT* hr);
void ClearFaults();

}  // namespace mapisim
