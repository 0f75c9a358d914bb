// The control API of the session layer (MAPISimControl.h): fixture profiles, their store files, and
// the text of the last failing function without an object.
#include "MAPISimControl.h"

#include "session/Fixtures.h"
#include "session/Session.h"
#include "core/SimState.h"

#include <algorithm>
#include <cwchar>
#include <string>

using namespace mapisim;

namespace {

uint32_t CopyOut(const std::wstring& text, wchar_t* buffer, uint32_t cch) {
  if (buffer && cch > 0) {
    const size_t n = std::min<size_t>(text.size(), cch - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
  }
  return static_cast<uint32_t>(text.size() + 1);
}

std::wstring Directory() { return ResolveDataDirectory(DataDirectory()); }

}  // namespace

extern "C" {

HRESULT MAPISimCreateProfile(const wchar_t* name, const wchar_t* kind, BOOL makeDefault) {
  if (!name || !kind) return E_INVALIDARG;
  return CreateProfileWithStores(Directory(), name, kind, makeDefault != FALSE).hr;
}

HRESULT MAPISimDeleteProfile(const wchar_t* name) {
  if (!name) return E_INVALIDARG;
  return ProfileStore(Directory()).Delete(name).hr;
}

uint32_t MAPISimGetStoreFile(const wchar_t* profile, uint32_t index, wchar_t* buffer, uint32_t cch) {
  if (buffer && cch) buffer[0] = L'\0';
  if (!profile) return 0;
  const std::wstring directory = Directory();
  Profile found;
  if (!ProfileStore(directory).Find(profile, found).Ok()) return 0;
  const std::vector<StoreConfig> stores = ProfileStores(directory, found);
  if (index >= stores.size()) return 0;
  return CopyOut(JoinPath(directory, stores[index].fileName), buffer, cch);
}

uint32_t MAPISimGetLastFunctionError(HRESULT* hr, wchar_t* buffer, uint32_t cch) {
  std::wstring text;
  const HRESULT last = FunctionError(text);
  if (hr) *hr = last;
  return CopyOut(text, buffer, cch);
}

}  // extern "C"
