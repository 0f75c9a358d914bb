// Run-time binding of the MAPI library: where it is looked for, in which order, and what each
// bound function answers when the library or its export is missing.
#include "ExtendedMAPI.h"

#include "Corvane.Common.Holders.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.Registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Corvane {
namespace {

constexpr wchar_t DefaultDllName[] = L"MAPI32.DLL";
constexpr wchar_t OutlookClientKey[] = L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook";
constexpr char DefaultFirstQualifier[] = "Microsoft\\Office\\9.0\\Outlook\\LastUILanguage";
constexpr char DefaultSecondQualifier[] =
    "Microsoft\\Office\\9.0\\Common\\LanguageResources\\UILanguage\\InstallLanguage";
constexpr char DefaultComponentId[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";

using TFGetComponentPath = BOOL(WINAPI*)(LPCSTR szComponent, LPCSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                                         BOOL fInstall);

// Process-wide loader state. The module handle and the attempted flag are read without the lock by
// the bound functions, so they are atomic; everything else changes only under the lock.
struct TLoaderState {
  std::mutex Lock;
  std::atomic<HMODULE> Module{nullptr};
  std::atomic<bool> Attempted{false};
  std::wstring DllName = DefaultDllName;
  DWORD LastError = 0;
  bool Install = false;  // fInstall for FGetComponentPath; nothing in this program sets it

  ~TLoaderState() {
    // Inside a DLL the MAPI library goes with us; in an executable process exit takes care of it.
    if (HMODULE module = Module.load(); module != nullptr && HostIsLibrary()) ::FreeLibrary(module);
  }

  static bool HostIsLibrary() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&HostIsLibrary), &self);
    return self != nullptr && self != ::GetModuleHandleW(nullptr);
  }
};

TLoaderState& State() {
  static TLoaderState state;
  return state;
}

// A 32-bit process under WOW64 reads the 64-bit view, where a 64-bit Office registers itself.
REGSAM OutlookKeyAccess() {
  REGSAM access = KEY_READ;
  using TIsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    auto isWow64Process =
        reinterpret_cast<TIsWow64Process>(reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    if (isWow64Process != nullptr && isWow64Process(::GetCurrentProcess(), &wow64) && wow64) access |= KEY_WOW64_64KEY;
  }
  return access;
}

// Registry text as the stub's 8-bit parameters take it.
std::string ToSystemCodePage(const std::wstring& AText) {
  const Shared::TBytes bytes = Shared::TextToBytes(AText, ::GetACP());
  return std::string(bytes.begin(), bytes.end());
}

// Asks the stub's FGetComponentPath where the MAPI library of the installed mail client lives.
// Returns an empty string when it cannot tell.
std::wstring ComponentPath(TFGetComponentPath AGetComponentPath, bool AInstall) {
  std::string firstQualifier = DefaultFirstQualifier;
  std::string secondQualifier = DefaultSecondQualifier;
  std::string componentId = DefaultComponentId;
  const Shared::TRegistryKey key(HKEY_LOCAL_MACHINE, OutlookClientKey, OutlookKeyAccess());
  const auto read = [&](const wchar_t* AName, DWORD AType, std::string& AValue) {
    if (const std::wstring value = key.ReadString(AName, AType); !value.empty()) AValue = ToSystemCodePage(value);
  };
  read(L"MSIApplicationLCID", REG_MULTI_SZ, firstQualifier);
  read(L"MSIOfficeLCID", REG_MULTI_SZ, secondQualifier);
  read(L"MSIComponentID", REG_SZ, componentId);
  char path[MAX_PATH] = {};
  for (const char* qualifier : {firstQualifier.c_str(), secondQualifier.c_str(), static_cast<const char*>(nullptr)}) {
    if (AGetComponentPath(componentId.c_str(), qualifier, path, MAX_PATH, AInstall ? TRUE : FALSE)) {
      path[MAX_PATH - 1] = '\0';
      return Shared::AnsiToWide(path, 0);
    }
  }
  return {};
}

// The mail client's own record of its MAPI library, read when the located library did not load.
bool ReadDllPathEx(std::wstring& APath) {
  APath = Shared::TRegistryKey(HKEY_LOCAL_MACHINE, OutlookClientKey).ReadString(L"DLLPathEx");
  return !APath.empty();
}

// The one load attempt; runs under the lock.
void LoadAttempt(TLoaderState& AState) {
  AState.Module = nullptr;
  AState.LastError = 0;

  // A stub that is also the target stays loaded through the LoadLibrary below when this one is freed.
  TModuleHandle stub(::LoadLibraryW(L"mapistub.dll"));
  if (!stub) stub = TModuleHandle(::LoadLibraryW(L"mapi32.dll"));
  if (stub) {
    auto getComponentPath = reinterpret_cast<TFGetComponentPath>(
        reinterpret_cast<void*>(::GetProcAddress(stub.get(), "FGetComponentPath")));
    if (getComponentPath != nullptr) {
      try {
        if (std::wstring path = ComponentPath(getComponentPath, AState.Install); !path.empty()) AState.DllName = path;
      } catch (...) {
        // The search failed; fall through to loading the name we have.
      }
    }
  }

  HMODULE module = ::LoadLibraryW(AState.DllName.c_str());
  if (module == nullptr) {
    AState.LastError = ::GetLastError();
    std::wstring path;
    if (ReadDllPathEx(path)) AState.DllName = path;
    module = ::LoadLibraryW(AState.DllName.c_str());
    AState.LastError = module != nullptr ? 0 : ::GetLastError();
  }
  AState.Module = module;
  AState.Attempted = true;
}

// The export of the loaded MAPI library, looked up on first use. A missing export is looked up
// again on the next call. Lookups run without the lock; racing threads store the same value.
template <class TFunction>
TFunction* Bound(std::atomic<void*>& ASlot, const char* AName) {
  EnsureMAPILoaded();
  void* function = ASlot.load(std::memory_order_acquire);
  if (function == nullptr) {
    HMODULE module = State().Module.load();
    if (module == nullptr) return nullptr;
    function = reinterpret_cast<void*>(::GetProcAddress(module, AName));
    if (function != nullptr) ASlot.store(function, std::memory_order_release);
  }
  return reinterpret_cast<TFunction*>(function);
}

// An interface out-parameter is emptied before the call, so that it is null on every failure.
template <class TIntf>
void ClearOut(TIntf** AOut) {
  if (AOut != nullptr && *AOut != nullptr) {
    static_cast<IUnknown*>(*AOut)->Release();
    *AOut = nullptr;
  }
}

}  // namespace

void EnsureMAPILoaded() {
  TLoaderState& state = State();
  if (state.Attempted.load()) return;
  std::lock_guard guard(state.Lock);
  if (!state.Attempted.load()) LoadAttempt(state);
}

bool IsMAPILoaded() {
  EnsureMAPILoaded();
  return State().Module.load() != nullptr;
}

TMAPILoadInfo GetMAPILoadInfo() {
  TLoaderState& state = State();
  std::lock_guard guard(state.Lock);
  return TMAPILoadInfo{state.Attempted.load(), state.Module.load() != nullptr, state.DllName, state.LastError};
}

void ResetMAPILoader() {
  TLoaderState& state = State();
  std::lock_guard guard(state.Lock);
  if (state.Module.load() != nullptr) return;
  state.Attempted = false;
  state.LastError = 0;
  state.DllName = DefaultDllName;
}

namespace MAPI {
namespace {
constexpr HRESULT CallFailed = static_cast<HRESULT>(0x80004005);
}  // namespace

// Each function keeps its own cache slot for the export.
#define CORVANE_BIND(name)                 \
  static std::atomic<void*> slot{nullptr}; \
  auto* bound = Bound<decltype(name)>(slot, #name)

HRESULT MAPIInitialize(LPVOID lpMapiInit) {
  CORVANE_BIND(MAPIInitialize);
  return bound ? bound(lpMapiInit) : CallFailed;
}

HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG ulFlags,
                    IMAPISession** lppSession) {
  ClearOut(lppSession);
  CORVANE_BIND(MAPILogonEx);
  return bound ? bound(ulUIParam, lpszProfileName, lpszPassword, ulFlags, lppSession) : CallFailed;
}

SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
  CORVANE_BIND(MAPIAllocateBuffer);
  return bound ? bound(cbSize, lppBuffer) : CallFailed;
}

SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
  CORVANE_BIND(MAPIAllocateMore);
  return bound ? bound(cbSize, lpObject, lppBuffer) : CallFailed;
}

ULONG MAPIFreeBuffer(LPVOID lpBuffer) {
  CORVANE_BIND(MAPIFreeBuffer);
  return bound ? bound(lpBuffer) : static_cast<ULONG>(CallFailed);
}

HRESULT MAPIAdminProfiles(ULONG ulFlags, IProfAdmin** lppProfAdmin) {
  ClearOut(lppProfAdmin);
  CORVANE_BIND(MAPIAdminProfiles);
  return bound ? bound(ulFlags, lppProfAdmin) : CallFailed;
}

void MAPIUninitialize() {
  // Never the reason to load MAPI: without a loaded library there is nothing to undo.
  if (State().Module.load() == nullptr) return;
  CORVANE_BIND(MAPIUninitialize);
  if (bound) bound();
}

HRESULT HrQueryAllRows(IMAPITable* lpTable, SPropTagArray* lpPropTags, SRestriction* lpRestriction,
                       SSortOrderSet* lpSortOrderSet, LONG crowsMax, SRowSet** lppRows) {
  CORVANE_BIND(HrQueryAllRows);
  return bound ? bound(lpTable, lpPropTags, lpRestriction, lpSortOrderSet, crowsMax, lppRows) : CallFailed;
}

void FreePadrlist(ADRLIST* lpAdrlist) {
  CORVANE_BIND(FreePadrlist);
  if (bound) bound(lpAdrlist);
}

void FreeProws(SRowSet* lpRows) {
  CORVANE_BIND(FreeProws);
  if (bound) bound(lpRows);
}

SCODE ScDupPropset(int cValues, SPropValue* lpPropArray, ALLOCATEBUFFER* lpAllocateBuffer, SPropValue** lppPropArray) {
  CORVANE_BIND(ScDupPropset);
  return bound ? bound(cValues, lpPropArray, lpAllocateBuffer, lppPropArray) : CallFailed;
}

SCODE ScCountProps(int cValues, SPropValue* lpPropArray, ULONG* pcb) {
  CORVANE_BIND(ScCountProps);
  return bound ? bound(cValues, lpPropArray, pcb) : CallFailed;
}

SCODE ScCopyProps(int cValues, SPropValue* lpPropArray, LPVOID lpvDst, ULONG* pcb) {
  CORVANE_BIND(ScCopyProps);
  return bound ? bound(cValues, lpPropArray, lpvDst, pcb) : CallFailed;
}

HRESULT MAPIOpenFormMgr(IMAPISession* pSession, IMAPIFormMgr** ppmgr) {
  ClearOut(ppmgr);
  CORVANE_BIND(MAPIOpenFormMgr);
  return bound ? bound(pSession, ppmgr) : CallFailed;
}

SCODE OpenIMsgOnIStg(MSGSESS* lpMsgSess, ALLOCATEBUFFER* lpAllocateBuffer, ALLOCATEMORE* lpAllocateMore,
                     FREEBUFFER* lpFreeBuffer, IMalloc* lpMalloc, LPVOID lpMapiSup, IStorage* lpStg,
                     MSGCALLRELEASE* lpfMsgCallRelease, ULONG ulCallerData, ULONG ulFlags, IMessage** lppMsg) {
  ClearOut(lppMsg);
  CORVANE_BIND(OpenIMsgOnIStg);
  return bound ? bound(lpMsgSess, lpAllocateBuffer, lpAllocateMore, lpFreeBuffer, lpMalloc, lpMapiSup, lpStg,
                       lpfMsgCallRelease, ulCallerData, ulFlags, lppMsg)
               : CallFailed;
}

HRESULT WrapCompressedRTFStream(IStream* lpCompressedRTFStream, ULONG ulFlags, IStream** lpUncompressedRTFStream) {
  ClearOut(lpUncompressedRTFStream);
  CORVANE_BIND(WrapCompressedRTFStream);
  return bound ? bound(lpCompressedRTFStream, ulFlags, lpUncompressedRTFStream) : CallFailed;
}

HRESULT HrGetOneProp(IMAPIProp* lpMapiProp, ULONG ulPropTag, SPropValue** lppProp) {
  CORVANE_BIND(HrGetOneProp);
  return bound ? bound(lpMapiProp, ulPropTag, lppProp) : CallFailed;
}

IMalloc* MAPIGetDefaultMalloc() {
  CORVANE_BIND(MAPIGetDefaultMalloc);
  return bound ? bound() : nullptr;
}

HRESULT RTFSync(IMessage* lpMessage, ULONG ulFlags, BOOL* lpfMessageUpdated) {
  CORVANE_BIND(RTFSync);
  return bound ? bound(lpMessage, ulFlags, lpfMessageUpdated) : CallFailed;
}

HRESULT HrThisThreadAdviseSink(IMAPIAdviseSink* lpAdviseSink, IMAPIAdviseSink** lppAdviseSink) {
  ClearOut(lppAdviseSink);
  CORVANE_BIND(HrThisThreadAdviseSink);
  return bound ? bound(lpAdviseSink, lppAdviseSink) : CallFailed;
}

SCODE PropCopyMore(SPropValue* lpSPropValueDest, SPropValue* lpSPropValueSrc, ALLOCATEMORE* lpfAllocMore,
                   LPVOID lpvObject) {
  CORVANE_BIND(PropCopyMore);
  return bound ? bound(lpSPropValueDest, lpSPropValueSrc, lpfAllocMore, lpvObject) : CallFailed;
}

BOOL FPropExists(IMAPIProp* lpMapiProp, ULONG ulPropTag) {
  CORVANE_BIND(FPropExists);
  return bound ? bound(lpMapiProp, ulPropTag) : FALSE;
}

SPropValue* PpropFindProp(SPropValue* lpPropArray, ULONG cValues, ULONG ulPropTag) {
  CORVANE_BIND(PpropFindProp);
  return bound ? bound(lpPropArray, cValues, ulPropTag) : nullptr;
}

HRESULT HrGetGALFromEmsmdbUID(IMAPISession* lpMAPISession, IAddrBook* lpAddrBook, MAPIUID* lpEmsmdbUID, ULONG* lpcbeid,
                              ENTRYID** lppeid) {
  CORVANE_BIND(HrGetGALFromEmsmdbUID);
  return bound ? bound(lpMAPISession, lpAddrBook, lpEmsmdbUID, lpcbeid, lppeid) : CallFailed;
}

#undef CORVANE_BIND

}  // namespace MAPI
}  // namespace Corvane
