#include "core/Audit.h"

#include "core/CallLog.h"
#include "core/Memory.h"

#include <map>
#include <mutex>
#include <vector>

namespace mapisim {
namespace {

constexpr size_t kMaxProblemTexts = 100;

// Live instances per kind.
class KindCounter {
 public:
  void Add(const wchar_t* kind) {
    ++m_counts[kind];
    ++m_total;
  }
  // False when nothing of that kind was alive.
  bool Remove(const wchar_t* kind) {
    auto it = m_counts.find(kind);
    if (it == m_counts.end()) return false;
    if (--it->second == 0) m_counts.erase(it);
    --m_total;
    return true;
  }
  uint32_t Total() const { return m_total; }
  void Describe(const wchar_t* title, std::wstring& out) const {
    out += title;
    out += L": " + std::to_wstring(m_total) + L"\n";
    for (const auto& [kind, count] : m_counts) out += L"  " + kind + L": " + std::to_wstring(count) + L"\n";
  }

 private:
  std::map<std::wstring, uint32_t> m_counts;
  uint32_t m_total = 0;
};

struct AuditState {
  std::mutex mutex;
  KindCounter objects;
  KindCounter advise;
  KindCounter bookmarks;
  KindCounter clientReferences;
  uint32_t problemCount = 0;
  std::vector<std::wstring> problemTexts;  // the first kMaxProblemTexts
  uint32_t protocolCount = 0;
  std::vector<std::wstring> protocolTexts;  // the first kMaxProblemTexts
};

AuditState& State() {
  static AuditState& state = *new AuditState;  // never destroyed: objects may go at process exit
  return state;
}

void AddText(uint32_t& count, std::vector<std::wstring>& texts, std::wstring text) {
  ++count;
  if (texts.size() < kMaxProblemTexts) texts.push_back(std::move(text));
}

void AddProblemLocked(AuditState& s, std::wstring text) { AddText(s.problemCount, s.problemTexts, std::move(text)); }

// A titled list: its count, then each kept text indented, "..." for those not kept.
void DescribeTexts(const wchar_t* title, uint32_t count, const std::vector<std::wstring>& texts, std::wstring& out) {
  out += title;
  out += L": " + std::to_wstring(count) + L"\n";
  for (const std::wstring& text : texts) out += L"  " + text + L"\n";
  if (count > texts.size()) out += L"  ...\n";
}

void Add(KindCounter AuditState::*counter, const wchar_t* kind) {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  (s.*counter).Add(kind);
}

void Remove(KindCounter AuditState::*counter, const wchar_t* kind, const wchar_t* what) {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  if (!(s.*counter).Remove(kind))
    AddProblemLocked(s, std::wstring(what) + L" released more often than created: " + kind);
}

}  // namespace

void AuditObjectCreated(const wchar_t* kind) { Add(&AuditState::objects, kind); }
void AuditObjectDestroyed(const wchar_t* kind) { Remove(&AuditState::objects, kind, L"object"); }
void AuditAdviseOpened(const wchar_t* kind) { Add(&AuditState::advise, kind); }
void AuditAdviseClosed(const wchar_t* kind) { Remove(&AuditState::advise, kind, L"advise connection"); }
void AuditBookmarkCreated(const wchar_t* kind) { Add(&AuditState::bookmarks, kind); }
void AuditBookmarkFreed(const wchar_t* kind) { Remove(&AuditState::bookmarks, kind, L"bookmark"); }
void AuditClientReferenceTaken(const wchar_t* kind) { Add(&AuditState::clientReferences, kind); }
void AuditClientReferenceReleased(const wchar_t* kind) {
  Remove(&AuditState::clientReferences, kind, L"client reference");
}

void ReportProblem(std::wstring text) {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  AddProblemLocked(s, std::move(text));
}

void ClearProblems() {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  s.problemCount = 0;
  s.problemTexts.clear();
}

void ReportProtocolProblem(const wchar_t* section, const std::wstring& text) {
  const wchar_t* method = CurrentMethod();
  std::wstring line = std::wstring(method ? method : L"(no call)") + L": " + section + L": " + text;
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  AddText(s.protocolCount, s.protocolTexts, std::move(line));
}

void ClearProtocolProblems() {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  s.protocolCount = 0;
  s.protocolTexts.clear();
}

std::wstring ProtocolReport() {
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  std::wstring out;
  for (const std::wstring& text : s.protocolTexts) out += text + L"\n";
  if (s.protocolCount > s.protocolTexts.size()) out += L"...\n";
  return out;
}

AuditCounts ReadAudit() {
  AuditCounts counts;
  counts.liveBlocks = LiveRootBlocks();
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  counts.liveObjects = s.objects.Total();
  counts.adviseConnections = s.advise.Total();
  counts.bookmarks = s.bookmarks.Total();
  counts.memoryProblems = s.problemCount;
  counts.clientReferences = s.clientReferences.Total();
  counts.protocolProblems = s.protocolCount;
  return counts;
}

std::wstring AuditReport() {
  std::wstring blocks = LiveBlocksReport();
  AuditState& s = State();
  std::lock_guard lock(s.mutex);
  if (blocks.empty() && s.problemCount == 0 && s.protocolCount == 0 && s.objects.Total() == 0 &&
      s.advise.Total() == 0 && s.bookmarks.Total() == 0 && s.clientReferences.Total() == 0)
    return kCleanAuditReport;
  std::wstring out;
  DescribeTexts(L"memory problems", s.problemCount, s.problemTexts, out);
  DescribeTexts(L"protocol problems", s.protocolCount, s.protocolTexts, out);
  out += blocks.empty() ? L"live MAPI blocks: 0\n" : blocks;
  s.objects.Describe(L"live objects", out);
  s.advise.Describe(L"advise connections", out);
  s.bookmarks.Describe(L"bookmarks", out);
  s.clientReferences.Describe(L"references held on client objects", out);
  return out;
}

}  // namespace mapisim
