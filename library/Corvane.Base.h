// TMAPIBase: the root of every wrapper class. It holds the wrapped MAPI interface, the last MAPI
// result, and the links to its owner and its session object.
#pragma once

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"

#include <atomic>
#include <cstdint>

namespace Corvane {

// The MAPI object types (PR_OBJECT_TYPE), each equal to the MAPI constant of the same number.
enum TMAPIObjType : uint32_t {
  omUndefined = 0,
  omSTORE = 1,
  omADDRBOOK = 2,
  omFOLDER = 3,
  omABCONT = 4,
  omMESSAGE = 5,
  omMAILUSER = 6,
  omATTACH = 7,
  omDISTLIST = 8,
  omPROFSECT = 9,
  omSTATUS = 10,
  omSESSION = 11,
  omFORMINFO = 12,
};

// The reference counting of the library's advise sinks, which answer IUnknown and IMAPIAdviseSink.
class TAdviseSinkBase : public MAPI::IMAPIAdviseSink {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == MAPI::IID_IMAPIAdviseSink) {
      *ppv = static_cast<MAPI::IMAPIAdviseSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = --FRefs;
    if (refs == 0) delete this;
    return refs;
  }

 protected:
  virtual ~TAdviseSinkBase() = default;

 private:
  std::atomic<ULONG> FRefs{1};
};

class TMAPIBase {
 public:
  TMAPIBase() = default;
  virtual ~TMAPIBase() = default;
  TMAPIBase(const TMAPIBase&) = delete;
  TMAPIBase& operator=(const TMAPIBase&) = delete;

  // The result of the last MAPI call the object made and kept.
  HRESULT hr = 0;

  virtual TMAPIObjType GetMAPIObjType();
  // Raises "NULL Interface." when there is no MAPI object and ARaise is set.
  virtual void CheckMAPIObject(bool ARaise);

  TMAPIBase* GetOwner() const { return FOwner; }
  // The links are set once; later calls change nothing.
  void SetOwner(TMAPIBase* AOwner);
  void SetIMISession(TMAPIBase* ASession);
  // The session's IMAPISession, found through the session object on first use; a new reference.
  TComPtr<MAPI::IMAPISession> GetMAPISession();
  // Kept without a reference; the first value wins.
  void SetMAPISession(MAPI::IMAPISession* ASession);

  // Raises EMAPIError for ACode, or for hr when ACode is 0; nothing when both are 0.
  void RaiseLastResult(HRESULT ACode = 0);
  // Keeps AResult in hr; a failure raises the wrapped object's error, a warning is returned.
  HRESULT Check(HRESULT AResult);

 protected:
  // The error for a failed call of the wrapped object, with the provider's explanation.
  virtual EMAPIError ErrorFor(HRESULT ACode);

  TMAPIBase* FOwner = nullptr;
  TMAPIBase* FIMISession = nullptr;
  MAPI::IMAPISession* FMAPISession = nullptr;
  TComPtr<IUnknown> FMAPIObject;
  ULONG FObjectType = 0;
};

}  // namespace Corvane
