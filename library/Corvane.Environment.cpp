#include "Corvane.Environment.h"

#include "Corvane.Common.Holders.h"
#include "Shared.Util.Registry.h"
#include "Shared.Util.SystemMessage.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Corvane {
namespace {

constexpr wchar_t MailClientsKey[] = L"SOFTWARE\\Clients\\Mail";
constexpr wchar_t OfficeKey[] = L"SOFTWARE\\Microsoft\\Office\\";
constexpr wchar_t ClickToRunKey[] = L"SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration";
constexpr wchar_t OutlookAppPathKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OUTLOOK.EXE";
constexpr REGSAM RegistryViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

// ---- Text ---------------------------------------------------------------------------------------

std::wstring Trim(const std::wstring& AText) {
  const auto blank = [](wchar_t c) { return c <= L' '; };
  const auto first = std::find_if_not(AText.begin(), AText.end(), blank);
  const auto last = std::find_if_not(AText.rbegin(), AText.rend(), blank).base();
  return first < last ? std::wstring(first, last) : std::wstring();
}

std::wstring Lower(std::wstring AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(), [](wchar_t c) { return std::towlower(c); });
  return AText;
}

bool StartsWith(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.compare(0, APrefix.size(), APrefix) == 0;
}

// Environment variables are expanded only in a text that names one; on failure the text stays.
std::wstring ExpandVariables(const std::wstring& AText) {
  if (AText.find(L'%') == std::wstring::npos) return AText;
  const DWORD size = ::ExpandEnvironmentStringsW(AText.c_str(), nullptr, 0);
  if (size == 0) return AText;
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD written = ::ExpandEnvironmentStringsW(AText.c_str(), buffer.data(), size);
  if (written == 0 || written > size) return AText;
  return std::wstring(buffer.data());
}

// The system's message for an error code, without surrounding blanks and line ends.
// ---- Files and processes ------------------------------------------------------------------------

bool FileExists(const std::wstring& APath) {
  if (APath.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(APath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

struct TFileVersion {
  WORD Major = 0;
  WORD Minor = 0;
  WORD Release = 0;
  WORD Build = 0;
};

// The fixed file version of a file's version resource.
std::optional<TFileVersion> ReadFileVersion(const std::wstring& APath) {
  if (APath.empty()) return std::nullopt;
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(APath.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(APath.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || info == nullptr ||
      infoSize < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  return TFileVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                      LOWORD(info->dwFileVersionLS)};
}

TMAPIBitness CurrentProcessBitness() { return sizeof(void*) == 8 ? mb64 : mb32; }

TMAPIBitness WindowsBitness() {
  if (CurrentProcessBitness() == mb64) return mb64;
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64 ? mb64 : mb32;
}

// "x64" or "x86", as Office writes Bitness and Platform.
TMAPIBitness BitnessFromText(const std::wstring& AText) {
  const std::wstring text = Lower(AText);
  if (text == L"x64") return mb64;
  if (text == L"x86") return mb32;
  return mbUnknown;
}

// ---- Detection ----------------------------------------------------------------------------------

// The MAPI library path the default mail client registers: DLLPathEx, or DLLPath when that is
// absent or empty. A bare file name is no path.
std::wstring RegisteredMapiDllPath(const std::wstring& AMailClient) {
  const Shared::TRegistryKey client(HKEY_LOCAL_MACHINE, std::wstring(MailClientsKey) + L"\\" + AMailClient);
  std::wstring path = client.ReadString(L"DLLPathEx");
  if (path.empty()) path = client.ReadString(L"DLLPath");
  if (path.find_first_of(L"\\:") == std::wstring::npos) return {};
  return ExpandVariables(path);
}

TMAPIEnvStatus Verdict(const TMAPIEnvironment& AEnv, bool ALoaded) {
  if (ALoaded) return AEnv.MailClient.empty() ? mesProviderMissing : mesOk;
  if (AEnv.MapiDllBitness != mbUnknown && AEnv.MapiDllBitness != AEnv.ProcessBitness) return mesBitnessMismatch;
  if (AEnv.LoadError == ERROR_BAD_EXE_FORMAT) return mesBitnessMismatch;
  if (AEnv.MailClient.empty() && AEnv.MapiDllPath.empty()) return mesNoMapi;
  if (!AEnv.MapiDllPath.empty() && !FileExists(AEnv.MapiDllPath)) return mesProviderMissing;
  return mesLoadFailed;
}

std::wstring VerdictText(const TMAPIEnvironment& AEnv) {
  const std::wstring process = MAPIBitnessText(AEnv.ProcessBitness);
  const std::wstring client = AEnv.MailClient.empty() ? std::wstring(L"Microsoft Outlook") : AEnv.MailClient;
  switch (AEnv.Status) {
    case mesOk: return L"MAPI is available.";
    case mesNoMapi:
      return L"MAPI is not available: no MAPI mail client is registered on this computer (there is no default "
             L"mail client under HKLM\\SOFTWARE\\Clients\\Mail). Install Microsoft Outlook (or the Outlook MAPI "
             L"components) and make it the default mail client.";
    case mesBitnessMismatch: {
      const TMAPIBitness library = AEnv.MapiDllBitness != mbUnknown ? AEnv.MapiDllBitness : AEnv.OutlookBitness;
      const std::wstring text =
          L"MAPI cannot be used: this is a " + process + L" process, but the installed MAPI client (" + client + L")";
      if (library != mbUnknown)
        return text + L" is " + MAPIBitnessText(library) + L". Use the " + MAPIBitnessText(library) +
               L" build of this application, or install the " + process + L" edition of Microsoft Outlook.";
      return text + L" has an incompatible format (Windows error " + std::to_wstring(AEnv.LoadError) +
             L"). Use the build of this application whose bitness matches the installed Outlook (32-bit or "
             L"64-bit).";
    }
    case mesProviderMissing:
      if (AEnv.MailClient.empty() || AEnv.MapiDllPath.empty() || FileExists(AEnv.MapiDllPath))
        return L"The Windows MAPI stub is present, but no default MAPI mail client is registered. Install "
               L"Microsoft Outlook (or the Outlook MAPI components) and make it the default mail client.";
      return L"The MAPI mail client \"" + AEnv.MailClient + L"\" is registered, but its MAPI library was not found: " +
             AEnv.MapiDllPath + L". Repair or reinstall the mail client.";
    case mesLoadFailed:
      return L"The MAPI library of \"" + client + L"\" could not be loaded: " +
             Trim(Shared::SystemMessage(AEnv.LoadError)) + L" (Windows error " + std::to_wstring(AEnv.LoadError) +
             L").";
  }
  return {};  // not reached: every status is handled above
}

std::wstring DetailsLine(const TMAPIEnvironment& AEnv) {
  return L"process=" + MAPIBitnessText(AEnv.ProcessBitness) + L", os=" + MAPIBitnessText(AEnv.OSBitness) +
         L", mailClient=\"" + AEnv.MailClient + L"\", mapiLibrary=\"" + AEnv.MapiDllPath + L"\" (" +
         MAPIBitnessText(AEnv.MapiDllBitness) + L"), outlook=" + MAPIBitnessText(AEnv.OutlookBitness) +
         L", loadError=" + std::to_wstring(AEnv.LoadError);
}

std::atomic<bool> EnvironmentChecked{false};
std::atomic<TProcessKind> ProcessKind{pkDetect};

struct TFreeSid {
  void operator()(void* ASid) const { ::FreeSid(ASid); }
};

// Whether the process token is a member of the SERVICE group (S-1-5-6); any failure says no.
bool TokenIsService() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&authority, 1, SECURITY_SERVICE_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return false;
  const std::unique_ptr<void, TFreeSid> owned(sid);
  BOOL member = FALSE;
  return ::CheckTokenMembership(nullptr, owned.get(), &member) && member;
}

// ---- Outlook ------------------------------------------------------------------------------------

std::wstring ExistingPath(const std::wstring& ACommandLine) {
  std::wstring path = CommandLineToPath(ACommandLine);
  return FileExists(path) ? path : std::wstring();
}

// OUTLOOK.EXE as registered for its COM server.
std::wstring OutlookServerPath() {
  CLSID clsid{};
  if (FAILED(::CLSIDFromProgID(L"Outlook.Application", &clsid))) return {};
  wchar_t text[40] = {};
  if (::StringFromGUID2(clsid, text, static_cast<int>(std::size(text))) == 0) return {};
  const Shared::TRegistryKey server(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\LocalServer32");
  return ExistingPath(server.ReadString(L""));
}

std::wstring ProductReleaseIds() {
  for (REGSAM view : RegistryViews) {
    std::wstring ids =
        Shared::TRegistryKey(HKEY_LOCAL_MACHINE, ClickToRunKey, KEY_READ | view).ReadString(L"ProductReleaseIds");
    if (!ids.empty()) return ids;
  }
  return {};
}

TOutlookRelease InstalledRelease() {
  const std::optional<TFileVersion> version = ReadFileVersion(OutlookPath());
  if (!version) return {};
  const std::wstring ids = version->Major == 16 ? ProductReleaseIds() : std::wstring();
  return OutlookReleaseOf(version->Major, version->Minor, version->Release, ids);
}

// Products whose release ids say nothing about Outlook.
constexpr const wchar_t* OtherProducts[] = {L"visio",     L"project", L"access", L"word", L"excel",      L"powerpoint",
                                            L"publisher", L"onenote", L"skype",  L"lync", L"sharepoint", L"proofing"};

struct TReleaseMarks {
  int Year = 0;  // the highest year a part names
  bool Subscription = false;
};

TReleaseMarks MarksOf(const std::wstring& AProductReleaseIds) {
  TReleaseMarks marks;
  const std::wstring ids = Lower(AProductReleaseIds);
  size_t start = 0;
  while (start <= ids.size()) {
    size_t end = ids.find_first_of(L",; ", start);
    if (end == std::wstring::npos) end = ids.size();
    const std::wstring part = ids.substr(start, end - start);
    start = end + 1;
    if (part.empty() || std::any_of(std::begin(OtherProducts), std::end(OtherProducts),
                                    [&](const wchar_t* AProduct) { return StartsWith(part, AProduct); }))
      continue;
    int year = 0;
    for (int candidate : {2024, 2021, 2019, 2016})
      if (part.find(std::to_wstring(candidate)) != std::wstring::npos) {
        year = candidate;
        break;
      }
    if (year != 0)
      marks.Year = std::max(marks.Year, year);
    else if (part.find(L"365") != std::wstring::npos)  // O365..., M365..., Microsoft365... and the rest
      marks.Subscription = true;
  }
  return marks;
}

TOutlookEdition EditionOfYear(int AYear) {
  switch (AYear) {
    case 1997: return oe97;
    case 1998: return oe98;
    case 2000: return oe2000;
    case 2002: return oe2002;
    case 2003: return oe2003;
    case 2007: return oe2007;
    case 2010: return oe2010;
    case 2013: return oe2013;
    case 2016: return oe2016;
    case 2019: return oe2019;
    case 2021: return oe2021;
    case 2024: return oe2024;
    default: return oeUnknown;
  }
}

}  // namespace

std::wstring MAPIBitnessText(TMAPIBitness ABitness) {
  switch (ABitness) {
    case mb32: return L"32-bit";
    case mb64: return L"64-bit";
    case mbUnknown: break;
  }
  return L"unknown";
}

TMAPIEnvironment DetectMAPIEnvironment(bool AReset) {
  TMAPIEnvironment env;
  env.ProcessBitness = CurrentProcessBitness();
  env.OSBitness = WindowsBitness();
  env.MailClient = Shared::TRegistryKey(HKEY_LOCAL_MACHINE, MailClientsKey).ReadString(L"");
  if (!env.MailClient.empty()) env.MapiDllPath = RegisteredMapiDllPath(env.MailClient);
  env.MapiDllBitness = FileBitness(env.MapiDllPath);
  env.OutlookBitness = RegistryOutlookBitness();

  if (AReset) ResetMAPILoader();
  const bool loaded = IsMAPILoaded();
  env.LoadError = GetMAPILoadInfo().LastError;

  env.Status = Verdict(env, loaded);
  env.Text = VerdictText(env);
  env.Details = DetailsLine(env);
  return env;
}

void EnsureMAPIEnvironment() {
  if (EnvironmentChecked.load()) return;
  const TMAPIEnvironment env = DetectMAPIEnvironment(false);
  if (env.Status != mesOk) throw EMAPIEnvironmentError(env);
  EnvironmentChecked = true;
}

EMAPIEnvironmentError::EMAPIEnvironmentError(const TMAPIEnvironment& AEnvironment)
    : EMAPIError(AEnvironment.Text, MAPI::MAPI_E_CALL_FAILED), FEnvironment(AEnvironment) {}

TProcessKind GetProcessKind() { return ProcessKind.load(); }

void SetProcessKind(TProcessKind AKind) { ProcessKind = AKind; }

bool IsServiceProcess() {
  switch (GetProcessKind()) {
    case pkApplication: return false;
    case pkService: return true;
    case pkDetect: break;
  }
  return TokenIsService();
}

ULONG MAPIInitFlags() { return MAPI::MAPI_NO_COINIT | (IsServiceProcess() ? MAPI::MAPI_NT_SERVICE : 0); }

std::wstring OutlookEditionName(TOutlookEdition AEdition) {
  static constexpr const wchar_t* Names[] = {
      L"not installed", L"unknown",      L"Outlook 97",   L"Outlook 98",   L"Outlook 2000",
      L"Outlook 2002",  L"Outlook 2003", L"Outlook 2007", L"Outlook 2010", L"Outlook 2013",
      L"Outlook 2016",  L"Outlook 2019", L"Outlook 2021", L"Outlook 2024", L"Outlook for Microsoft 365"};
  static_assert(std::size(Names) == oeMicrosoft365 + 1);
  return AEdition < std::size(Names) ? Names[AEdition] : L"unknown";
}

TOutlookRelease OutlookReleaseOf(WORD AMajor, WORD AMinor, WORD ARelease, const std::wstring& AProductReleaseIds) {
  switch (AMajor) {
    case 0: return {oeNone, 0};
    case 8: return AMinor < 5 ? TOutlookRelease{oe97, 1997} : TOutlookRelease{oe98, 1998};
    case 9: return {oe2000, 2000};
    case 10: return {oe2002, 2002};
    case 11: return {oe2003, 2003};
    case 12: return {oe2007, 2007};
    case 14: return {oe2010, 2010};
    case 15: return {oe2013, 2013};
    case 16: break;
    default: return {oeUnknown, AMajor};
  }
  // Outlook 2016 and later all carry major version 16: the Click-to-Run product ids tell them
  // apart, then the release number.
  const TReleaseMarks marks = MarksOf(AProductReleaseIds);
  if (marks.Year != 0) return {EditionOfYear(marks.Year), marks.Year};
  const int year = ARelease >= 17928 ? 2024 : ARelease >= 14326 ? 2021 : ARelease >= 10730 ? 2019 : 2016;
  return {marks.Subscription ? oeMicrosoft365 : EditionOfYear(year), year};
}

std::wstring OutlookPath() {
  for (REGSAM view : RegistryViews) {
    std::wstring path =
        ExistingPath(Shared::TRegistryKey(HKEY_LOCAL_MACHINE, OutlookAppPathKey, KEY_READ | view).ReadString(L""));
    if (!path.empty()) return path;
  }
  return OutlookServerPath();
}

bool IsOutlookInstalled() { return !OutlookPath().empty(); }

bool IsOutlook64() {
  TMAPIBitness bitness = FileBitness(OutlookPath());
  if (bitness == mbUnknown) bitness = RegistryOutlookBitness();
  return bitness == mb64;
}

bool IsOutlookRunning() {
  const TKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry))
    if (::CompareStringOrdinal(entry.szExeFile, -1, L"OUTLOOK.EXE", -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

TOutlookEdition OutlookEdition() { return InstalledRelease().Edition; }

int OutlookVersion() { return InstalledRelease().Year; }

std::wstring OutlookName() { return OutlookEditionName(OutlookEdition()); }

std::wstring MAPIDLLPath() {
  const TMAPILoadInfo info = GetMAPILoadInfo();
  if (!info.Loaded) return {};
  const HMODULE module = ::GetModuleHandleW(info.ModulePath.c_str());
  if (module == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, std::min<DWORD>(length, MAX_PATH));
}

std::wstring MAPIVersion() {
  const std::optional<TFileVersion> version = ReadFileVersion(MAPIDLLPath());
  if (!version) return {};
  return std::to_wstring(version->Major) + L"." + std::to_wstring(version->Minor) + L"." +
         std::to_wstring(version->Release) + L"." + std::to_wstring(version->Build);
}

TMAPIBitness FileBitness(const std::wstring& APath) {
  if (APath.empty()) return mbUnknown;
  const TKernelHandle file(::CreateFileW(APath.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return mbUnknown;
  const auto readExactly = [&](void* ABuffer, DWORD ASize) {
    DWORD read = 0;
    return ::ReadFile(file.Get(), ABuffer, ASize, &read, nullptr) && read == ASize;
  };

  BYTE dosHeader[64];
  if (!readExactly(dosHeader, sizeof(dosHeader)) || dosHeader[0] != 0x4D || dosHeader[1] != 0x5A) return mbUnknown;
  LONG peOffset = 0;
  std::copy_n(dosHeader + 60, sizeof(peOffset), reinterpret_cast<BYTE*>(&peOffset));
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<DWORD>(peOffset);
  if (!::SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return mbUnknown;

  BYTE signature[4];
  WORD machine = 0;
  if (!readExactly(signature, sizeof(signature)) || signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 ||
      signature[3] != 0 || !readExactly(&machine, sizeof(machine)))
    return mbUnknown;
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return mb32;
    case IMAGE_FILE_MACHINE_AMD64: return mb64;
    default: return mbUnknown;
  }
}

TMAPIBitness RegistryOutlookBitness() {
  for (REGSAM view : RegistryViews) {
    for (const wchar_t* version : {L"16.0", L"15.0", L"14.0"}) {
      const Shared::TRegistryKey outlook(HKEY_LOCAL_MACHINE, std::wstring(OfficeKey) + version + L"\\Outlook",
                                         KEY_READ | view);
      if (TMAPIBitness bitness = BitnessFromText(outlook.ReadString(L"Bitness")); bitness != mbUnknown) return bitness;
    }
    const Shared::TRegistryKey clickToRun(HKEY_LOCAL_MACHINE, ClickToRunKey, KEY_READ | view);
    if (TMAPIBitness bitness = BitnessFromText(clickToRun.ReadString(L"Platform")); bitness != mbUnknown)
      return bitness;
  }
  return mbUnknown;
}

std::wstring CommandLineToPath(const std::wstring& ACommandLine) {
  std::wstring path = Trim(ACommandLine);
  if (!path.empty() && path.front() == L'"') {
    path.erase(0, 1);
    path = path.substr(0, path.find(L'"'));
  } else if (const size_t exe = Lower(path).find(L".exe"); exe != std::wstring::npos) {
    path.resize(exe + 4);
  }
  return ExpandVariables(path);
}

}  // namespace Corvane
