// ScCountProps, ScCopyProps, ScDupPropset and PropCopyMore over every property type, and
// PpropFindProp.
#include "SimCore.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

using namespace SimCore;

namespace {

// Types the toolchain's headers do not name (MS-OXCDATA 2.11.1).
constexpr ULONG kPtServerId = 0x00FB;
constexpr ULONG kPtRestriction = 0x00FD;
constexpr ULONG kPtRuleAction = 0x00FE;

// ---- What a value points to, found independently of the simulator ----

struct TPiece {
  const void* Data;
  size_t Size;
  bool HoldsPointers;  // an array of string or binary pointers
};

std::vector<TPiece> Pieces(const SPropValue& AValue) {
  ULONG type = PROP_TYPE(AValue.ulPropTag);
  if (type & MV_INSTANCE) type &= ~MVI_FLAG;
  const auto& v = AValue.Value;
  std::vector<TPiece> pieces;
  switch (type) {
    case PT_STRING8: pieces.push_back({v.lpszA, std::strlen(v.lpszA) + 1, false}); break;
    case PT_UNICODE: pieces.push_back({v.lpszW, (std::wcslen(v.lpszW) + 1) * sizeof(wchar_t), false}); break;
    case PT_BINARY:
    case kPtServerId: pieces.push_back({v.bin.lpb, v.bin.cb, false}); break;
    case PT_CLSID: pieces.push_back({v.lpguid, sizeof(GUID), false}); break;
    case PT_MV_I2: pieces.push_back({v.MVi.lpi, v.MVi.cValues * sizeof(short), false}); break;
    case PT_MV_LONG: pieces.push_back({v.MVl.lpl, v.MVl.cValues * sizeof(LONG), false}); break;
    case PT_MV_R4: pieces.push_back({v.MVflt.lpflt, v.MVflt.cValues * sizeof(float), false}); break;
    case PT_MV_DOUBLE: pieces.push_back({v.MVdbl.lpdbl, v.MVdbl.cValues * sizeof(double), false}); break;
    case PT_MV_APPTIME: pieces.push_back({v.MVat.lpat, v.MVat.cValues * sizeof(double), false}); break;
    case PT_MV_CURRENCY: pieces.push_back({v.MVcur.lpcur, v.MVcur.cValues * sizeof(CURRENCY), false}); break;
    case PT_MV_SYSTIME: pieces.push_back({v.MVft.lpft, v.MVft.cValues * sizeof(FILETIME), false}); break;
    case PT_MV_I8: pieces.push_back({v.MVli.lpli, v.MVli.cValues * sizeof(LARGE_INTEGER), false}); break;
    case PT_MV_CLSID: pieces.push_back({v.MVguid.lpguid, v.MVguid.cValues * sizeof(GUID), false}); break;
    case PT_MV_STRING8:
      pieces.push_back({v.MVszA.lppszA, v.MVszA.cValues * sizeof(LPSTR), true});
      for (ULONG i = 0; i < v.MVszA.cValues; ++i)
        pieces.push_back({v.MVszA.lppszA[i], std::strlen(v.MVszA.lppszA[i]) + 1, false});
      break;
    case PT_MV_UNICODE:
      pieces.push_back({v.MVszW.lppszW, v.MVszW.cValues * sizeof(LPWSTR), true});
      for (ULONG i = 0; i < v.MVszW.cValues; ++i)
        pieces.push_back({v.MVszW.lppszW[i], (std::wcslen(v.MVszW.lppszW[i]) + 1) * sizeof(wchar_t), false});
      break;
    case PT_MV_BINARY:
      pieces.push_back({v.MVbin.lpbin, v.MVbin.cValues * sizeof(SBinary), true});
      for (ULONG i = 0; i < v.MVbin.cValues; ++i) pieces.push_back({v.MVbin.lpbin[i].lpb, v.MVbin.lpbin[i].cb, false});
      break;
    default:  // fixed-size types: everything is in the SPropValue
      break;
  }
  return pieces;
}

// The value's meaning as bytes: its tag, then the union (fixed types) or counts and pointed-to data.
std::string Content(const SPropValue& AValue) {
  std::string out(reinterpret_cast<const char*>(&AValue.ulPropTag), sizeof(ULONG));
  const std::vector<TPiece> pieces = Pieces(AValue);
  if (pieces.empty()) return out.append(reinterpret_cast<const char*>(&AValue.Value), sizeof(AValue.Value));
  for (const TPiece& piece : pieces) {
    out += std::to_string(piece.Size) + ":";
    if (!piece.HoldsPointers && piece.Size) out.append(static_cast<const char*>(piece.Data), piece.Size);
  }
  return out;
}

// A copy is deep: same content, and every piece it points to is new.
void ExpectDeepCopy(const SPropValue& ACopy, const SPropValue& ASource) {
  EXPECT_EQ(Content(ACopy), Content(ASource));
  const std::vector<TPiece> copied = Pieces(ACopy), source = Pieces(ASource);
  ASSERT_EQ(copied.size(), source.size());
  for (size_t i = 0; i < copied.size(); ++i)
    if (source[i].Size) {
      EXPECT_NE(copied[i].Data, source[i].Data) << "piece " << i << " was not copied";
    }
}

// ---- The cases: one value of every type, with the bytes a flat copy adds for it ----

char gAbc[] = "abc";
char gEmpty[] = "";
char gA[] = "a";
char gBcd[] = "bcd";
wchar_t gHello[] = L"hello";
wchar_t gXy[] = L"xy";
wchar_t gHi[] = L"hi";
BYTE gFive[] = {1, 2, 3, 4, 5};
BYTE gNine[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
GUID gGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
short gShorts[] = {1, -2, 3};
LONG gLongs[] = {10, 20, 30};
float gFloats[] = {1.5f, -2.5f};
double gDoubles[] = {1.25, 2.5};
CURRENCY gCurrencies[] = {{.int64 = 123456}, {.int64 = -7}};
double gAppTimes[] = {45000.5};
FILETIME gTimes[] = {{1, 2}, {3, 4}};
LARGE_INTEGER gLargeInts[] = {{.QuadPart = 1}, {.QuadPart = -1}, {.QuadPart = 1LL << 40}};
GUID gGuids[] = {gGuid, {0xFFFFFFFF, 0, 0, {0}}};
LPSTR gStrings8[] = {gA, gBcd};
LPWSTR gStringsW[] = {gXy};
SBinary gBinaries[] = {{3, gFive}, {9, gNine}};

struct TPropCase {
  std::string Name;
  SPropValue Value;
  ULONG Extra;  // bytes past the SPropValue in a flat copy (8-byte pieces)
};
void PrintTo(const TPropCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

SPropValue Make(ULONG ATag) {
  SPropValue v{};
  v.ulPropTag = ATag;
  return v;
}

std::vector<TPropCase> AllTypes() {
  std::vector<TPropCase> cases;
  const auto add = [&cases](std::string AName, ULONG ATag, ULONG AExtra, auto ASet) {
    SPropValue v = Make(PROP_TAG(ATag, 0x6000 + cases.size()));
    ASet(v.Value);
    cases.push_back({std::move(AName), v, AExtra});
  };
  add("I2", PT_I2, 0, [](auto& v) { v.i = -7; });
  add("Long", PT_LONG, 0, [](auto& v) { v.l = 42; });
  add("R4", PT_R4, 0, [](auto& v) { v.flt = 1.5f; });
  add("Double", PT_DOUBLE, 0, [](auto& v) { v.dbl = -3.25; });
  add("Currency", PT_CURRENCY, 0, [](auto& v) { v.cur.int64 = 987654321; });
  add("AppTime", PT_APPTIME, 0, [](auto& v) { v.at = 45000.75; });
  add("Error", PT_ERROR, 0, [](auto& v) { v.err = MAPI_E_NOT_FOUND; });
  add("Boolean", PT_BOOLEAN, 0, [](auto& v) { v.b = 1; });
  add("Object", PT_OBJECT, 0, [](auto& v) { v.x = 0; });
  add("Null", PT_NULL, 0, [](auto& v) { v.x = 0; });
  add("I8", PT_I8, 0, [](auto& v) { v.li.QuadPart = -(1LL << 50); });
  add("SysTime", PT_SYSTIME, 0, [](auto& v) { v.ft = FILETIME{0x89ABCDEF, 0x01D00000}; });
  add("String8", PT_STRING8, 8, [](auto& v) { v.lpszA = gAbc; });         // 4 bytes
  add("String8Empty", PT_STRING8, 8, [](auto& v) { v.lpszA = gEmpty; });  // 1 byte
  add("Unicode", PT_UNICODE, 16, [](auto& v) { v.lpszW = gHello; });      // 12 bytes
  add("Binary", PT_BINARY, 8, [](auto& v) { v.bin = SBinary{5, gFive}; });
  add("BinaryEmpty", PT_BINARY, 0, [](auto& v) { v.bin = SBinary{0, nullptr}; });
  add("ServerId", kPtServerId, 16, [](auto& v) { v.bin = SBinary{9, gNine}; });
  add("Clsid", PT_CLSID, 16, [](auto& v) { v.lpguid = &gGuid; });
  add("MvI2", PT_MV_I2, 8, [](auto& v) { v.MVi = {3, gShorts}; });      // 6 bytes
  add("MvLong", PT_MV_LONG, 16, [](auto& v) { v.MVl = {3, gLongs}; });  // 12 bytes
  add("MvLongEmpty", PT_MV_LONG, 0, [](auto& v) { v.MVl = {0, nullptr}; });
  add("MvR4", PT_MV_R4, 8, [](auto& v) { v.MVflt = {2, gFloats}; });
  add("MvDouble", PT_MV_DOUBLE, 16, [](auto& v) { v.MVdbl = {2, gDoubles}; });
  add("MvCurrency", PT_MV_CURRENCY, 16, [](auto& v) { v.MVcur = {2, gCurrencies}; });
  add("MvAppTime", PT_MV_APPTIME, 8, [](auto& v) { v.MVat = {1, gAppTimes}; });
  add("MvSysTime", PT_MV_SYSTIME, 16, [](auto& v) { v.MVft = {2, gTimes}; });
  add("MvI8", PT_MV_I8, 24, [](auto& v) { v.MVli = {3, gLargeInts}; });
  add("MvClsid", PT_MV_CLSID, 32, [](auto& v) { v.MVguid = {2, gGuids}; });
  add("MvString8", PT_MV_STRING8, 32, [](auto& v) { v.MVszA = {2, gStrings8}; });  // 16 + 8 + 8
  add("MvUnicode", PT_MV_UNICODE, 16, [](auto& v) { v.MVszW = {1, gStringsW}; });  // 8 + 8
  add("MvBinary", PT_MV_BINARY, 56, [](auto& v) { v.MVbin = {2, gBinaries}; });    // 32 + 8 + 16
  // A row of a multi-instance column holds one value of the multi-valued type.
  add("MvInstanceUnicode", PT_MV_UNICODE | MV_INSTANCE, 8, [](auto& v) { v.lpszW = gHi; });
  return cases;
}

class PropValueType : public ::testing::TestWithParam<TPropCase> {};

TEST_P(PropValueType, CountsCopiesAndDuplicatesExactly) {
  SPropValue source = GetParam().Value;
  const ULONG expected = sizeof(SPropValue) + GetParam().Extra;
  ULONG counted = 0;
  ASSERT_EQ(ScCountProps(1, &source, &counted), S_OK);
  EXPECT_EQ(counted, expected);

  // ScCopyProps writes exactly the counted bytes, and points only into its buffer.
  constexpr BYTE kUntouched = 0xEE;
  std::vector<BYTE> buffer(counted + 16, kUntouched);
  ULONG copied = 0;
  ASSERT_EQ(ScCopyProps(1, &source, buffer.data(), &copied), S_OK);
  EXPECT_EQ(copied, counted);
  for (size_t i = counted; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], kUntouched) << "written past the count at " << i;
  const auto& flat = *reinterpret_cast<const SPropValue*>(buffer.data());
  ExpectDeepCopy(flat, source);
  for (const TPiece& piece : Pieces(flat)) {
    EXPECT_GE(static_cast<const BYTE*>(piece.Data), buffer.data() + sizeof(SPropValue));
    EXPECT_LE(static_cast<const BYTE*>(piece.Data) + piece.Size, buffer.data() + counted);
  }

  LPSPropValue dup = nullptr;
  ASSERT_EQ(ScDupPropset(1, &source, MAPIAllocateBuffer, &dup), S_OK);
  ExpectDeepCopy(*dup, source);
  EXPECT_EQ(Audit().liveBlocks, 1u);
  MAPIFreeBuffer(dup);

  // PropCopyMore chains every piece to the object: one free releases them.
  LPSPropValue root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&root)), S_OK);
  ASSERT_EQ(PropCopyMore(root, &source, MAPIAllocateMore, root), S_OK);
  ExpectDeepCopy(*root, source);
  MAPIFreeBuffer(root);
  EXPECT_EQ(Audit().liveBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, PropValueType, ::testing::ValuesIn(AllTypes()),
                         [](const auto& info) { return info.param.Name; });

TEST(PropValues, AnArrayOfEveryTypeCopiesAsOneBlock) {
  std::vector<SPropValue> values;
  ULONG expected = 0;
  for (const TPropCase& c : AllTypes()) {
    values.push_back(c.Value);
    expected += sizeof(SPropValue) + c.Extra;
  }
  const int count = static_cast<int>(values.size());
  ULONG counted = 0;
  ASSERT_EQ(ScCountProps(count, values.data(), &counted), S_OK);
  EXPECT_EQ(counted, expected);

  LPSPropValue dup = nullptr;
  ASSERT_EQ(ScDupPropset(count, values.data(), MAPIAllocateBuffer, &dup), S_OK);
  for (int i = 0; i < count; ++i) ExpectDeepCopy(dup[i], values[i]);
  MAPIFreeBuffer(dup);  // the simulator's guard bytes report any write past the counted size
  EXPECT_EQ(Audit().memoryProblems, 0u);
}

// ---- Values that cannot be counted or copied ----

struct TRefusedCase {
  std::string Name;
  SPropValue Value;
  SCODE Expected;
};
void PrintTo(const TRefusedCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

LONG* const kNoLongs = nullptr;
LPWSTR gWithNull[] = {gXy, nullptr};
// A rule condition of a kind MAPI does not define, and rule actions that lack their array (the
// layout of ACTIONS: version, count, array).
SRestriction gUnknownRestriction{0x42, {}};
struct {
  ULONG ulVersion;
  UINT cActions;
  void* lpAction;
} gActionsWithoutArray{1, 2, nullptr};

std::vector<TRefusedCase> RefusedValues() {
  std::vector<TRefusedCase> cases;
  const auto add = [&cases](std::string AName, ULONG ATag, SCODE AExpected, auto ASet) {
    SPropValue v = Make(PROP_TAG(ATag, 0x6100));
    ASet(v.Value);
    cases.push_back({std::move(AName), v, AExpected});
  };
  const auto none = [](auto&) {};
  add("Unspecified", PT_UNSPECIFIED, MAPI_E_INVALID_TYPE, none);
  add("UnknownType", 0x0099, MAPI_E_INVALID_TYPE, none);
  add("MultiValuedBoolean", MV_FLAG | PT_BOOLEAN, MAPI_E_INVALID_TYPE, none);
  add("InstanceWithoutMultiValue", MV_INSTANCE | PT_LONG, MAPI_E_INVALID_TYPE, none);
  add("RestrictionOfUnknownKind", kPtRestriction, MAPI_E_INVALID_PARAMETER,
      [](auto& v) { v.lpszA = reinterpret_cast<LPSTR>(&gUnknownRestriction); });
  add("RuleActionsWithoutArray", kPtRuleAction, MAPI_E_INVALID_PARAMETER,
      [](auto& v) { v.lpszA = reinterpret_cast<LPSTR>(&gActionsWithoutArray); });
  add("NullString8", PT_STRING8, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.lpszA = nullptr; });
  add("NullUnicode", PT_UNICODE, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.lpszW = nullptr; });
  add("BinaryWithoutBytes", PT_BINARY, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.bin = SBinary{4, nullptr}; });
  add("NullClsid", PT_CLSID, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.lpguid = nullptr; });
  add("MvWithoutArray", PT_MV_LONG, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.MVl = {2, kNoLongs}; });
  add("MvUnicodeWithNullElement", PT_MV_UNICODE, MAPI_E_INVALID_PARAMETER, [](auto& v) { v.MVszW = {2, gWithNull}; });
  return cases;
}

class PropValueRefused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(PropValueRefused, ByEveryUtility) {
  SPropValue values[] = {Make(PR_IMPORTANCE), GetParam().Value};
  const SCODE expected = GetParam().Expected;
  ULONG cb = 1;
  EXPECT_EQ(ScCountProps(2, values, &cb), expected);
  BYTE buffer[256];
  EXPECT_EQ(ScCopyProps(2, values, buffer, &cb), expected);
  LPSPropValue dup = reinterpret_cast<LPSPropValue>(1);
  EXPECT_EQ(ScDupPropset(2, values, MAPIAllocateBuffer, &dup), expected);
  EXPECT_EQ(dup, nullptr);

  LPSPropValue root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&root)), S_OK);
  EXPECT_EQ(PropCopyMore(root, &values[1], MAPIAllocateMore, root), expected);
  MAPIFreeBuffer(root);
}

INSTANTIATE_TEST_SUITE_P(Values, PropValueRefused, ::testing::ValuesIn(RefusedValues()),
                         [](const auto& info) { return info.param.Name; });

TEST(PropValues, ArgumentsAreChecked) {
  SPropValue value = Make(PR_IMPORTANCE);
  ULONG cb = 0;
  EXPECT_EQ(ScCountProps(-1, &value, &cb), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(ScCountProps(1, nullptr, &cb), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(ScCountProps(0, nullptr, &cb), S_OK);
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(ScCountProps(1, &value, nullptr), S_OK);  // the size is optional
  EXPECT_EQ(ScCopyProps(1, &value, nullptr, &cb), MAPI_E_INVALID_PARAMETER);
  LPSPropValue dup = nullptr;
  EXPECT_EQ(ScDupPropset(1, &value, nullptr, &dup), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(PropCopyMore(nullptr, &value, MAPIAllocateMore, nullptr), MAPI_E_INVALID_PARAMETER);
}

// ---- PpropFindProp ----

struct TFindCase {
  const char* Name;
  ULONG Tag;
  int Expected;  // index into the array, -1 for none
};
void PrintTo(const TFindCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class FindProp : public ::testing::TestWithParam<TFindCase> {};

TEST_P(FindProp, MatchesTheExactTagOrTheIdForUnspecified) {
  SPropValue values[] = {Make(PR_SUBJECT_W), Make(PR_IMPORTANCE), Make(PROP_TAG(PT_LONG, 0x6001))};
  const LPSPropValue found = PpropFindProp(values, 3, GetParam().Tag);
  EXPECT_EQ(found, GetParam().Expected < 0 ? nullptr : &values[GetParam().Expected]);
}

const TFindCase kFindCases[] = {
    {"ExactTag", PR_IMPORTANCE, 1},
    {"UnspecifiedMatchesTheId", PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_SUBJECT_W)), 0},
    {"OtherTypeDoesNotMatch", PR_SUBJECT_A, -1},
    {"MissingId", PROP_TAG(PT_LONG, 0x6002), -1},
    {"UnspecifiedMissingId", PROP_TAG(PT_UNSPECIFIED, 0x6002), -1},
};

INSTANTIATE_TEST_SUITE_P(PropValues, FindProp, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PropValues, FindPropInNoArrayFindsNothing) { EXPECT_EQ(PpropFindProp(nullptr, 3, PR_IMPORTANCE), nullptr); }

}  // namespace
