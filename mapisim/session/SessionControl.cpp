// The control API of the session layer (MAPISimControl.h): fixture profiles, their store files, and
// the text of the last failing function without an object.
#include "MAPISimControl.h"

#include "session/Fixtures.h"
#include "core/Modes.h"
#include "core/Text.h"
#include "core/FunctionError.h"
#include "session/SessionEvents.h"
#include "store/EntryIds.h"
#include "store/MailboxSide.h"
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

// A text of an event in the width the provider speaks: wide, or 8-bit in the ANSI-only mode.
class EventText {
 public:
  EventText(const wchar_t* text, bool ansi) : m_wide(text ? text : L""), m_ansi(ToCodePage(m_wide, CP_ACP)) {
    m_text = !text ? nullptr : ansi ? reinterpret_cast<LPTSTR>(m_ansi.data()) : reinterpret_cast<LPTSTR>(m_wide.data());
  }
  LPTSTR Get() const { return m_text; }

 private:
  std::wstring m_wide;
  std::string m_ansi;
  LPTSTR m_text = nullptr;
};

LPENTRYID IdOf(const MAPISimEvent& event) {
  return event.cb ? reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(event.bytes)) : nullptr;
}

// fnevSearchComplete for the folder the event's bytes name, through its store's connections.
HRESULT RaiseSearchComplete(const MAPISimEvent& event, uint32_t* reached) {
  StoreConfig config;
  ObjectKind kind{};
  uint32_t number = 0;
  if (!event.bytes || !FindStoreByEntryId(Directory(), event.bytes, event.cb, config).Ok() ||
      !ParseObjectEntryId(config, event.bytes, event.cb, kind, number) || kind != ObjectKind::Folder)
    return MAPI_E_INVALID_ENTRYID;
  std::shared_ptr<MailboxSide> side;
  if (const Outcome outcome = MailboxSide::Get(config, side); !outcome.Ok()) return outcome.hr;
  const ULONG count = side->RaiseObjectEvent(fnevSearchComplete, number);
  if (reached) *reached = count;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT MAPISimRaiseEvent(const MAPISimEvent* event, uint32_t* reached) {
  if (reached) *reached = 0;
  if (!event) return E_INVALIDARG;
  if (event->eventType == fnevSearchComplete) return RaiseSearchComplete(*event, reached);
  const bool ansi = CurrentModes().ansiOnly;
  NOTIFICATION n{};
  n.ulEventType = event->eventType;
  const EventText error(event->errorText, ansi);
  const EventText component(event->component, ansi);
  MAPIERROR details{MAPI_ERROR_VERSION, error.Get(), component.Get(), 0, 0};
  switch (event->eventType) {
    case fnevCriticalError:
      n.info.err.cbEntryID = event->cb;
      n.info.err.lpEntryID = IdOf(*event);
      n.info.err.scode = event->scode;
      n.info.err.ulFlags = ansi ? 0 : MAPI_UNICODE;
      n.info.err.lpMAPIError = event->errorText ? &details : nullptr;
      break;
    case fnevExtended:
      n.info.ext.ulEvent = event->extendedEvent;
      n.info.ext.cb = event->cb;
      n.info.ext.pbEventParameters = event->cb ? const_cast<uint8_t*>(event->bytes) : nullptr;
      break;
    case fnevStatusObjectModified:
      n.info.statobj.cbEntryID = event->cb;
      n.info.statobj.lpEntryID = IdOf(*event);
      n.info.statobj.cValues = event->cProps;
      n.info.statobj.lpPropVals = static_cast<LPSPropValue>(const_cast<void*>(event->props));
      break;
    default: return E_INVALIDARG;
  }
  const ULONG count = RaiseSessionEvent(n);
  if (reached) *reached = count;
  return S_OK;
}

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
