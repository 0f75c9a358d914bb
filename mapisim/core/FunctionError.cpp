#include "core/FunctionError.h"

#include "core/WholeProcess.h"

#include <mutex>

namespace mapisim {
namespace {

struct FunctionErrorState {
  std::mutex mutex;
  HRESULT hr = S_OK;
  std::wstring text;
};

FunctionErrorState& TheFunctionError() {
  static FunctionErrorState& state = *new FunctionErrorState;  // never destroyed, like all shared state
  return state;
}

}  // namespace

void SetFunctionError(HRESULT hr, std::wstring text) {
  if (FAILED(hr)) TraceFunctionFailure(hr, text);
  FunctionErrorState& state = TheFunctionError();
  std::lock_guard lock(state.mutex);
  state.hr = hr;
  state.text = std::move(text);
}

HRESULT FunctionError(std::wstring& text) {
  FunctionErrorState& state = TheFunctionError();
  std::lock_guard lock(state.mutex);
  text = state.text;
  return state.hr;
}

void ClearFunctionError() { SetFunctionError(S_OK, {}); }

}  // namespace mapisim
