#include "Corvane.PropConvert.h"
#include "Corvane.Common.Errors.h"

#include "Corvane.PropTime.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.LocalTime.h"

#include <cstring>
#include <cwchar>
#include <iterator>

namespace Corvane {

using namespace MAPI;

namespace {

template <class TElement, class TMake>
TValue ArrayOf(ULONG ACount, const TElement* AElements, TMake AMake) {
  TValueArray values;
  values.reserve(ACount);
  for (ULONG i = 0; i < ACount; ++i) values.push_back(AMake(AElements[i]));
  return values;
}

TValue MultiToValue(const SPropValue& AProp, TCodePageFacts& AFacts) {
  IMAPIProp* object = AFacts.GetProp();
  const _PV& v = AProp.Value;
  switch (PROP_TYPE(AProp.ulPropTag)) {
    case PT_MV_I2: return ArrayOf(v.MVi.cValues, v.MVi.lpi, [](short e) { return TValue(static_cast<int16_t>(e)); });
    case PT_MV_LONG: return ArrayOf(v.MVl.cValues, v.MVl.lpl, [](LONG e) { return TValue(static_cast<int32_t>(e)); });
    case PT_MV_R4: return ArrayOf(v.MVflt.cValues, v.MVflt.lpflt, [](float e) { return TValue(e); });
    case PT_MV_DOUBLE: return ArrayOf(v.MVdbl.cValues, v.MVdbl.lpdbl, [](double e) { return TValue(e); });
    case PT_MV_CURRENCY:
      return ArrayOf(v.MVcur.cValues, v.MVcur.lpcur, [](const CURRENCY& e) { return TValue(TCurrency{e.int64}); });
    case PT_MV_APPTIME: return ArrayOf(v.MVat.cValues, v.MVat.lpat, [](double e) { return TValue(TDateTimeValue{e}); });
    case PT_MV_I8:
      return ArrayOf(v.MVli.cValues, v.MVli.lpli,
                     [](const LARGE_INTEGER& e) { return TValue(static_cast<int64_t>(e.QuadPart)); });
    case PT_MV_STRING8: {
      const uint32_t codePage = AFacts.GetMessageCodePage();
      return ArrayOf(v.MVszA.cValues, v.MVszA.lppszA, [codePage](LPSTR e) {
        return TValue(Shared::BytesToText(std::string_view(e ? e : ""), codePage));
      });
    }
    case PT_MV_UNICODE: return ArrayOf(v.MVszW.cValues, v.MVszW.lppszW, [](LPWSTR e) { return TValue(e ? e : L""); });
    case PT_MV_SYSTIME: {
      const Shared::TPropTimeKind kind = PropTimeKind(object, AProp.ulPropTag);
      return ArrayOf(v.MVft.cValues, v.MVft.lpft, [kind](const FILETIME& e) {
        return TValue(TDateTimeValue{Shared::StoredToUser(kind, Shared::FileTimeToDateTime(e))});
      });
    }
    case PT_MV_CLSID: return ArrayOf(v.MVguid.cValues, v.MVguid.lpguid, [](const GUID& e) { return TValue(e); });
    case PT_MV_BINARY:
      return ArrayOf(v.MVbin.cValues, v.MVbin.lpbin, [](const SBinary& e) { return TValue(BinaryToBytes(e)); });
    default: return {};  // a multi-valued type without a library value
  }
}

// A value's dates moved from the caller's time to stored UTC, by the kind of ATag on AObject.
std::optional<TValue> ToStored(const TValue& AValue, ULONG ATag, IMAPIProp* AObject) {
  if (PROP_TYPE(ATag) == PT_SYSTIME) {
    const auto value = AValue.AsFloat();
    if (!value) return std::nullopt;
    return TValue(TDateTimeValue{Shared::UserToStored(PropTimeKind(AObject, ATag), *value)});
  }
  // A multi-valued date takes at least one date.
  const TValueArray* elements = AValue.AsArray();
  if (elements == nullptr || elements->empty()) return std::nullopt;
  const Shared::TPropTimeKind kind = PropTimeKind(AObject, ATag);
  TValueArray stored;
  stored.reserve(elements->size());
  for (const TValue& element : *elements) {
    const auto value = element.AsFloat();
    if (!value) return std::nullopt;
    stored.emplace_back(TDateTimeValue{Shared::UserToStored(kind, *value)});
  }
  return TValue(std::move(stored));
}

}  // namespace

TValue PropToValue(const SPropValue* AProp, IMAPIProp* AObject) {
  TCodePageFacts facts(AObject);
  return PropToValue(AProp, facts);
}

TValue PropToValue(const SPropValue* AProp, TCodePageFacts& AFacts) {
  if (AProp == nullptr) return {};
  const _PV& v = AProp->Value;
  const ULONG type = PROP_TYPE(AProp->ulPropTag);
  if (IsMultiValued(type)) return MultiToValue(*AProp, AFacts);
  switch (type) {
    case PT_I2: return static_cast<int16_t>(v.i);
    case PT_LONG: return static_cast<int32_t>(v.l);
    case PT_R4: return v.flt;
    case PT_DOUBLE: return v.dbl;
    case PT_CURRENCY: return TCurrency{v.cur.int64};
    case PT_APPTIME: return TDateTimeValue{v.at};
    case PT_ERROR: return TErrorValue{v.err};
    case PT_BOOLEAN: return v.b != 0;
    case PT_I8: return static_cast<int64_t>(v.li.QuadPart);
    case PT_STRING8: return DecodeAnsiProp(AFacts, AProp->ulPropTag, v.lpszA);
    case PT_UNICODE: return std::wstring(v.lpszW != nullptr ? v.lpszW : L"");
    case PT_SYSTIME:
      if (v.ft.dwLowDateTime == 0 && v.ft.dwHighDateTime == 0) return {};
      return TDateTimeValue{ReadSysTime(AFacts.GetProp(), AProp->ulPropTag, v.ft)};
    case PT_CLSID:
      if (v.lpguid == nullptr) return {};
      return *v.lpguid;
    case PT_BINARY: return BinaryToBytes(v.bin);
    case PT_UNSPECIFIED:
    case PT_NULL:
    case PT_OBJECT:
    case PT_SVREID:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return {};  // no library value
    default: return {};          // a type MAPI does not define
  }
}

bool ValueToProp(const TValue& AValue, SPropValue& AProp, TMAPIAllocator& AAllocator, IMAPIProp* AObject) {
  const ULONG type = PROP_TYPE(AProp.ulPropTag);
  if (type != PT_SYSTIME && type != PT_MV_SYSTIME) return ValueToPropRaw(AValue, AProp, AAllocator);
  const std::optional<TValue> stored = ToStored(AValue, AProp.ulPropTag, AObject);
  if (!stored) {
    std::memset(&AProp.Value, 0, sizeof(AProp.Value));
    return false;
  }
  return ValueToPropRaw(*stored, AProp, AAllocator);
}

TMAPIBuffer<SPropValue> ValuesToProps(std::span<const ULONG> ATags, std::span<const TValue> AValues,
                                      IMAPIProp* AObject) {
  if (ATags.size() != AValues.size()) throw EMAPIError(L"ValuesToProps: as many tags as values are needed.");
  size_t size = TMAPIAllocator::PieceSize(sizeof(SPropValue) * ATags.size());
  for (size_t i = 0; i < ATags.size(); ++i) size += PropPiecesSize(AValues[i], ATags[i]);
  TMAPIAllocator allocator;
  allocator.Reserve(size);
  TMAPIBuffer<SPropValue> props(allocator.New<SPropValue>(ATags.size()));
  for (size_t i = 0; i < ATags.size(); ++i) {
    props.get()[i].ulPropTag = ATags[i];
    if (ValueToProp(AValues[i], props.get()[i], allocator, AObject)) continue;
    wchar_t text[80];
    std::swprintf(text, std::size(text), L"The value of property 0x%08X cannot be converted to its type.",
                  static_cast<unsigned>(ATags[i]));
    throw EMAPIError(text);
  }
  return props;
}

bool ValueToProp(const TValue& AValue, SPropValue& AProp, void* AParent, IMAPIProp* AObject) {
  TMAPIAllocator allocator(AParent);
  return ValueToProp(AValue, AProp, allocator, AObject);
}

}  // namespace Corvane
