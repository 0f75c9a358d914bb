// MAPIAdminProfiles and IProfAdmin: the profiles of the data directory as a table, and their
// creation, deletion and the default.
#include "core/CallLog.h"
#include "core/ComObject.h"
#include "session/Fixtures.h"
#include "core/LastError.h"
#include "core/FunctionError.h"
#include "core/SimMAPI.h"
#include "core/SimState.h"
#include "tables/Table.h"
#include "core/Text.h"

#include <vector>

namespace mapisim {
namespace {

// {0002031C-0000-0000-C000-000000000046}
constexpr IID kIID_IProfAdmin = {0x0002031C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::wstring NameArgument(const void* name, ULONG flags) {
  if (!name) return {};
  return (flags & MAPI_UNICODE) ? std::wstring(static_cast<const wchar_t*>(name))
                                : WidenAnsi(static_cast<const char*>(name));
}

class ProfAdmin final : public ComObject<IProfAdmin, kIID_IProfAdmin> {
 public:
  ProfAdmin() : ComObject(L"IProfAdmin") {}

  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    // Unlike the session's, it takes MAPI_UNICODE in the ANSI-only mode too.
    return m_lastError.Method(L"IProfAdmin::GetLastError", hResult, ulFlags, lppMAPIError, false);
  }

  STDMETHODIMP GetProfileTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    MethodCall call(m_lastError, L"IProfAdmin::GetProfileTable", ulFlags, {});
    if (lppTable) *lppTable = nullptr;
    if (call.Fault()) return call.Result();
    if (const HRESULT hr = CheckTableRequest(call, ulFlags, lppTable); FAILED(hr)) return hr;
    std::vector<Profile> profiles;
    if (const Outcome listed = Profiles().List(profiles); !listed.Ok()) return call.Answer(listed.hr, listed.message);
    const bool wide = (ulFlags & MAPI_UNICODE) != 0;
    const auto source =
        TableSource::Create({wide ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE, PR_INSTANCE_KEY});
    for (const Profile& profile : profiles) {
      SPropValue row[2] = {{PR_DISPLAY_NAME_W, 0, {}}, {PR_DEFAULT_PROFILE, 0, {}}};
      row[0].Value.lpszW = const_cast<wchar_t*>(profile.name.c_str());
      row[1].Value.b = profile.isDefault;
      if (const HRESULT hr = source->AddRow(0, row, 2, nullptr); FAILED(hr))
        return call.Answer(hr, L"a profile row could not be made");
    }
    call.Detail(L"rows=" + std::to_wstring(profiles.size()));
    *lppTable = source->OpenView();
    return call.Ok();
  }

  // An empty profile: services are added through AdminServices. The simulator has no default services
  // (no mapisvc.inf), so MAPI_DEFAULT_SERVICES adds none.
  STDMETHODIMP CreateProfile(LPTSTR lpszProfileName, LPTSTR, ULONG_PTR, ULONG ulFlags) override {
    const std::wstring name = NameArgument(lpszProfileName, ulFlags);
    MethodCall call(m_lastError, L"IProfAdmin::CreateProfile", ulFlags, name);
    if (call.Fault()) return call.Result();
    if (ulFlags & ~(MAPI_DEFAULT_SERVICES | MAPI_DIALOG | MAPI_UNICODE))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags));
    if (const Outcome made = CreateProfileWithStores(Directory(), name, L"empty", false); !made.Ok())
      return call.Answer(made.hr, made.message);
    return call.Ok();
  }

  STDMETHODIMP DeleteProfile(LPTSTR lpszProfileName, ULONG ulFlags) override {
    const std::wstring name = NameArgument(lpszProfileName, ulFlags);
    MethodCall call(m_lastError, L"IProfAdmin::DeleteProfile", ulFlags, name);
    if (call.Fault()) return call.Result();
    if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags));
    // Store files stay: MAPI never deletes a profile's personal-folders file.
    if (const Outcome deleted = Profiles().Delete(name); !deleted.Ok()) return call.Answer(deleted.hr, deleted.message);
    return call.Ok();
  }

  STDMETHODIMP ChangeProfilePassword(LPTSTR, LPTSTR, LPTSTR, ULONG ulFlags) override {
    return NoSupport(L"IProfAdmin::ChangeProfilePassword", ulFlags, L"profiles have no password");
  }
  STDMETHODIMP CopyProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG ulFlags) override {
    return NoSupport(L"IProfAdmin::CopyProfile", ulFlags, L"copying profiles is not simulated");
  }
  STDMETHODIMP RenameProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG ulFlags) override {
    return NoSupport(L"IProfAdmin::RenameProfile", ulFlags, L"renaming profiles is not simulated");
  }

  // NULL leaves no default profile.
  STDMETHODIMP SetDefaultProfile(LPTSTR lpszProfileName, ULONG ulFlags) override {
    const std::wstring name = NameArgument(lpszProfileName, ulFlags);
    MethodCall call(m_lastError, L"IProfAdmin::SetDefaultProfile", ulFlags, name);
    if (call.Fault()) return call.Result();
    if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags));
    const Outcome outcome = lpszProfileName ? Profiles().SetDefault(name) : Profiles().ClearDefault();
    if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    return call.Ok();
  }

  STDMETHODIMP AdminServices(LPTSTR, LPTSTR, ULONG_PTR, ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) override {
    if (lppServiceAdmin) *lppServiceAdmin = nullptr;
    return NoSupport(L"IProfAdmin::AdminServices", ulFlags, L"message service administration is not simulated yet");
  }

 private:
  ~ProfAdmin() = default;

  HRESULT NoSupport(const wchar_t* method, ULONG flags, const wchar_t* why) {
    MethodCall call(m_lastError, method, flags, {});
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, why);
  }

  // The data directory chosen when the call is made.
  static std::wstring Directory() { return ResolveDataDirectory(DataDirectory()); }
  static ProfileStore Profiles() { return ProfileStore(Directory()); }

  LastError m_lastError;
};

}  // namespace
}  // namespace mapisim

using namespace mapisim;

extern "C" HRESULT WINAPI MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin) {
  CallScope call(L"MAPIAdminProfiles", ulFlags);
  if (lppProfAdmin) *lppProfAdmin = nullptr;
  if (call.TakeFault()) {
    SetFunctionError(call.Result(), L"MAPIAdminProfiles: injected fault");
    return call.Result();
  }
  if (!lppProfAdmin) {
    SetFunctionError(MAPI_E_INVALID_PARAMETER, L"MAPIAdminProfiles: no IProfAdmin pointer.");
    return call.Return(MAPI_E_INVALID_PARAMETER);
  }
  if (ulFlags & ~MAPI_UNICODE) {
    SetFunctionError(MAPI_E_UNKNOWN_FLAGS, L"MAPIAdminProfiles: unknown flags " + Hex(ulFlags) + L".");
    return call.Return(MAPI_E_UNKNOWN_FLAGS);
  }
  *lppProfAdmin = new ProfAdmin;
  return call.Return(S_OK);
}
