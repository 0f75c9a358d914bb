// Shared by the tests that drive the simulator from its own side of the boundary (the toolchain's
// MAPI headers, linked to mapisim.dll): interface ids, holders of references, MAPI blocks and row
// sets, the audit, a data directory of the test's own, and the text of the last failed function.
#pragma once

#include <windows.h>

#include <mapix.h>
#include <mapiutil.h>

#include "MAPISimControl.h"
#include "SimAudit.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace SimTest {

inline constexpr IID kIID_IMAPITable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIAdviseSink = {0x00020302, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIProp = {0x00020303, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMsgStore = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IExchangeManageStore = {
    0x559D10B0, 0xA772, 0x11CD, {0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};

inline constexpr ULONG kMdbOnline = 0x00000100;

// IExchangeManageStore as far as the tests call it: IUnknown, then CreateStoreEntryID. Outside any
// unnamed namespace: with no implementation in sight the compiler would otherwise take its calls
// for unreachable.
struct IManageStore : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateStoreEntryID(LPSTR lpszMsgStoreDN, LPSTR lpszMailboxDN, ULONG ulFlags,
                                                       ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE EntryIDFromSourceKey(ULONG, BYTE*, ULONG, BYTE*, ULONG*, LPENTRYID*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRights(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMailboxTable(LPSTR, LPMAPITABLE*, ULONG) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPublicFolderTable(LPSTR, LPMAPITABLE*, ULONG) = 0;
};

// A counted reference released at scope end.
template <class T>
class TRef {
 public:
  TRef() = default;
  explicit TRef(T* AObject) : FObject(AObject) {}
  ~TRef() { Reset(); }
  TRef(TRef&& AOther) noexcept : FObject(std::exchange(AOther.FObject, nullptr)) {}
  TRef& operator=(TRef&& AOther) noexcept {
    if (this != &AOther) {
      Reset();
      FObject = std::exchange(AOther.FObject, nullptr);
    }
    return *this;
  }
  T* operator->() const { return FObject; }
  T* get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  T** put() {
    Reset();
    return &FObject;
  }
  void Reset() {
    if (FObject) FObject->Release();
    FObject = nullptr;
  }

 private:
  T* FObject = nullptr;
};

// A MAPI block freed with MAPIFreeBuffer.
template <class T>
class TBuffer {
 public:
  ~TBuffer() { MAPIFreeBuffer(FBlock); }
  T** put() { return &FBlock; }
  T* get() const { return FBlock; }
  T* operator->() const { return FBlock; }

 private:
  T* FBlock = nullptr;
};

// A row set freed with FreeProws.
class TRows {
 public:
  ~TRows() { FreeProws(FRows); }
  LPSRowSet* put() {
    FreeProws(FRows);
    FRows = nullptr;
    return &FRows;
  }
  LPSRowSet get() const { return FRows; }
  LPSRowSet operator->() const { return FRows; }
  ULONG Count() const { return FRows ? FRows->cRows : 0; }
  const SRow& operator[](ULONG AIndex) const { return FRows->aRow[AIndex]; }

 private:
  LPSRowSet FRows = nullptr;
};

// An advise sink that lives on the test's stack: counted, never deleted; the test's own OnNotify.
class TStackSink : public IMAPIAdviseSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIID_IMAPIAdviseSink) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++FRefs; }
  STDMETHODIMP_(ULONG) Release() override { return --FRefs; }
  ULONG Refs() const { return FRefs; }

 private:
  std::atomic<ULONG> FRefs{1};
};

inline MAPISimAudit Audit() {
  MAPISimAudit audit{};
  audit.cbSize = sizeof(audit);
  EXPECT_EQ(MAPISimGetAudit(&audit), S_OK);
  return audit;
}

// A data directory of the test's own, chosen for the simulator, and MAPI initialised, for the
// test's life; the data directory chosen before is restored afterwards.
class TSimData {
 public:
  TSimData() {
    FPrevious.resize(MAPISimGetDataDirectory(nullptr, 0));
    MAPISimGetDataDirectory(FPrevious.data(), static_cast<uint32_t>(FPrevious.size()));
    FPrevious.pop_back();
    EXPECT_EQ(MAPISimSetDataDirectory(FDirectory.Path().c_str()), S_OK);
    EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
  }
  ~TSimData() {
    MAPIUninitialize();
    MAPISimSetDataDirectory(FPrevious.c_str());
  }
  TSimData(const TSimData&) = delete;
  TSimData& operator=(const TSimData&) = delete;
  const CorvaneTest::TTempDirectory& Directory() const { return FDirectory; }

 private:
  CorvaneTest::TTempDirectory FDirectory;
  std::wstring FPrevious;
};

// MAPISimGetLastFunctionError: the text, and the result it was for in AResult.
inline std::wstring LastFunctionError(HRESULT* AResult = nullptr) {
  HRESULT hr = S_OK;
  std::wstring text(MAPISimGetLastFunctionError(&hr, nullptr, 0), L'\0');
  MAPISimGetLastFunctionError(&hr, text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();
  if (AResult) *AResult = hr;
  return text;
}

// For messages and traces: characters beyond ASCII become '?'.
inline std::string Narrow(const std::wstring& AText) {
  std::string out;
  for (const wchar_t c : AText) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace SimTest
