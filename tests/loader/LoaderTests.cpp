// The MAPI loader's cases. Each case runs in a process of its own (the load attempt is made once
// per process), in the registry state and with the Wine DLL overrides that CMake gives it.
#include "Corvane.Common.Holders.h"
#include "ExtendedMAPI.h"

#include "PEImage.h"
#include "RegistryValue.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;
using namespace CorvaneTest;

namespace {

constexpr HRESULT CallFailed = static_cast<HRESULT>(0x80004005);
const wchar_t OutlookClientKey[] = L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook";
// Where the simulator's registration records the qualifiers it is installed for.
const wchar_t SimulatorClientKey[] = L"SOFTWARE\\Clients\\Mail\\MAPISim";
// The qualifiers a client asks with when the mail client records none.
const std::wstring ApplicationQualifier = L"Microsoft\\Office\\9.0\\Outlook\\LastUILanguage";
const std::wstring OfficeQualifier = L"Microsoft\\Office\\9.0\\Common\\LanguageResources\\UILanguage\\InstallLanguage";
const std::wstring NullQualifier = L"(null)";

std::wstring Lower(std::wstring AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(), [](wchar_t c) { return std::towlower(c); });
  return AText;
}

// Stands for an interface a caller still holds in an out-parameter.
class THeldInterface : public IUnknown {
 public:
  ULONG Refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** AOut) override {
    *AOut = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(static_cast<IUnknown*>(this));
  }
};

// Every bound function answers as tabled when the library or its export is missing; interface
// out-parameters are released and emptied first.
void ExpectTabledResults() {
  using namespace Corvane::MAPI;
  EXPECT_EQ(MAPIInitialize(nullptr), CallFailed);

  {
    THeldInterface held;
    IMAPISession* session = held.As<IMAPISession>();
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), CallFailed);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(MAPIAllocateBuffer(16, &block), CallFailed);
  EXPECT_EQ(MAPIAllocateMore(16, nullptr, &block), CallFailed);
  EXPECT_EQ(MAPIFreeBuffer(nullptr), static_cast<ULONG>(CallFailed));
  {
    THeldInterface held;
    IProfAdmin* admin = held.As<IProfAdmin>();
    EXPECT_EQ(MAPIAdminProfiles(0, &admin), CallFailed);
    EXPECT_EQ(admin, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  MAPIUninitialize();
  SRowSet* rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(nullptr, nullptr, nullptr, nullptr, 0, &rows), CallFailed);
  // Nothing is touched: a bogus pointer would crash if it were.
  FreePadrlist(reinterpret_cast<ADRLIST*>(0x10));
  FreeProws(reinterpret_cast<SRowSet*>(0x10));
  SPropValue* props = nullptr;
  ULONG size = 0;
  EXPECT_EQ(ScDupPropset(0, nullptr, nullptr, &props), CallFailed);
  EXPECT_EQ(ScCountProps(0, nullptr, &size), CallFailed);
  EXPECT_EQ(ScCopyProps(0, nullptr, nullptr, &size), CallFailed);
  {
    THeldInterface held;
    IMAPIFormMgr* manager = held.As<IMAPIFormMgr>();
    EXPECT_EQ(MAPIOpenFormMgr(nullptr, &manager), CallFailed);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  {
    THeldInterface held;
    IMessage* message = held.As<IMessage>();
    EXPECT_EQ(OpenIMsgOnIStg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &message),
              CallFailed);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  {
    THeldInterface held;
    IStream* stream = held.As<IStream>();
    EXPECT_EQ(WrapCompressedRTFStream(nullptr, 0, &stream), CallFailed);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  EXPECT_EQ(HrGetOneProp(nullptr, PR_ENTRYID, &props), CallFailed);
  EXPECT_EQ(MAPIGetDefaultMalloc(), nullptr);
  BOOL updated = FALSE;
  EXPECT_EQ(RTFSync(nullptr, 0, &updated), CallFailed);
  {
    THeldInterface held;
    IMAPIAdviseSink* sink = held.As<IMAPIAdviseSink>();
    EXPECT_EQ(HrThisThreadAdviseSink(nullptr, &sink), CallFailed);
    EXPECT_EQ(sink, nullptr);
    EXPECT_EQ(held.Refs, 0u);
  }
  SPropValue source{}, target{};
  EXPECT_EQ(PropCopyMore(&target, &source, nullptr, nullptr), CallFailed);
  EXPECT_FALSE(FPropExists(nullptr, PR_ENTRYID));
  EXPECT_EQ(PpropFindProp(&source, 1, PR_ENTRYID), nullptr);
  ULONG idSize = 0;
  ENTRYID* id = nullptr;
  EXPECT_EQ(HrGetGALFromEmsmdbUID(nullptr, nullptr, nullptr, &idSize, &id), CallFailed);
}

// The simulator's call log holds an entry for AMethod.
bool SimulatorLogged(const wchar_t* AMethod) {
  for (const auto& call : SimCallLog())
    if (call.Method == AMethod) return true;
  return false;
}

// The qualifiers FGetComponentPath was asked with, in order, each with whether it answered.
std::vector<std::pair<std::wstring, bool>> QualifiersAsked() {
  std::vector<std::pair<std::wstring, bool>> asked;
  for (const auto& call : SimCallLog()) {
    if (call.Method != L"FGetComponentPath") continue;
    const size_t start = call.Detail.find(L"qualifier=") + 10;
    const size_t end = call.Detail.find(L" -> ", start);
    asked.emplace_back(call.Detail.substr(start, end - start), call.Result == S_OK);
  }
  return asked;
}

// A multi-string registry value as an installer writes it: the strings, then an empty one.
std::wstring MultiString(std::initializer_list<std::wstring> AStrings) {
  std::wstring data;
  for (const std::wstring& text : AStrings) data += text + L'\0';
  return data;
}

// The loader bound the simulator through the stub's answer.
void ExpectSimulatorLoaded() {
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_TRUE(info.Loaded);
  EXPECT_EQ(Lower(info.ModulePath), Lower(RegisteredSimulatorPath()));
  EXPECT_EQ(info.LastError, 0u);
}

}  // namespace

// The registered mail client's stub forwards FGetComponentPath to the simulator, which names itself.
TEST(Loader, StubPathBindsTheSimulator) {
  const std::wstring simulator = RegisteredSimulatorPath();
  ASSERT_FALSE(simulator.empty()) << "the prefix has no registered simulator";

  EXPECT_TRUE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_TRUE(info.Attempted);
  EXPECT_TRUE(info.Loaded);
  EXPECT_EQ(Lower(info.ModulePath), Lower(simulator));
  EXPECT_EQ(info.LastError, 0u);
  EXPECT_TRUE(SimulatorLogged(L"FGetComponentPath")) << "the path was not asked of the stub";

  // A bound call reaches the simulator, not Wine's own mapi32.
  SimCallLogClear();
  TMAPIBuffer<BYTE> block;
  ASSERT_EQ(MAPI::MAPIAllocateBuffer(8, block.put_void()), S_OK);
  EXPECT_TRUE(SimulatorLogged(L"MAPIAllocateBuffer"));
  EXPECT_EQ(::GetModuleHandleW(info.ModulePath.c_str()), ::GetModuleHandleW(L"mapisim.dll"));
}

// Without a stub, the mail client's own DLLPathEx names the library to load.
TEST(Loader, DllPathExFallback) {
  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx");
  ASSERT_TRUE(dllPathEx.SetString(RegisteredSimulatorPath()));

  EXPECT_TRUE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_TRUE(info.Loaded);
  EXPECT_EQ(Lower(info.ModulePath), Lower(RegisteredSimulatorPath()));
  EXPECT_EQ(info.LastError, 0u);
  EXPECT_FALSE(SimulatorLogged(L"FGetComponentPath"));
}

TEST(Loader, NothingLoadable) {
  EXPECT_FALSE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_TRUE(info.Attempted);
  EXPECT_FALSE(info.Loaded);
  EXPECT_EQ(info.ModulePath, L"MAPI32.DLL");
  EXPECT_EQ(info.LastError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  ExpectTabledResults();
}

TEST(Loader, DllPathExNamesAMissingFile) {
  TTempDir dir;
  const std::wstring missing = dir.File(L"olmapi32.dll");
  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx");
  ASSERT_TRUE(dllPathEx.SetString(missing));

  EXPECT_FALSE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_EQ(info.ModulePath, missing);
  EXPECT_EQ(info.LastError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A 64-bit process cannot load a 32-bit MAPI library: LoadLibrary answers ERROR_BAD_EXE_FORMAT.
TEST(Loader, ThirtyTwoBitLibrary) {
  TTempDir dir;
  const std::wstring library = dir.File(L"olmapi32.dll");
  ASSERT_TRUE(WriteFileBytes(library, BuildPEImage({IMAGE_FILE_MACHINE_I386})));
  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx");
  ASSERT_TRUE(dllPathEx.SetString(library));

  EXPECT_FALSE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_EQ(info.ModulePath, library);
  EXPECT_EQ(info.LastError, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// A library without the MAPI exports: every bound function gives its tabled answer.
TEST(Loader, MissingExports) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring library = std::wstring(system) + L"\\version.dll";
  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx");
  ASSERT_TRUE(dllPathEx.SetString(library));

  ASSERT_TRUE(IsMAPILoaded());
  EXPECT_EQ(Lower(GetMAPILoadInfo().ModulePath), Lower(library));
  ExpectTabledResults();
}

TEST(Loader, ResetAfterSuccessChangesNothing) {
  ASSERT_TRUE(IsMAPILoaded());
  const TMAPILoadInfo before = GetMAPILoadInfo();
  ResetMAPILoader();
  const TMAPILoadInfo after = GetMAPILoadInfo();
  EXPECT_TRUE(after.Attempted);
  EXPECT_TRUE(after.Loaded);
  EXPECT_EQ(after.ModulePath, before.ModulePath);
  EXPECT_EQ(after.LastError, 0u);
}

// After a failed attempt a reset makes the next use search again, from the start.
TEST(Loader, ResetAfterFailureSearchesAgain) {
  ASSERT_FALSE(IsMAPILoaded());
  EXPECT_EQ(GetMAPILoadInfo().LastError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  ResetMAPILoader();
  TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_FALSE(info.Attempted);
  EXPECT_FALSE(info.Loaded);
  EXPECT_EQ(info.ModulePath, L"MAPI32.DLL");
  EXPECT_EQ(info.LastError, 0u);

  TRegistryValue dllPathEx(HKEY_LOCAL_MACHINE, OutlookClientKey, L"DLLPathEx");
  ASSERT_TRUE(dllPathEx.SetString(RegisteredSimulatorPath()));
  EXPECT_TRUE(IsMAPILoaded());
  info = GetMAPILoadInfo();
  EXPECT_TRUE(info.Loaded);
  EXPECT_EQ(info.LastError, 0u);
}

TEST(Loader, UninitializeNeverLoads) {
  MAPI::MAPIUninitialize();
  EXPECT_FALSE(GetMAPILoadInfo().Attempted);
  EXPECT_EQ(::GetModuleHandleW(L"mapisim.dll"), nullptr);
}

// The installed qualifiers decide which of the loader's three questions is answered; the questions
// stop at the first answer. Each case removes what its registration lacks, for its own process.
TEST(LoaderQualifiers, FirstQualifierAnswers) {
  ASSERT_TRUE(IsMAPILoaded());
  ExpectSimulatorLoaded();
  EXPECT_EQ(QualifiersAsked(), (std::vector<std::pair<std::wstring, bool>>{{ApplicationQualifier, true}}));
}

TEST(LoaderQualifiers, OnlyTheSecondQualifierAnswers) {
  TRegistryValue application(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIApplicationLCID");
  ASSERT_TRUE(application.Delete());
  TRegistryValue defaultLanguage(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MAPISimDefaultLanguage");
  ASSERT_TRUE(defaultLanguage.SetDword(0));

  ASSERT_TRUE(IsMAPILoaded());
  ExpectSimulatorLoaded();
  EXPECT_EQ(QualifiersAsked(),
            (std::vector<std::pair<std::wstring, bool>>{{ApplicationQualifier, false}, {OfficeQualifier, true}}));
}

TEST(LoaderQualifiers, OnlyTheDefaultLanguageAnswers) {
  TRegistryValue application(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIApplicationLCID");
  ASSERT_TRUE(application.Delete());
  TRegistryValue office(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIOfficeLCID");
  ASSERT_TRUE(office.Delete());

  ASSERT_TRUE(IsMAPILoaded());
  ExpectSimulatorLoaded();
  EXPECT_EQ(QualifiersAsked(), (std::vector<std::pair<std::wstring, bool>>{
                                   {ApplicationQualifier, false}, {OfficeQualifier, false}, {NullQualifier, true}}));
}

// The mail client's own qualifiers and component id replace the defaults; of a multi-string only the
// first string is the qualifier.
TEST(LoaderQualifiers, TheMailClientsValuesAreAsked) {
  TRegistryValue outlookApplication(HKEY_LOCAL_MACHINE, OutlookClientKey, L"MSIApplicationLCID");
  ASSERT_TRUE(outlookApplication.SetString(MultiString({L"Contoso\\Mail\\UILanguage", L"Ignored"}), REG_MULTI_SZ));
  TRegistryValue outlookOffice(HKEY_LOCAL_MACHINE, OutlookClientKey, L"MSIOfficeLCID");
  ASSERT_TRUE(outlookOffice.SetString(MultiString({L"Contoso\\Suite\\InstallLanguage"}), REG_MULTI_SZ));
  TRegistryValue outlookComponent(HKEY_LOCAL_MACHINE, OutlookClientKey, L"MSIComponentID");
  ASSERT_TRUE(outlookComponent.SetString(L"{FF1D0740-D227-11D1-A4B0-006008AF820E}"));
  TRegistryValue office(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIOfficeLCID");
  ASSERT_TRUE(office.SetString(MultiString({L"Contoso\\Suite\\InstallLanguage"}), REG_MULTI_SZ));

  ASSERT_TRUE(IsMAPILoaded());
  ExpectSimulatorLoaded();
  EXPECT_EQ(QualifiersAsked(), (std::vector<std::pair<std::wstring, bool>>{
                                   {L"Contoso\\Mail\\UILanguage", false}, {L"Contoso\\Suite\\InstallLanguage", true}}));
}

// No qualifier answered: the default name stays, and the system's own MAPI32.DLL is what loads.
TEST(LoaderQualifiers, NoQualifierAnswers) {
  TRegistryValue application(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIApplicationLCID");
  ASSERT_TRUE(application.Delete());
  TRegistryValue office(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MSIOfficeLCID");
  ASSERT_TRUE(office.Delete());
  TRegistryValue defaultLanguage(HKEY_LOCAL_MACHINE, SimulatorClientKey, L"MAPISimDefaultLanguage");
  ASSERT_TRUE(defaultLanguage.SetDword(0));

  ASSERT_TRUE(IsMAPILoaded());
  const TMAPILoadInfo info = GetMAPILoadInfo();
  EXPECT_EQ(info.ModulePath, L"MAPI32.DLL");
  EXPECT_EQ(info.LastError, 0u);
  EXPECT_NE(::GetModuleHandleW(L"mapi32.dll"), nullptr);
  EXPECT_EQ(QualifiersAsked(), (std::vector<std::pair<std::wstring, bool>>{
                                   {ApplicationQualifier, false}, {OfficeQualifier, false}, {NullQualifier, false}}));
}

// Without mapistub.dll the stub is mapi32.dll: it is asked, and its answer is loaded.
TEST(LoaderQualifiers, Mapi32AsTheStub) {
  ASSERT_TRUE(IsMAPILoaded());
  ExpectSimulatorLoaded();
  EXPECT_EQ(::GetModuleHandleW(L"mapistub.dll"), nullptr);
  EXPECT_EQ(QualifiersAsked(), (std::vector<std::pair<std::wstring, bool>>{{ApplicationQualifier, true}}));
}
