// The verdicts of the environment detection, each produced from a real registry state. Each case
// runs in a process of its own (the loader attempts once per process), with the Wine DLL overrides
// CMake gives it; the failure table repeats the attempt with AReset.
#include "Corvane.Environment.h"

#include "BuildTree.h"
#include "EnvironmentFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

using namespace Corvane;
using namespace CorvaneTest;

namespace {

constexpr HRESULT CallFailed = static_cast<HRESULT>(0x80004005);
const std::wstring TestClient = L"CorvaneTestClient";

const wchar_t NoMapiText[] =
    L"MAPI is not available: no MAPI mail client is registered on this computer (there is no default mail client "
    L"under HKLM\\SOFTWARE\\Clients\\Mail). Install Microsoft Outlook (or the Outlook MAPI components) and make it "
    L"the default mail client.";
const wchar_t StubText[] =
    L"The Windows MAPI stub is present, but no default MAPI mail client is registered. Install Microsoft Outlook "
    L"(or the Outlook MAPI components) and make it the default mail client.";

std::wstring Lower(std::wstring AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(), [](wchar_t c) { return std::towlower(c); });
  return AText;
}

// Keys a detection case may create.
void ScopeDetectionKeys(TRegistryState& AState) {
  AState.Scope(HKEY_LOCAL_MACHINE, MailKey, L"Microsoft Outlook")
      .Scope(HKEY_LOCAL_MACHINE, MailKey, TestClient)
      .Scope(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Office", KEY_WOW64_64KEY)
      .Scope(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Office", KEY_WOW64_32KEY);
}

struct TFailureCase {
  const char* Name;
  std::wstring Client;          // default mail client; empty = none
  std::wstring ClientLibrary;   // its DLLPathEx; empty = not set
  std::wstring OutlookLibrary;  // DLLPathEx of "Microsoft Outlook" when it is not the client
  REGSAM OfficeView;
  std::wstring OfficeBitness;  // Office 16.0 Outlook "Bitness" in OfficeView; empty = not set
  TMAPIEnvStatus Status;
  std::wstring Text;
  std::wstring Details;
};

}  // namespace

// Nothing can be loaded (Wine's MAPI stub is switched off): each registry state gives its verdict.
TEST(Detect, FailureVerdicts) {
  TTempDir dir;
  const std::wstring thirtyTwo = dir.File(L"olmapi32.dll");
  const std::wstring garbage = dir.File(L"garbage.dll");
  const std::wstring missing = dir.File(L"missing.dll");
  const std::wstring initFail = BuiltFile(CORVANE_FAKE_MAPI_INITFAIL_DLL);
  ASSERT_TRUE(WriteFileBytes(thirtyTwo, BuildPEImage({IMAGE_FILE_MACHINE_I386})));
  ASSERT_TRUE(WriteFileBytes(garbage, {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y'}));
  const auto paths = [&](std::wstring AText) {
    AText = Fill(std::move(AText), L"thirtyTwo", thirtyTwo);
    AText = Fill(std::move(AText), L"garbage", garbage);
    AText = Fill(std::move(AText), L"missing", missing);
    return Fill(std::move(AText), L"initFail", initFail);
  };

  const std::wstring is32Bit =
      L"MAPI cannot be used: this is a 64-bit process, but the installed MAPI client (Microsoft Outlook) is 32-bit. "
      L"Use the 32-bit build of this application, or install the 64-bit edition of Microsoft Outlook.";
  const std::wstring badFormat =
      L"MAPI cannot be used: this is a 64-bit process, but the installed MAPI client (Microsoft Outlook) has an "
      L"incompatible format (Windows error 193). Use the build of this application whose bitness matches the "
      L"installed Outlook (32-bit or 64-bit).";
  const TFailureCase cases[] = {
      {"no mail client", L"", L"", L"", 0, L"", mesNoMapi, NoMapiText,
       L"process=64-bit, os=64-bit, mailClient=\"\", mapiLibrary=\"\" (unknown), outlook=unknown, loadError=126"},
      {"32-bit library", L"Microsoft Outlook", L"{thirtyTwo}", L"", 0, L"", mesBitnessMismatch, is32Bit,
       L"process=64-bit, os=64-bit, mailClient=\"Microsoft Outlook\", mapiLibrary=\"{thirtyTwo}\" (32-bit), "
       L"outlook=unknown, loadError=193"},
      // The library's own header outweighs what Office's keys say.
      {"32-bit library, Office says 64-bit", L"Microsoft Outlook", L"{thirtyTwo}", L"", KEY_WOW64_64KEY, L"x64",
       mesBitnessMismatch, is32Bit,
       L"process=64-bit, os=64-bit, mailClient=\"Microsoft Outlook\", mapiLibrary=\"{thirtyTwo}\" (32-bit), "
       L"outlook=64-bit, loadError=193"},
      {"no mail client, Outlook's library of unknown width", L"", L"", L"{thirtyTwo}", 0, L"", mesBitnessMismatch,
       badFormat,
       L"process=64-bit, os=64-bit, mailClient=\"\", mapiLibrary=\"\" (unknown), outlook=unknown, loadError=193"},
      {"no mail client, Office says 32-bit", L"", L"", L"{thirtyTwo}", KEY_WOW64_32KEY, L"X86", mesBitnessMismatch,
       is32Bit,
       L"process=64-bit, os=64-bit, mailClient=\"\", mapiLibrary=\"\" (unknown), outlook=32-bit, loadError=193"},
      {"library is no image", L"Microsoft Outlook", L"{garbage}", L"", 0, L"", mesBitnessMismatch, badFormat,
       L"process=64-bit, os=64-bit, mailClient=\"Microsoft Outlook\", mapiLibrary=\"{garbage}\" (unknown), "
       L"outlook=unknown, loadError=193"},
      {"library file missing", L"Microsoft Outlook", L"{missing}", L"", 0, L"", mesProviderMissing,
       L"The MAPI mail client \"Microsoft Outlook\" is registered, but its MAPI library was not found: {missing}. "
       L"Repair or reinstall the mail client.",
       L"process=64-bit, os=64-bit, mailClient=\"Microsoft Outlook\", mapiLibrary=\"{missing}\" (unknown), "
       L"outlook=unknown, loadError=126"},
      {"library fails to initialise", L"Microsoft Outlook", L"{initFail}", L"", 0, L"", mesLoadFailed,
       L"The MAPI library of \"Microsoft Outlook\" could not be loaded: DLL initialization failed. (Windows error "
       L"1114).",
       L"process=64-bit, os=64-bit, mailClient=\"Microsoft Outlook\", mapiLibrary=\"{initFail}\" (64-bit), "
       L"outlook=unknown, loadError=1114"},
      {"bare library name", TestClient, L"olmapi32.dll", L"", 0, L"", mesLoadFailed,
       L"The MAPI library of \"CorvaneTestClient\" could not be loaded: Module not found. (Windows error 126).",
       L"process=64-bit, os=64-bit, mailClient=\"CorvaneTestClient\", mapiLibrary=\"\" (unknown), outlook=unknown, "
       L"loadError=126"},
  };

  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistryState state;
    ScopeDetectionKeys(state);
    ASSERT_TRUE(c.Client.empty() ? state.Remove(HKEY_LOCAL_MACHINE, MailKey, L"")
                                 : state.Set(HKEY_LOCAL_MACHINE, MailKey, L"", c.Client));
    if (!c.ClientLibrary.empty()) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, MailKey + L"\\" + c.Client, L"DLLPathEx", paths(c.ClientLibrary)));
    }
    if (!c.OutlookLibrary.empty()) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx", paths(c.OutlookLibrary)));
    }
    if (!c.OfficeBitness.empty()) {
      ASSERT_TRUE(
          state.Set(HKEY_LOCAL_MACHINE, OfficeKey + L"\\16.0\\Outlook", L"Bitness", c.OfficeBitness, c.OfficeView));
    }

    const TMAPIEnvironment env = DetectMAPIEnvironment(true);
    EXPECT_EQ(env.Status, c.Status);
    EXPECT_EQ(env.Text, paths(c.Text));
    EXPECT_EQ(env.Details, paths(c.Details));
  }
}

// In an unusable environment every check raises, with the detection's record.
TEST(Detect, EnsureRaisesEveryTime) {
  TRegistryValue client(HKEY_LOCAL_MACHINE, MailKey, L"");
  ASSERT_TRUE(client.Delete());

  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      EnsureMAPIEnvironment();
      ADD_FAILURE() << "no exception on attempt " << attempt;
    } catch (const EMAPIEnvironmentError& e) {
      EXPECT_EQ(e.GetErrorCode(), CallFailed);
      EXPECT_EQ(e.ClassName(), L"EMAPIEnvironmentError");
      EXPECT_EQ(e.Message(), NoMapiText);
      EXPECT_EQ(e.GetEnvironment().Status, mesNoMapi);
      EXPECT_EQ(e.GetEnvironment().Text, NoMapiText);
      EXPECT_EQ(e.GetEnvironment().LoadError, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
    }
  }
}

// Wine's stub loads, but nobody is registered to answer for MAPI.
TEST(Detect, StubWithoutMailClient) {
  TRegistryValue client(HKEY_LOCAL_MACHINE, MailKey, L"");
  ASSERT_TRUE(client.Delete());

  const TMAPIEnvironment env = DetectMAPIEnvironment(false);
  EXPECT_EQ(env.Status, mesProviderMissing);
  EXPECT_EQ(env.Text, StubText);
  EXPECT_EQ(env.Details,
            L"process=64-bit, os=64-bit, mailClient=\"\", mapiLibrary=\"\" (unknown), outlook=unknown, loadError=0");
  const std::wstring library = Lower(MAPIDLLPath());
  EXPECT_TRUE(library.ends_with(L"\\mapi32.dll")) << "loaded: " << testing::PrintToString(library);
}

// The prefix as prepared for the test run: the simulator is the default mail client.
TEST(Detect, SimulatorRegistered) {
  const std::wstring simulator = RegisteredSimulatorPath();
  ASSERT_FALSE(simulator.empty()) << "the prefix has no registered simulator";

  const TMAPIEnvironment env = DetectMAPIEnvironment(false);
  EXPECT_EQ(env.Status, mesOk);
  EXPECT_EQ(env.ProcessBitness, mb64);
  EXPECT_EQ(env.OSBitness, mb64);
  EXPECT_EQ(env.MailClient, L"MAPISim");
  EXPECT_EQ(env.MapiDllPath, simulator);
  EXPECT_EQ(env.MapiDllBitness, mb64);
  EXPECT_EQ(env.LoadError, 0u);
  EXPECT_EQ(env.Text, L"MAPI is available.");
  EXPECT_EQ(env.Details, L"process=64-bit, os=64-bit, mailClient=\"MAPISim\", mapiLibrary=\"" + simulator +
                             L"\" (64-bit), outlook=unknown, loadError=0");
  EXPECT_NO_THROW(EnsureMAPIEnvironment());
  EXPECT_NO_THROW(EnsureMAPIEnvironment());
  EXPECT_EQ(Lower(MAPIDLLPath()), Lower(simulator));
  EXPECT_EQ(MAPIVersion(), CORVANE_VERSION);
}

// Without a reset the detection sees the loader's first outcome; with one it searches again.
TEST(Detect, ResetRepeatsAFailedAttempt) {
  TTempDir dir;
  TRegistryState state;
  ScopeDetectionKeys(state);
  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, MailKey, L"", L"Microsoft Outlook"));
  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx", dir.File(L"olmapi32.dll")));
  EXPECT_EQ(DetectMAPIEnvironment(false).Status, mesProviderMissing);

  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx", RegisteredSimulatorPath()));
  const TMAPIEnvironment stale = DetectMAPIEnvironment(false);
  EXPECT_EQ(stale.Status, mesLoadFailed);
  EXPECT_EQ(stale.Text,
            L"The MAPI library of \"Microsoft Outlook\" could not be loaded: Module not found. (Windows error 126).");
  EXPECT_THROW(EnsureMAPIEnvironment(), EMAPIEnvironmentError);

  const TMAPIEnvironment fresh = DetectMAPIEnvironment(true);
  EXPECT_EQ(fresh.Status, mesOk);
  EXPECT_EQ(fresh.LoadError, 0u);
  EXPECT_NO_THROW(EnsureMAPIEnvironment());
}

// DLLPathEx, or DLLPath when that is absent or empty; only a path counts, variables expanded.
TEST(Detect, RegisteredLibraryPath) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH), 0u);
  struct TCase {
    const wchar_t* DllPathEx;  // nullptr = absent
    const wchar_t* DllPath;
    std::wstring Expected;
  };
  const TCase cases[] = {
      {L"C:\\Office\\olmapi32.dll", L"C:\\Other\\mapi32.dll", L"C:\\Office\\olmapi32.dll"},
      {L"", L"C:\\Other\\mapi32.dll", L"C:\\Other\\mapi32.dll"},
      {nullptr, L"C:\\Other\\mapi32.dll", L"C:\\Other\\mapi32.dll"},
      {L"%TEMP%\\Office\\olmapi32.dll", nullptr, std::wstring(temp) + L"\\Office\\olmapi32.dll"},
      {L"%CORVANE_UNSET_VARIABLE%\\olmapi32.dll", nullptr, L"%CORVANE_UNSET_VARIABLE%\\olmapi32.dll"},
      {L"D:olmapi32.dll", nullptr, L"D:olmapi32.dll"},
      {L"mapi32.dll", nullptr, L""},
      {L"", L"", L""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.DllPathEx ? c.DllPathEx : L"(absent)")));
    TRegistryState state;
    ScopeDetectionKeys(state);
    ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, MailKey, L"", TestClient));
    if (c.DllPathEx) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, MailKey + L"\\" + TestClient, L"DLLPathEx", c.DllPathEx));
    }
    if (c.DllPath) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, MailKey + L"\\" + TestClient, L"DLLPath", c.DllPath));
    }

    const TMAPIEnvironment env = DetectMAPIEnvironment(true);
    EXPECT_EQ(env.MailClient, TestClient);
    EXPECT_EQ(env.MapiDllPath, c.Expected);
  }
}

// The path and version of the library the loader holds; nothing before it holds one.
TEST(Detect, LoadedLibraryFacts) {
  const std::wstring library = BuiltFile(CORVANE_FAKE_MAPI_DLL);
  TRegistryState state;
  ScopeDetectionKeys(state);
  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx", library));

  EXPECT_EQ(MAPIDLLPath(), L"");
  EXPECT_EQ(MAPIVersion(), L"");
  ASSERT_TRUE(IsMAPILoaded());
  EXPECT_EQ(Lower(MAPIDLLPath()), Lower(library));
  EXPECT_EQ(MAPIVersion(), L"1.2.3.4");
}

TEST(ProcessKind, InitFlags) {
  struct TRestoreKind {
    ~TRestoreKind() { SetProcessKind(pkDetect); }
  } restore;
  const struct {
    TProcessKind Kind;
    bool Service;
    ULONG Flags;
  } cases[] = {
      {pkDetect, false, 0x00000008},  // a test process is no member of the SERVICE group
      {pkApplication, false, 0x00000008},
      {pkService, true, 0x00010008},
  };
  for (const auto& c : cases) {
    SetProcessKind(c.Kind);
    EXPECT_EQ(GetProcessKind(), c.Kind);
    EXPECT_EQ(IsServiceProcess(), c.Service) << "kind " << int(c.Kind);
    EXPECT_EQ(MAPIInitFlags(), c.Flags) << "kind " << int(c.Kind);
  }
}
