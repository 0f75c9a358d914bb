// MAPIInitialize/MAPIUninitialize counting, FGetComponentPath, MAPIGetDefaultMalloc, and the
// entry points of areas not simulated yet.
#include "SimCore.h"

#include <functional>
#include <string>

using namespace SimCore;

namespace {

TEST(Init, IsCountedAndAnUnmatchedUninitializeDoesNothing) {
  const uint32_t before = MAPISimInitCount();
  MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
  ASSERT_EQ(MAPIInitialize(&init), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  EXPECT_EQ(MAPISimInitCount(), before + 2);
  MAPIUninitialize();
  EXPECT_EQ(MAPISimInitCount(), before + 1);
  MAPIUninitialize();
  EXPECT_EQ(MAPISimInitCount(), before);
  if (before == 0) {
    MAPIUninitialize();
    EXPECT_EQ(MAPISimInitCount(), 0u);
    EXPECT_TRUE(Contains(LastCall().detail, L"not initialised"));
  }
}

TEST(Init, BadVersionOrFlagsAreRefusedAndNotCounted) {
  const uint32_t before = MAPISimInitCount();
  MAPIINIT_0 badVersion{7, 0};
  EXPECT_EQ(MAPIInitialize(&badVersion), MAPI_E_VERSION);
  MAPIINIT_0 badFlags{MAPI_INIT_VERSION, 0x40000000};
  EXPECT_EQ(MAPIInitialize(&badFlags), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(MAPISimInitCount(), before);
}

TEST(ComponentPath, AnswersTheSimulatorsOwnPath) {
  char expected[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(GetModuleHandleW(L"mapisim.dll"), expected, MAX_PATH), 0u);
  char component[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
  char qualifier[] = "Microsoft\\Office\\9.0\\Outlook\\LastUILanguage";
  char path[MAX_PATH] = {};
  EXPECT_TRUE(FGetComponentPath(component, qualifier, path, MAX_PATH, TRUE));
  EXPECT_STREQ(path, expected);

  const MAPISimCall call = LastCall();
  EXPECT_STREQ(call.method, L"FGetComponentPath");
  EXPECT_TRUE(Contains(call.detail, L"component={FF1D0740-D227-11D1-A4B0-006008AF820E}")) << call.detail;
  EXPECT_TRUE(Contains(call.detail, L"qualifier=Microsoft\\Office\\9.0\\Outlook\\LastUILanguage")) << call.detail;
}

// The prefix's registration records all three qualifiers of Outlook's MAPI component; anything else
// is not installed, and the buffer is left empty.
TEST(ComponentPath, AnswersOnlyWhatTheRegistrationRecords) {
  const struct {
    const char* Component;
    const char* Qualifier;
    bool Found;
  } cases[] = {
      {"{FF1D0740-D227-11D1-A4B0-006008AF820E}", "Microsoft\\Office\\9.0\\Outlook\\LastUILanguage", true},
      {"{ff1d0740-d227-11d1-a4b0-006008af820e}",
       "MICROSOFT\\Office\\9.0\\Common\\LanguageResources\\UILanguage\\InstallLanguage", true},
      {"{FF1D0740-D227-11D1-A4B0-006008AF820E}", nullptr, true},
      {"{FF1D0740-D227-11D1-A4B0-006008AF820E}", "msmapi32.dll", false},
      {"{FF1D0740-D227-11D1-A4B0-006008AF820E}", "", false},
      {"{473FF9A0-D659-11D1-A4B2-006008AF820E}", "Microsoft\\Office\\9.0\\Outlook\\LastUILanguage", false},
      {"{473FF9A0-D659-11D1-A4B2-006008AF820E}", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Component) + " " + (c.Qualifier ? c.Qualifier : "(null)"));
    std::string component = c.Component;
    std::string qualifier = c.Qualifier ? c.Qualifier : "";
    char path[MAX_PATH] = "stale";
    EXPECT_EQ(
        FGetComponentPath(component.data(), c.Qualifier ? qualifier.data() : nullptr, path, MAX_PATH, FALSE) != FALSE,
        c.Found);
    EXPECT_EQ(path[0] != '\0', c.Found);
    EXPECT_EQ(LastCall().hr, c.Found ? S_OK : MAPI_E_NOT_FOUND);
  }
}

TEST(ComponentPath, TooSmallABufferGetsNothing) {
  char component[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
  char path[8] = "garbage";
  EXPECT_FALSE(FGetComponentPath(component, nullptr, path, sizeof(path), FALSE));
  EXPECT_STREQ(path, "");
}

TEST(DefaultMalloc, IsTheComTaskAllocatorForTheWholeProcess) {
  IMalloc* com = nullptr;
  ASSERT_EQ(CoGetMalloc(1, &com), S_OK);
  IMalloc* first = MAPIGetDefaultMalloc();
  EXPECT_EQ(first, com);
  EXPECT_EQ(MAPIGetDefaultMalloc(), first);
  void* block = first->Alloc(32);
  EXPECT_NE(block, nullptr);
  first->Free(block);
  com->Release();
}

// ---- Areas not simulated yet: out-parameters cleared, MAPI_E_CALL_FAILED ----

struct TStubCase {
  const char* Name;
  const wchar_t* Method;
  std::function<void()> Call;  // calls with out-parameters preset, expects them cleared
};
void PrintTo(const TStubCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class NotYetSimulated : public ::testing::TestWithParam<TStubCase> {};

template <class T>
T* Preset() {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1234));
}

TEST_P(NotYetSimulated, ClearsItsOutputsAndFails) {
  GetParam().Call();
  const MAPISimCall call = LastCall();
  EXPECT_STREQ(call.method, GetParam().Method);
  EXPECT_EQ(call.hr, MAPI_E_CALL_FAILED);
}

const TStubCase kStubs[] = {
    {"MAPIOpenFormMgr", L"MAPIOpenFormMgr",
     [] {
       LPMAPIFORMMGR manager = Preset<IMAPIFormMgr>();
       EXPECT_EQ(MAPIOpenFormMgr(nullptr, &manager), MAPI_E_CALL_FAILED);
       EXPECT_EQ(manager, nullptr);
     }},
    {"OpenIMsgOnIStg", L"OpenIMsgOnIStg",
     [] {
       LPMESSAGE message = Preset<IMessage>();
       EXPECT_EQ(OpenIMsgOnIStg(nullptr, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer, nullptr, nullptr,
                                nullptr, nullptr, 0, 0, &message),
                 MAPI_E_CALL_FAILED);
       EXPECT_EQ(message, nullptr);
     }},
    {"WrapCompressedRTFStream", L"WrapCompressedRTFStream",
     [] {
       LPSTREAM stream = Preset<IStream>();
       EXPECT_EQ(WrapCompressedRTFStream(nullptr, 0, &stream), MAPI_E_CALL_FAILED);
       EXPECT_EQ(stream, nullptr);
     }},
    {"RTFSync", L"RTFSync",
     [] {
       WINBOOL updated = TRUE;
       EXPECT_EQ(RTFSync(nullptr, RTF_SYNC_BODY_CHANGED, &updated), MAPI_E_CALL_FAILED);
       EXPECT_FALSE(updated);
       EXPECT_EQ(LastCall().ulFlags, RTF_SYNC_BODY_CHANGED);
     }},
    {"HrGetGALFromEmsmdbUID", L"HrGetGALFromEmsmdbUID",
     [] {
       ULONG size = 99;
       LPENTRYID id = Preset<ENTRYID>();
       EXPECT_EQ(HrGetGALFromEmsmdbUID(nullptr, nullptr, nullptr, &size, &id), MAPI_E_CALL_FAILED);
       EXPECT_EQ(size, 0u);
       EXPECT_EQ(id, nullptr);
     }},
};

INSTANTIATE_TEST_SUITE_P(Exports, NotYetSimulated, ::testing::ValuesIn(kStubs),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
