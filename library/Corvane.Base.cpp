#include "Corvane.Base.h"

namespace Corvane {

TMAPIObjType TMAPIBase::GetMAPIObjType() { return static_cast<TMAPIObjType>(FObjectType); }

void TMAPIBase::CheckMAPIObject(bool ARaise) {
  if (!FMAPIObject && ARaise) throw EMAPIError(L"NULL Interface.");
}

void TMAPIBase::SetOwner(TMAPIBase* AOwner) {
  if (FOwner == nullptr) FOwner = AOwner;
}

void TMAPIBase::SetIMISession(TMAPIBase* ASession) {
  if (FIMISession == nullptr) FIMISession = ASession;
}

TComPtr<MAPI::IMAPISession> TMAPIBase::GetMAPISession() {
  if (FMAPISession == nullptr && FIMISession != nullptr && FIMISession != this)
    FMAPISession = FIMISession->GetMAPISession().get();
  return TComPtr<MAPI::IMAPISession>::Share(FMAPISession);
}

void TMAPIBase::SetMAPISession(MAPI::IMAPISession* ASession) {
  if (FMAPISession == nullptr) FMAPISession = ASession;
}

void TMAPIBase::RaiseLastResult(HRESULT ACode) {
  if (ACode == 0 && hr == 0) return;
  throw ErrorFor(ACode != 0 ? ACode : hr);
}

HRESULT TMAPIBase::Check(HRESULT AResult) {
  hr = AResult;
  if (FAILED(AResult)) throw ErrorFor(AResult);
  return AResult;
}

EMAPIError TMAPIBase::ErrorFor(HRESULT ACode) { return EMAPIError::CreateMAPI(nullptr, ACode); }

}  // namespace Corvane
