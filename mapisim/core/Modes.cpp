#include "core/Modes.h"

#include "core/SimMAPI.h"

#include <mutex>

namespace mapisim {
namespace {

struct ModeState {
  std::mutex mutex;
  Modes modes;
};

ModeState& State() {
  static ModeState& state = *new ModeState;  // never destroyed, like all shared state
  return state;
}

bool SameName(const wchar_t* a, const wchar_t* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

}  // namespace

Modes CurrentModes() {
  ModeState& s = State();
  std::lock_guard lock(s.mutex);
  return s.modes;
}

HRESULT SetMode(const wchar_t* name, uint32_t value) {
  if (!name) return E_INVALIDARG;
  ModeState& s = State();
  std::lock_guard lock(s.mutex);
  if (SameName(name, L"AnsiOnly")) {
    s.modes.ansiOnly = value != 0;
  } else if (SameName(name, L"EightBitStore")) {
    s.modes.eightBitStore = value != 0;
  } else if (SameName(name, L"GetPropsSizeLimit")) {
    s.modes.getPropsSizeLimit = value;
  } else if (SameName(name, L"RowsPerQueryCap")) {
    s.modes.rowsPerQueryCap = value;
  } else if (SameName(name, L"ApproximateRowCount")) {
    s.modes.approximateRowCount = value;
  } else {
    return MAPI_E_NOT_FOUND;
  }
  return S_OK;
}

void ResetModes() {
  ModeState& s = State();
  std::lock_guard lock(s.mutex);
  s.modes = Modes{};
}

}  // namespace mapisim
