#include "Corvane.Common.Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace Corvane;

namespace {

// A MAPI object whose GetLastError answers the way a test wants.
class TFakeErrorSource : public IUnknown {
 public:
  enum class TMode { Unicode, AnsiOnly, Fails, FailsButAllocates, Throws, NoError };

  TMode Mode = TMode::Unicode;
  const wchar_t* Component = L"Fake provider";
  const wchar_t* Text = L"The folder has gone";
  std::string AnsiComponent = "Fake provider";
  std::string AnsiText = "Ordner gel\xF6scht";  // cp1252 text: "Ordner gelöscht"
  ULONG Calls = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** AOut) override {
    *AOut = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT, ULONG AFlags, MAPI::MAPIERROR** AError) {
    ++Calls;
    *AError = nullptr;
    switch (Mode) {
      case TMode::Unicode: return Answer(AFlags, true, AError);
      case TMode::AnsiOnly:
        if (AFlags & MAPI::MAPI_UNICODE) return MAPI::MAPI_E_BAD_CHARWIDTH;
        return Answer(AFlags, false, AError);
      case TMode::Fails: return MAPI::MAPI_E_NO_SUPPORT;
      case TMode::FailsButAllocates: Answer(AFlags, true, AError); return MAPI::MAPI_E_CALL_FAILED;
      case TMode::Throws: throw std::runtime_error("provider fault");
      case TMode::NoError: return S_OK;
    }
    return E_UNEXPECTED;
  }

 private:
  static void* CopyMore(const void* AData, size_t ASize, void* AParent) {
    void* copy = nullptr;
    MAPI::MAPIAllocateMore(static_cast<ULONG>(ASize), AParent, &copy);
    std::memcpy(copy, AData, ASize);
    return copy;
  }

  HRESULT Answer(ULONG, bool AWide, MAPI::MAPIERROR** AError) {
    void* block = nullptr;
    HRESULT hr = MAPI::MAPIAllocateBuffer(sizeof(MAPI::MAPIERROR), &block);
    if (FAILED(hr)) return hr;
    auto* error = static_cast<MAPI::MAPIERROR*>(block);
    std::memset(error, 0, sizeof(*error));
    error->ulVersion = MAPI::MAPI_ERROR_VERSION;
    auto text = [&](const wchar_t* AWideText, const std::string& AAnsiText) -> void* {
      if (AWideText == nullptr) return nullptr;
      return AWide ? CopyMore(AWideText, (std::wcslen(AWideText) + 1) * sizeof(wchar_t), error)
                   : CopyMore(AAnsiText.c_str(), AAnsiText.size() + 1, error);
    };
    error->lpszComponent = static_cast<decltype(error->lpszComponent)>(text(Component, AnsiComponent));
    error->lpszError = static_cast<decltype(error->lpszError)>(text(Text, AnsiText));
    *AError = error;
    return S_OK;
  }
};

constexpr HRESULT NotFound = static_cast<HRESULT>(0x8004010F);

}  // namespace

TEST(MAPIErrorName, EveryNamedCodeHasItsPublishedValue) {
  struct TCase {
    ULONG Code;
    const wchar_t* Name;
  };
  const TCase cases[] = {
      {0x00000000, L"S_OK"},
      {0x00040203, L"MAPI_W_NO_SERVICE"},
      {0x00040380, L"MAPI_W_ERRORS_RETURNED"},
      {0x00040481, L"MAPI_W_POSITION_CHANGED"},
      {0x00040482, L"MAPI_W_APPROX_COUNT"},
      {0x00040580, L"MAPI_W_CANCEL_MESSAGE"},
      {0x00040680, L"MAPI_W_PARTIAL_COMPLETION"},
      {0x80004002, L"MAPI_E_INTERFACE_NOT_SUPPORTED"},
      {0x80004005, L"MAPI_E_CALL_FAILED"},
      {0x80040102, L"MAPI_E_NO_SUPPORT"},
      {0x80040103, L"MAPI_E_BAD_CHARWIDTH"},
      {0x80040105, L"MAPI_E_STRING_TOO_LONG"},
      {0x80040106, L"MAPI_E_UNKNOWN_FLAGS"},
      {0x80040107, L"MAPI_E_INVALID_ENTRYID"},
      {0x80040108, L"MAPI_E_INVALID_OBJECT"},
      {0x80040109, L"MAPI_E_OBJECT_CHANGED"},
      {0x8004010A, L"MAPI_E_OBJECT_DELETED"},
      {0x8004010B, L"MAPI_E_BUSY"},
      {0x8004010D, L"MAPI_E_NOT_ENOUGH_DISK"},
      {0x8004010E, L"MAPI_E_NOT_ENOUGH_RESOURCES"},
      {0x8004010F, L"MAPI_E_NOT_FOUND"},
      {0x80040110, L"MAPI_E_VERSION"},
      {0x80040111, L"MAPI_E_LOGON_FAILED"},
      {0x80040112, L"MAPI_E_SESSION_LIMIT"},
      {0x80040113, L"MAPI_E_USER_CANCEL"},
      {0x80040114, L"MAPI_E_UNABLE_TO_ABORT"},
      {0x80040115, L"MAPI_E_NETWORK_ERROR"},
      {0x80040116, L"MAPI_E_DISK_ERROR"},
      {0x80040117, L"MAPI_E_TOO_COMPLEX"},
      {0x80040118, L"MAPI_E_BAD_COLUMN"},
      {0x80040119, L"MAPI_E_EXTENDED_ERROR"},
      {0x8004011A, L"MAPI_E_COMPUTED"},
      {0x8004011B, L"MAPI_E_CORRUPT_DATA"},
      {0x8004011C, L"MAPI_E_UNCONFIGURED"},
      {0x8004011D, L"MAPI_E_FAILONEPROVIDER"},
      {0x8004011E, L"MAPI_E_UNKNOWN_CPID"},
      {0x8004011F, L"MAPI_E_UNKNOWN_LCID"},
      {0x80040120, L"MAPI_E_PASSWORD_CHANGE_REQUIRED"},
      {0x80040121, L"MAPI_E_PASSWORD_EXPIRED"},
      {0x80040122, L"MAPI_E_INVALID_WORKSTATION_ACCOUNT"},
      {0x80040123, L"MAPI_E_INVALID_ACCESS_TIME"},
      {0x80040124, L"MAPI_E_ACCOUNT_DISABLED"},
      {0x80040200, L"MAPI_E_END_OF_SESSION"},
      {0x80040201, L"MAPI_E_UNKNOWN_ENTRYID"},
      {0x80040202, L"MAPI_E_MISSING_REQUIRED_COLUMN"},
      {0x80040301, L"MAPI_E_BAD_VALUE"},
      {0x80040302, L"MAPI_E_INVALID_TYPE"},
      {0x80040303, L"MAPI_E_TYPE_NO_SUPPORT"},
      {0x80040304, L"MAPI_E_UNEXPECTED_TYPE"},
      {0x80040305, L"MAPI_E_TOO_BIG"},
      {0x80040306, L"MAPI_E_DECLINE_COPY"},
      {0x80040307, L"MAPI_E_UNEXPECTED_ID"},
      {0x80040400, L"MAPI_E_UNABLE_TO_COMPLETE"},
      {0x80040401, L"MAPI_E_TIMEOUT"},
      {0x80040402, L"MAPI_E_TABLE_EMPTY"},
      {0x80040403, L"MAPI_E_TABLE_TOO_BIG"},
      {0x80040405, L"MAPI_E_INVALID_BOOKMARK"},
      {0x80040500, L"MAPI_E_WAIT"},
      {0x80040501, L"MAPI_E_CANCEL"},
      {0x80040502, L"MAPI_E_NOT_ME"},
      {0x80040600, L"MAPI_E_CORRUPT_STORE"},
      {0x80040601, L"MAPI_E_NOT_IN_QUEUE"},
      {0x80040602, L"MAPI_E_NO_SUPPRESS"},
      {0x80040604, L"MAPI_E_COLLISION"},
      {0x80040605, L"MAPI_E_NOT_INITIALIZED"},
      {0x80040606, L"MAPI_E_NON_STANDARD"},
      {0x80040607, L"MAPI_E_NO_RECIPIENTS"},
      {0x80040608, L"MAPI_E_SUBMITTED"},
      {0x80040609, L"MAPI_E_HAS_FOLDERS"},
      {0x8004060A, L"MAPI_E_HAS_MESSAGES"},
      {0x8004060B, L"MAPI_E_FOLDER_CYCLE"},
      {0x80040700, L"MAPI_E_AMBIGUOUS_RECIP"},
      {0x80070005, L"MAPI_E_NO_ACCESS"},
      {0x8007000E, L"MAPI_E_NOT_ENOUGH_MEMORY"},
      {0x80070057, L"MAPI_E_INVALID_PARAMETER"},
  };
  ASSERT_EQ(std::size(cases), 75u);
  for (const auto& c : cases) EXPECT_EQ(MAPIErrorName(static_cast<HRESULT>(c.Code)), c.Name) << std::hex << c.Code;
  for (ULONG unnamed : {0x00000001ul, 0x80040104ul, 0x8004010Cul, 0x80040404ul, 0x80040603ul, 0x80070002ul})
    EXPECT_EQ(MAPIErrorName(static_cast<HRESULT>(unnamed)), L"") << std::hex << unnamed;
}

TEST(MAPIErrorText, NamedSystemAndUnknownCodes) {
  EXPECT_EQ(MAPIErrorText(S_OK), L"S_OK ($00000000)");
  EXPECT_EQ(MAPIErrorText(NotFound), L"MAPI_E_NOT_FOUND ($8004010F)");
  EXPECT_EQ(MAPIErrorText(static_cast<HRESULT>(0x00040380)), L"MAPI_W_ERRORS_RETURNED ($00040380)");

  // A Win32 code in HRESULT form: the system's own text, trimmed, then the code.
  const std::wstring fileNotFound = MAPIErrorText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_GT(fileNotFound.size(), std::wstring(L" ($80070002)").size());
  EXPECT_TRUE(fileNotFound.ends_with(L" ($80070002)")) << fileNotFound;
  const wchar_t beforeCode = fileNotFound[fileNotFound.size() - 13];
  EXPECT_NE(beforeCode, L'.');
  EXPECT_NE(beforeCode, L' ');
  EXPECT_NE(beforeCode, L'\n');

  EXPECT_EQ(MAPIErrorText(static_cast<HRESULT>(0x8004ABCD)), L"MAPI error $8004ABCD");
}

TEST(MAPICheck, WarningsPassAndFailuresRaise) {
  const HRESULT warning = static_cast<HRESULT>(0x00040380);
  EXPECT_NO_THROW(MAPICheck(warning));
  TFakeErrorSource source;
  EXPECT_EQ(MAPICheck(&source, warning), warning);
  EXPECT_EQ(source.Calls, 0u) << "a warning must not ask the provider for an explanation";

  try {
    MAPICheck(NotFound);
    FAIL() << "MAPICheck let a failure pass";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.GetErrorCode(), NotFound);
    EXPECT_EQ(e.GetSCode(), NotFound);
    EXPECT_EQ(e.Message(), L"MAPI_E_NOT_FOUND ($8004010F)");
    EXPECT_EQ(e.ClassName(), L"EMAPIError");
  }
}

TEST(MAPICheck, AMessageOfTheCallersOwnKeepsTheCode) {
  EXPECT_NO_THROW(MAPICheck(static_cast<HRESULT>(0x00040380), L"not raised for a warning"));
  try {
    MAPICheck(E_ACCESSDENIED, L"The store refused it.");
    FAIL() << "MAPICheck let a failure pass";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.Message(), L"The store refused it.");
    EXPECT_EQ(e.GetErrorCode(), E_ACCESSDENIED);
  }
}

TEST(MAPIErrorMessage, CarriesTheProvidersExplanation) {
  using TMode = TFakeErrorSource::TMode;
  struct TCase {
    const char* Title;
    TMode Mode;
    const wchar_t* Component;
    const wchar_t* Text;
    std::wstring Expected;
    ULONG Calls;
  };
  const std::wstring code = L"MAPI_E_NOT_FOUND ($8004010F)";
  const TCase cases[] = {
      {"unicode", TMode::Unicode, L"Fake provider", L"The folder has gone",
       L"Component: Fake provider\r\nThe folder has gone\r\n" + code, 1},
      {"8-bit only", TMode::AnsiOnly, L"Fake provider", L"unused",
       L"Component: Fake provider\r\nOrdner gel\u00F6scht\r\n" + code, 2},
      {"empty component", TMode::Unicode, L"", L"The folder has gone", L"Component: \r\nThe folder has gone\r\n" + code,
       1},
      {"no component", TMode::Unicode, nullptr, L"The folder has gone", L"The folder has gone\r\n" + code, 1},
      {"empty error text", TMode::Unicode, L"Fake provider", L"", L"Component: Fake provider\r\n" + code, 1},
      {"GetLastError fails", TMode::Fails, L"Fake provider", L"x", code, 1},
      {"fails but allocates", TMode::FailsButAllocates, L"Fake provider", L"x", code, 1},
      {"GetLastError throws", TMode::Throws, L"Fake provider", L"x", code, 1},
      {"no MAPIERROR", TMode::NoError, L"Fake provider", L"x", code, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TFakeErrorSource source;
    source.Mode = c.Mode;
    source.Component = c.Component;
    source.Text = c.Text;
    const EMAPIError error = EMAPIError::CreateMAPI(&source, NotFound);
    EXPECT_EQ(error.Message(), c.Expected);
    EXPECT_EQ(error.GetErrorCode(), NotFound);
    EXPECT_EQ(source.Calls, c.Calls);
  }
  EXPECT_EQ(MAPIErrorMessage(static_cast<TFakeErrorSource*>(nullptr), NotFound), code);
}

TEST(MAPICheck, RaisesWithTheInterfacesExplanation) {
  TFakeErrorSource source;
  try {
    MAPICheck(&source, NotFound);
    FAIL() << "MAPICheck let a failure pass";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.Message(), L"Component: Fake provider\r\nThe folder has gone\r\nMAPI_E_NOT_FOUND ($8004010F)");
  }
}

TEST(EMAPIError, Constructors) {
  const std::wstring text = L"Rule \u00BBx\u00AB  has no provider.\r\n";
  const EMAPIError byMessage = EMAPIError::CreateMsg(text, MAPI::MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(byMessage.Message(), text);
  EXPECT_EQ(byMessage.GetErrorCode(), MAPI::MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(byMessage.GetSCode(), byMessage.GetErrorCode());
  EXPECT_STREQ(byMessage.what(), "Rule \xC2\xBBx\xC2\xAB  has no provider.\r\n");

  const EMAPIError plain(L"Cannot convert this value");
  EXPECT_EQ(plain.GetErrorCode(), 0);
  EXPECT_EQ(plain.Message(), L"Cannot convert this value");

  const EMAPIError bySystem = EMAPIError::CreateSys(E_OUTOFMEMORY);
  EXPECT_EQ(bySystem.GetErrorCode(), E_OUTOFMEMORY);
  EXPECT_FALSE(bySystem.Message().empty());
  EXPECT_EQ(bySystem.Message().find(L"($"), std::wstring::npos) << "the system text has no code suffix";
  EXPECT_NE(bySystem.Message().back(), L'.');

  // Every library exception is caught as the base class, which knows its printed name.
  try {
    throw EMAPIError::CreateMsg(L"x", MAPI::MAPI_E_NO_ACCESS);
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), L"EMAPIError");
  }
}

TEST(IsServerBusyError, OnlyTheTwoRpcCodes) {
  EXPECT_TRUE(IsServerBusyError(static_cast<HRESULT>(0x80010001)));
  EXPECT_TRUE(IsServerBusyError(static_cast<HRESULT>(0x8001010A)));
  for (ULONG other : {0x00000000ul, 0x8004010Bul, 0x80010000ul, 0x80010002ul, 0x80004005ul})
    EXPECT_FALSE(IsServerBusyError(static_cast<HRESULT>(other))) << std::hex << other;
}
