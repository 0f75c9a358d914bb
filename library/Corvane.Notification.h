// TMAPINotification: MAPI notifications of one advise connection as typed events. The object does
// not know what it listens to: its creator gives it the host object and the two calls that open and
// close the connection (IMAPISession::Advise, IMsgStore::Advise, ...).
#pragma once

#include "Corvane.Base.h"
#include "Corvane.Common.Sets.h"
#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

enum TMAPIEventType : uint8_t {
  evCriticalError = 0,
  evNewMail = 1,
  evObjectCreated = 2,
  evObjectDeleted = 3,
  evObjectModified = 4,
  evObjectMoved = 5,
  evObjectCopied = 6,
  evSearchComplete = 7,
  evStatusObjectModified = 8,
  evExtended = 9,
};
using TMAPIEvents = TSmallSet<TMAPIEventType, uint16_t>;

// The MAPI event mask (fnev* bits) of a set of event kinds.
ULONG EventsToMask(TMAPIEvents AEvents);

struct TMAPINotifyProp {
  uint32_t PropTag = 0;
  TValue Value;
};

class TMAPINotification;

// Opens the connection with the mask and the sink, writing the connection number.
using TMAPIAdviseProc = std::function<HRESULT(ULONG AEventMask, MAPI::IMAPIAdviseSink* ASink, uint64_t& AConnection)>;
using TMAPIUnadviseProc = std::function<HRESULT(uint64_t AConnection)>;

using TMAPICriticalErrorEvent = std::function<void(TMAPINotification& Sender, const TBytes& EntryID, HRESULT ErrorCode,
                                                   const std::wstring& ErrorMessage)>;
using TMAPINewMailEvent = std::function<void(TMAPINotification& Sender, const TBytes& EntryID, const TBytes& ParentID,
                                             const std::wstring& MessageClass, uint32_t MessageFlags)>;
using TMAPIObjectNotifyEvent =
    std::function<void(TMAPINotification& Sender, TMAPIObjType ObjType, const TBytes& EntryID, const TBytes& ParentID,
                       const TBytes& OldID, const TBytes& OldParentID, const std::vector<uint32_t>& PropTags)>;
using TMAPIStatusObjectEvent =
    std::function<void(TMAPINotification& Sender, const TBytes& EntryID, const std::vector<TMAPINotifyProp>& Props)>;
using TMAPIExtendedEvent =
    std::function<void(TMAPINotification& Sender, uint32_t ExtendedEvent, const TBytes& EventParameters)>;

class TMAPINotification {
 public:
  // Raises EMAPIError (E_INVALIDARG) when AAdvise is empty. AUnadvise may be empty.
  TMAPINotification(TComPtr<IUnknown> AHostObject, TMAPIAdviseProc AAdvise, TMAPIUnadviseProc AUnadvise);
  // Unregisters; never raises.
  ~TMAPINotification();
  TMAPINotification(const TMAPINotification&) = delete;
  TMAPINotification& operator=(const TMAPINotification&) = delete;

  bool GetActive() const { return FConnectionID != 0; }
  void SetActive(bool AValue);
  TMAPIEvents GetEvents() const { return FEvents; }
  // While active: unregisters and registers again with the new set.
  void SetEvents(TMAPIEvents AValue);
  uint64_t GetConnectionID() const { return FConnectionID; }
  // What the last handler (or the conversion of its notification) raised; empty when none did.
  // Nothing may leave a MAPI callback, so the sink keeps it here and goes on with the next event.
  const std::wstring& GetLastHandlerError() const { return FLastHandlerError; }

  TMAPICriticalErrorEvent OnCriticalError;
  TMAPINewMailEvent OnNewMail;
  TMAPIObjectNotifyEvent OnObjectCreated, OnObjectDeleted, OnObjectModified, OnObjectMoved, OnObjectCopied,
      OnSearchComplete;
  TMAPIStatusObjectEvent OnStatusObjectModified;
  TMAPIExtendedEvent OnExtended;

  // One notification of an OnNotify call; the sink calls it for each, in order. Never raises.
  void HandleNotification(const MAPI::NOTIFICATION& ANotification);

 private:
  void Register();
  void Unregister();
  void Dispatch(const MAPI::NOTIFICATION& ANotification);
  const TMAPIObjectNotifyEvent* ObjectHandler(ULONG AEventType) const;

  TComPtr<IUnknown> FHostObject;
  TMAPIAdviseProc FAdviseProc;
  TMAPIUnadviseProc FUnadviseProc;
  uint64_t FConnectionID = 0;
  TMAPIEvents FEvents;
  // The sink of the open connection; detached on unregister so that queued events go nowhere.
  TComPtr<MAPI::IMAPIAdviseSink> FSink;
  std::wstring FLastHandlerError;
};

// A notification object on AHost (IMAPISession, IMsgStore, IAddrBook: each has Advise with an entry
// identifier and Unadvise) for AEntryID, with AEvents, registered at once. The caller owns it.
template <class THost>
std::unique_ptr<TMAPINotification> NotifyOnHost(THost* AHost, const TBytes& AEntryID, TMAPIEvents AEvents) {
  const auto host = TComPtr<THost>::Share(AHost);
  auto advise = [host, AEntryID](ULONG AMask, MAPI::IMAPIAdviseSink* ASink, uint64_t& AConnection) {
    ULONG_PTR connection = 0;
    auto* id = AEntryID.empty() ? nullptr : reinterpret_cast<MAPI::LPENTRYID>(const_cast<uint8_t*>(AEntryID.data()));
    const HRESULT result = host->Advise(static_cast<ULONG>(AEntryID.size()), id, AMask, ASink, &connection);
    AConnection = connection;
    return result;
  };
  auto unadvise = [host](uint64_t AConnection) { return host->Unadvise(static_cast<ULONG_PTR>(AConnection)); };
  auto notification = std::make_unique<TMAPINotification>(TComPtr<IUnknown>::Share(AHost), advise, unadvise);
  notification->SetEvents(AEvents);
  notification->SetActive(true);
  return notification;
}

}  // namespace Corvane
