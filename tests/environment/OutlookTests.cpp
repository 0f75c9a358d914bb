// The building blocks of the detection and the facts about an installed Outlook: file width,
// Office's registry width, registered command lines, the edition rules, and a stand-in OUTLOOK.EXE
// registered, versioned and started for real.
#include "Corvane.Environment.h"

#include "BuildTree.h"
#include "EnvironmentFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;
using namespace CorvaneTest;

namespace {

const std::wstring OutlookAppPath = AppPathsKey + L"\\OUTLOOK.EXE";
const wchar_t OutlookClsid[] = L"{0006F03A-0000-0000-C000-000000000046}";

// The stand-in OUTLOOK.EXE (version 16.0.12345.20000) copied into ADir under AName.
std::wstring CopyFakeOutlook(const TTempDir& ADir, const std::wstring& AName = L"OUTLOOK.EXE") {
  const std::wstring path = ADir.File(AName);
  if (!::CopyFileW(BuiltFile(CORVANE_FAKE_OUTLOOK_EXE).c_str(), path.c_str(), FALSE)) return {};
  return path;
}

// Keys the Outlook cases may create.
void ScopeOutlookKeys(TRegistryState& AState) {
  AState.Scope(HKEY_LOCAL_MACHINE, AppPathsKey, L"OUTLOOK.EXE", KEY_WOW64_64KEY)
      .Scope(HKEY_LOCAL_MACHINE, AppPathsKey, L"OUTLOOK.EXE", KEY_WOW64_32KEY)
      .Scope(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Office", KEY_WOW64_64KEY)
      .Scope(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Office", KEY_WOW64_32KEY)
      .Scope(HKEY_CLASSES_ROOT, L"", L"Outlook.Application")
      .Scope(HKEY_CLASSES_ROOT, L"CLSID", OutlookClsid);
}

// A program started with a pipe as its standard input; closing the pipe ends the stand-in Outlook.
class TRunningProgram {
 public:
  explicit TRunningProgram(const std::wstring& APath) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE input = nullptr;
    if (!::CreatePipe(&input, &FInput, &inherit, 0)) return;
    ::SetHandleInformation(FInput, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    std::wstring commandLine = L"\"" + APath + L"\"";
    FStarted = ::CreateProcessW(APath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &FProcess) != FALSE;
    ::CloseHandle(input);
  }
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;
  ~TRunningProgram() { Stop(); }

  bool Started() const { return FStarted; }
  // Ends the program and waits for it; true when it ended by itself.
  bool Stop() {
    if (FInput != nullptr) ::CloseHandle(std::exchange(FInput, nullptr));
    if (!FStarted) return false;
    FStarted = false;
    const bool ended = ::WaitForSingleObject(FProcess.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(FProcess.hProcess, 1);
    ::CloseHandle(FProcess.hProcess);
    ::CloseHandle(FProcess.hThread);
    return ended;
  }

 private:
  HANDLE FInput = nullptr;
  PROCESS_INFORMATION FProcess{};
  bool FStarted = false;
};

class TEnvironmentVariable {
 public:
  TEnvironmentVariable(const wchar_t* AName, const std::wstring& AValue) : FName(AName) {
    ::SetEnvironmentVariableW(FName, AValue.c_str());
  }
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;
  ~TEnvironmentVariable() { ::SetEnvironmentVariableW(FName, nullptr); }

 private:
  const wchar_t* FName;
};

std::wstring OwnExecutable() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

TEST(FileBitness, Images) {
  TTempDir dir;
  struct TCase {
    const char* Name;
    std::optional<TPEImageLayout> Layout;  // none: the named file is not written
    TMAPIBitness Expected;
  };
  const TCase cases[] = {
      {"PE32", TPEImageLayout{IMAGE_FILE_MACHINE_I386}, mb32},
      {"PE32+", TPEImageLayout{IMAGE_FILE_MACHINE_AMD64}, mb64},
      {"ARM64 machine", TPEImageLayout{IMAGE_FILE_MACHINE_ARM64}, mbUnknown},
      {"wrong DOS signature", TPEImageLayout{IMAGE_FILE_MACHINE_AMD64, true}, mbUnknown},
      {"wrong PE signature", TPEImageLayout{IMAGE_FILE_MACHINE_AMD64, false, true}, mbUnknown},
      {"DOS header cut short", TPEImageLayout{IMAGE_FILE_MACHINE_I386, false, false, 63}, mbUnknown},
      {"PE header beyond the end", TPEImageLayout{IMAGE_FILE_MACHINE_I386, false, false, 64}, mbUnknown},
      {"machine field missing", TPEImageLayout{IMAGE_FILE_MACHINE_I386, false, false, 0x84}, mbUnknown},
      {"machine field cut short", TPEImageLayout{IMAGE_FILE_MACHINE_I386, false, false, 0x85}, mbUnknown},
      {"machine field just there", TPEImageLayout{IMAGE_FILE_MACHINE_I386, false, false, 0x86}, mb32},
      {"missing file", std::nullopt, mbUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::wstring path = dir.File(L"image.dll");
    ::DeleteFileW(path.c_str());
    if (c.Layout) {
      ASSERT_TRUE(WriteFileBytes(path, BuildPEImage(*c.Layout)));
    }
    EXPECT_EQ(FileBitness(path), c.Expected);
  }
  EXPECT_EQ(FileBitness(OwnExecutable()), mb64);
  EXPECT_EQ(FileBitness(L""), mbUnknown);
  EXPECT_EQ(FileBitness(dir.Path()), mbUnknown);
}

TEST(OutlookRelease, EditionAndYear) {
  struct TCase {
    WORD Major, Minor, Release;
    const wchar_t* Ids;
    TOutlookEdition Edition;
    int Year;
    const wchar_t* Name;
  };
  const TCase cases[] = {
      {0, 0, 0, L"", oeNone, 0, L"not installed"},
      {8, 0, 0, L"", oe97, 1997, L"Outlook 97"},
      {8, 4, 0, L"", oe97, 1997, L"Outlook 97"},
      {8, 5, 0, L"", oe98, 1998, L"Outlook 98"},
      {9, 0, 0, L"", oe2000, 2000, L"Outlook 2000"},
      {10, 0, 0, L"", oe2002, 2002, L"Outlook 2002"},
      {11, 0, 0, L"", oe2003, 2003, L"Outlook 2003"},
      {12, 0, 0, L"", oe2007, 2007, L"Outlook 2007"},
      {14, 0, 0, L"", oe2010, 2010, L"Outlook 2010"},
      {15, 0, 0, L"", oe2013, 2013, L"Outlook 2013"},
      {13, 0, 0, L"", oeUnknown, 13, L"unknown"},
      {17, 0, 0, L"", oeUnknown, 17, L"unknown"},
      // Major 16 without product ids: the release number decides.
      {16, 0, 4266, L"", oe2016, 2016, L"Outlook 2016"},
      {16, 0, 10729, L"", oe2016, 2016, L"Outlook 2016"},
      {16, 0, 10730, L"", oe2019, 2019, L"Outlook 2019"},
      {16, 0, 14325, L"", oe2019, 2019, L"Outlook 2019"},
      {16, 0, 14326, L"", oe2021, 2021, L"Outlook 2021"},
      {16, 0, 17927, L"", oe2021, 2021, L"Outlook 2021"},
      {16, 0, 17928, L"", oe2024, 2024, L"Outlook 2024"},
      // A year in the product ids outweighs the release number; the highest year wins.
      {16, 0, 17928, L"ProPlus2016Retail", oe2016, 2016, L"Outlook 2016"},
      {16, 0, 5000, L"ProPlus2021Volume;Standard2019Volume", oe2021, 2021, L"Outlook 2021"},
      {16, 0, 5000, L"Standard2019Volume,ProPlus2016Retail", oe2019, 2019, L"Outlook 2019"},
      {16, 0, 5000, L"ProPlus2021Volume ProPlus2024Volume", oe2024, 2024, L"Outlook 2024"},
      {16, 0, 5000, L"O365ProPlusRetail,ProPlus2019Volume", oe2019, 2019, L"Outlook 2019"},
      // Other products never count.
      {16, 0, 12345, L"O365ProPlusRetail,VisioPro2019Retail", oeMicrosoft365, 2019, L"Outlook for Microsoft 365"},
      {16, 0, 5000, L"VisioPro2024Retail,ProjectPro2021Retail,ACCESS2019Retail,Word2019Retail", oe2016, 2016,
       L"Outlook 2016"},
      {16, 0, 5000,
       L"excel365,powerpoint2021,publisher2019,onenote2016,skype365,lync2019,sharepoint2021,"
       L"proofingtools2024",
       oe2016, 2016, L"Outlook 2016"},
      // Subscription marks keep the year of the release number.
      {16, 0, 5000, L"o365businessretail", oeMicrosoft365, 2016, L"Outlook for Microsoft 365"},
      {16, 0, 14326, L"M365AppsForBusiness", oeMicrosoft365, 2021, L"Outlook for Microsoft 365"},
      {16, 0, 17928, L"Microsoft365AppsRetail", oeMicrosoft365, 2024, L"Outlook for Microsoft 365"},
      {16, 0, 10730, L"HomeBusiness365Retail", oeMicrosoft365, 2019, L"Outlook for Microsoft 365"},
      {16, 0, 5000, L" ,; ,", oe2016, 2016, L"Outlook 2016"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Major << "." << c.Minor << "." << c.Release << " "
                                    << testing::PrintToString(std::wstring(c.Ids)));
    const TOutlookRelease release = OutlookReleaseOf(c.Major, c.Minor, c.Release, c.Ids);
    EXPECT_EQ(release.Edition, c.Edition);
    EXPECT_EQ(release.Year, c.Year);
    EXPECT_EQ(OutlookEditionName(release.Edition), c.Name);
  }
}

TEST(CommandLine, ToPath) {
  const TEnvironmentVariable office(L"CORVANE_TEST_OFFICE", L"C:\\Office16");
  const struct {
    const wchar_t* CommandLine;
    const wchar_t* Path;
  } cases[] = {
      {L"\"C:\\Program Files\\Office\\OUTLOOK.EXE\" /automation", L"C:\\Program Files\\Office\\OUTLOOK.EXE"},
      {L"  C:\\Office\\OUTLOOK.EXE /recycle  ", L"C:\\Office\\OUTLOOK.EXE"},
      {L"C:\\Office\\Outlook.Exe", L"C:\\Office\\Outlook.Exe"},
      {L"C:\\Office\\outlook", L"C:\\Office\\outlook"},
      {L"C:\\Tools.exe.d\\OUTLOOK.EXE", L"C:\\Tools.exe"},
      {L"\"C:\\No End\\OUTLOOK.EXE /x", L"C:\\No End\\OUTLOOK.EXE /x"},
      {L"%CORVANE_TEST_OFFICE%\\OUTLOOK.EXE /safe", L"C:\\Office16\\OUTLOOK.EXE"},
      {L"\"%CORVANE_TEST_OFFICE%\\OUTLOOK.EXE\" /safe", L"C:\\Office16\\OUTLOOK.EXE"},
      {L"%CORVANE_UNSET_VARIABLE%\\OUTLOOK.EXE", L"%CORVANE_UNSET_VARIABLE%\\OUTLOOK.EXE"},
      {L"   ", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineToPath(c.CommandLine), c.Path) << c.CommandLine;
}

// Office's Bitness (16.0, 15.0, 14.0) and Click-to-Run Platform values, the 64-bit view first.
TEST(Outlook, RegistryBitness) {
  struct TValue {
    REGSAM View;
    const wchar_t* Key;  // under SOFTWARE\Microsoft\Office
    const wchar_t* Name;
    const wchar_t* Data;
  };
  struct TCase {
    const char* Name;
    std::vector<TValue> Values;
    TMAPIBitness Expected;
  };
  const TCase cases[] = {
      {"nothing", {}, mbUnknown},
      {"16.0 x64", {{KEY_WOW64_64KEY, L"16.0\\Outlook", L"Bitness", L"x64"}}, mb64},
      {"15.0 X86", {{KEY_WOW64_64KEY, L"15.0\\Outlook", L"Bitness", L"X86"}}, mb32},
      {"14.0 in the 32-bit view", {{KEY_WOW64_32KEY, L"14.0\\Outlook", L"Bitness", L"x86"}}, mb32},
      {"16.0 before 15.0",
       {{KEY_WOW64_64KEY, L"16.0\\Outlook", L"Bitness", L"x86"},
        {KEY_WOW64_64KEY, L"15.0\\Outlook", L"Bitness", L"x64"}},
       mb32},
      {"an unknown text is passed over",
       {{KEY_WOW64_64KEY, L"16.0\\Outlook", L"Bitness", L"arm64"},
        {KEY_WOW64_64KEY, L"15.0\\Outlook", L"Bitness", L"x64"}},
       mb64},
      {"Click-to-Run platform", {{KEY_WOW64_64KEY, L"ClickToRun\\Configuration", L"Platform", L"x86"}}, mb32},
      {"version keys before Click-to-Run",
       {{KEY_WOW64_64KEY, L"ClickToRun\\Configuration", L"Platform", L"x86"},
        {KEY_WOW64_64KEY, L"16.0\\Outlook", L"Bitness", L"x64"}},
       mb64},
      {"64-bit view before 32-bit view",
       {{KEY_WOW64_32KEY, L"16.0\\Outlook", L"Bitness", L"x86"},
        {KEY_WOW64_64KEY, L"ClickToRun\\Configuration", L"Platform", L"x64"}},
       mb64},
      {"32-bit view Click-to-Run", {{KEY_WOW64_32KEY, L"ClickToRun\\Configuration", L"Platform", L"x64"}}, mb64},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistryState state;
    ScopeOutlookKeys(state);
    for (const TValue& value : c.Values)
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OfficeKey + L"\\" + value.Key, value.Name, value.Data, value.View));
    EXPECT_EQ(RegistryOutlookBitness(), c.Expected);
  }
}

// OUTLOOK.EXE registered under App Paths, in either registry view and in the usual spellings.
TEST(Outlook, PathFromAppPaths) {
  TTempDir dir;
  const std::wstring outlook = CopyFakeOutlook(dir);
  ASSERT_FALSE(outlook.empty());
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH), 0u);
  ASSERT_EQ(outlook.rfind(temp, 0), 0u) << "the temporary directory is not under %TEMP%";
  const std::wstring viaVariable = L"%TEMP%" + outlook.substr(std::wstring(temp).size());

  const struct {
    REGSAM View;
    std::wstring CommandLine;
  } cases[] = {
      {KEY_WOW64_64KEY, L"\"" + outlook + L"\" /recycle"},
      {KEY_WOW64_64KEY, outlook},
      {KEY_WOW64_32KEY, outlook + L" /recycle"},
      {KEY_WOW64_32KEY, viaVariable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.CommandLine));
    TRegistryState state;
    ScopeOutlookKeys(state);
    ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookAppPath, L"", c.CommandLine, c.View));
    EXPECT_EQ(OutlookPath(), outlook);
    EXPECT_TRUE(IsOutlookInstalled());
  }
}

// Without an App Paths entry for an existing file, the COM server's registration names OUTLOOK.EXE.
TEST(Outlook, PathFromComServer) {
  TTempDir dir;
  TTempDir other;
  const std::wstring outlook = CopyFakeOutlook(dir);
  const std::wstring appPathOutlook = CopyFakeOutlook(other);
  ASSERT_FALSE(outlook.empty());
  ASSERT_FALSE(appPathOutlook.empty());

  TRegistryState state;
  ScopeOutlookKeys(state);
  ASSERT_TRUE(state.Set(HKEY_CLASSES_ROOT, L"Outlook.Application\\CLSID", L"", OutlookClsid));
  ASSERT_TRUE(state.Set(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + OutlookClsid + L"\\LocalServer32", L"",
                        L"\"" + outlook + L"\" /automation"));
  EXPECT_EQ(OutlookPath(), outlook);

  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookAppPath, L"", dir.File(L"missing\\OUTLOOK.EXE")));
  EXPECT_EQ(OutlookPath(), outlook);

  ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookAppPath, L"", appPathOutlook));
  EXPECT_EQ(OutlookPath(), appPathOutlook);
}

// The stand-in's version 16.0.12345.20000 with the product ids Click-to-Run records.
TEST(Outlook, EditionOfTheInstalledOutlook) {
  TTempDir dir;
  const std::wstring outlook = CopyFakeOutlook(dir);
  ASSERT_FALSE(outlook.empty());
  const struct {
    const wchar_t* Ids64;  // nullptr = not set
    const wchar_t* Ids32;
    TOutlookEdition Edition;
    int Year;
    const wchar_t* Name;
  } cases[] = {
      {nullptr, nullptr, oe2019, 2019, L"Outlook 2019"},
      {L"O365ProPlusRetail,VisioPro2019Retail", nullptr, oeMicrosoft365, 2019, L"Outlook for Microsoft 365"},
      {nullptr, L"ProPlus2021Volume", oe2021, 2021, L"Outlook 2021"},
      {L"", L"ProPlus2021Volume", oe2021, 2021, L"Outlook 2021"},
      {L"ProPlus2024Retail", L"ProPlus2021Volume", oe2024, 2024, L"Outlook 2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.Ids64 ? c.Ids64 : L"-") + L" / " + (c.Ids32 ? c.Ids32 : L"-")));
    TRegistryState state;
    ScopeOutlookKeys(state);
    ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookAppPath, L"", outlook, KEY_WOW64_64KEY));
    if (c.Ids64) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, ClickToRunKey, L"ProductReleaseIds", c.Ids64, KEY_WOW64_64KEY));
    }
    if (c.Ids32) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, ClickToRunKey, L"ProductReleaseIds", c.Ids32, KEY_WOW64_32KEY));
    }
    EXPECT_EQ(OutlookEdition(), c.Edition);
    EXPECT_EQ(OutlookVersion(), c.Year);
    EXPECT_EQ(OutlookName(), c.Name);
    EXPECT_TRUE(IsOutlook64());
  }
}

// Nothing registered, a registered file that is missing, and one without a version resource. The
// width falls back to Office's keys only when the file has none.
TEST(Outlook, NotFoundOrUnversioned) {
  TTempDir dir;
  const struct {
    const char* Name;
    std::optional<TPEImageLayout> Image;  // the registered OUTLOOK.EXE; none = nothing registered
    bool WriteImage;
    const wchar_t* OfficeBitness;  // nullptr = not set
    bool Installed;
    bool Is64;
  } cases[] = {
      {"nothing", std::nullopt, false, nullptr, false, false},
      {"nothing, Office says x64", std::nullopt, false, L"x64", false, true},
      {"nothing, Office says x86", std::nullopt, false, L"x86", false, false},
      {"missing file, Office says x64", TPEImageLayout{IMAGE_FILE_MACHINE_AMD64}, false, L"x64", false, true},
      {"64-bit file without version", TPEImageLayout{IMAGE_FILE_MACHINE_AMD64}, true, L"x86", true, true},
      {"32-bit file without version", TPEImageLayout{IMAGE_FILE_MACHINE_I386}, true, L"x64", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::wstring path = dir.File(L"OUTLOOK.EXE");
    ::DeleteFileW(path.c_str());
    TRegistryState state;
    ScopeOutlookKeys(state);
    if (c.Image) {
      ASSERT_TRUE(state.Set(HKEY_LOCAL_MACHINE, OutlookAppPath, L"", path, KEY_WOW64_64KEY));
    }
    if (c.WriteImage) {
      ASSERT_TRUE(WriteFileBytes(path, BuildPEImage(*c.Image)));
    }
    if (c.OfficeBitness) {
      ASSERT_TRUE(
          state.Set(HKEY_LOCAL_MACHINE, OfficeKey + L"\\16.0\\Outlook", L"Bitness", c.OfficeBitness, KEY_WOW64_64KEY));
    }

    EXPECT_EQ(OutlookPath(), c.Installed ? path : L"");
    EXPECT_EQ(IsOutlookInstalled(), c.Installed);
    EXPECT_EQ(IsOutlook64(), c.Is64);
    EXPECT_EQ(OutlookEdition(), oeNone);
    EXPECT_EQ(OutlookVersion(), 0);
    EXPECT_EQ(OutlookName(), L"not installed");
  }
}

// A process named Outlook.exe (any case) counts while it runs.
TEST(Outlook, Running) {
  TTempDir dir;
  const std::wstring outlook = CopyFakeOutlook(dir, L"Outlook.exe");
  ASSERT_FALSE(outlook.empty());
  EXPECT_FALSE(IsOutlookRunning());

  TRunningProgram program(outlook);
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(IsOutlookRunning());
  EXPECT_TRUE(program.Stop());
  EXPECT_FALSE(IsOutlookRunning());
}
