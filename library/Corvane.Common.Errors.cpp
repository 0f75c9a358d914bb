#include "Corvane.Common.Errors.h"

#include "Corvane.Common.Holders.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.SystemMessage.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <iterator>
#include <utility>

namespace Corvane {
namespace {

// The text of a MAPIERROR string, which is UTF-16 when MAPI_UNICODE was honoured and 8-bit otherwise.
std::wstring ErrorString(const void* AText, bool AWide) {
  return AWide ? std::wstring(static_cast<const wchar_t*>(AText))
               : Shared::AnsiToWide(static_cast<const char*>(AText), 0);
}

std::wstring Hex8(HRESULT hr) {
  wchar_t buffer[9];
  std::swprintf(buffer, std::size(buffer), L"%08X", static_cast<unsigned>(hr));
  return buffer;
}

std::wstring SystemText(HRESULT hr) {
  std::wstring result = Shared::SystemMessage(static_cast<uint32_t>(hr));
  while (!result.empty() && (result.back() < L' ' || result.back() == L' ' || result.back() == L'.')) result.pop_back();
  return result;
}

struct TErrorName {
  HRESULT Code;
  const wchar_t* Name;
};

#define CORVANE_ERROR_NAME(name) \
  TErrorName { MAPI::name, L## #name }
// Every named code, in ascending order of its unsigned value.
constexpr std::array<TErrorName, 75> ErrorNames{{
    {S_OK, L"S_OK"},
    CORVANE_ERROR_NAME(MAPI_W_NO_SERVICE),
    CORVANE_ERROR_NAME(MAPI_W_ERRORS_RETURNED),
    CORVANE_ERROR_NAME(MAPI_W_POSITION_CHANGED),
    CORVANE_ERROR_NAME(MAPI_W_APPROX_COUNT),
    CORVANE_ERROR_NAME(MAPI_W_CANCEL_MESSAGE),
    CORVANE_ERROR_NAME(MAPI_W_PARTIAL_COMPLETION),
    CORVANE_ERROR_NAME(MAPI_E_INTERFACE_NOT_SUPPORTED),
    CORVANE_ERROR_NAME(MAPI_E_CALL_FAILED),
    CORVANE_ERROR_NAME(MAPI_E_NO_SUPPORT),
    CORVANE_ERROR_NAME(MAPI_E_BAD_CHARWIDTH),
    CORVANE_ERROR_NAME(MAPI_E_STRING_TOO_LONG),
    CORVANE_ERROR_NAME(MAPI_E_UNKNOWN_FLAGS),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_ENTRYID),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_OBJECT),
    CORVANE_ERROR_NAME(MAPI_E_OBJECT_CHANGED),
    CORVANE_ERROR_NAME(MAPI_E_OBJECT_DELETED),
    CORVANE_ERROR_NAME(MAPI_E_BUSY),
    CORVANE_ERROR_NAME(MAPI_E_NOT_ENOUGH_DISK),
    CORVANE_ERROR_NAME(MAPI_E_NOT_ENOUGH_RESOURCES),
    CORVANE_ERROR_NAME(MAPI_E_NOT_FOUND),
    CORVANE_ERROR_NAME(MAPI_E_VERSION),
    CORVANE_ERROR_NAME(MAPI_E_LOGON_FAILED),
    CORVANE_ERROR_NAME(MAPI_E_SESSION_LIMIT),
    CORVANE_ERROR_NAME(MAPI_E_USER_CANCEL),
    CORVANE_ERROR_NAME(MAPI_E_UNABLE_TO_ABORT),
    CORVANE_ERROR_NAME(MAPI_E_NETWORK_ERROR),
    CORVANE_ERROR_NAME(MAPI_E_DISK_ERROR),
    CORVANE_ERROR_NAME(MAPI_E_TOO_COMPLEX),
    CORVANE_ERROR_NAME(MAPI_E_BAD_COLUMN),
    CORVANE_ERROR_NAME(MAPI_E_EXTENDED_ERROR),
    CORVANE_ERROR_NAME(MAPI_E_COMPUTED),
    CORVANE_ERROR_NAME(MAPI_E_CORRUPT_DATA),
    CORVANE_ERROR_NAME(MAPI_E_UNCONFIGURED),
    CORVANE_ERROR_NAME(MAPI_E_FAILONEPROVIDER),
    CORVANE_ERROR_NAME(MAPI_E_UNKNOWN_CPID),
    CORVANE_ERROR_NAME(MAPI_E_UNKNOWN_LCID),
    CORVANE_ERROR_NAME(MAPI_E_PASSWORD_CHANGE_REQUIRED),
    CORVANE_ERROR_NAME(MAPI_E_PASSWORD_EXPIRED),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_WORKSTATION_ACCOUNT),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_ACCESS_TIME),
    CORVANE_ERROR_NAME(MAPI_E_ACCOUNT_DISABLED),
    CORVANE_ERROR_NAME(MAPI_E_END_OF_SESSION),
    CORVANE_ERROR_NAME(MAPI_E_UNKNOWN_ENTRYID),
    CORVANE_ERROR_NAME(MAPI_E_MISSING_REQUIRED_COLUMN),
    CORVANE_ERROR_NAME(MAPI_E_BAD_VALUE),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_TYPE),
    CORVANE_ERROR_NAME(MAPI_E_TYPE_NO_SUPPORT),
    CORVANE_ERROR_NAME(MAPI_E_UNEXPECTED_TYPE),
    CORVANE_ERROR_NAME(MAPI_E_TOO_BIG),
    CORVANE_ERROR_NAME(MAPI_E_DECLINE_COPY),
    CORVANE_ERROR_NAME(MAPI_E_UNEXPECTED_ID),
    CORVANE_ERROR_NAME(MAPI_E_UNABLE_TO_COMPLETE),
    CORVANE_ERROR_NAME(MAPI_E_TIMEOUT),
    CORVANE_ERROR_NAME(MAPI_E_TABLE_EMPTY),
    CORVANE_ERROR_NAME(MAPI_E_TABLE_TOO_BIG),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_BOOKMARK),
    CORVANE_ERROR_NAME(MAPI_E_WAIT),
    CORVANE_ERROR_NAME(MAPI_E_CANCEL),
    CORVANE_ERROR_NAME(MAPI_E_NOT_ME),
    CORVANE_ERROR_NAME(MAPI_E_CORRUPT_STORE),
    CORVANE_ERROR_NAME(MAPI_E_NOT_IN_QUEUE),
    CORVANE_ERROR_NAME(MAPI_E_NO_SUPPRESS),
    CORVANE_ERROR_NAME(MAPI_E_COLLISION),
    CORVANE_ERROR_NAME(MAPI_E_NOT_INITIALIZED),
    CORVANE_ERROR_NAME(MAPI_E_NON_STANDARD),
    CORVANE_ERROR_NAME(MAPI_E_NO_RECIPIENTS),
    CORVANE_ERROR_NAME(MAPI_E_SUBMITTED),
    CORVANE_ERROR_NAME(MAPI_E_HAS_FOLDERS),
    CORVANE_ERROR_NAME(MAPI_E_HAS_MESSAGES),
    CORVANE_ERROR_NAME(MAPI_E_FOLDER_CYCLE),
    CORVANE_ERROR_NAME(MAPI_E_AMBIGUOUS_RECIP),
    CORVANE_ERROR_NAME(MAPI_E_NO_ACCESS),
    CORVANE_ERROR_NAME(MAPI_E_NOT_ENOUGH_MEMORY),
    CORVANE_ERROR_NAME(MAPI_E_INVALID_PARAMETER),
}};
#undef CORVANE_ERROR_NAME

constexpr bool InAscendingOrder() {
  for (size_t i = 1; i < ErrorNames.size(); ++i)
    if (static_cast<ULONG>(ErrorNames[i - 1].Code) >= static_cast<ULONG>(ErrorNames[i].Code)) return false;
  return true;
}
static_assert(InAscendingOrder(), "the error-name table must stay sorted for the binary search");

}  // namespace

Exception::Exception(std::wstring AMessage)
    : FMessage(std::move(AMessage)), FMessageUtf8(Shared::WideToUtf8(FMessage)) {}

EMAPIError EMAPIError::CreateMAPI(std::nullptr_t, HRESULT AHr) {
  return EMAPIError(MAPIErrorMessage(nullptr, AHr), AHr);
}

EMAPIError EMAPIError::CreateSys(HRESULT AHr) { return EMAPIError(SystemText(AHr), AHr); }

EMAPIError EMAPIError::CreateMsg(std::wstring AMessage, HRESULT AHr) { return EMAPIError(std::move(AMessage), AHr); }

std::wstring MAPIErrorName(HRESULT hr) {
  const auto found =
      std::lower_bound(ErrorNames.begin(), ErrorNames.end(), static_cast<ULONG>(hr),
                       [](const TErrorName& AEntry, ULONG ACode) { return static_cast<ULONG>(AEntry.Code) < ACode; });
  return found != ErrorNames.end() && found->Code == hr ? found->Name : L"";
}

std::wstring MAPIErrorText(HRESULT hr) {
  std::wstring text = MAPIErrorName(hr);
  if (text.empty()) text = SystemText(hr);
  if (text.empty()) return L"MAPI error $" + Hex8(hr);
  return text + L" ($" + Hex8(hr) + L")";
}

std::wstring TMAPILastError::Lines(HRESULT hr) const {
  TMAPIBuffer<MAPI::MAPIERROR> error;
  HRESULT result;
  bool wide = true;
  try {
    result = FQuery(FIntf, hr, MAPI::MAPI_UNICODE, error.put());
    if (result == MAPI::MAPI_E_BAD_CHARWIDTH) {
      wide = false;
      result = FQuery(FIntf, hr, 0, error.put());
    }
  } catch (...) {
    result = MAPI::MAPI_E_NO_SUPPORT;
  }
  std::wstring lines;
  if (SUCCEEDED(result) && error) {
    if (error->lpszComponent != nullptr) lines += L"Component: " + ErrorString(error->lpszComponent, wide) + L"\r\n";
    if (error->lpszError != nullptr) {
      std::wstring text = ErrorString(error->lpszError, wide);
      if (!text.empty()) lines += text + L"\r\n";
    }
  }
  return lines;
}

std::wstring MAPIErrorMessage(std::nullptr_t, HRESULT hr) { return MAPIErrorText(hr); }

void MAPICheck(HRESULT hr) {
  if (FAILED(hr)) throw EMAPIError::CreateMAPI(nullptr, hr);
}

void MAPICheck(HRESULT hr, const wchar_t* AMessage) {
  if (FAILED(hr)) throw EMAPIError::CreateMsg(AMessage, hr);
}

bool IsServerBusyError(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

}  // namespace Corvane
