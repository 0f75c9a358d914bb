#include "core/CallLog.h"

#include "core/Faults.h"

#include <mutex>
#include <vector>

namespace mapisim {
namespace {

class Ring {
 public:
  void Add(CallEntry entry) {
    std::lock_guard lock(m_mutex);
    ++m_total;
    if (m_entries.size() < kCallLogCapacity) {
      m_entries.push_back(std::move(entry));
    } else {
      m_entries[m_oldest] = std::move(entry);
      m_oldest = (m_oldest + 1) % kCallLogCapacity;
    }
  }
  size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
  }
  uint64_t Total() {
    std::lock_guard lock(m_mutex);
    return m_total;
  }
  bool Get(size_t index, CallEntry& out) {
    std::lock_guard lock(m_mutex);
    if (index >= m_entries.size()) return false;
    out = m_entries[(m_oldest + index) % m_entries.size()];
    return true;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_oldest = 0;
    m_total = 0;
  }

 private:
  std::mutex m_mutex;
  std::vector<CallEntry> m_entries;
  size_t m_oldest = 0;
  uint64_t m_total = 0;  // calls logged since the last Clear, kept or not
};

// Never destroyed, like all shared state: calls may still be logged while the process exits.
Ring& TheLog() {
  static Ring& ring = *new Ring;
  return ring;
}

thread_local const wchar_t* t_currentMethod = nullptr;

}  // namespace

size_t CallLogCount() { return TheLog().Count(); }
uint64_t CallLogTotal() { return TheLog().Total(); }
bool CallLogEntry(size_t index, CallEntry& out) { return TheLog().Get(index, out); }
void ClearCallLog() { TheLog().Clear(); }
const wchar_t* CurrentMethod() { return t_currentMethod; }

CallScope::CallScope(const wchar_t* method, ULONG flags, std::wstring detail)
    : m_method(method), m_outer(t_currentMethod), m_flags(flags), m_detail(std::move(detail)) {
  t_currentMethod = method;
}

CallScope::~CallScope() {
  t_currentMethod = m_outer;
  TheLog().Add(CallEntry{m_method, m_flags, m_hr, std::move(m_detail)});
}

bool CallScope::TakeFault() {
  if (!TakeInjectedFault(m_method, &m_hr)) return false;
  AddDetail(L"[injected fault]");
  return true;
}

void CallScope::AddDetail(const std::wstring& text) {
  if (!m_detail.empty()) m_detail += L' ';
  m_detail += text;
}

}  // namespace mapisim
