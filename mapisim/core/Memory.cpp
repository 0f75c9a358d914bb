#include "core/Memory.h"

#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/Text.h"

#include <mapicode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mapisim {
namespace {

constexpr size_t kGuardSize = kBlockAlignment;  // before and after every block
constexpr unsigned char kGuardFill = 0xFD;
constexpr unsigned char kFreedFill = 0xDD;
// Freed blocks are kept poisoned for a while to catch late use: the last 4096, and no more than
// 4 MB of them, so that a process freeing large blocks reuses its memory as it would on a real heap.
constexpr size_t kQuarantineBlocks = 4096;
constexpr size_t kQuarantineBytes = size_t{4} << 20;
constexpr size_t kMaxLeakLines = 20;

struct Block {
  size_t cb = 0;
  void* root = nullptr;         // null for a root block
  std::vector<void*> children;  // a root's chained blocks
  uint64_t serial = 0;
  const wchar_t* origin = nullptr;  // the simulated method that was running
};

unsigned char* BaseOf(void* user) { return static_cast<unsigned char*>(user) - kGuardSize; }

bool GuardIntact(const unsigned char* p) {
  return std::all_of(p, p + kGuardSize, [](unsigned char b) { return b == kGuardFill; });
}

std::wstring Describe(void* user, const Block& block) {
  return PointerText(user) + L" (" + std::to_wstring(block.cb) + L" bytes, block #" + std::to_wstring(block.serial) +
         L", from " + (block.origin ? block.origin : L"the simulator") + L")";
}

class Heap {
 public:
  SCODE Allocate(ULONG cb, void* parent, void** out, std::vector<std::wstring>& problems) {
    *out = nullptr;
    std::lock_guard lock(m_mutex);
    void* root = nullptr;
    if (parent) {
      auto it = m_live.find(parent);
      if (it == m_live.end()) {
        problems.push_back(L"MAPIAllocateMore: parent " + PointerText(parent) +
                           (m_quarantined.count(parent) ? L" was already freed" : L" is not a MAPI block"));
        return MAPI_E_INVALID_PARAMETER;
      }
      root = it->second.root ? it->second.root : parent;
    }
    auto* base = static_cast<unsigned char*>(_aligned_malloc(kGuardSize + cb + kGuardSize, kBlockAlignment));
    if (!base) return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memset(base, kGuardFill, kGuardSize);
    std::memset(base + kGuardSize, kFreshBlockFill, cb);
    std::memset(base + kGuardSize + cb, kGuardFill, kGuardSize);
    void* user = base + kGuardSize;
    m_quarantined.erase(user);  // an address the runtime reused after its quarantine ended

    Block block;
    block.cb = cb;
    block.root = root;
    block.serial = ++m_serial;
    block.origin = CurrentMethod();
    if (root) m_live[root].children.push_back(user);
    m_live.emplace(user, std::move(block));
    *out = user;
    return S_OK;
  }

  bool Free(void* user, std::vector<std::wstring>& problems) {
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(user);
    if (it == m_live.end()) {
      problems.push_back(L"MAPIFreeBuffer: " + PointerText(user) +
                         (m_quarantined.count(user) ? L" was already freed" : L" is not a MAPI block"));
      return false;
    }
    if (it->second.root) {
      problems.push_back(L"MAPIFreeBuffer: " + Describe(user, it->second) + L" is chained to " +
                         PointerText(it->second.root) + L"; only the root block may be freed");
      return false;
    }
    for (void* child : it->second.children) Retire(child, problems);
    Retire(user, problems);
    return true;
  }

  bool IsLiveRoot(const void* user) {
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(const_cast<void*>(user));
    return it != m_live.end() && !it->second.root;
  }

  uint32_t LiveRoots() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(
        std::count_if(m_live.begin(), m_live.end(), [](const auto& e) { return !e.second.root; }));
  }

  std::wstring LeakReport() {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<void*, const Block*>> roots;
    for (const auto& [user, block] : m_live)
      if (!block.root) roots.emplace_back(user, &block);
    if (roots.empty()) return {};
    std::sort(roots.begin(), roots.end(),
              [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
    std::wstring out = L"live MAPI blocks: " + std::to_wstring(roots.size()) + L"\n";
    for (size_t i = 0; i < roots.size() && i < kMaxLeakLines; ++i) {
      out += L"  " + Describe(roots[i].first, *roots[i].second);
      if (!roots[i].second->children.empty())
        out += L" with " + std::to_wstring(roots[i].second->children.size()) + L" chained";
      out += L"\n";
    }
    if (roots.size() > kMaxLeakLines) out += L"  ...\n";
    return out;
  }

 private:
  // Checks the guards, poisons the block and quarantines it; the oldest quarantined block is released.
  void Retire(void* user, std::vector<std::wstring>& problems) {
    auto it = m_live.find(user);
    unsigned char* base = BaseOf(user);
    const size_t cb = it->second.cb;
    if (!GuardIntact(base))
      problems.push_back(L"block " + Describe(user, it->second) + L" was written before its start");
    if (!GuardIntact(base + kGuardSize + cb))
      problems.push_back(L"block " + Describe(user, it->second) + L" was written past its end");
    std::memset(user, kFreedFill, cb);
    m_live.erase(it);
    m_quarantine.push_back({user, cb});
    m_quarantined.insert(user);
    m_quarantineBytes += cb;
    while (m_quarantine.size() > kQuarantineBlocks || m_quarantineBytes > kQuarantineBytes) {
      const auto [oldest, oldestSize] = m_quarantine.front();
      m_quarantine.pop_front();
      m_quarantineBytes -= oldestSize;
      m_quarantined.erase(oldest);
      _aligned_free(BaseOf(oldest));
    }
  }

  std::mutex m_mutex;
  std::unordered_map<void*, Block> m_live;
  std::deque<std::pair<void*, size_t>> m_quarantine;  // oldest first, with their sizes
  size_t m_quarantineBytes = 0;
  std::unordered_set<void*> m_quarantined;
  uint64_t m_serial = 0;
};

// Never destroyed: blocks may be freed by other objects' destructors at process exit.
Heap& TheHeap() {
  static Heap& heap = *new Heap;
  return heap;
}

void Report(std::vector<std::wstring>& problems) {
  for (std::wstring& text : problems) ReportProblem(std::move(text));
}

}  // namespace

SCODE AllocateBuffer(ULONG cbSize, void** lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  std::vector<std::wstring> problems;
  const SCODE sc = TheHeap().Allocate(cbSize, nullptr, lppBuffer, problems);
  Report(problems);
  return sc;
}

SCODE AllocateMore(ULONG cbSize, void* lpObject, void** lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  if (!lpObject) {
    *lppBuffer = nullptr;
    ReportProblem(L"MAPIAllocateMore: the parent block is NULL");
    return MAPI_E_INVALID_PARAMETER;
  }
  std::vector<std::wstring> problems;
  const SCODE sc = TheHeap().Allocate(cbSize, lpObject, lppBuffer, problems);
  Report(problems);
  return sc;
}

ULONG FreeBuffer(void* lpBuffer) {
  if (!lpBuffer) return 0;
  std::vector<std::wstring> problems;
  const bool freed = TheHeap().Free(lpBuffer, problems);
  Report(problems);
  return freed ? 0 : static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
}

bool IsLiveRootBlock(const void* p) { return TheHeap().IsLiveRoot(p); }

uint32_t LiveRootBlocks() { return TheHeap().LiveRoots(); }

std::wstring LiveBlocksReport() { return TheHeap().LeakReport(); }

}  // namespace mapisim
