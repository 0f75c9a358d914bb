// An address book that resolves as scripted, for the resolving paths of the recipient helpers: it
// records what PrepareRecips and ResolveName were given and replaces each entry's values, as a
// provider does (the old block freed, a new one allocated), or refuses a name it cannot resolve.
#pragma once

#include "Corvane.Common.Errors.h"
#include "MAPIMacros.h"
#include "PropStub.h"

#include <cstring>
#include <string>
#include <vector>

namespace RecipientFakes {

using namespace Corvane::MAPI;

class TScriptedAddrBook : public CorvaneTest::TPropStub<IAddrBook> {
 public:
  // Names it cannot resolve: ResolveName answers MAPI_E_NOT_FOUND when an entry has one.
  std::wstring Unknown = L"Nobody";
  std::vector<ULONG> PreparedTags;
  ULONG_PTR ResolvedUIParam = 0;
  ULONG ResolvedFlags = 0;
  int ResolveCalls = 0;

  STDMETHODIMP OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP Unadvise(ULONG_PTR) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP CreateOneOff(LPSTR, LPSTR, LPSTR, ULONG, ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override {
    return MAPI_E_NO_SUPPORT;
  }
  // Each entry becomes "<name> (resolved)", an EX recipient with the entry id 01 02 03, an EX address and
  // an SMTP address.
  STDMETHODIMP ResolveName(ULONG_PTR AUIParam, ULONG AFlags, LPSTR, LPADRLIST AList) override {
    ++ResolveCalls;
    ResolvedUIParam = AUIParam;
    ResolvedFlags = AFlags;
    for (ULONG i = 0; i < AList->cEntries; ++i)
      if (NameOf(AList->aEntries[i]) == Unknown) return MAPI_E_NOT_FOUND;
    for (ULONG i = 0; i < AList->cEntries; ++i) {
      ADRENTRY& entry = AList->aEntries[i];
      const std::wstring name = NameOf(entry) + L" (resolved)";
      LONG type = MAPI_TO;
      for (ULONG v = 0; v < entry.cValues; ++v)
        if (entry.rgPropVals[v].ulPropTag == PR_RECIPIENT_TYPE) type = entry.rgPropVals[v].Value.l;
      SPropValue* values = nullptr;
      if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue) * 6, reinterpret_cast<void**>(&values)))) return E_OUTOFMEMORY;
      values[0].ulPropTag = PR_DISPLAY_NAME_W;
      values[0].Value.lpszW = Text(name, values);
      values[1].ulPropTag = PR_ADDRTYPE_W;
      values[1].Value.lpszW = Text(L"EX", values);
      values[2].ulPropTag = PR_RECIPIENT_TYPE;
      values[2].Value.l = type;
      values[3].ulPropTag = PR_ENTRYID;
      values[3].Value.bin.cb = 3;
      MAPIAllocateMore(3, values, reinterpret_cast<void**>(&values[3].Value.bin.lpb));
      std::memcpy(values[3].Value.bin.lpb, "\x01\x02\x03", 3);
      values[4].ulPropTag = PR_SMTP_ADDRESS_W;
      values[4].Value.lpszW = Text(L"resolved@corvane.example", values);
      values[5].ulPropTag = PR_EMAIL_ADDRESS_W;
      values[5].Value.lpszW = Text(L"/o=Corvane/cn=resolved", values);
      MAPIFreeBuffer(entry.rgPropVals);
      entry.rgPropVals = values;
      entry.cValues = 6;
    }
    return S_OK;
  }
  STDMETHODIMP Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPSTR, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP QueryDefaultRecipOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetPAB(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetPAB(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetDefaultDir(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetDefaultDir(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetSearchPath(ULONG, LPSRowSet*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetSearchPath(ULONG, LPSRowSet) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP PrepareRecips(ULONG, LPSPropTagArray ATags, LPADRLIST) override {
    PreparedTags.assign(ATags->aulPropTag, ATags->aulPropTag + ATags->cValues);
    return S_OK;
  }

 private:
  static std::wstring NameOf(const ADRENTRY& AEntry) {
    for (ULONG v = 0; v < AEntry.cValues; ++v)
      if (AEntry.rgPropVals[v].ulPropTag == PR_DISPLAY_NAME_W) return AEntry.rgPropVals[v].Value.lpszW;
    return L"";
  }
  static wchar_t* Text(const std::wstring& AText, void* AParent) {
    void* block = nullptr;
    MAPIAllocateMore(static_cast<ULONG>((AText.size() + 1) * sizeof(wchar_t)), AParent, &block);
    std::memcpy(block, AText.c_str(), (AText.size() + 1) * sizeof(wchar_t));
    return static_cast<wchar_t*>(block);
  }
};

}  // namespace RecipientFakes
