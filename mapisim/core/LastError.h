// What the last failing call of an object was about, for its GetLastError.
#pragma once

#include "core/CallLog.h"
#include "core/SimMAPI.h"

#include <mutex>
#include <string>

namespace mapisim {

class LastError {
 public:
  // Remembers `hr` (a failure or a warning) with the text that says what failed.
  void Set(HRESULT hr, std::wstring text);
  // GetLastError: a MAPIERROR in MAPI memory for the remembered result, in the width MAPI_UNICODE
  // asks for; NULL when `hr` is not the remembered result.
  HRESULT Answer(HRESULT hr, ULONG flags, LPMAPIERROR* out) const;
  // The object's whole GetLastError method, logged as `method`: faults, the argument checks, then
  // Answer. With `checkWidth`, MAPI_UNICODE fails in the ANSI-only mode.
  HRESULT Method(const wchar_t* method, HRESULT hr, ULONG flags, LPMAPIERROR* out, bool checkWidth = true) const;

 private:
  mutable std::mutex m_mutex;
  HRESULT m_hr = S_OK;
  std::wstring m_text;
};

inline constexpr wchar_t kComponent[] = L"MAPI simulator (mapisim)";

// One simulated interface method: logged, taking injected faults, and remembering failures and
// warnings (with what failed) for the object's GetLastError.
class MethodCall {
 public:
  MethodCall(LastError& lastError, const wchar_t* method, ULONG flags, std::wstring detail)
      : m_lastError(lastError), m_method(method), m_scope(method, flags, std::move(detail)) {}
  // An injected fault was taken: the call answers Result() at once.
  bool Fault() {
    if (!m_scope.TakeFault()) return false;
    Remember(m_scope.Result(), L"injected fault");
    return true;
  }
  HRESULT Result() const { return m_scope.Result(); }
  HRESULT Answer(HRESULT hr, const std::wstring& why) {
    Remember(hr, why);
    return m_scope.Return(hr);
  }
  HRESULT Ok() { return m_scope.Return(S_OK); }
  void Detail(const std::wstring& text) { m_scope.AddDetail(text); }

 private:
  void Remember(HRESULT hr, const std::wstring& why);

  LastError& m_lastError;
  const wchar_t* m_method;
  CallScope m_scope;
};

}  // namespace mapisim
