// The simulator's registration as the machine's mail client, as an Office installation records its
// own: HKLM\Software\Clients\Mail\MAPISim holds DLLPathEx and the Windows Installer facts the MAPI
// stub hands to FGetComponentPath: MSIComponentID (REG_SZ) and the qualifiers MSIApplicationLCID
// and MSIOfficeLCID (REG_MULTI_SZ; the first string is the qualifier). A null qualifier asks for the
// machine's default language; the simulator is installed for it when MAPISimDefaultLanguage (REG_DWORD)
// is non-zero. Always the 64-bit registry view.
#pragma once

#include <windows.h>

namespace mapisim {

inline constexpr wchar_t kMailClientName[] = L"MAPISim";
inline constexpr wchar_t kMailClientKey[] = L"Software\\Clients\\Mail\\MAPISim";
inline constexpr wchar_t kComponentIdValue[] = L"MSIComponentID";
inline constexpr wchar_t kApplicationLcidValue[] = L"MSIApplicationLCID";
inline constexpr wchar_t kOfficeLcidValue[] = L"MSIOfficeLCID";
inline constexpr wchar_t kDefaultLanguageValue[] = L"MAPISimDefaultLanguage";

// What the registration records by default: Outlook's MAPI component id and the qualifiers a MAPI
// client passes when the mail client records none of its own.
inline constexpr wchar_t kMapiComponentId[] = L"{FF1D0740-D227-11D1-A4B0-006008AF820E}";
inline constexpr wchar_t kApplicationQualifier[] = L"Microsoft\\Office\\9.0\\Outlook\\LastUILanguage";
inline constexpr wchar_t kOfficeQualifier[] =
    L"Microsoft\\Office\\9.0\\Common\\LanguageResources\\UILanguage\\InstallLanguage";

// Whether the registration records this component with this qualifier (nullptr: the default
// language). Texts compare ignoring case, as Windows Installer compares them.
bool ComponentRegistered(const char* component, const char* qualifier);

}  // namespace mapisim
