#include "admin/SimulatorDll.h"

namespace mapisim::admin {

SimulatorDll::SimulatorDll() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path, n);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"mapisim.dll";
  m_module = LoadLibraryW(dll.c_str());
}

SimulatorDll::~SimulatorDll() {
  if (m_module) FreeLibrary(m_module);
}

SimulatorLogon::SimulatorLogon(const std::wstring& profile, const std::wstring& dataDirectory) {
  const auto initialize = m_dll.Get<HRESULT(WINAPI*)(LPVOID)>("MAPIInitialize");
  const auto uninitialize = m_dll.Get<void(WINAPI*)()>("MAPIUninitialize");
  const auto logon = m_dll.Get<HRESULT(WINAPI*)(ULONG_PTR, LPTSTR, LPTSTR, ULONG, LPMAPISESSION*)>("MAPILogonEx");
  const auto setDirectory = m_dll.Get<HRESULT (*)(const wchar_t*)>("MAPISimSetDataDirectory");
  if (!m_dll.Ok() || !initialize || !uninitialize || !logon || !setDirectory) {
    m_hr = MAPI_E_NOT_FOUND;
    m_error = L"mapisim.dll beside this program could not be loaded";
    return;
  }
  if (!dataDirectory.empty()) setDirectory(dataDirectory.c_str());
  if (m_hr = initialize(nullptr); FAILED(m_hr)) {
    m_error = L"MAPIInitialize failed";
    return;
  }
  m_uninitialize = uninitialize;
  m_freeBuffer = m_dll.Get<ULONG(WINAPI*)(LPVOID)>("MAPIFreeBuffer");
  m_hr = logon(0, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(profile.c_str())), nullptr,
               MAPI_EXTENDED | MAPI_UNICODE | MAPI_NEW_SESSION | MAPI_EXPLICIT_PROFILE, m_session.put());
  if (FAILED(m_hr)) m_error = L"MAPILogonEx failed for profile '" + profile + L"'";
}

SimulatorLogon::~SimulatorLogon() {
  if (m_session) m_session->Logoff(0, 0, 0);
  m_session.Reset();
  if (m_uninitialize) m_uninitialize();
}

}  // namespace mapisim::admin
