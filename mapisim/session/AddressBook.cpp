#include "session/AddressBook.h"

#include "core/ComObject.h"
#include "core/Connection.h"
#include "core/LastError.h"
#include "core/Text.h"
#include "session/MailUser.h"

namespace mapisim {
namespace {

// {00020309-0000-0000-C000-000000000046}
constexpr IID kIID_IAddrBook = {0x00020309, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0002030A-0000-0000-C000-000000000046}
constexpr IID kIID_IMailUser = {0x0002030A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The flags IAddrBook::OpenEntry documents; the cache and GAL flags change nothing here.
constexpr ULONG kMapiGalOnly = 0x00000080;
constexpr ULONG kMapiNoCache = 0x00000200;
constexpr ULONG kMapiCacheOnly = 0x00004000;
constexpr ULONG kOpenEntryFlags =
    MAPI_MODIFY | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS | kMapiGalOnly | kMapiNoCache | kMapiCacheOnly;

constexpr wchar_t kLater[] = L"the address book beyond opening mail users is not simulated yet";

bool IsMailUserInterface(LPCIID iid) {
  return !iid || IsEqualIID(*iid, kIID_IMailUser) || IsEqualIID(*iid, kIID_IMAPIProp) || IsEqualIID(*iid, IID_IUnknown);
}

class AddressBook final : public ComObject<IAddrBook, kIID_IAddrBook, kIID_IMAPIProp> {
 public:
  AddressBook() : ComObject(L"IAddrBook") {}

  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    return m_lastError.Method(L"IAddrBook::GetLastError", hResult, ulFlags, lppMAPIError);
  }
  STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                         LPUNKNOWN* lppUnk) override;

  // IMAPIProp of the address book itself.
  STDMETHODIMP SaveChanges(ULONG ulFlags) override { return NoSupport(L"SaveChanges", ulFlags); }
  STDMETHODIMP GetProps(LPSPropTagArray, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppPropArray) override {
    return NoSupport(L"GetProps", ulFlags, lpcValues, lppPropArray);
  }
  STDMETHODIMP GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
    return NoSupport(L"GetPropList", ulFlags, lppPropTagArray);
  }
  STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG ulFlags, LPUNKNOWN* lppUnk) override {
    return NoSupport(L"OpenProperty", ulFlags, lppUnk);
  }
  STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray* lppProblems) override {
    return NoSupport(L"SetProps", 0, lppProblems);
  }
  STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray* lppProblems) override {
    return NoSupport(L"DeleteProps", 0, lppProblems);
  }
  STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG ulFlags,
                      LPSPropProblemArray* lppProblems) override {
    return NoSupport(L"CopyTo", ulFlags, lppProblems);
  }
  STDMETHODIMP CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG ulFlags,
                         LPSPropProblemArray* lppProblems) override {
    return NoSupport(L"CopyProps", ulFlags, lppProblems);
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG ulFlags, ULONG* lpcPropNames,
                               LPMAPINAMEID** lpppPropNames) override {
    return NoSupport(L"GetNamesFromIDs", ulFlags, lpcPropNames, lpppPropNames);
  }
  STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG ulFlags, LPSPropTagArray* lppPropTags) override {
    return NoSupport(L"GetIDsFromNames", ulFlags, lppPropTags);
  }

  // The rest of IAddrBook.
  STDMETHODIMP CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG ulFlags, ULONG* lpulResult) override {
    return NoSupport(L"CompareEntryIDs", ulFlags, lpulResult);
  }
  STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG* lpulConnection) override {
    return NoSupport(L"Advise", 0, PublishedConnection(lpulConnection));
  }
  STDMETHODIMP Unadvise(ULONG) override { return NoSupport(L"Unadvise", 0); }
  STDMETHODIMP CreateOneOff(LPTSTR, LPTSTR, LPTSTR, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    return NoSupport(L"CreateOneOff", ulFlags, lpcbEntryID, lppEntryID);
  }
  STDMETHODIMP NewEntry(ULONG_PTR, ULONG ulFlags, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG* lpcbEIDNewEntry,
                        LPENTRYID* lppEIDNewEntry) override {
    return NoSupport(L"NewEntry", ulFlags, lpcbEIDNewEntry, lppEIDNewEntry);
  }
  STDMETHODIMP ResolveName(ULONG_PTR, ULONG ulFlags, LPTSTR, LPADRLIST) override {
    return NoSupport(L"ResolveName", ulFlags);
  }
  STDMETHODIMP Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override { return NoSupport(L"Address", 0); }
  STDMETHODIMP Details(ULONG*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPTSTR,
                       ULONG ulFlags) override {
    return NoSupport(L"Details", ulFlags);
  }
  STDMETHODIMP RecipOptions(ULONG_PTR, ULONG ulFlags, LPADRENTRY) override {
    return NoSupport(L"RecipOptions", ulFlags);
  }
  STDMETHODIMP QueryDefaultRecipOpt(LPTSTR, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) override {
    return NoSupport(L"QueryDefaultRecipOpt", ulFlags, lpcValues, lppOptions);
  }
  STDMETHODIMP GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    return NoSupport(L"GetPAB", 0, lpcbEntryID, lppEntryID);
  }
  STDMETHODIMP SetPAB(ULONG, LPENTRYID) override { return NoSupport(L"SetPAB", 0); }
  STDMETHODIMP GetDefaultDir(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override {
    return NoSupport(L"GetDefaultDir", 0, lpcbEntryID, lppEntryID);
  }
  STDMETHODIMP SetDefaultDir(ULONG, LPENTRYID) override { return NoSupport(L"SetDefaultDir", 0); }
  STDMETHODIMP GetSearchPath(ULONG ulFlags, LPSRowSet* lppSearchPath) override {
    return NoSupport(L"GetSearchPath", ulFlags, lppSearchPath);
  }
  STDMETHODIMP SetSearchPath(ULONG ulFlags, LPSRowSet) override { return NoSupport(L"SetSearchPath", ulFlags); }
  STDMETHODIMP PrepareRecips(ULONG ulFlags, LPSPropTagArray, LPADRLIST) override {
    return NoSupport(L"PrepareRecips", ulFlags);
  }

 private:
  // Logged as IAddrBook::<method>; each output the caller gave is cleared first.
  template <class... Out>
  HRESULT NoSupport(const wchar_t* method, ULONG flags, Out*... outs) {
    const std::wstring name = std::wstring(L"IAddrBook::") + method;
    MethodCall call(m_lastError, name.c_str(), flags, {});
    ((outs ? void(*outs = Out{}) : void()), ...);
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, kLater);
  }

  LastError m_lastError;
};

STDMETHODIMP AddressBook::OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                    ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
  MethodCall call(m_lastError, L"IAddrBook::OpenEntry", ulFlags, L"cb=" + std::to_wstring(cbEntryID));
  if (lppUnk) *lppUnk = nullptr;
  if (lpulObjType) *lpulObjType = 0;
  if (call.Fault()) return call.Result();
  if (!lppUnk || !lpulObjType || (cbEntryID && !lpEntryID))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no object or type pointer, or no entry id");
  if (ulFlags & ~kOpenEntryFlags)
    return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags " + Hex(ulFlags & ~kOpenEntryFlags));
  if (cbEntryID == 0) return call.Answer(MAPI_E_NO_SUPPORT, L"the address book's containers are not simulated yet");
  PropBag values;
  if (const Outcome found = MailUserValues(reinterpret_cast<const BYTE*>(lpEntryID), cbEntryID, values); !found.Ok())
    return call.Answer(found.hr, found.message);
  if (ulFlags & MAPI_MODIFY) return call.Answer(MAPI_E_NO_ACCESS, L"address-book entries are read-only");
  if (!IsMailUserInterface(lpInterface))
    return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED, L"a mail user answers IMailUser and IMAPIProp only");
  *lppUnk = CreateMailUser(std::move(values));
  *lpulObjType = MAPI_MAILUSER;
  return call.Ok();
}

}  // namespace

IAddrBook* CreateAddressBook() { return new AddressBook; }

}  // namespace mapisim
