// What the last failing call of an object was about, for its GetLastError.
#pragma once

#include "SimMAPI.h"

#include <mutex>
#include <string>

namespace mapisim {

class LastError {
 public:
  // Remembers `hr` (a failure or a warning) with the text that says what failed.
  void Set(HRESULT hr, std::wstring text);
  // GetLastError: a MAPIERROR in MAPI memory for the remembered result, in the width MAPI_UNICODE
  // asks for; NULL when `hr` is not the remembered result.
  HRESULT Answer(HRESULT hr, ULONG flags, LPMAPIERROR* out) const;

 private:
  mutable std::mutex m_mutex;
  HRESULT m_hr = S_OK;
  std::wstring m_text;
};

inline constexpr wchar_t kComponent[] = L"MAPI simulator (mapisim)";

}  // namespace mapisim
