#include "Corvane.Notification.h"

#include "Corvane.Container.h"
#include "Corvane.PropConvert.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <exception>
#include <mutex>
#include <utility>

namespace Corvane {

using namespace MAPI;

namespace {

constexpr std::pair<TMAPIEventType, ULONG> kEventBits[] = {
    {evCriticalError, fnevCriticalError},
    {evNewMail, fnevNewMail},
    {evObjectCreated, fnevObjectCreated},
    {evObjectDeleted, fnevObjectDeleted},
    {evObjectModified, fnevObjectModified},
    {evObjectMoved, fnevObjectMoved},
    {evObjectCopied, fnevObjectCopied},
    {evSearchComplete, fnevSearchComplete},
    {evStatusObjectModified, fnevStatusObjectModified},
    {evExtended, fnevExtended},
};

// The IMAPIAdviseSink of one connection. Holds no reference on its owner, which detaches it when
// the connection closes: a notification still queued for the subscribing thread then goes nowhere.
// The lock keeps a detach on another thread from freeing the owner while it handles notifications.
class TMAPINotificationSink final : public TAdviseSinkBase {
 public:
  explicit TMAPINotificationSink(TMAPINotification* AOwner) : FOwner(AOwner) {}

  ULONG STDMETHODCALLTYPE OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    std::lock_guard lock(FMutex);
    if (lpNotifications == nullptr) return S_OK;
    // A handler may close the connection or free its owner: each event looks at the owner again.
    for (ULONG i = 0; i < cNotif && FOwner != nullptr; ++i) FOwner->HandleNotification(lpNotifications[i]);
    return S_OK;
  }
  void Detach() {
    std::lock_guard lock(FMutex);
    FOwner = nullptr;
  }

 private:
  std::recursive_mutex FMutex;  // a handler may close the connection from inside OnNotify
  TMAPINotification* FOwner;
};

TBytes IdBytes(ULONG ACount, const ENTRYID* AId) {
  if (ACount == 0 || AId == nullptr) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(AId);
  return TBytes(bytes, bytes + ACount);
}

// Text of a notification: wide when its flags carry MAPI_UNICODE, else 8-bit in the ANSI code page.
std::wstring NotifyText(const char* AText, ULONG AFlags) {
  if (AText == nullptr) return {};
  if (AFlags & MAPI_UNICODE) return reinterpret_cast<const wchar_t*>(AText);
  return Shared::AnsiToWide(AText, 0);
}

std::wstring ErrorText(const ERROR_NOTIFICATION& AError) {
  if (AError.lpMAPIError == nullptr) return {};
  std::wstring text = NotifyText(AError.lpMAPIError->lpszError, AError.ulFlags);
  if (AError.lpMAPIError->lpszComponent != nullptr)
    text += L" (" + NotifyText(AError.lpMAPIError->lpszComponent, AError.ulFlags) + L")";
  return text;
}

std::vector<uint32_t> TagsOf(const SPropTagArray* ATags) {
  if (ATags == nullptr) return {};
  return std::vector<uint32_t>(ATags->aulPropTag, ATags->aulPropTag + ATags->cValues);
}

// The provider's explanation of a failed Advise, read from the host when it can give one.
EMAPIError AdviseError(IUnknown* AHost, HRESULT AHr) {
  TComPtr<IUnknown> host = TComPtr<IUnknown>::Share(AHost);
  TComPtr<IMAPIProp> prop;
  if (SUCCEEDED(host.QueryInterface(IID_IMAPIProp, prop))) return EMAPIError::CreateMAPI(prop.get(), AHr);
  TComPtr<IMAPISession> session;
  if (SUCCEEDED(host.QueryInterface(IID_IMAPISession, session))) return EMAPIError::CreateMAPI(session.get(), AHr);
  return EMAPIError::CreateMAPI(nullptr, AHr);
}

}  // namespace

ULONG EventsToMask(TMAPIEvents AEvents) {
  ULONG mask = 0;
  for (const auto& [event, bit] : kEventBits)
    if (AEvents.Contains(event)) mask |= bit;
  return mask;
}

TMAPINotification::TMAPINotification(TComPtr<IUnknown> AHostObject, TMAPIAdviseProc AAdvise,
                                     TMAPIUnadviseProc AUnadvise)
    : FHostObject(std::move(AHostObject)), FAdviseProc(std::move(AAdvise)), FUnadviseProc(std::move(AUnadvise)) {
  if (!FAdviseProc)
    throw EMAPIError::CreateMsg(L"No Advise call was given to register with (AAdvise was nil).", E_INVALIDARG);
}

TMAPINotification::~TMAPINotification() { Unregister(); }

void TMAPINotification::SetActive(bool AValue) {
  if (AValue == GetActive()) return;
  if (AValue)
    Register();
  else
    Unregister();
}

void TMAPINotification::SetEvents(TMAPIEvents AValue) {
  if (AValue == FEvents) return;
  const bool active = GetActive();
  if (active) Unregister();
  FEvents = AValue;
  if (active) Register();
}

void TMAPINotification::Register() {
  const ULONG mask = EventsToMask(FEvents);
  if (mask == 0) return;
  auto sink = TComPtr<IMAPIAdviseSink>::Attach(new TMAPINotificationSink(this));
  // Delivered on this thread when it pumps messages; without the wrapper on MAPI's own thread.
  TComPtr<IMAPIAdviseSink> wrapped;
  if (FAILED(HrThisThreadAdviseSink(sink.get(), wrapped.put()))) wrapped = sink;
  uint64_t connection = 0;
  const HRESULT result = FAdviseProc(mask, wrapped.get(), connection);
  if (FAILED(result)) {
    FConnectionID = 0;
    static_cast<TMAPINotificationSink*>(sink.get())->Detach();
    throw AdviseError(FHostObject.get(), result);
  }
  FConnectionID = connection;
  FSink = std::move(sink);
}

void TMAPINotification::Unregister() {
  if (FConnectionID != 0 && FUnadviseProc) FUnadviseProc(FConnectionID);
  FConnectionID = 0;
  if (FSink) static_cast<TMAPINotificationSink*>(FSink.get())->Detach();
  FSink.reset();
}

void TMAPINotification::HandleNotification(const NOTIFICATION& ANotification) {
  // Nothing may leave the provider's callback: one failed event does not stop the next.
  try {
    Dispatch(ANotification);
  } catch (const Exception& e) {
    FLastHandlerError = e.ClassName() + L": " + e.Message();
  } catch (const std::exception& e) {
    FLastHandlerError = Shared::AnsiToWide(e.what(), CP_UTF8);
  } catch (...) {
    FLastHandlerError = L"unknown exception";
  }
}

const TMAPIObjectNotifyEvent* TMAPINotification::ObjectHandler(ULONG AEventType) const {
  switch (AEventType) {
    case fnevObjectCreated: return &OnObjectCreated;
    case fnevObjectDeleted: return &OnObjectDeleted;
    case fnevObjectModified: return &OnObjectModified;
    case fnevObjectMoved: return &OnObjectMoved;
    case fnevObjectCopied: return &OnObjectCopied;
    case fnevSearchComplete: return &OnSearchComplete;
    default: return nullptr;
  }
}

void TMAPINotification::Dispatch(const NOTIFICATION& ANotification) {
  switch (ANotification.ulEventType) {
    case fnevCriticalError: {
      const ERROR_NOTIFICATION& e = ANotification.info.err;
      if (OnCriticalError) OnCriticalError(*this, IdBytes(e.cbEntryID, e.lpEntryID), e.scode, ErrorText(e));
      return;
    }
    case fnevNewMail: {
      const NEWMAIL_NOTIFICATION& n = ANotification.info.newmail;
      if (OnNewMail)
        OnNewMail(*this, IdBytes(n.cbEntryID, n.lpEntryID), IdBytes(n.cbParentID, n.lpParentID),
                  NotifyText(n.lpszMessageClass, n.ulFlags), n.ulMessageFlags);
      return;
    }
    case fnevObjectCreated:
    case fnevObjectDeleted:
    case fnevObjectModified:
    case fnevObjectMoved:
    case fnevObjectCopied:
    case fnevSearchComplete: {
      const TMAPIObjectNotifyEvent& handler = *ObjectHandler(ANotification.ulEventType);
      const OBJECT_NOTIFICATION& o = ANotification.info.obj;
      if (handler)
        handler(*this, MAPIObjTypeToObjType(o.ulObjType), IdBytes(o.cbEntryID, o.lpEntryID),
                IdBytes(o.cbParentID, o.lpParentID), IdBytes(o.cbOldID, o.lpOldID),
                IdBytes(o.cbOldParentID, o.lpOldParentID), TagsOf(o.lpPropTagArray));
      return;
    }
    case fnevStatusObjectModified: {
      const STATUS_OBJECT_NOTIFICATION& s = ANotification.info.statobj;
      if (!OnStatusObjectModified) return;
      std::vector<TMAPINotifyProp> props;
      if (s.lpPropVals != nullptr)
        for (ULONG i = 0; i < s.cValues; ++i)
          props.push_back({s.lpPropVals[i].ulPropTag, PropToValue(&s.lpPropVals[i], static_cast<IMAPIProp*>(nullptr))});
      OnStatusObjectModified(*this, IdBytes(s.cbEntryID, s.lpEntryID), props);
      return;
    }
    case fnevExtended: {
      const EXTENDED_NOTIFICATION& x = ANotification.info.ext;
      if (OnExtended)
        OnExtended(*this, x.ulEvent,
                   x.pbEventParameters ? TBytes(x.pbEventParameters, x.pbEventParameters + x.cb) : TBytes{});
      return;
    }
    default: return;  // table notifications and unknown kinds are not this object's
  }
}

}  // namespace Corvane
