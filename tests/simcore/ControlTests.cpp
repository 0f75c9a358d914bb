// The control API: call log, one-shot faults, reset and the data directory.
#include "FakeProp.h"

#include <functional>
#include <string>

using namespace SimCore;

namespace {

TEST(CallLog, RecordsMethodFlagsResultAndArguments) {
  MAPISimCallLogClear();
  MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
  ASSERT_EQ(MAPIInitialize(&init), S_OK);
  void* block = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(24, &block), S_OK);
  MAPIFreeBuffer(block);
  MAPIUninitialize();

  ASSERT_EQ(MAPISimCallLogCount(), 4u);
  const MAPISimCall first = CallAt(0);
  EXPECT_STREQ(first.method, L"MAPIInitialize");
  EXPECT_EQ(first.ulFlags, MAPI_MULTITHREAD_NOTIFICATIONS);
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_TRUE(Contains(first.detail, L"version=0")) << first.detail;
  EXPECT_STREQ(CallAt(1).method, L"MAPIAllocateBuffer");
  EXPECT_TRUE(Contains(CallAt(1).detail, L"cb=24")) << CallAt(1).detail;
  EXPECT_STREQ(CallAt(2).method, L"MAPIFreeBuffer");
  EXPECT_STREQ(CallAt(3).method, L"MAPIUninitialize");

  MAPISimCall tooSmall{};
  tooSmall.cbSize = sizeof(tooSmall) - 1;
  EXPECT_EQ(MAPISimCallLogEntry(0, &tooSmall), E_INVALIDARG);
  MAPISimCall beyond{};
  beyond.cbSize = sizeof(beyond);
  EXPECT_EQ(MAPISimCallLogEntry(4, &beyond), E_INVALIDARG);
}

TEST(CallLog, KeepsTheMostRecentCallsUpToItsCapacity) {
  MAPISimCallLogClear();
  const ULONG total = MAPISIM_CALL_LOG_CAPACITY + 5;
  for (ULONG i = 0; i < total; ++i) PpropFindProp(nullptr, 0, i);
  ASSERT_EQ(MAPISimCallLogCount(), static_cast<uint32_t>(MAPISIM_CALL_LOG_CAPACITY));
  EXPECT_TRUE(Contains(CallAt(0).detail, L"tag=0x00000005")) << CallAt(0).detail;
  EXPECT_TRUE(Contains(LastCall().detail, L"tag=0x00001004")) << LastCall().detail;
  MAPISimCallLogClear();
  EXPECT_EQ(MAPISimCallLogCount(), 0u);
}

// ---- One-shot faults ----

struct TFaultCase {
  const char* Name;
  const wchar_t* Method;
  std::function<HRESULT()> Call;  // one call; checks that a faulted call left no result
};
void PrintTo(const TFaultCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class InjectedFault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(InjectedFault, FailsTheNextCallOnly) {
  ASSERT_EQ(MAPISimInjectFault(GetParam().Method, MAPI_E_BUSY), S_OK);
  EXPECT_EQ(GetParam().Call(), MAPI_E_BUSY);
  const MAPISimCall faulted = LastCallOf(GetParam().Method);
  EXPECT_EQ(faulted.hr, MAPI_E_BUSY);
  EXPECT_TRUE(Contains(faulted.detail, L"[injected fault]")) << faulted.detail;
  EXPECT_EQ(GetParam().Call(), S_OK);
}

const TFaultCase kFaults[] = {
    {"MAPIInitialize", L"MAPIInitialize",
     [] {
       const uint32_t before = MAPISimInitCount();
       const HRESULT hr = MAPIInitialize(nullptr);
       if (SUCCEEDED(hr)) MAPIUninitialize();
       EXPECT_EQ(MAPISimInitCount(), before);
       return hr;
     }},
    {"MAPIAllocateBuffer", L"MAPIAllocateBuffer",
     [] {
       void* p = reinterpret_cast<void*>(1);
       const HRESULT hr = MAPIAllocateBuffer(8, &p);
       if (FAILED(hr)) {
         EXPECT_EQ(p, nullptr);
       }
       MAPIFreeBuffer(SUCCEEDED(hr) ? p : nullptr);
       return hr;
     }},
    {"MAPIAllocateMore", L"MAPIAllocateMore",
     [] {
       void* root = nullptr;
       EXPECT_EQ(MAPIAllocateBuffer(8, &root), S_OK);
       void* p = reinterpret_cast<void*>(1);
       const HRESULT hr = MAPIAllocateMore(8, root, &p);
       if (FAILED(hr)) {
         EXPECT_EQ(p, nullptr);
       }
       MAPIFreeBuffer(root);
       return hr;
     }},
    {"HrGetOneProp", L"HrGetOneProp",
     [] {
       TFakeProp object;
       SPropValue importance{PR_IMPORTANCE, 0, {}};
       object.Add(importance);
       LPSPropValue value = reinterpret_cast<LPSPropValue>(1);
       const HRESULT hr = HrGetOneProp(&object, PR_IMPORTANCE, &value);
       if (FAILED(hr)) {
         EXPECT_EQ(value, nullptr);
         EXPECT_TRUE(object.AskedTags().empty()) << "a faulted call did its work";
       }
       MAPIFreeBuffer(SUCCEEDED(hr) ? value : nullptr);
       return hr;
     }},
};

INSTANTIATE_TEST_SUITE_P(Control, InjectedFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Faults, QueueUpInTheOrderInjected) {
  ASSERT_EQ(MAPISimInjectFault(L"MAPIAllocateBuffer", MAPI_E_NOT_ENOUGH_MEMORY), S_OK);
  ASSERT_EQ(MAPISimInjectFault(L"MAPIAllocateBuffer", MAPI_E_BUSY), S_OK);
  void* p = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(8, &p), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MAPIAllocateBuffer(8, &p), MAPI_E_BUSY);
  ASSERT_EQ(MAPIAllocateBuffer(8, &p), S_OK);
  MAPIFreeBuffer(p);
  EXPECT_EQ(MAPISimInjectFault(nullptr, MAPI_E_BUSY), E_INVALIDARG);
  EXPECT_EQ(MAPISimInjectFault(L"", MAPI_E_BUSY), E_INVALIDARG);
}

TEST(Reset, ClearsLogAndFaultsButKeepsLiveMemory) {
  void* kept = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(8, &kept), S_OK);
  ASSERT_EQ(MAPISimInjectFault(L"MAPIAllocateBuffer", MAPI_E_BUSY), S_OK);
  MAPISimReset();
  EXPECT_EQ(MAPISimCallLogCount(), 0u);
  EXPECT_EQ(Audit().liveBlocks, 1u);  // freeing it would hide a leak
  void* p = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(8, &p), S_OK);  // the fault is gone
  MAPIFreeBuffer(p);
  MAPIFreeBuffer(kept);
}

TEST(DataDirectory, IsRememberedAcrossResets) {
  EXPECT_EQ(MAPISimSetDataDirectory(nullptr), E_INVALIDARG);
  const std::wstring path = L"C:\\users\\tester\\mapisim-data";
  ASSERT_EQ(MAPISimSetDataDirectory(path.c_str()), S_OK);
  MAPISimReset();
  std::wstring read(MAPISimGetDataDirectory(nullptr, 0), L'\0');
  EXPECT_EQ(read.size(), path.size() + 1);
  MAPISimGetDataDirectory(read.data(), static_cast<uint32_t>(read.size()));
  read.pop_back();
  EXPECT_EQ(read, path);
}

TEST(Audit, RefusesAStructureTooSmall) {
  MAPISimAudit audit{};
  audit.cbSize = sizeof(audit) - 4;
  EXPECT_EQ(MAPISimGetAudit(&audit), E_INVALIDARG);
  EXPECT_EQ(MAPISimGetAudit(nullptr), E_INVALIDARG);
}

}  // namespace
