// The MAPI entry points outside the property utilities: initialisation, MAPI memory, the
// component path, the default allocator, and the entry points of areas not simulated yet.
#include "core/SimMAPI.h"

#include "core/CallLog.h"
#include "core/FunctionError.h"
#include "core/MailClient.h"
#include "core/Memory.h"
#include "core/SimState.h"
#include "core/Text.h"
#include "core/WholeProcess.h"

#include <string>

using namespace mapisim;

namespace {

// MAPIInitialize flag the toolchain's mapix.h does not declare: the caller initialises COM itself.
constexpr ULONG kMapiNoCoInit = 0x00000008;
constexpr ULONG kInitFlags = MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NT_SERVICE | kMapiNoCoInit;

// The answer of an area that is not simulated yet: out-parameters cleared, MAPI_E_CALL_FAILED
// (or an injected fault).
template <class... Out>
HRESULT NotSimulated(CallScope& call, Out*... outs) {
  ((outs ? void(*outs = Out{}) : void()), ...);
  if (call.TakeFault()) return call.Result();
  return call.Return(MAPI_E_CALL_FAILED);
}

std::wstring InitDetail(const MAPIINIT_0* init) {
  return init ? L"version=" + std::to_wstring(init->ulVersion) : L"lpMapiInit=NULL";
}

}  // namespace

extern "C" {

HRESULT WINAPI MAPIInitialize(LPVOID lpMapiInit) {
  const auto* init = static_cast<const MAPIINIT_0*>(lpMapiInit);
  CallScope call(L"MAPIInitialize", init ? init->ulFlags : 0, InitDetail(init));
  const auto fail = [&call](HRESULT hr, const std::wstring& why) {
    SetFunctionError(hr, L"MAPIInitialize: " + why);
    return call.Return(hr);
  };
  if (const std::wstring error = ProcessEnvironmentError(); !error.empty()) {
    call.AddDetail(error);
    return fail(MAPI_E_INVALID_PARAMETER, error + L".");
  }
  if (call.TakeFault()) return fail(call.Result(), L"injected fault");
  if (init && init->ulVersion != MAPI_INIT_VERSION)
    return fail(MAPI_E_VERSION, L"version " + std::to_wstring(init->ulVersion) + L" is not MAPI_INIT_VERSION.");
  if (init && (init->ulFlags & ~kInitFlags))
    return fail(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(init->ulFlags & ~kInitFlags) + L".");
  call.AddDetail(L"count=" + std::to_wstring(AddInit()));
  ProcessReportsDue();
  return call.Return(S_OK);
}

void WINAPI MAPIUninitialize() {
  {
    CallScope call(L"MAPIUninitialize", 0);
    // Without a matching MAPIInitialize there is nothing to undo.
    if (!ReleaseInit()) {
      call.AddDetail(L"not initialised");
      return;
    }
    call.AddDetail(L"count=" + std::to_wstring(InitCount()));
  }
  // The last one: what the process left behind is final (the call itself is in the call log).
  if (InitCount() == 0) WriteProcessReports(L"at the last MAPIUninitialize");
}

SCODE WINAPI MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
  CallScope call(L"MAPIAllocateBuffer", 0, L"cb=" + std::to_wstring(cbSize));
  if (call.TakeFault()) {
    if (lppBuffer) *lppBuffer = nullptr;
    return call.Result();
  }
  const SCODE sc = AllocateBuffer(cbSize, lppBuffer);
  if (SUCCEEDED(sc)) call.AddDetail(L"-> " + PointerText(*lppBuffer));
  return call.Return(sc);
}

SCODE WINAPI MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
  CallScope call(L"MAPIAllocateMore", 0, L"cb=" + std::to_wstring(cbSize) + L" parent=" + PointerText(lpObject));
  if (call.TakeFault()) {
    if (lppBuffer) *lppBuffer = nullptr;
    return call.Result();
  }
  const SCODE sc = AllocateMore(cbSize, lpObject, lppBuffer);
  if (SUCCEEDED(sc)) call.AddDetail(L"-> " + PointerText(*lppBuffer));
  return call.Return(sc);
}

ULONG WINAPI MAPIFreeBuffer(LPVOID lpBuffer) {
  CallScope call(L"MAPIFreeBuffer", 0, PointerText(lpBuffer));
  const ULONG result = FreeBuffer(lpBuffer);
  call.Return(static_cast<HRESULT>(result));
  return result;
}

BOOL WINAPI FGetComponentPath(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath, DWORD cchBufferSize,
                              BOOL fInstall) {
  CallScope call(L"FGetComponentPath", 0,
                 L"component=" + WidenAnsi(szComponent) + L" qualifier=" + WidenAnsi(szQualifier) +
                     (fInstall ? L" install" : L""));
  if (!szDllPath || cchBufferSize == 0) {
    call.Return(MAPI_E_INVALID_PARAMETER);
    return FALSE;
  }
  // Found only as installed: the registered component, for a qualifier the registration records.
  if (!ComponentRegistered(szComponent, szQualifier)) {
    szDllPath[0] = '\0';
    call.Return(MAPI_E_NOT_FOUND);
    call.AddDetail(L"-> not installed for this component and qualifier");
    return FALSE;
  }
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&FGetComponentPath), &self);
  const DWORD cch = GetModuleFileNameA(self, szDllPath, cchBufferSize);
  if (cch == 0 || cch >= cchBufferSize) {
    szDllPath[0] = '\0';  // never a truncated path
    call.Return(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    return FALSE;
  }
  call.AddDetail(L"-> " + WidenAnsi(szDllPath));
  return TRUE;
}

LPMALLOC WINAPI MAPIGetDefaultMalloc() {
  CallScope call(L"MAPIGetDefaultMalloc", 0);
  // The COM task allocator, held for the life of the process; callers do not release it.
  static IMalloc* const allocator = [] {
    IMalloc* m = nullptr;
    return SUCCEEDED(CoGetMalloc(1, &m)) ? m : nullptr;
  }();
  if (!allocator) call.Return(MAPI_E_CALL_FAILED);
  return allocator;
}

// ---- Areas not simulated yet ----

HRESULT WINAPI MAPIOpenFormMgr(LPMAPISESSION, LPMAPIFORMMGR* ppmgr) {
  CallScope call(L"MAPIOpenFormMgr", 0);
  return NotSimulated(call, ppmgr);
}

SCODE WINAPI OpenIMsgOnIStg(LPMSGSESS, LPALLOCATEBUFFER, LPALLOCATEMORE, LPFREEBUFFER, LPMALLOC, LPVOID, LPSTORAGE,
                            MSGCALLRELEASE*, ULONG, ULONG ulFlags, LPMESSAGE* lppMsg) {
  CallScope call(L"OpenIMsgOnIStg", ulFlags);
  return NotSimulated(call, lppMsg);
}

HRESULT WINAPI WrapCompressedRTFStream(LPSTREAM, ULONG ulFlags, LPSTREAM* lpUncompressedRTFStream) {
  CallScope call(L"WrapCompressedRTFStream", ulFlags);
  return NotSimulated(call, lpUncompressedRTFStream);
}

HRESULT WINAPI RTFSync(LPMESSAGE, ULONG ulFlags, WINBOOL* lpfMessageUpdated) {
  CallScope call(L"RTFSync", ulFlags);
  return NotSimulated(call, lpfMessageUpdated);
}

HRESULT WINAPI HrGetGALFromEmsmdbUID(LPMAPISESSION, LPADRBOOK, LPMAPIUID, ULONG* lpcbeid, LPENTRYID* lppeid) {
  CallScope call(L"HrGetGALFromEmsmdbUID", 0);
  return NotSimulated(call, lpcbeid, lppeid);
}

}  // extern "C"
