// Test helpers: an SRestriction written out as text (every member, so that a wrong member, a stray
// reserved field or a value in the wrong union member shows), and the MAPI memory a conversion used.
#pragma once

#include "Corvane.Common.Holders.h"
#include "ExtendedMAPI.h"
#include "MAPIMacros.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace RestrictionTest {

using namespace Corvane::MAPI;

inline std::wstring Hex32(ULONG AValue) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%08lX", static_cast<unsigned long>(AValue));
  return text;
}

inline std::wstring HexBytes(const void* AData, size_t ACount) {
  std::wstring text;
  for (size_t i = 0; i < ACount; ++i) {
    wchar_t pair[4];
    std::swprintf(pair, 4, L"%02X", static_cast<const uint8_t*>(AData)[i]);
    text += pair;
  }
  return text;
}

inline std::wstring DumpValue(const SPropValue* AProp) {
  if (AProp == nullptr) return L"nil";
  const _PV& v = AProp->Value;
  std::wstring text = Hex32(AProp->ulPropTag) + L"=";
  switch (PROP_TYPE(AProp->ulPropTag)) {
    case PT_UNICODE: return text + (v.lpszW ? L"W'" + std::wstring(v.lpszW) + L"'" : L"W:nil");
    case PT_STRING8: return text + (v.lpszA ? L"A'" + HexBytes(v.lpszA, std::strlen(v.lpszA)) + L"'" : L"A:nil");
    case PT_BINARY: return text + L"X'" + HexBytes(v.bin.lpb, v.bin.cb) + L"'";
    case PT_LONG: return text + std::to_wstring(v.l);
    case PT_I8: return text + std::to_wstring(v.li.QuadPart);
    case PT_BOOLEAN: return text + Hex32(v.b);
    case PT_SYSTIME: return text + Hex32(v.ft.dwHighDateTime) + Hex32(v.ft.dwLowDateTime);
    case PT_MV_LONG: {
      text += L"[";
      for (ULONG i = 0; i < v.MVl.cValues; ++i) text += (i ? L"," : L"") + std::to_wstring(v.MVl.lpl[i]);
      return text + L"]";
    }
    case PT_MV_UNICODE: {
      text += L"[";
      for (ULONG i = 0; i < v.MVszW.cValues; ++i) text += (i ? L",'" : L"'") + std::wstring(v.MVszW.lppszW[i]) + L"'";
      return text + L"]";
    }
    default: return text + L"?";
  }
}

inline std::wstring Dump(const SRestriction* ARes);

inline std::wstring DumpList(ULONG ACount, const SRestriction* AChildren) {
  if (AChildren == nullptr) return L"{nil*" + std::to_wstring(ACount) + L"}";
  std::wstring text = L"{";
  for (ULONG i = 0; i < ACount; ++i) text += (i ? L";" : L"") + Dump(&AChildren[i]);
  return text + L"}";
}

inline std::wstring DumpValues(ULONG ACount, const SPropValue* AValues) {
  if (AValues == nullptr) return L"nil*" + std::to_wstring(ACount);
  std::wstring text;
  for (ULONG i = 0; i < ACount; ++i) text += (i ? L"," : L"") + DumpValue(&AValues[i]);
  return text;
}

inline std::wstring Dump(const SRestriction* ARes) {
  if (ARes == nullptr) return L"nil";
  const auto& r = ARes->res;
  const auto n = [](ULONG AValue) { return std::to_wstring(AValue); };
  switch (ARes->rt) {
    case RES_AND: return L"AND" + DumpList(r.resAnd.cRes, r.resAnd.lpRes);
    case RES_OR: return L"OR" + DumpList(r.resOr.cRes, r.resOr.lpRes);
    case RES_NOT: return L"NOT(" + n(r.resNot.ulReserved) + L"){" + Dump(r.resNot.lpRes) + L"}";
    case RES_CONTENT:
      return L"CONTENT(" + Hex32(r.resContent.ulFuzzyLevel) + L"," + Hex32(r.resContent.ulPropTag) + L"," +
             DumpValue(r.resContent.lpProp) + L")";
    case RES_PROPERTY:
      return L"PROPERTY(" + n(r.resProperty.relop) + L"," + Hex32(r.resProperty.ulPropTag) + L"," +
             DumpValue(r.resProperty.lpProp) + L")";
    case RES_COMPAREPROPS:
      return L"COMPARE(" + n(r.resCompareProps.relop) + L"," + Hex32(r.resCompareProps.ulPropTag1) + L"," +
             Hex32(r.resCompareProps.ulPropTag2) + L")";
    case RES_BITMASK:
      return L"BITMASK(" + n(r.resBitMask.relBMR) + L"," + Hex32(r.resBitMask.ulPropTag) + L"," +
             Hex32(r.resBitMask.ulMask) + L")";
    case RES_SIZE:
      return L"SIZE(" + n(r.resSize.relop) + L"," + Hex32(r.resSize.ulPropTag) + L"," + n(r.resSize.cb) + L")";
    case RES_EXIST:
      return L"EXIST(" + n(r.resExist.ulReserved1) + L"," + Hex32(r.resExist.ulPropTag) + L"," +
             n(r.resExist.ulReserved2) + L")";
    case RES_SUBRESTRICTION: return L"SUB(" + Hex32(r.resSub.ulSubObject) + L"){" + Dump(r.resSub.lpRes) + L"}";
    case RES_COMMENT:
      return L"COMMENT(" + DumpValues(r.resComment.cValues, r.resComment.lpProp) + L"){" + Dump(r.resComment.lpRes) +
             L"}";
    case RES_COUNT: return L"COUNT(" + n(r.resCount.ulCount) + L"){" + Dump(r.resCount.lpRes) + L"}";
    case RES_ANNOTATION:
      return L"ANNOTATION(" + DumpValues(r.resAnnotation.cValues, r.resAnnotation.lpProp) + L"){" +
             Dump(r.resAnnotation.lpRes) + L"}";
    default: return L"rt=" + n(ARes->rt);
  }
}

// The simulator writes pointers as "0x" and 16 upper-case digits.
inline std::wstring PointerText(const void* APointer) {
  wchar_t text[24];
  std::swprintf(text, 24, L"0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(APointer)));
  return text;
}

inline uint32_t LiveBlocks() { return CorvaneTest::SimReadAudit().liveBlocks; }

inline size_t CountCalls(const wchar_t* AMethod) {
  size_t count = 0;
  for (const auto& call : CorvaneTest::SimCallLog()) count += call.Method == AMethod ? 1 : 0;
  return count;
}

// Since the call log was last cleared: exactly one MAPIAllocateBuffer, which made ARoot, and every
// MAPIAllocateMore linked to ARoot.
inline void ExpectOneChain(const void* ARoot) {
  size_t roots = 0;
  for (const auto& call : CorvaneTest::SimCallLog()) {
    if (call.Method == L"MAPIAllocateBuffer") {
      ++roots;
      EXPECT_NE(call.Detail.find(L"-> " + PointerText(ARoot)), std::wstring::npos);
    } else if (call.Method == L"MAPIAllocateMore") {
      EXPECT_NE(call.Detail.find(L"parent=" + PointerText(ARoot)), std::wstring::npos) << call.Detail.c_str();
    }
  }
  EXPECT_EQ(roots, 1u);
}

// A MAPI root block standing for a caller's parent, freed at the end of the test.
class TParentBlock {
 public:
  TParentBlock() { EXPECT_EQ(MAPIAllocateBuffer(8, FBlock.put_void()), S_OK); }
  void* get() const { return FBlock.get(); }

 private:
  Corvane::TMAPIBuffer<uint8_t> FBlock;
};

// Every test here needs the simulator's memory: a test that found no simulator would prove nothing.
class TSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Corvane::IsMAPILoaded());
    ASSERT_NE(CorvaneTest::SimModule(), nullptr);
    CorvaneTest::SimCallLogClear();
  }
};

}  // namespace RestrictionTest
