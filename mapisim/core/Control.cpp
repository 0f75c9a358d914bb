// The control API (MAPISimControl.h): the simulator's own exports for tests and tools.
#include "MAPISimControl.h"

#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/Faults.h"
#include "core/Memory.h"
#include "core/Modes.h"
#include "store/MsgStore.h"
#include "props/PropObject.h"
#include "core/FunctionError.h"
#include "core/SimState.h"
#include "store/Stores.h"

#include <algorithm>
#include <cwchar>
#include <string>

using namespace mapisim;

static_assert(MAPISIM_FRESH_BLOCK_FILL == kFreshBlockFill);
static_assert(MAPISIM_CALL_LOG_CAPACITY == kCallLogCapacity);

namespace {

// Copies as much of `text` as fits (always terminated); returns the length needed with the terminator.
uint32_t CopyText(const std::wstring& text, wchar_t* buffer, size_t cch) {
  if (buffer && cch > 0) {
    const size_t n = std::min(text.size(), cch - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
  }
  return static_cast<uint32_t>(text.size() + 1);
}

}  // namespace

extern "C" {

HRESULT MAPISimSetDataDirectory(const wchar_t* path) {
  if (!path) return E_INVALIDARG;
  SetDataDirectory(path);
  return S_OK;
}

uint32_t MAPISimGetDataDirectory(wchar_t* buffer, uint32_t cch) { return CopyText(DataDirectory(), buffer, cch); }

void MAPISimReset(void) {
  ClearCallLog();
  ClearFaults();
  ResetModes();
  ForgetStores();
  ClearFunctionError();
  ClearProtocolProblems();
}

HRESULT MAPISimGetAudit(MAPISimAudit* audit) {
  if (!audit || audit->cbSize < sizeof(MAPISimAudit)) return E_INVALIDARG;
  const AuditCounts counts = ReadAudit();
  *audit = MAPISimAudit{sizeof(MAPISimAudit), counts.liveBlocks,     counts.liveObjects,      counts.adviseConnections,
                        counts.bookmarks,     counts.memoryProblems, counts.clientReferences, counts.protocolProblems};
  return S_OK;
}

uint32_t MAPISimGetAuditReport(wchar_t* buffer, uint32_t cch) { return CopyText(AuditReport(), buffer, cch); }

void MAPISimClearMemoryProblems(void) { ClearProblems(); }

uint32_t MAPISimGetProtocolReport(wchar_t* buffer, uint32_t cch) { return CopyText(ProtocolReport(), buffer, cch); }

uint32_t MAPISimCallLogCount(void) { return static_cast<uint32_t>(CallLogCount()); }

HRESULT MAPISimCallLogEntry(uint32_t index, MAPISimCall* entry) {
  CallEntry found;
  if (!entry || entry->cbSize < sizeof(MAPISimCall) || !CallLogEntry(index, found)) return E_INVALIDARG;
  entry->cbSize = sizeof(MAPISimCall);
  entry->ulFlags = found.flags;
  entry->hr = found.hr;
  CopyText(found.method, entry->method, MAPISIM_METHOD_CCH);
  CopyText(found.detail, entry->detail, MAPISIM_DETAIL_CCH);
  return S_OK;
}

void MAPISimCallLogClear(void) { ClearCallLog(); }

HRESULT MAPISimInjectFault(const wchar_t* method, HRESULT hr) {
  if (!method || !*method) return E_INVALIDARG;
  return InjectFault(method, hr) ? S_OK : E_INVALIDARG;
}

uint32_t MAPISimInitCount(void) { return InitCount(); }

HRESULT MAPISimSetMode(const wchar_t* name, uint32_t value) { return SetMode(name, value); }

HRESULT MAPISimCreatePropObject(uint32_t store, uint32_t flags, IUnknown** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (flags & ~MAPISIM_PROP_READONLY) return MAPI_E_UNKNOWN_FLAGS;
  return CreateStandalonePropObject(store, (flags & MAPISIM_PROP_READONLY) != 0, object);
}

HRESULT MAPISimTestOpenStore(const wchar_t* dataDirectory, uint32_t kind, uint32_t number, uint32_t options,
                             uint32_t flags, IUnknown** store, wchar_t* error, uint32_t cchError) {
  std::wstring why;
  const HRESULT hr = TestOpenStore(dataDirectory, kind, number, options, flags, store, why);
  if (error && cchError) CopyText(why, error, cchError);
  return hr;
}

}  // extern "C"
