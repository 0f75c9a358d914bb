// The audit: what a client left behind (live MAPI blocks, live objects, advise connections,
// bookmarks), references the simulator still holds on the client's objects, and the misuse the
// simulator saw (memory problems, protocol problems). Every test ends with it clean.
#pragma once

#include <cstdint>
#include <string>

namespace mapisim {

// Counters kept by the areas that hand out objects, advise connections and bookmarks.
// `kind` names what was counted (an interface, a table) for the report; it must outlive the count.
void AuditObjectCreated(const wchar_t* kind);
void AuditObjectDestroyed(const wchar_t* kind);
void AuditAdviseOpened(const wchar_t* kind);
void AuditAdviseClosed(const wchar_t* kind);
void AuditBookmarkCreated(const wchar_t* kind);
void AuditBookmarkFreed(const wchar_t* kind);
void AuditClientReferenceTaken(const wchar_t* kind);
void AuditClientReferenceReleased(const wchar_t* kind);

// Counts one live object of `kind` for as long as it exists; a member of every COM object handed out.
class AuditedObject {
 public:
  explicit AuditedObject(const wchar_t* kind) : m_kind(kind) { AuditObjectCreated(kind); }
  ~AuditedObject() { AuditObjectDestroyed(m_kind); }
  AuditedObject(const AuditedObject&) = delete;
  AuditedObject& operator=(const AuditedObject&) = delete;

 private:
  const wchar_t* m_kind;
};

// A misuse of MAPI memory (or a counter going below zero): counted and described in the report.
void ReportProblem(std::wstring text);
void ClearProblems();

// A request that breaks a rule the published documents set for the client (a MUST or MUST NOT):
// recorded with the method in progress, `section` ("MS-OXCPERM 2.2.2.1") and what was wrong. The
// simulator still answers as a server would; the record shows what a server may refuse.
void ReportProtocolProblem(const wchar_t* section, const std::wstring& text);
void ClearProtocolProblems();
// One line per recorded problem: "<method>: <section>: <text>".
std::wstring ProtocolReport();

struct AuditCounts {
  uint32_t liveBlocks = 0;
  uint32_t liveObjects = 0;
  uint32_t adviseConnections = 0;
  uint32_t bookmarks = 0;
  uint32_t memoryProblems = 0;
  uint32_t clientReferences = 0;
  uint32_t protocolProblems = 0;
};
AuditCounts ReadAudit();

inline constexpr wchar_t kCleanAuditReport[] = L"clean\n";
// The whole audit as text: memory and protocol problems and everything still alive;
// kCleanAuditReport when there is nothing.
std::wstring AuditReport();

}  // namespace mapisim
