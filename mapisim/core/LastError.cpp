#include "core/LastError.h"

#include "core/Memory.h"
#include "core/Modes.h"
#include "core/Text.h"

#include <cstring>

namespace mapisim {
namespace {

// A copy of `text` chained to `root`, in the width asked for.
SCODE CopyText(const std::wstring& text, bool wide, void* root, LPTSTR* out) {
  const std::string narrow = wide ? std::string() : ToCodePage(text, CP_ACP);
  const size_t cb = wide ? (text.size() + 1) * sizeof(wchar_t) : narrow.size() + 1;
  void* piece = nullptr;
  if (const SCODE sc = AllocateMore(static_cast<ULONG>(cb), root, &piece); FAILED(sc)) return sc;
  std::memcpy(piece, wide ? static_cast<const void*>(text.c_str()) : narrow.c_str(), cb);
  *out = static_cast<LPTSTR>(piece);
  return S_OK;
}

}  // namespace

void LastError::Set(HRESULT hr, std::wstring text) {
  std::lock_guard lock(m_mutex);
  m_hr = hr;
  m_text = std::move(text);
}

HRESULT LastError::Answer(HRESULT hr, ULONG flags, LPMAPIERROR* out) const {
  *out = nullptr;
  std::wstring text;
  {
    std::lock_guard lock(m_mutex);
    if (hr != m_hr || m_text.empty()) return S_OK;
    text = m_text;
  }
  void* root = nullptr;
  if (const SCODE sc = AllocateBuffer(sizeof(MAPIERROR), &root); FAILED(sc)) return sc;
  BufferPtr<MAPIERROR> error(static_cast<MAPIERROR*>(root));
  *error = MAPIERROR{MAPI_ERROR_VERSION, nullptr, nullptr, 0, 0};
  const bool wide = (flags & MAPI_UNICODE) != 0;
  if (const SCODE sc = CopyText(text, wide, root, &error->lpszError); FAILED(sc)) return sc;
  if (const SCODE sc = CopyText(kComponent, wide, root, &error->lpszComponent); FAILED(sc)) return sc;
  *out = error.release();
  return S_OK;
}

void MethodCall::Remember(HRESULT hr, const std::wstring& why) {
  m_lastError.Set(hr, std::wstring(m_method) + L": " + why + L" (" + Hex(static_cast<ULONG>(hr)) + L")");
}

HRESULT LastError::Method(const wchar_t* method, HRESULT hr, ULONG flags, LPMAPIERROR* out, bool checkWidth) const {
  CallScope call(method, flags, L"hr=" + Hex(static_cast<ULONG>(hr)));
  if (out) *out = nullptr;
  if (call.TakeFault()) return call.Result();
  if (!out) return call.Return(MAPI_E_INVALID_PARAMETER);
  if (flags & ~MAPI_UNICODE) return call.Return(MAPI_E_UNKNOWN_FLAGS);
  if (checkWidth && CurrentModes().ansiOnly && (flags & MAPI_UNICODE)) return call.Return(MAPI_E_BAD_CHARWIDTH);
  return call.Return(Answer(hr, flags, out));
}

}  // namespace mapisim
