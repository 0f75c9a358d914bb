// The exported property utilities: counting, copying and finding property values, reading one
// property, and freeing row sets and address lists.
#include "core/SimMAPI.h"

#include "core/CallLog.h"
#include "core/Memory.h"
#include "props/PropValues.h"
#include "core/Text.h"

#include <climits>
#include <string>

using namespace mapisim;

namespace {

// Bytes of a flat copy of the array: the SPropValues, then every piece each value points to.
SCODE CountProps(int cValues, const SPropValue* props, size_t& total) {
  total = 0;
  if (cValues < 0 || (cValues > 0 && !props)) return MAPI_E_INVALID_PARAMETER;
  total = static_cast<size_t>(cValues) * sizeof(SPropValue);
  for (int i = 0; i < cValues; ++i) {
    size_t extra = 0;
    if (const SCODE sc = MeasureValue(props[i], extra); FAILED(sc)) return sc;
    total += extra;
  }
  return total > ULONG_MAX ? MAPI_E_NOT_ENOUGH_MEMORY : S_OK;
}

// Copies the array into `dst`, which has `capacity` bytes: the SPropValues first, then the pieces.
SCODE CopyProps(int cValues, const SPropValue* props, void* dst, size_t capacity, size_t& used) {
  FlatArena arena(dst, capacity);
  void* array = nullptr;
  SCODE sc = arena.Allocate(static_cast<size_t>(cValues) * sizeof(SPropValue), &array);
  auto* values = static_cast<SPropValue*>(array);
  for (int i = 0; i < cValues && SUCCEEDED(sc); ++i) sc = CopyValue(props[i], values[i], arena);
  used = capacity - arena.Left();
  return sc;
}

std::wstring CountText(int cValues) { return L"cValues=" + std::to_wstring(cValues); }

// A property of the array matching `tag`: by id alone when the tag's type is PT_UNSPECIFIED.
bool Matches(ULONG candidate, ULONG tag) {
  return PROP_TYPE(tag) == PT_UNSPECIFIED ? PROP_ID(candidate) == PROP_ID(tag) : candidate == tag;
}

}  // namespace

extern "C" {

SCODE WINAPI ScCountProps(int cValues, LPSPropValue lpPropArray, ULONG* lpcb) {
  CallScope call(L"ScCountProps", 0, CountText(cValues));
  size_t total = 0;
  const SCODE sc = CountProps(cValues, lpPropArray, total);
  if (lpcb) *lpcb = SUCCEEDED(sc) ? static_cast<ULONG>(total) : 0;
  return call.Return(sc);
}

SCODE WINAPI ScCopyProps(int cValues, LPSPropValue lpPropArray, LPVOID lpvDst, ULONG* lpcb) {
  CallScope call(L"ScCopyProps", 0, CountText(cValues));
  size_t total = 0;
  SCODE sc = CountProps(cValues, lpPropArray, total);
  if (SUCCEEDED(sc) && !lpvDst) sc = MAPI_E_INVALID_PARAMETER;
  size_t used = 0;
  // Never more than ScCountProps measured: the copy stops at `total` bytes.
  if (SUCCEEDED(sc)) sc = CopyProps(cValues, lpPropArray, lpvDst, total, used);
  if (lpcb) *lpcb = static_cast<ULONG>(used);
  return call.Return(sc);
}

SCODE WINAPI ScDupPropset(int cValues, LPSPropValue lpPropArray, LPALLOCATEBUFFER lpAllocateBuffer,
                          LPSPropValue* lppPropArray) {
  CallScope call(L"ScDupPropset", 0, CountText(cValues));
  if (!lppPropArray || !lpAllocateBuffer) return call.Return(MAPI_E_INVALID_PARAMETER);
  *lppPropArray = nullptr;
  size_t total = 0;
  if (const SCODE sc = CountProps(cValues, lpPropArray, total); FAILED(sc)) return call.Return(sc);
  void* buffer = nullptr;
  if (const SCODE sc = lpAllocateBuffer(static_cast<ULONG>(total), &buffer); FAILED(sc)) return call.Return(sc);
  size_t used = 0;
  if (const SCODE sc = CopyProps(cValues, lpPropArray, buffer, total, used); FAILED(sc)) {
    FreeBuffer(buffer);  // the allocator is MAPIAllocateBuffer or one of its kind
    return call.Return(sc);
  }
  *lppPropArray = static_cast<LPSPropValue>(buffer);
  return call.Return(S_OK);
}

SCODE WINAPI PropCopyMore(LPSPropValue lpSPropValueDest, LPSPropValue lpSPropValueSrc, ALLOCATEMORE* lpfAllocMore,
                          LPVOID lpvObject) {
  CallScope call(L"PropCopyMore", 0, lpSPropValueSrc ? L"tag=" + Hex(lpSPropValueSrc->ulPropTag) : std::wstring());
  if (!lpSPropValueDest || !lpSPropValueSrc || !lpfAllocMore) return call.Return(MAPI_E_INVALID_PARAMETER);
  ChainedPieces pieces(lpfAllocMore, lpvObject);
  return call.Return(CopyValue(*lpSPropValueSrc, *lpSPropValueDest, pieces));
}

LPSPropValue WINAPI PpropFindProp(LPSPropValue lpPropArray, ULONG cValues, ULONG ulPropTag) {
  CallScope call(L"PpropFindProp", 0, L"tag=" + Hex(ulPropTag));
  if (!lpPropArray) return nullptr;
  for (ULONG i = 0; i < cValues; ++i)
    if (Matches(lpPropArray[i].ulPropTag, ulPropTag)) return &lpPropArray[i];
  call.Return(MAPI_E_NOT_FOUND);
  return nullptr;
}

WINBOOL WINAPI FPropExists(LPMAPIPROP lpMapiProp, ULONG ulPropTag) {
  CallScope call(L"FPropExists", 0, L"tag=" + Hex(ulPropTag));
  if (!lpMapiProp) {
    call.Return(MAPI_E_INVALID_PARAMETER);
    return FALSE;
  }
  SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
  ULONG count = 0;
  LPSPropValue raw = nullptr;
  const HRESULT hr = lpMapiProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &raw);
  const BufferPtr<SPropValue> values(raw);
  if (FAILED(hr) || !values || count != 1) {
    call.Return(FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    return FALSE;
  }
  const ULONG found = values->ulPropTag;
  // A value too large to be returned exists all the same.
  if (PROP_TYPE(found) == PT_ERROR && values->Value.err == MAPI_E_NOT_ENOUGH_MEMORY) return TRUE;
  if (PROP_TYPE(found) != PT_ERROR && Matches(found, ulPropTag)) return TRUE;
  call.Return(MAPI_E_NOT_FOUND);
  return FALSE;
}

HRESULT WINAPI HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag, LPSPropValue* lppProp) {
  CallScope call(L"HrGetOneProp", 0, L"tag=" + Hex(ulPropTag));
  if (!lppProp) return call.Return(MAPI_E_INVALID_PARAMETER);
  *lppProp = nullptr;
  if (call.TakeFault()) return call.Result();
  if (!lpMapiProp) return call.Return(MAPI_E_INVALID_PARAMETER);
  SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
  ULONG count = 0;
  LPSPropValue raw = nullptr;
  const HRESULT hr = lpMapiProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &raw);
  BufferPtr<SPropValue> values(raw);
  if (FAILED(hr)) return call.Return(hr);
  if (!values || count != 1) return call.Return(MAPI_E_CALL_FAILED);
  if (PROP_TYPE(values->ulPropTag) == PT_ERROR) {
    // The value's error is the answer (MAPI_W_ERRORS_RETURNED says no more than that).
    const SCODE err = values->Value.err;
    return call.Return(FAILED(err) ? err : MAPI_E_NOT_FOUND);
  }
  *lppProp = values.release();
  return call.Return(S_OK);
}

void WINAPI FreeProws(LPSRowSet lpRows) {
  CallScope call(L"FreeProws", 0, lpRows ? L"cRows=" + std::to_wstring(lpRows->cRows) : L"NULL");
  if (!lpRows) return;
  if (!IsLiveRootBlock(lpRows)) {
    FreeBuffer(lpRows);  // reports the misuse; the set itself is not read
    return;
  }
  for (ULONG i = 0; i < lpRows->cRows; ++i) FreeBuffer(lpRows->aRow[i].lpProps);
  FreeBuffer(lpRows);
}

void WINAPI FreePadrlist(LPADRLIST lpAdrlist) {
  CallScope call(L"FreePadrlist", 0, lpAdrlist ? L"cEntries=" + std::to_wstring(lpAdrlist->cEntries) : L"NULL");
  if (!lpAdrlist) return;
  if (!IsLiveRootBlock(lpAdrlist)) {
    FreeBuffer(lpAdrlist);  // reports the misuse; the list itself is not read
    return;
  }
  for (ULONG i = 0; i < lpAdrlist->cEntries; ++i) FreeBuffer(lpAdrlist->aEntries[i].rgPropVals);
  FreeBuffer(lpAdrlist);
}

}  // extern "C"
