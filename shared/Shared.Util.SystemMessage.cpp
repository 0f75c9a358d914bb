#include "Shared.Util.SystemMessage.h"

#include <windows.h>

#include <memory>

namespace Shared {

namespace {

// Text FormatMessage allocated for the caller.
struct TLocalFree {
  void operator()(wchar_t* AText) const { ::LocalFree(AText); }
};

}  // namespace

std::wstring SystemMessage(uint32_t ACode) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, ACode, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const std::unique_ptr<wchar_t, TLocalFree> owned(text);
  std::wstring result = length != 0 && owned ? std::wstring(owned.get(), length) : std::wstring();
  while (!result.empty() && result.back() <= L' ') result.pop_back();
  return result;
}

}  // namespace Shared
