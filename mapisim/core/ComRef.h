// Counted references to COM objects, so that every AddRef has its Release on every path.
#pragma once

#include "core/Audit.h"

#include <utility>

namespace mapisim {

// One reference to `T`: released when the holder goes, copied with AddRef, moved without.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already holds (a new object, an out-parameter).
  static ComRef Adopt(T* object) {
    ComRef ref;
    ref.m_object = object;
    return ref;
  }
  // Adds a reference of its own to an object someone else holds.
  static ComRef Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }
  ~ComRef() { Reset(); }
  ComRef(const ComRef& other) : m_object(other.m_object) {
    if (m_object) m_object->AddRef();
  }
  ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // Releases what it holds and lets a call store a new reference in it.
  T** put() {
    Reset();
    return &m_object;
  }
  // Hands the reference to the caller (an out-parameter).
  T* Detach() { return std::exchange(m_object, nullptr); }
  void Reset() {
    if (T* object = std::exchange(m_object, nullptr)) object->Release();
  }

 private:
  T* m_object = nullptr;
};

// A reference the simulator holds on one of its client's objects (an advise sink). Counted in the
// audit for as long as it is held, so a sink kept after its connection ended shows as a leak.
template <class T>
class ClientRef {
 public:
  ClientRef(T* object, const wchar_t* kind) : m_ref(ComRef<T>::Share(object)), m_kind(kind) {
    AuditClientReferenceTaken(m_kind);
  }
  ~ClientRef() { AuditClientReferenceReleased(m_kind); }
  ClientRef(const ClientRef&) = delete;
  ClientRef& operator=(const ClientRef&) = delete;

  T* get() const { return m_ref.get(); }
  T* operator->() const { return m_ref.get(); }

 private:
  ComRef<T> m_ref;
  const wchar_t* m_kind;
};

}  // namespace mapisim
