// IMAPIProp for every simulated object (MS-OXCPRPT, the MAPI reference): PropCore does the work
// over a PropBag; PropObject<Interface> is the COM object that exposes it through an interface
// derived from IMAPIProp. Later areas derive their cores from PropCore (computed properties,
// commit, other OpenProperty interfaces) and their objects from PropObject<IMessage> and the like.
#pragma once

#include "core/ComObject.h"
#include "core/ComRef.h"
#include "core/LastError.h"
#include "core/Modes.h"
#include "props/PropBag.h"
#include "core/SimMAPI.h"
#include "store/Stores.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mapisim {

class PropCore;

// Answered by QueryInterface of every simulator property object, so that CopyTo and CopyProps
// reach the destination's PropCore.
extern const IID kIID_ISimPropAccess;
struct ISimPropAccess : public IUnknown {
  virtual PropCore& Core() = 0;
};

class PropCore {
 public:
  struct Identity {
    std::shared_ptr<SimStore> store;
    ULONG objectType = MAPI_MESSAGE;  // PR_OBJECT_TYPE
    bool readOnly = false;            // opened without write access
  };

  // `owner` is the COM object that holds this core; streams keep it alive.
  PropCore(IUnknown& owner, Identity identity);
  virtual ~PropCore() = default;
  PropCore(const PropCore&) = delete;
  PropCore& operator=(const PropCore&) = delete;

  // The IMAPIProp methods.
  HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError);
  HRESULT SaveChanges(ULONG ulFlags);
  HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppPropArray);
  HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray);
  HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags, LPUNKNOWN* lppUnk);
  HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems);
  HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems);
  HRESULT CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, LPCIID lpInterface,
                 LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems);
  HRESULT CopyProps(LPSPropTagArray lpIncludeProps, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
                    LPSPropProblemArray* lppProblems);
  HRESULT GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
                          LPMAPINAMEID** lpppPropNames);
  HRESULT GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags);

  // A property stream's Commit: `bytes` become the value of `tag` (PT_BINARY, PT_STRING8,
  // PT_UNICODE or PT_OBJECT; strings without a terminator).
  HRESULT CommitStream(ULONG tag, const std::vector<BYTE>& bytes);

 protected:
  // The computed properties: answered in place of stored ones and never written or deleted.
  virtual void AddComputed(PropBag& computed) const;
  // SaveChanges' own work for objects that keep a stored state (messages, attachments, folders).
  virtual HRESULT Commit(ULONG ulFlags);
  // CopyTo's sub-objects (a message's recipients and attachments) into `dest`, each unless
  // `excluded` names its property's id; both objects are locked.
  virtual SCODE CopySubObjects(PropCore& dest, const std::function<bool(ULONG)>& excluded, ULONG ulFlags);
  // OpenProperty for an interface other than IStream.
  virtual HRESULT OpenOther(ULONG ulPropTag, LPCIID lpiid, ULONG ulFlags, LPUNKNOWN* lppUnk);

  PropBag& Bag() { return m_bag; }
  const PropBag& Bag() const { return m_bag; }
  SimStore& Store() { return *m_store; }
  // For derived objects' own methods: their failures reach GetLastError.
  LastError& Errors() { return m_lastError; }
  bool Writable() const { return m_writable; }
  // The lock every IMAPIProp call holds while it works on the values; a derived object's own method
  // that changes them takes it before any lock of its own.
  std::unique_lock<std::recursive_mutex> LockValues() const { return std::unique_lock(m_mutex); }

 private:
  class Call;

  PropBag Computed() const;
  StoredValue ReadValue(ULONG tag, ULONG ulFlags, const PropBag& computed, const Modes& modes) const;
  // Stores one value as SetProps does; S_OK or the error of its problem.
  SCODE WriteValue(const SPropValue& value, const PropBag& computed, const Modes& modes);
  std::vector<ULONG> ListTags(ULONG ulFlags, const PropBag& computed) const;
  HRESULT StreamContent(ULONG tag, const PropBag& computed, std::vector<BYTE>& content) const;
  SCODE CopyEntry(const PropBag::Entry& entry, PropCore& dest, const PropBag& destComputed, ULONG ulFlags);
  // The destination of CopyTo or CopyProps, checked against the flags; locks nothing.
  HRESULT CopyTarget(Call& call, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags, ComRef<ISimPropAccess>& target);
  void Touch() { m_modified = true; }

  IUnknown& m_owner;
  std::shared_ptr<SimStore> m_store;
  ULONG m_objectType;
  bool m_writable;
  mutable std::recursive_mutex m_mutex;
  LastError m_lastError;
  PropBag m_bag;
  uint64_t m_objectNumber;
  bool m_saved = false;  // PR_ENTRYID exists after the first SaveChanges
  bool m_modified = false;
  FILETIME m_created{};
  FILETIME m_lastModified{};
  std::vector<BYTE> m_searchKey;
};

// The COM object: IUnknown and the IMAPIProp methods of `Interface` (IMAPIProp or an interface
// derived from it) over a core of type `CoreType`.
template <class Interface, class CoreType = PropCore>
class PropObject : public ComObject<Interface, kIID_IMAPIProp>, public ISimPropAccess {
 public:
  // `kind` names the object in the audit; `iid` is the interface's own IID besides IMAPIProp's.
  template <class... Args>
  PropObject(const wchar_t* kind, const IID& iid, Args&&... args)
      : ComObject<Interface, kIID_IMAPIProp>(kind),
        m_iid(iid),
        m_core(static_cast<Interface&>(*this), std::forward<Args>(args)...) {}

  PropCore& Core() override { return m_core; }

  // ISimPropAccess shares the object's IUnknown.
  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override { return Unknown::QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return Unknown::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return Unknown::Release(); }

  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    return m_core.GetLastError(hResult, ulFlags, lppMAPIError);
  }
  STDMETHODIMP SaveChanges(ULONG ulFlags) override { return m_core.SaveChanges(ulFlags); }
  STDMETHODIMP GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                        LPSPropValue* lppPropArray) override {
    return m_core.GetProps(lpPropTagArray, ulFlags, lpcValues, lppPropArray);
  }
  STDMETHODIMP GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
    return m_core.GetPropList(ulFlags, lppPropTagArray);
  }
  STDMETHODIMP OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                            LPUNKNOWN* lppUnk) override {
    return m_core.OpenProperty(ulPropTag, lpiid, ulInterfaceOptions, ulFlags, lppUnk);
  }
  STDMETHODIMP SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override {
    return m_core.SetProps(cValues, lpPropArray, lppProblems);
  }
  STDMETHODIMP DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
    return m_core.DeleteProps(lpPropTagArray, lppProblems);
  }
  // No progress or dialog is shown: ulUIParam and lpProgress are not used.
  STDMETHODIMP CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG, LPMAPIPROGRESS,
                      LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) override {
    return m_core.CopyTo(ciidExclude, rgiidExclude, lpExcludeProps, lpInterface, lpDestObj, ulFlags, lppProblems);
  }
  STDMETHODIMP CopyProps(LPSPropTagArray lpIncludeProps, ULONG, LPMAPIPROGRESS, LPCIID lpInterface, LPVOID lpDestObj,
                         ULONG ulFlags, LPSPropProblemArray* lppProblems) override {
    return m_core.CopyProps(lpIncludeProps, lpInterface, lpDestObj, ulFlags, lppProblems);
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
                               LPMAPINAMEID** lpppPropNames) override {
    return m_core.GetNamesFromIDs(lppPropTags, lpPropSetGuid, ulFlags, lpcPropNames, lpppPropNames);
  }
  STDMETHODIMP GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                               LPSPropTagArray* lppPropTags) override {
    return m_core.GetIDsFromNames(cPropNames, lppPropNames, ulFlags, lppPropTags);
  }

 protected:
  using Unknown = ComObject<Interface, kIID_IMAPIProp>;

  CoreType& TheCore() { return m_core; }
  void* OtherInterface(REFIID riid) override {
    if (IsEqualIID(riid, m_iid)) return static_cast<Interface*>(this);
    if (IsEqualIID(riid, kIID_ISimPropAccess)) return static_cast<ISimPropAccess*>(this);
    return nullptr;
  }

 private:
  const IID m_iid;
  CoreType m_core;
};

// A new, unsaved standalone property object of simulated store `store` (MAPISimCreatePropObject).
HRESULT CreateStandalonePropObject(uint32_t store, bool readOnly, IUnknown** object);

}  // namespace mapisim
