// The call log: which simulated functions and methods ran, with their flags, arguments and result.
// Bounded: the oldest entries make room for new ones.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mapisim {

inline constexpr size_t kCallLogCapacity = 4096;  // MAPISIM_CALL_LOG_CAPACITY

struct CallEntry {
  std::wstring method;
  ULONG flags = 0;
  HRESULT hr = S_OK;
  std::wstring detail;
};

size_t CallLogCount();
// Calls logged since the log was last cleared, including those no longer kept.
uint64_t CallLogTotal();
// Entry `index`, 0 being the oldest kept; false when out of range.
bool CallLogEntry(size_t index, CallEntry& out);
void ClearCallLog();

// The method of the innermost CallScope on this thread, or nullptr.
const wchar_t* CurrentMethod();

// One simulated call: logged with its result when the scope ends. Every export and every method
// of a simulated interface opens one first.
class CallScope {
 public:
  // `method` is a literal such as L"MAPIInitialize" or L"IMAPITable::SortTable".
  CallScope(const wchar_t* method, ULONG flags, std::wstring detail = {});
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // True when a fault was injected for this method: the call must then return Result() at once.
  bool TakeFault();
  HRESULT Return(HRESULT hr) {
    m_hr = hr;
    return hr;
  }
  HRESULT Result() const { return m_hr; }
  void AddDetail(const std::wstring& text);

 private:
  const wchar_t* m_method;
  const wchar_t* m_outer;
  ULONG m_flags;
  HRESULT m_hr = S_OK;
  std::wstring m_detail;
};

}  // namespace mapisim
