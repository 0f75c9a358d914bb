#include "core/Faults.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace mapisim {
namespace {

struct PendingFaults {
  std::mutex mutex;
  std::deque<std::pair<std::wstring, HRESULT>> faults;
};

PendingFaults& Pending() {
  static PendingFaults& pending = *new PendingFaults;
  return pending;
}

}  // namespace

void InjectFault(std::wstring method, HRESULT hr) {
  PendingFaults& p = Pending();
  std::lock_guard lock(p.mutex);
  p.faults.emplace_back(std::move(method), hr);
}

bool TakeInjectedFault(const wchar_t* method, HRESULT* hr) {
  PendingFaults& p = Pending();
  std::lock_guard lock(p.mutex);
  auto it = std::find_if(p.faults.begin(), p.faults.end(), [method](const auto& f) { return f.first == method; });
  if (it == p.faults.end()) return false;
  *hr = it->second;
  p.faults.erase(it);
  return true;
}

void ClearFaults() {
  PendingFaults& p = Pending();
  std::lock_guard lock(p.mutex);
  p.faults.clear();
}

}  // namespace mapisim
