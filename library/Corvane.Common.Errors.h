// The library's exceptions and the text of MAPI results.
#pragma once

#include "ExtendedMAPI.h"

#include <exception>
#include <string>

namespace Corvane {

// Base of every exception the library raises. Printed as ClassName(), ": " and Message().
class Exception : public std::exception {
 public:
  explicit Exception(std::wstring AMessage);

  const std::wstring& Message() const { return FMessage; }
  // The class name callers print before the message.
  virtual std::wstring ClassName() const { return L"Exception"; }
  // The message in UTF-8.
  const char* what() const noexcept override { return FMessageUtf8.c_str(); }

 private:
  std::wstring FMessage;
  std::string FMessageUtf8;
};

// A failed MAPI call, or an error of the library's own that stands for a MAPI result code.
class EMAPIError : public Exception {
 public:
  // A message that is not a MAPI result: ErrorCode is 0.
  explicit EMAPIError(std::wstring AMessage) : Exception(std::move(AMessage)) {}

  // Message from MAPIErrorMessage: the provider's own explanation (when AIntf can give one) and
  // the text of AHr. AIntf is the MAPI object whose method failed, or nullptr.
  template <class TIntf>
  static EMAPIError CreateMAPI(TIntf* AIntf, HRESULT AHr);
  static EMAPIError CreateMAPI(std::nullptr_t, HRESULT AHr);
  // Message is the operating system's text for AHr.
  static EMAPIError CreateSys(HRESULT AHr);
  // Message is AMessage unchanged.
  static EMAPIError CreateMsg(std::wstring AMessage, HRESULT AHr);

  HRESULT GetErrorCode() const { return FErrorCode; }
  HRESULT GetSCode() const { return FErrorCode; }
  std::wstring ClassName() const override { return L"EMAPIError"; }

 protected:
  EMAPIError(std::wstring AMessage, HRESULT AHr) : Exception(std::move(AMessage)), FErrorCode(AHr) {}

 private:
  HRESULT FErrorCode = 0;
};

// The name of a MAPI result code as mapicode.h spells it; empty for a code without a name.
std::wstring MAPIErrorName(HRESULT hr);
// One line for a code: "NAME ($XXXXXXXX)", the system's text in that form, or "MAPI error $XXXXXXXX".
std::wstring MAPIErrorText(HRESULT hr);

// The provider's explanation of a failure, read from GetLastError of a MAPI object.
class TMAPILastError {
 public:
  // Calls AIntf->GetLastError(hr, AFlags, AError); any exception counts as no information.
  using TQuery = HRESULT (*)(void* AIntf, HRESULT hr, ULONG AFlags, MAPI::MAPIERROR** AError);
  TMAPILastError(void* AIntf, TQuery AQuery) : FIntf(AIntf), FQuery(AQuery) {}
  template <class TIntf>
  static TMAPILastError Of(TIntf* AIntf) {
    return TMAPILastError(AIntf, [](void* intf, HRESULT hr, ULONG flags, MAPI::MAPIERROR** error) {
      return static_cast<TIntf*>(intf)->GetLastError(hr, flags, error);
    });
  }
  // The component and error lines, each followed by CR LF; empty when there is nothing to tell.
  std::wstring Lines(HRESULT hr) const;

 private:
  void* FIntf;
  TQuery FQuery;
};

// The full message of an EMAPIError: the provider's lines, then MAPIErrorText(hr).
std::wstring MAPIErrorMessage(std::nullptr_t, HRESULT hr);
template <class TIntf>
std::wstring MAPIErrorMessage(TIntf* AIntf, HRESULT hr) {
  if (AIntf == nullptr) return MAPIErrorMessage(nullptr, hr);
  return TMAPILastError::Of(AIntf).Lines(hr) + MAPIErrorText(hr);
}

template <class TIntf>
EMAPIError EMAPIError::CreateMAPI(TIntf* AIntf, HRESULT AHr) {
  return EMAPIError(MAPIErrorMessage(AIntf, AHr), AHr);
}

// Raises EMAPIError when hr is a failure (bit 31 set). Warnings pass.
void MAPICheck(HRESULT hr);
// The same with AMessage as the text, for a failure the caller explains better than its code.
void MAPICheck(HRESULT hr, const wchar_t* AMessage);
// Raises EMAPIError with AIntf's explanation when hr is a failure; otherwise returns hr, so that a
// caller can still look at a warning.
template <class TIntf>
HRESULT MAPICheck(TIntf* AIntf, HRESULT hr) {
  if (FAILED(hr)) throw EMAPIError::CreateMAPI(AIntf, hr);
  return hr;
}

// True for the codes of a server too busy to take the call now.
bool IsServerBusyError(HRESULT hr);

}  // namespace Corvane
