// A base for scripted MAPI objects of the library's declarations: IUnknown without counting (the
// object lives on the test's stack) and every IMAPIProp method answering MAPI_E_NO_SUPPORT, so that a
// fake overrides only what its test scripts.
#pragma once

#include "ExtendedMAPI.h"

namespace CorvaneTest {

template <class TInterface>
class TPropStub : public TInterface {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** AOut) override {
    *AOut = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetLastError(HRESULT, ULONG, Corvane::MAPI::LPMAPIERROR* AError) override {
    *AError = nullptr;
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP SaveChanges(ULONG) override { return Corvane::MAPI::MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetProps(Corvane::MAPI::LPSPropTagArray, ULONG, ULONG*, Corvane::MAPI::LPSPropValue*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetPropList(ULONG, Corvane::MAPI::LPSPropTagArray*) override { return Corvane::MAPI::MAPI_E_NO_SUPPORT; }
  STDMETHODIMP OpenProperty(ULONG, Corvane::MAPI::LPCIID, ULONG, ULONG, LPUNKNOWN*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP SetProps(ULONG, Corvane::MAPI::LPSPropValue, Corvane::MAPI::LPSPropProblemArray*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP DeleteProps(Corvane::MAPI::LPSPropTagArray, Corvane::MAPI::LPSPropProblemArray*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP CopyTo(ULONG, Corvane::MAPI::LPCIID, Corvane::MAPI::LPSPropTagArray, ULONG_PTR,
                      Corvane::MAPI::LPMAPIPROGRESS, Corvane::MAPI::LPCIID, LPVOID, ULONG,
                      Corvane::MAPI::LPSPropProblemArray*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP CopyProps(Corvane::MAPI::LPSPropTagArray, ULONG_PTR, Corvane::MAPI::LPMAPIPROGRESS,
                         Corvane::MAPI::LPCIID, LPVOID, ULONG, Corvane::MAPI::LPSPropProblemArray*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetNamesFromIDs(Corvane::MAPI::LPSPropTagArray*, LPGUID, ULONG, ULONG*,
                               Corvane::MAPI::LPMAPINAMEID**) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetIDsFromNames(ULONG, Corvane::MAPI::LPMAPINAMEID*, ULONG, Corvane::MAPI::LPSPropTagArray*) override {
    return Corvane::MAPI::MAPI_E_NO_SUPPORT;
  }
};

}  // namespace CorvaneTest
