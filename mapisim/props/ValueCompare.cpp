#include "props/ValueCompare.h"

#include "core/Text.h"

#include <algorithm>
#include <cstring>

namespace mapisim {
namespace {

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int OrderBytes(const BYTE* a, ULONG cbA, const BYTE* b, ULONG cbB) {
  const int c = cbA && cbB ? std::memcmp(a, b, std::min(cbA, cbB)) : 0;
  return c != 0 ? (c < 0 ? -1 : 1) : Order(cbA, cbB);
}

uint64_t FileTimeValue(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

bool IsText(ULONG type) { return type == PT_STRING8 || type == PT_UNICODE; }

int OrderText(const SPropValue& a, const SPropValue& b) {
  const std::wstring left = WideText(a);
  const std::wstring right = WideText(b);
  const int c = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, left.c_str(), static_cast<int>(left.size()),
                               right.c_str(), static_cast<int>(right.size()));
  return c - CSTR_EQUAL;  // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN are 1, 2, 3
}

}  // namespace

std::wstring WideText(const SPropValue& value) {
  if (PROP_TYPE(value.ulPropTag) == PT_UNICODE) return value.Value.lpszW ? value.Value.lpszW : L"";
  return value.Value.lpszA ? FromCodePage(value.Value.lpszA, CP_ACP) : L"";
}

std::optional<int> CompareValues(const SPropValue& a, const SPropValue& b) {
  const ULONG type = PROP_TYPE(a.ulPropTag);
  const ULONG other = PROP_TYPE(b.ulPropTag);
  if (IsText(type) && IsText(other)) return OrderText(a, b);
  if (type != other) return std::nullopt;
  switch (type) {
    case PT_I2: return Order(a.Value.i, b.Value.i);
    case PT_LONG: return Order(a.Value.l, b.Value.l);
    case PT_R4: return Order(a.Value.flt, b.Value.flt);
    case PT_DOUBLE:
    case PT_APPTIME: return Order(a.Value.dbl, b.Value.dbl);
    case PT_CURRENCY: return Order(a.Value.cur.int64, b.Value.cur.int64);
    case PT_I8: return Order(a.Value.li.QuadPart, b.Value.li.QuadPart);
    case PT_SYSTIME: return Order(FileTimeValue(a.Value.ft), FileTimeValue(b.Value.ft));
    case PT_BOOLEAN: return Order(a.Value.b != 0, b.Value.b != 0);
    case PT_BINARY:
    case PT_SVREID: return OrderBytes(a.Value.bin.lpb, a.Value.bin.cb, b.Value.bin.lpb, b.Value.bin.cb);
    case PT_CLSID:
      return OrderBytes(reinterpret_cast<const BYTE*>(a.Value.lpguid), sizeof(GUID),
                        reinterpret_cast<const BYTE*>(b.Value.lpguid), sizeof(GUID));
    case PT_STRING8:  // handled above
    case PT_UNICODE:
    case PT_UNSPECIFIED:
    case PT_NULL:
    case PT_ERROR:
    case PT_OBJECT:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return std::nullopt;
    default:  // multi-valued types: compared element by element by the caller
      return std::nullopt;
  }
}

ULONG ElementCount(const SPropValue& value) {
  return (PROP_TYPE(value.ulPropTag) & MV_FLAG) ? value.Value.MVl.cValues : 0;
}

SPropValue Element(const SPropValue& value, ULONG index) {
  const ULONG type = PROP_TYPE(value.ulPropTag) & ~(MV_FLAG | MV_INSTANCE);
  SPropValue out{PROP_TAG(type, PROP_ID(value.ulPropTag)), 0, {}};
  switch (PROP_TYPE(value.ulPropTag) & ~MV_INSTANCE) {
    case PT_MV_I2: out.Value.i = value.Value.MVi.lpi[index]; break;
    case PT_MV_LONG: out.Value.l = value.Value.MVl.lpl[index]; break;
    case PT_MV_R4: out.Value.flt = value.Value.MVflt.lpflt[index]; break;
    case PT_MV_DOUBLE: out.Value.dbl = value.Value.MVdbl.lpdbl[index]; break;
    case PT_MV_APPTIME: out.Value.at = value.Value.MVat.lpat[index]; break;
    case PT_MV_CURRENCY: out.Value.cur = value.Value.MVcur.lpcur[index]; break;
    case PT_MV_SYSTIME: out.Value.ft = value.Value.MVft.lpft[index]; break;
    case PT_MV_I8: out.Value.li = value.Value.MVli.lpli[index]; break;
    case PT_MV_CLSID: out.Value.lpguid = &value.Value.MVguid.lpguid[index]; break;
    case PT_MV_STRING8: out.Value.lpszA = value.Value.MVszA.lppszA[index]; break;
    case PT_MV_UNICODE: out.Value.lpszW = value.Value.MVszW.lppszW[index]; break;
    case PT_MV_BINARY: out.Value.bin = value.Value.MVbin.lpbin[index]; break;
    default:  // not multi-valued: no elements (ElementCount answers 0)
      out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(value.ulPropTag));
      out.Value.err = MAPI_E_INVALID_TYPE;
      break;
  }
  return out;
}

}  // namespace mapisim
