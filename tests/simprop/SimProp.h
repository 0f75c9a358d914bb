// Shared by the simulator's property tests: the toolchain's MAPI headers (these tests drive the
// simulator from its own side of the boundary), owning holders, and builders for tag arrays and values.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "SimMapi.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace SimProp {

using SimTest::Audit;
using SimTest::kIID_IMAPIProp;
using SimTest::kIID_IMessage;
using SimTest::Narrow;

// Property sets of mapiguid.h (OLE-style) and the one the toolchain lacks.
inline const GUID kPSMAPI = {0x00020328, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline const GUID kPSPublicStrings = {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline const GUID kPSInternetHeaders = {0x00020386, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// A property set of our own for numbered names.
inline const GUID kPSTest = {0x4A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

inline constexpr ULONG kStoreUnicodeOk = 0x00040000;  // STORE_UNICODE_OK
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);

struct TRelease {
  void operator()(IUnknown* AObject) const { AObject->Release(); }
};
template <class T>
using TCom = std::unique_ptr<T, TRelease>;

struct TFreeBuffer {
  void operator()(void* ABuffer) const { MAPIFreeBuffer(ABuffer); }
};
template <class T>
using TBuffer = std::unique_ptr<T, TFreeBuffer>;

// A store number no other test has used, so that each test starts with an empty name map.
inline uint32_t FreshStore() {
  static std::atomic<uint32_t> next{1000};
  return next++;
}

inline TCom<IMAPIProp> NewProp(uint32_t AStore, uint32_t AFlags = 0) {
  IUnknown* object = nullptr;
  EXPECT_EQ(MAPISimCreatePropObject(AStore, AFlags, &object), S_OK);
  if (!object) return nullptr;
  void* prop = nullptr;
  EXPECT_EQ(object->QueryInterface(kIID_IMAPIProp, &prop), S_OK);
  object->Release();
  return TCom<IMAPIProp>(static_cast<IMAPIProp*>(prop));
}

// An SPropTagArray held in a vector: the count, then the tags.
class TTags {
 public:
  TTags(std::initializer_list<ULONG> ATags) : FData{static_cast<ULONG>(ATags.size())} {
    FData.insert(FData.end(), ATags.begin(), ATags.end());
  }
  LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(FData.data()); }

 private:
  std::vector<ULONG> FData;
};

inline SPropValue Long(ULONG ATag, LONG AValue) {
  SPropValue v{ATag, 0, {}};
  v.Value.l = AValue;
  return v;
}
inline SPropValue Ansi(ULONG ATag, const char* AText) {
  SPropValue v{ATag, 0, {}};
  v.Value.lpszA = const_cast<char*>(AText);
  return v;
}
inline SPropValue Wide(ULONG ATag, const wchar_t* AText) {
  SPropValue v{ATag, 0, {}};
  v.Value.lpszW = const_cast<wchar_t*>(AText);
  return v;
}
inline SPropValue Bin(ULONG ATag, std::vector<BYTE>& ABytes) {
  SPropValue v{ATag, 0, {}};
  v.Value.bin = SBinary{static_cast<ULONG>(ABytes.size()), ABytes.data()};
  return v;
}

// SetProps of the values; the problems (empty when none).
inline std::vector<SPropProblem> Set(IMAPIProp* AProp, std::vector<SPropValue> AValues) {
  LPSPropProblemArray problems = nullptr;
  EXPECT_EQ(AProp->SetProps(static_cast<ULONG>(AValues.size()), AValues.data(), &problems), S_OK);
  TBuffer<SPropProblemArray> owner(problems);
  if (!problems) return {};
  return std::vector<SPropProblem>(problems->aProblem, problems->aProblem + problems->cProblem);
}

// GetProps of one tag.
struct TOne {
  HRESULT Hr = E_FAIL;
  TBuffer<SPropValue> Value;
};
inline TOne GetOne(IMAPIProp* AProp, ULONG ATag, ULONG AFlags = 0) {
  TTags tags{ATag};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  TOne one;
  one.Hr = AProp->GetProps(tags.get(), AFlags, &count, &values);
  one.Value.reset(values);
  EXPECT_EQ(count, values ? 1u : 0u);
  return one;
}

// A value as text: strings as their characters (PT_STRING8 bytes one per character, so that the
// bytes themselves are compared), numbers in decimal, errors in hex, multiple values joined by '|'.
inline std::wstring Describe(const SPropValue& AValue) {
  const auto hex = [](ULONG AValue) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%08X", AValue);
    return std::wstring(text);
  };
  const auto bytes = [](const char* AText) {
    std::wstring out;
    for (const char* p = AText; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
  };
  std::wstring out;
  switch (PROP_TYPE(AValue.ulPropTag)) {
    case PT_LONG: return std::to_wstring(AValue.Value.l);
    case PT_ERROR: return L"error " + hex(static_cast<ULONG>(AValue.Value.err));
    case PT_STRING8: return bytes(AValue.Value.lpszA);
    case PT_UNICODE: return AValue.Value.lpszW;
    case PT_BINARY: return L"bytes " + std::to_wstring(AValue.Value.bin.cb);
    case PT_MV_STRING8:
      for (ULONG i = 0; i < AValue.Value.MVszA.cValues; ++i)
        out += (i ? L"|" : L"") + bytes(AValue.Value.MVszA.lppszA[i]);
      return out;
    case PT_MV_UNICODE:
      for (ULONG i = 0; i < AValue.Value.MVszW.cValues; ++i)
        out += (i ? L"|" : L"") + std::wstring(AValue.Value.MVszW.lppszW[i]);
      return out;
    default: return L"type " + hex(PROP_TYPE(AValue.ulPropTag));
  }
}

// The tags GetPropList answers.
inline std::vector<ULONG> PropList(IMAPIProp* AProp, ULONG AFlags) {
  LPSPropTagArray tags = nullptr;
  EXPECT_EQ(AProp->GetPropList(AFlags, &tags), S_OK);
  TBuffer<SPropTagArray> owner(tags);
  if (!tags) return {};
  return std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues);
}

inline bool Has(const std::vector<ULONG>& ATags, ULONG ATag) {
  for (const ULONG tag : ATags)
    if (tag == ATag) return true;
  return false;
}

// Switches a provider mode for the scope.
class TMode {
 public:
  TMode(const wchar_t* AName, uint32_t AValue) : FName(AName) { EXPECT_EQ(MAPISimSetMode(AName, AValue), S_OK); }
  ~TMode() { MAPISimSetMode(FName, 0); }
  TMode(const TMode&) = delete;
  TMode& operator=(const TMode&) = delete;

 private:
  const wchar_t* FName;
};

// A whole stream read from its current position.
inline std::vector<BYTE> ReadAll(IStream* AStream) {
  std::vector<BYTE> out;
  BYTE chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(AStream->Read(chunk, sizeof chunk, &read)) && read > 0) out.insert(out.end(), chunk, chunk + read);
  return out;
}

inline TCom<IStream> OpenStream(IMAPIProp* AProp, ULONG ATag, ULONG AFlags, HRESULT AExpected = S_OK) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(AProp->OpenProperty(ATag, &IID_IStream, 0, AFlags, &unknown), AExpected);
  return TCom<IStream>(static_cast<IStream*>(unknown));
}

}  // namespace SimProp
