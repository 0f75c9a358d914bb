#include "core/Faults.h"

#include "core/Text.h"

#include <algorithm>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace mapisim {
namespace {

struct FaultState {
  std::mutex mutex;
  struct Pending {
    std::wstring method;
    HRESULT hr = S_OK;
    uint32_t skip = 0;  // calls of the method that pass before this fault is taken
  };
  std::deque<Pending> pending;
  std::vector<ProcessFault> process;
  std::map<std::wstring, uint32_t, std::less<>> calls;  // calls so far of the methods process faults name
};

FaultState& State() {
  static FaultState& state = *new FaultState;
  return state;
}

bool TakeProcessFaultLocked(FaultState& s, const wchar_t* method, HRESULT* hr) {
  const auto count = s.calls.find(method);
  if (count == s.calls.end()) return false;
  const uint32_t call = ++count->second;
  for (ProcessFault& fault : s.process) {
    if (fault.call != call || fault.method != method) continue;
    fault.taken = true;
    *hr = fault.hr;
    return true;
  }
  return false;
}

bool IsMethodName(std::wstring_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) {
    return (c < 0x80 && std::iswalnum(c)) || c == L'_' || c == L':';
  });
}

// Digits of `base` only, at most `maxDigits`, with a value that fits 32 bits.
bool ParseNumber(std::wstring_view digits, int base, size_t maxDigits, uint32_t& value) {
  if (digits.empty() || digits.size() > maxDigits) return false;
  uint64_t v = 0;
  for (wchar_t c : digits) {
    int d = -1;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    if (base == 16 && c >= L'a' && c <= L'f') d = c - L'a' + 10;
    if (base == 16 && c >= L'A' && c <= L'F') d = c - L'A' + 10;
    if (d < 0) return false;
    v = v * base + d;
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// One entry; on failure `why` says what is wrong with it.
bool ParseEntry(std::wstring_view entry, ProcessFault& fault, std::wstring& why) {
  const size_t equals = entry.find(L'=');
  if (equals == std::wstring_view::npos) {
    why = L"expected METHOD[#N]=0xHRESULT";
    return false;
  }
  std::wstring_view name = entry.substr(0, equals);
  const std::wstring_view code = entry.substr(equals + 1);
  if (const size_t hash = name.find(L'#'); hash != std::wstring_view::npos) {
    if (!ParseNumber(name.substr(hash + 1), 10, 10, fault.call) || fault.call == 0) {
      why = L"the call number after '#' is not a whole number from 1 to 4294967295";
      return false;
    }
    name = name.substr(0, hash);
  }
  if (!IsMethodName(name)) {
    why = L"the method name is empty or holds a character other than letters, digits, '_' and ':'";
    return false;
  }
  uint32_t hr = 0;
  if (!(code.starts_with(L"0x") || code.starts_with(L"0X")) || !ParseNumber(code.substr(2), 16, 8, hr)) {
    why = L"the HRESULT is not \"0x\" and 1 to 8 hexadecimal digits";
    return false;
  }
  if (!FAILED(static_cast<HRESULT>(hr))) {
    why = L"the HRESULT " + Hex(hr) + L" is not a failure code";
    return false;
  }
  fault.method = name;
  fault.hr = static_cast<HRESULT>(hr);
  return true;
}

}  // namespace

bool InjectFault(std::wstring_view target, HRESULT hr) {
  uint32_t call = 1;
  if (const size_t hash = target.find(L'#'); hash != std::wstring_view::npos) {
    if (!ParseNumber(target.substr(hash + 1), 10, 10, call) || call == 0) return false;
    target = target.substr(0, hash);
  }
  FaultState& s = State();
  std::lock_guard lock(s.mutex);
  s.pending.push_back({std::wstring(target), hr, call - 1});
  return true;
}

bool TakeInjectedFault(const wchar_t* method, HRESULT* hr) {
  FaultState& s = State();
  std::lock_guard lock(s.mutex);
  HRESULT processHr = S_OK;
  const bool process = TakeProcessFaultLocked(s, method, &processHr);
  auto it = std::find_if(s.pending.begin(), s.pending.end(), [method](const auto& f) { return f.method == method; });
  if (it != s.pending.end() && it->skip > 0) {
    --it->skip;
  } else if (it != s.pending.end()) {
    *hr = it->hr;
    s.pending.erase(it);
    return true;
  }
  if (process) *hr = processHr;
  return process;
}

void ClearFaults() {
  FaultState& s = State();
  std::lock_guard lock(s.mutex);
  s.pending.clear();
}

bool ParseFaultList(std::wstring_view text, std::vector<ProcessFault>& faults, std::wstring& error) {
  faults.clear();
  if (text.empty()) return true;
  for (size_t start = 0, number = 1;; ++number) {
    const size_t end = text.find(L';', start);
    const std::wstring_view entry = text.substr(start, end == std::wstring_view::npos ? end : end - start);
    ProcessFault fault;
    std::wstring why;
    const bool parsed = ParseEntry(entry, fault, why);
    if (parsed) {
      const auto same = std::find_if(faults.begin(), faults.end(), [&](const ProcessFault& f) {
        return f.method == fault.method && f.call == fault.call;
      });
      if (same != faults.end()) why = L"it names the same call as entry " + std::to_wstring(same - faults.begin() + 1);
    }
    if (!why.empty()) {
      error = L"entry " + std::to_wstring(number) + L" \"" + std::wstring(entry) + L"\": " + why;
      faults.clear();
      return false;
    }
    faults.push_back(std::move(fault));
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

std::wstring FaultText(const ProcessFault& fault) {
  return fault.method + L"#" + std::to_wstring(fault.call) + L"=" + Hex(static_cast<uint32_t>(fault.hr));
}

void SetProcessFaults(std::vector<ProcessFault> faults) {
  FaultState& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  for (const ProcessFault& fault : faults) s.calls.emplace(fault.method, 0);
  s.process = std::move(faults);
}

std::vector<ProcessFault> ProcessFaults() {
  FaultState& s = State();
  std::lock_guard lock(s.mutex);
  return s.process;
}

}  // namespace mapisim
