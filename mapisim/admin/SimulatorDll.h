// The simulator's DLL beside the admin tool, bound by its exports as any MAPI client binds it, and a
// MAPI session on a profile through it.
#pragma once

#include "core/ComRef.h"
#include "core/SimMAPI.h"

#include <string>

namespace mapisim::admin {

class SimulatorDll {
 public:
  SimulatorDll();
  ~SimulatorDll();
  SimulatorDll(const SimulatorDll&) = delete;
  SimulatorDll& operator=(const SimulatorDll&) = delete;
  bool Ok() const { return m_module != nullptr; }
  template <class T>
  T Get(const char* name) const {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

 private:
  HMODULE m_module = nullptr;
};

// MAPIInitialize and a new extended session on `profile` (in `dataDirectory` when it is not empty);
// Logoff and MAPIUninitialize when it goes. Without a session, Error() and Result() say what failed.
class SimulatorLogon {
 public:
  SimulatorLogon(const std::wstring& profile, const std::wstring& dataDirectory);
  ~SimulatorLogon();
  SimulatorLogon(const SimulatorLogon&) = delete;
  SimulatorLogon& operator=(const SimulatorLogon&) = delete;
  IMAPISession* Session() const { return m_session.get(); }
  // What `object`'s GetLastError says about `hr`; empty when it says nothing.
  template <class T>
  std::wstring ErrorText(T& object, HRESULT hr) const {
    LPMAPIERROR error = nullptr;
    if (!m_freeBuffer || FAILED(object.GetLastError(hr, MAPI_UNICODE, &error)) || !error) return {};
    std::wstring text = error->lpszError ? reinterpret_cast<const wchar_t*>(error->lpszError) : L"";
    m_freeBuffer(error);
    return text;
  }
  const std::wstring& Error() const { return m_error; }
  HRESULT Result() const { return m_hr; }

 private:
  SimulatorDll m_dll;
  void(WINAPI* m_uninitialize)() = nullptr;
  ULONG(WINAPI* m_freeBuffer)(LPVOID) = nullptr;
  ComRef<IMAPISession> m_session;
  std::wstring m_error;
  HRESULT m_hr = S_OK;
};

}  // namespace mapisim::admin
