// One RAII holder per release function: COM references, MAPI buffers, row sets, address lists,
// module and kernel handles, and the start-up guards of COM and MAPI. Each holder is the only owner of what it holds;
// classes that keep one are move-only unless the holder itself can be copied (COM references AddRef on copy).
#pragma once

#include "ExtendedMAPI.h"

#include <utility>

namespace Corvane {

// A counted COM interface reference. put() releases what is held before handing out the address.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns (no AddRef).
  static TComPtr Attach(T* AIntf) {
    TComPtr result;
    result.FIntf = AIntf;
    return result;
  }
  // Shares a reference (AddRef).
  static TComPtr Share(T* AIntf) {
    if (AIntf) AIntf->AddRef();
    return Attach(AIntf);
  }
  TComPtr(const TComPtr& AOther) : FIntf(AOther.FIntf) {
    if (FIntf) FIntf->AddRef();
  }
  TComPtr(TComPtr&& AOther) noexcept : FIntf(std::exchange(AOther.FIntf, nullptr)) {}
  TComPtr& operator=(TComPtr AOther) noexcept {
    std::swap(FIntf, AOther.FIntf);
    return *this;
  }
  ~TComPtr() { reset(); }

  T* get() const { return FIntf; }
  T* operator->() const { return FIntf; }
  explicit operator bool() const { return FIntf != nullptr; }
  T** put() {
    reset();
    return &FIntf;
  }
  void reset() {
    if (T* intf = std::exchange(FIntf, nullptr)) intf->Release();
  }
  // Gives up ownership without releasing.
  [[nodiscard]] T* detach() { return std::exchange(FIntf, nullptr); }

  // QueryInterface with an explicit IID; AResult receives the new reference.
  template <class U>
  HRESULT QueryInterface(const IID& AIid, TComPtr<U>& AResult) const {
    if (!FIntf) return E_POINTER;
    return FIntf->QueryInterface(AIid, reinterpret_cast<void**>(AResult.put()));
  }

 private:
  T* FIntf = nullptr;
};

// Storage from MAPIAllocateBuffer, freed (with every block chained to it) by MAPIFreeBuffer.
template <class T>
class TMAPIBuffer {
 public:
  TMAPIBuffer() = default;
  explicit TMAPIBuffer(T* ABlock) : FBlock(ABlock) {}
  TMAPIBuffer(const TMAPIBuffer&) = delete;
  TMAPIBuffer& operator=(const TMAPIBuffer&) = delete;
  TMAPIBuffer(TMAPIBuffer&& AOther) noexcept : FBlock(std::exchange(AOther.FBlock, nullptr)) {}
  TMAPIBuffer& operator=(TMAPIBuffer&& AOther) noexcept {
    if (this != &AOther) {
      reset();
      FBlock = std::exchange(AOther.FBlock, nullptr);
    }
    return *this;
  }
  ~TMAPIBuffer() { reset(); }

  T* get() const { return FBlock; }
  T* operator->() const { return FBlock; }
  explicit operator bool() const { return FBlock != nullptr; }
  T** put() {
    reset();
    return &FBlock;
  }
  // For MAPI functions that return the block through an untyped LPVOID*.
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (T* block = std::exchange(FBlock, nullptr)) MAPI::MAPIFreeBuffer(block);
  }
  [[nodiscard]] T* release() { return std::exchange(FBlock, nullptr); }

 private:
  T* FBlock = nullptr;
};

// A holder whose release is a plain function of the held pointer (row sets, address lists).
template <class T, void (*Free)(T*)>
class TFreeHolder {
 public:
  TFreeHolder() = default;
  explicit TFreeHolder(T* AValue) : FValue(AValue) {}
  TFreeHolder(const TFreeHolder&) = delete;
  TFreeHolder& operator=(const TFreeHolder&) = delete;
  TFreeHolder(TFreeHolder&& AOther) noexcept : FValue(std::exchange(AOther.FValue, nullptr)) {}
  TFreeHolder& operator=(TFreeHolder&& AOther) noexcept {
    if (this != &AOther) {
      reset();
      FValue = std::exchange(AOther.FValue, nullptr);
    }
    return *this;
  }
  ~TFreeHolder() { reset(); }

  T* get() const { return FValue; }
  T* operator->() const { return FValue; }
  explicit operator bool() const { return FValue != nullptr; }
  T** put() {
    reset();
    return &FValue;
  }
  void reset() {
    if (T* value = std::exchange(FValue, nullptr)) Free(value);
  }
  [[nodiscard]] T* release() { return std::exchange(FValue, nullptr); }

 private:
  T* FValue = nullptr;
};

// A row set released with FreeProws.
using TRowSet = TFreeHolder<MAPI::SRowSet, MAPI::FreeProws>;
// An address list released with FreePadrlist.
using TAdrList = TFreeHolder<MAPI::ADRLIST, MAPI::FreePadrlist>;

namespace Detail {
inline void ReleaseModuleHandle(HINSTANCE__* AModule) { ::FreeLibrary(AModule); }
}  // namespace Detail
// A module handle released with FreeLibrary.
using TModuleHandle = TFreeHolder<HINSTANCE__, Detail::ReleaseModuleHandle>;

// A kernel handle (file, snapshot, event) closed with CloseHandle; null and INVALID_HANDLE_VALUE
// hold nothing.
class TKernelHandle {
 public:
  explicit TKernelHandle(HANDLE AHandle) : FHandle(AHandle) {}
  TKernelHandle(const TKernelHandle&) = delete;
  TKernelHandle& operator=(const TKernelHandle&) = delete;
  ~TKernelHandle() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

namespace Detail {
template <class T>
void ReleaseLocal(T* AMemory) {
  ::LocalFree(AMemory);
}
}  // namespace Detail
// Memory the system allocated with LocalAlloc for the caller (FormatMessage, CommandLineToArgvW).
template <class T>
using TLocalMemory = TFreeHolder<T, Detail::ReleaseLocal<T>>;

// COM joined on this thread (CoInitializeEx) for the guard's life; balanced by CoUninitialize only
// when this call joined it (a thread already in another apartment model keeps that one).
class TComApartment {
 public:
  explicit TComApartment(DWORD AModel) : FResult(::CoInitializeEx(nullptr, AModel)) {}
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;
  ~TComApartment() {
    if (SUCCEEDED(FResult)) ::CoUninitialize();
  }
  HRESULT Result() const { return FResult; }

 private:
  HRESULT FResult;
};

// MAPI initialised (MAPIInitialize) for the guard's life; balanced by MAPIUninitialize only when the
// call succeeded and the MAPI library is still loaded.
class TMAPIInitialization {
 public:
  explicit TMAPIInitialization(MAPI::MAPIINIT_0 AInit) : FResult(MAPI::MAPIInitialize(&AInit)) {}
  TMAPIInitialization(const TMAPIInitialization&) = delete;
  TMAPIInitialization& operator=(const TMAPIInitialization&) = delete;
  ~TMAPIInitialization() {
    if (SUCCEEDED(FResult) && GetMAPILoadInfo().Loaded) MAPI::MAPIUninitialize();
  }
  HRESULT Result() const { return FResult; }

 private:
  HRESULT FResult;
};

}  // namespace Corvane
