// IUnknown for the simulator's COM objects: one reference count, one audited life.
#pragma once

#include "core/Audit.h"
#include "core/SimMAPI.h"

#include <atomic>

namespace mapisim {

// `Interface` answered for IID_IUnknown and each of `Iids`; the object counts as `kind` in the audit
// for as long as it lives and deletes itself on its last Release.
template <class Interface, const IID&... Iids>
class ComObject : public Interface {
 public:
  explicit ComObject(const wchar_t* kind) : m_audit(kind) {}
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, Iids) || ...))
      *ppv = static_cast<Interface*>(this);
    else
      *ppv = OtherInterface(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }

  // An extra reference unless the object is on its way out (found through a plain pointer).
  bool TryAddRef() {
    ULONG refs = m_refs.load();
    while (refs != 0)
      if (m_refs.compare_exchange_weak(refs, refs + 1)) return true;
    return false;
  }

 protected:
  // For objects that answer more than `Interface`: the pointer for `riid`, or nullptr.
  virtual void* OtherInterface(REFIID) { return nullptr; }

 private:
  AuditedObject m_audit;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace mapisim
