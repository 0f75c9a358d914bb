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
#include <string>

using namespace Corvane;
using namespace CorvaneTest;

namespace {

constexpr HRESULT CallFailed = static_cast<HRESULT>(0x80004005);
const wchar_t OutlookClientKey[] = L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook";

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
