#include "props/PropValues.h"

#include "exchange/RuleValues.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace mapisim {
namespace {

// Every multi-valued member of the value union is { ULONG cValues; T* array; }.
static_assert(offsetof(SLongArray, lpl) == 8 && offsetof(SBinaryArray, lpbin) == 8 &&
              offsetof(SLPSTRArray, lppszA) == 8 && offsetof(SGuidArray, lpguid) == 8);

ULONG MVCount(const SPropValue& v) { return v.Value.MVl.cValues; }

void* MVArray(const SPropValue& v) {
  void* p;
  std::memcpy(&p, reinterpret_cast<const unsigned char*>(&v.Value) + offsetof(SLongArray, lpl), sizeof p);
  return p;
}

void SetMVArray(SPropValue& v, void* p) {
  std::memcpy(reinterpret_cast<unsigned char*>(&v.Value) + offsetof(SLongArray, lpl), &p, sizeof p);
}

size_t StringBytes(const char* s) { return std::strlen(s) + 1; }
size_t StringBytes(const wchar_t* s) { return (std::wcslen(s) + 1) * sizeof(wchar_t); }

SCODE CopyPiece(const void* from, size_t cb, PieceAllocator& alloc, void** out) {
  const SCODE sc = alloc.Allocate(cb, out);
  if (SUCCEEDED(sc) && cb) std::memcpy(*out, from, cb);
  return sc;
}

template <class Char>
SCODE MeasureStrings(ULONG count, Char* const* strings, size_t& extra) {
  extra = RoundPiece(count * sizeof(Char*));
  for (ULONG i = 0; i < count; ++i) {
    if (!strings[i]) return MAPI_E_INVALID_PARAMETER;
    extra += RoundPiece(StringBytes(strings[i]));
  }
  return S_OK;
}

SCODE MeasureBinaries(ULONG count, const SBinary* binaries, size_t& extra) {
  extra = RoundPiece(count * sizeof(SBinary));
  for (ULONG i = 0; i < count; ++i) {
    if (binaries[i].cb && !binaries[i].lpb) return MAPI_E_INVALID_PARAMETER;
    extra += RoundPiece(binaries[i].cb);
  }
  return S_OK;
}

template <class Char>
SCODE CopyString(const Char* from, PieceAllocator& alloc, Char*& to) {
  void* piece = nullptr;
  const SCODE sc = CopyPiece(from, StringBytes(from), alloc, &piece);
  to = static_cast<Char*>(piece);
  return sc;
}

SCODE CopyBinary(const SBinary& from, PieceAllocator& alloc, SBinary& to) {
  void* piece = nullptr;
  const SCODE sc = CopyPiece(from.lpb, from.cb, alloc, &piece);
  to = SBinary{from.cb, static_cast<LPBYTE>(piece)};
  return sc;
}

// The array of a multi-valued string or binary value, then each element.
template <class Element, class CopyElement>
SCODE CopyArray(const SPropValue& src, SPropValue& dst, PieceAllocator& alloc, CopyElement copyElement) {
  const ULONG count = MVCount(src);
  void* array = nullptr;
  SCODE sc = alloc.Allocate(count * sizeof(Element), &array);
  SetMVArray(dst, array);
  const auto* from = static_cast<const Element*>(MVArray(src));
  auto* to = static_cast<Element*>(array);
  for (ULONG i = 0; i < count && SUCCEEDED(sc); ++i) sc = copyElement(from[i], to[i]);
  return sc;
}

}  // namespace

Layout LayoutOf(ULONG tag) {
  ULONG type = PROP_TYPE(tag);
  if (type & MV_INSTANCE) {
    // A row of a multi-instance column carries one value of the multi-valued type.
    if (!(type & MV_FLAG)) return {Shape::Invalid, 0};
    type &= ~MVI_FLAG;
  }
  switch (type) {
    case PT_NULL:
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_OBJECT:
    case PT_I8:
    case PT_SYSTIME: return {Shape::Fixed, 0};
    case PT_STRING8: return {Shape::String8, 0};
    case PT_UNICODE: return {Shape::Unicode, 0};
    case PT_BINARY:
    case PT_SVREID: return {Shape::Binary, 0};
    case PT_CLSID: return {Shape::Guid, 0};
    case PT_MV_I2: return {Shape::MVFixed, sizeof(short)};
    case PT_MV_LONG: return {Shape::MVFixed, sizeof(LONG)};
    case PT_MV_R4: return {Shape::MVFixed, sizeof(float)};
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME: return {Shape::MVFixed, sizeof(double)};
    case PT_MV_CURRENCY: return {Shape::MVFixed, sizeof(CURRENCY)};
    case PT_MV_SYSTIME: return {Shape::MVFixed, sizeof(FILETIME)};
    case PT_MV_I8: return {Shape::MVFixed, sizeof(LARGE_INTEGER)};
    case PT_MV_CLSID: return {Shape::MVFixed, sizeof(GUID)};
    case PT_MV_STRING8: return {Shape::MVString8, 0};
    case PT_MV_UNICODE: return {Shape::MVUnicode, 0};
    case PT_MV_BINARY: return {Shape::MVBinary, 0};
    case PT_SRESTRICTION: return {Shape::Restriction, 0};
    case PT_ACTIONS: return {Shape::Actions, 0};
    case PT_UNSPECIFIED:  // a request type, never a value
    default: return {Shape::Invalid, 0};
  }
}

SCODE MeasureValue(const SPropValue& value, size_t& extra) {
  extra = 0;
  const Layout layout = LayoutOf(value.ulPropTag);
  const auto hasArray = [&value] { return MVCount(value) == 0 || MVArray(value) != nullptr; };
  switch (layout.shape) {
    case Shape::Invalid: return MAPI_E_INVALID_TYPE;
    case Shape::Fixed: return S_OK;
    case Shape::String8:
      if (!value.Value.lpszA) return MAPI_E_INVALID_PARAMETER;
      extra = RoundPiece(StringBytes(value.Value.lpszA));
      return S_OK;
    case Shape::Unicode:
      if (!value.Value.lpszW) return MAPI_E_INVALID_PARAMETER;
      extra = RoundPiece(StringBytes(value.Value.lpszW));
      return S_OK;
    case Shape::Binary:
      if (value.Value.bin.cb && !value.Value.bin.lpb) return MAPI_E_INVALID_PARAMETER;
      extra = RoundPiece(value.Value.bin.cb);
      return S_OK;
    case Shape::Guid:
      if (!value.Value.lpguid) return MAPI_E_INVALID_PARAMETER;
      extra = RoundPiece(sizeof(GUID));
      return S_OK;
    case Shape::MVFixed:
      if (!hasArray()) return MAPI_E_INVALID_PARAMETER;
      extra = RoundPiece(MVCount(value) * layout.elementSize);
      return S_OK;
    case Shape::MVString8:
      return hasArray() ? MeasureStrings(value.Value.MVszA.cValues, value.Value.MVszA.lppszA, extra)
                        : MAPI_E_INVALID_PARAMETER;
    case Shape::MVUnicode:
      return hasArray() ? MeasureStrings(value.Value.MVszW.cValues, value.Value.MVszW.lppszW, extra)
                        : MAPI_E_INVALID_PARAMETER;
    case Shape::MVBinary:
      return hasArray() ? MeasureBinaries(value.Value.MVbin.cValues, value.Value.MVbin.lpbin, extra)
                        : MAPI_E_INVALID_PARAMETER;
    case Shape::Restriction:
    case Shape::Actions: return MeasureTreeValue(value, extra);
  }
  return MAPI_E_INVALID_TYPE;
}

SCODE CopyValue(const SPropValue& src, SPropValue& dst, PieceAllocator& alloc) {
  size_t extra = 0;
  if (const SCODE sc = MeasureValue(src, extra); FAILED(sc)) return sc;
  dst = src;
  const Layout layout = LayoutOf(src.ulPropTag);
  void* piece = nullptr;
  SCODE sc = S_OK;
  switch (layout.shape) {
    case Shape::Invalid:  // refused by MeasureValue
    case Shape::Fixed: return S_OK;
    case Shape::String8: return CopyString(src.Value.lpszA, alloc, dst.Value.lpszA);
    case Shape::Unicode: return CopyString(src.Value.lpszW, alloc, dst.Value.lpszW);
    case Shape::Binary: return CopyBinary(src.Value.bin, alloc, dst.Value.bin);
    case Shape::Guid:
      sc = CopyPiece(src.Value.lpguid, sizeof(GUID), alloc, &piece);
      dst.Value.lpguid = static_cast<LPGUID>(piece);
      return sc;
    case Shape::MVFixed:
      sc = CopyPiece(MVArray(src), MVCount(src) * layout.elementSize, alloc, &piece);
      SetMVArray(dst, piece);
      return sc;
    case Shape::MVString8:
      return CopyArray<LPSTR>(src, dst, alloc, [&alloc](LPSTR from, LPSTR& to) { return CopyString(from, alloc, to); });
    case Shape::MVUnicode:
      return CopyArray<LPWSTR>(src, dst, alloc,
                               [&alloc](LPWSTR from, LPWSTR& to) { return CopyString(from, alloc, to); });
    case Shape::MVBinary:
      return CopyArray<SBinary>(src, dst, alloc,
                                [&alloc](const SBinary& from, SBinary& to) { return CopyBinary(from, alloc, to); });
    case Shape::Restriction:
    case Shape::Actions: return CopyTreeValue(src, dst, alloc);
  }
  return MAPI_E_INVALID_TYPE;
}

SCODE FlatArena::Allocate(size_t cb, void** out) {
  const size_t rounded = RoundPiece(cb);
  if (rounded > m_left) {
    *out = nullptr;
    return MAPI_E_CALL_FAILED;  // the buffer was measured for less than the copy needs
  }
  *out = m_next;
  m_next += rounded;
  m_left -= rounded;
  return S_OK;
}

SCODE ChainedPieces::Allocate(size_t cb, void** out) {
  *out = nullptr;
  if (cb > ULONG_MAX) return MAPI_E_NOT_ENOUGH_MEMORY;
  return m_allocateMore(static_cast<ULONG>(cb), m_object, out);
}

}  // namespace mapisim
