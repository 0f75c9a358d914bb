// Provider modes switched by the control API (MAPISimSetMode); MAPISimReset restores the defaults.
// They apply to every simulated store and to objects already handed out.
#pragma once

#include <windows.h>

#include <cstdint>

namespace mapisim {

struct Modes {
  bool ansiOnly = false;             // MAPI_UNICODE and PT_UNICODE refused with MAPI_E_BAD_CHARWIDTH
  bool eightBitStore = false;        // text kept as 8-bit bytes in the system code page
  uint32_t getPropsSizeLimit = 0;    // bytes; 0 = no limit
  uint32_t rowsPerQueryCap = 0;      // rows per IMAPITable::QueryRows; 0 = no cap
  uint32_t approximateRowCount = 0;  // step of approximate counts and positions; 0 = exact
};

Modes CurrentModes();
// S_OK, E_INVALIDARG for NULL, MAPI_E_NOT_FOUND for an unknown name (matched ignoring case).
HRESULT SetMode(const wchar_t* name, uint32_t value);
void ResetModes();

}  // namespace mapisim
