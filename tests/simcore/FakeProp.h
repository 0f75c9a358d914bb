// A property object for the utilities that call IMAPIProp::GetProps (HrGetOneProp, FPropExists).
// It answers by property id whatever type was asked, as a careless provider might, so that the
// callers' own tag checks are what is tested. Values come back in MAPI memory, as a provider's do.
#pragma once

#include "SimCore.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace SimCore {

class TFakeProp : public IMAPIProp {
 public:
  // Holds `AValue` (fixed-size types, PT_ERROR, or PT_UNICODE whose text it copies).
  void Add(const SPropValue& AValue) { FValues.push_back(AValue); }
  // Every GetProps fails with AHr.
  void FailWith(HRESULT AHr) { FFailure = AHr; }
  const std::vector<ULONG>& AskedTags() const { return FAskedTags; }

  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP GetProps(LPSPropTagArray lpPropTagArray, ULONG, ULONG* lpcValues, LPSPropValue* lppPropArray) override {
    *lpcValues = 0;
    *lppPropArray = nullptr;
    if (FAILED(FFailure)) return FFailure;
    const ULONG count = lpPropTagArray->cValues;
    LPSPropValue values = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(count * sizeof(SPropValue), reinterpret_cast<void**>(&values)); FAILED(hr))
      return hr;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
      const ULONG tag = lpPropTagArray->aulPropTag[i];
      FAskedTags.push_back(tag);
      const SPropValue* stored = Find(PROP_ID(tag));
      if (!stored) {
        values[i].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
        values[i].Value.err = MAPI_E_NOT_FOUND;
      } else {
        values[i] = *stored;
        if (PROP_TYPE(stored->ulPropTag) == PT_UNICODE) {
          const size_t cb = (std::wcslen(stored->Value.lpszW) + 1) * sizeof(wchar_t);
          if (HRESULT hr =
                  MAPIAllocateMore(static_cast<ULONG>(cb), values, reinterpret_cast<void**>(&values[i].Value.lpszW));
              FAILED(hr)) {
            MAPIFreeBuffer(values);
            return hr;
          }
          std::memcpy(values[i].Value.lpszW, stored->Value.lpszW, cb);
        }
      }
      if (PROP_TYPE(values[i].ulPropTag) == PT_ERROR) result = MAPI_W_ERRORS_RETURNED;
    }
    *lpcValues = count;
    *lppPropArray = values;
    return result;
  }

  STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }

 private:
  const SPropValue* Find(ULONG AId) const {
    for (const SPropValue& value : FValues)
      if (PROP_ID(value.ulPropTag) == AId) return &value;
    return nullptr;
  }

  std::vector<SPropValue> FValues;
  std::vector<ULONG> FAskedTags;
  HRESULT FFailure = S_OK;
};

}  // namespace SimCore
