// For the library's tests: the code and the message of the EMAPIError an action raises.
#pragma once

#include "Corvane.Common.Errors.h"

#include <functional>
#include <string>

namespace CorvaneTest {

// S_OK when the action raised nothing; E_FAIL for an error without a code.
inline HRESULT CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Corvane::EMAPIError& error) {
    return error.GetErrorCode() ? error.GetErrorCode() : E_FAIL;
  }
  return S_OK;
}

inline std::wstring MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Corvane::EMAPIError& error) {
    return error.Message();
  }
  return L"(no error)";
}

}  // namespace CorvaneTest
