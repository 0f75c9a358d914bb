#include "Corvane.PropValues.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Memory.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace Corvane {

using namespace MAPI;

namespace {

// A currency as it is; any other number read as float and scaled.
std::optional<TCurrency> CurrencyOf(const TValue& AValue) {
  if (const auto* currency = std::get_if<TCurrency>(&AValue.Data())) return *currency;
  if (const auto value = AValue.AsFloat()) return TCurrency::FromDouble(*value);
  return std::nullopt;
}

// A copy of ASize bytes of AData in a new piece.
void* CopyPayload(TMAPIAllocator& AAllocator, const void* AData, size_t ASize) {
  void* block = AAllocator.Allocate(ASize);
  if (ASize != 0) std::memcpy(block, AData, ASize);
  return block;
}

// Encoded straight into its piece, which comes zero-filled: the terminating zero is there.
bool StoreAnsi(const std::wstring& AText, TMAPIAllocator& AAllocator, LPSTR& AResult) {
  const Shared::TTextEncoding& ansi = Shared::EncodingOf(::GetACP());
  const size_t count = ansi.ByteCount(AText);
  AResult = static_cast<LPSTR>(AAllocator.Allocate(count + 1));
  ansi.Encode(AText, AResult, count);
  return true;
}

bool StoreWide(const std::wstring& AText, TMAPIAllocator& AAllocator, LPWSTR& AResult) {
  AResult = static_cast<LPWSTR>(CopyPayload(AAllocator, AText.c_str(), (AText.size() + 1) * sizeof(wchar_t)));
  return true;
}

bool StoreBytes(const TBytes& ABytes, TMAPIAllocator& AAllocator, SBinary& AResult) {
  AResult = SBinary{static_cast<ULONG>(ABytes.size()), nullptr};
  if (!ABytes.empty()) AResult.lpb = static_cast<LPBYTE>(CopyPayload(AAllocator, ABytes.data(), ABytes.size()));
  return true;
}

// Bytes held as they are need no copy of their own first.
bool StoreBinary(const TValue& AValue, TMAPIAllocator& AAllocator, SBinary& AResult) {
  if (const auto* bytes = std::get_if<TBytes>(&AValue.Data())) return StoreBytes(*bytes, AAllocator, AResult);
  const auto bytes = AValue.AsBytes();
  return bytes && StoreBytes(*bytes, AAllocator, AResult);
}

bool StoreSingle(const TValue& AValue, SPropValue& AProp, TMAPIAllocator& AAllocator) {
  _PV& v = AProp.Value;
  switch (PROP_TYPE(AProp.ulPropTag)) {
    case PT_I2:
      if (const auto n = AValue.AsOrdinal()) return v.i = static_cast<short>(*n), true;
      return false;
    case PT_LONG:
      if (const auto n = AValue.AsOrdinal()) return v.l = static_cast<LONG>(*n), true;
      return false;
    case PT_R4:
      if (const auto f = AValue.AsFloat()) return v.flt = static_cast<float>(*f), true;
      return false;
    case PT_DOUBLE:
    case PT_APPTIME:
      if (const auto f = AValue.AsFloat()) return v.dbl = *f, true;
      return false;
    case PT_CURRENCY:
      if (const auto c = CurrencyOf(AValue)) return v.cur.int64 = c->Scaled, true;
      return false;
    case PT_BOOLEAN:
      if (const auto n = AValue.AsOrdinal()) return v.b = *n != 0 ? 0xFFFF : 0, true;
      return false;
    case PT_I8:
      if (const auto n = AValue.AsOrdinal()) return v.li.QuadPart = *n, true;
      return false;
    case PT_STRING8:
      if (const auto* text = AValue.AsText()) return StoreAnsi(*text, AAllocator, v.lpszA);
      return false;
    case PT_UNICODE:
      if (const auto* text = AValue.AsText()) return StoreWide(*text, AAllocator, v.lpszW);
      return false;
    case PT_SYSTIME:
      if (const auto f = AValue.AsFloat()) return v.ft = Shared::DateTimeToFileTime(*f), true;
      return false;
    case PT_CLSID:
      if (const auto guid = AValue.AsGuid()) return v.lpguid = AAllocator.New<GUID>(), *v.lpguid = *guid, true;
      return false;
    case PT_BINARY: return StoreBinary(AValue, AAllocator, v.bin);
    case PT_UNSPECIFIED:
    case PT_NULL:
    case PT_ERROR:
    case PT_OBJECT:
    case PT_SVREID:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return false;  // no value to build from a TValue
    default: return false;          // a type MAPI does not define
  }
}

// Element AIndex of the array at ABase; the elements' texts and bytes come from AAllocator.
bool StoreElement(const TValue& AValue, ULONG AType, void* ABase, size_t AIndex, TMAPIAllocator& AAllocator) {
  switch (AType) {
    case PT_MV_I2:
      if (const auto n = AValue.AsOrdinal()) return static_cast<short*>(ABase)[AIndex] = static_cast<short>(*n), true;
      return false;
    case PT_MV_LONG:
      if (const auto n = AValue.AsOrdinal()) return static_cast<LONG*>(ABase)[AIndex] = static_cast<LONG>(*n), true;
      return false;
    case PT_MV_R4:
      if (const auto f = AValue.AsFloat()) return static_cast<float*>(ABase)[AIndex] = static_cast<float>(*f), true;
      return false;
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME:
      if (const auto f = AValue.AsFloat()) return static_cast<double*>(ABase)[AIndex] = *f, true;
      return false;
    case PT_MV_CURRENCY:
      if (const auto c = CurrencyOf(AValue)) return static_cast<CURRENCY*>(ABase)[AIndex].int64 = c->Scaled, true;
      return false;
    case PT_MV_I8:
      if (const auto n = AValue.AsOrdinal()) return static_cast<LARGE_INTEGER*>(ABase)[AIndex].QuadPart = *n, true;
      return false;
    case PT_MV_STRING8:
      if (const auto* text = AValue.AsText()) return StoreAnsi(*text, AAllocator, static_cast<LPSTR*>(ABase)[AIndex]);
      return false;
    case PT_MV_UNICODE:
      if (const auto* text = AValue.AsText()) return StoreWide(*text, AAllocator, static_cast<LPWSTR*>(ABase)[AIndex]);
      return false;
    case PT_MV_SYSTIME:
      if (const auto f = AValue.AsFloat())
        return static_cast<FILETIME*>(ABase)[AIndex] = Shared::DateTimeToFileTime(*f), true;
      return false;
    case PT_MV_CLSID:
      if (const auto guid = AValue.AsGuid()) return static_cast<GUID*>(ABase)[AIndex] = *guid, true;
      return false;
    case PT_MV_BINARY: return StoreBinary(AValue, AAllocator, static_cast<SBinary*>(ABase)[AIndex]);
    default: return false;  // MultiValueElementSize admits no other type
  }
}

// Releases a multi-valued array that is its own root unless the build completed.
struct TUnfinishedArray {
  SPropValue* Prop;
  ~TUnfinishedArray() {
    if (Prop != nullptr) FreePropValue(*Prop, false);
  }
};

bool StoreMulti(const TValue& AValue, SPropValue& AProp, TMAPIAllocator& AAllocator) {
  const ULONG type = PROP_TYPE(AProp.ulPropTag);
  const ULONG size = MultiValueElementSize(type);
  const TValueArray* elements = AValue.AsArray();
  if (size == 0 || elements == nullptr) return false;
  const size_t count = elements->size();
  const bool ownRoot = AAllocator.Root() == nullptr;
  void* array = AAllocator.Allocate(size * count);
  // Every multi-valued member has its count first and its array pointer second.
  AProp.Value.MVl.cValues = static_cast<ULONG>(count);
  AProp.Value.MVl.lpl = static_cast<LONG*>(array);
  TUnfinishedArray unfinished{ownRoot ? &AProp : nullptr};
  for (size_t i = 0; i < count; ++i)
    if (!StoreElement((*elements)[i], type, array, i, AAllocator)) return false;
  unfinished.Prop = nullptr;
  return true;
}

std::wstring Trimmed(const std::wstring& AText) {
  const auto first = std::find_if_not(AText.begin(), AText.end(), ::iswspace);
  const auto last = std::find_if_not(AText.rbegin(), AText.rend(), ::iswspace).base();
  return first < last ? std::wstring(first, last) : std::wstring();
}

void AppendLE16(TBytes& ABytes, uint16_t AValue) {
  ABytes.push_back(static_cast<uint8_t>(AValue & 0xFF));
  ABytes.push_back(static_cast<uint8_t>(AValue >> 8));
}

void AppendWideZ(TBytes& ABytes, const std::wstring& AText) {
  for (const wchar_t c : AText) AppendLE16(ABytes, static_cast<uint16_t>(c));
  AppendLE16(ABytes, 0);
}

// A single value of AType from AValue, by the readings StoreSingle uses.
bool CanStoreSingle(const TValue& AValue, ULONG AType) {
  switch (AType) {
    case PT_I2:
    case PT_LONG:
    case PT_BOOLEAN:
    case PT_I8: return AValue.AsOrdinal().has_value();
    case PT_CURRENCY: return CurrencyOf(AValue).has_value();
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_SYSTIME: return AValue.AsFloat().has_value();
    case PT_STRING8:
    case PT_UNICODE: return AValue.AsText() != nullptr;
    case PT_CLSID: return AValue.AsGuid().has_value();
    case PT_BINARY: return AValue.AsBytes().has_value();
    case PT_UNSPECIFIED:
    case PT_NULL:
    case PT_ERROR:
    case PT_OBJECT:
    case PT_SVREID:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return false;  // no value to build from a TValue
  }
  return false;  // a type MAPI does not define
}

}  // namespace

bool IsTooLargeForGetProps(HRESULT AError) {
  return AError == MAPI_E_NOT_ENOUGH_MEMORY || AError == MAPI_E_UNEXPECTED_TYPE;
}

ULONG MultiValueElementSize(ULONG APropType) {
  switch (APropType) {
    case PT_MV_I2: return 2;
    case PT_MV_LONG:
    case PT_MV_R4: return 4;
    case PT_MV_DOUBLE:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_I8:
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_SYSTIME: return 8;
    case PT_MV_CLSID:
    case PT_MV_BINARY: return 16;
    default: return 0;  // not a multi-valued type the conversions handle
  }
}

bool ValueToPropRaw(const TValue& AValue, SPropValue& AProp, TMAPIAllocator& AAllocator) {
  std::memset(&AProp.Value, 0, sizeof(AProp.Value));
  return IsMultiValued(AProp.ulPropTag) ? StoreMulti(AValue, AProp, AAllocator)
                                        : StoreSingle(AValue, AProp, AAllocator);
}

bool ValueToPropRaw(const TValue& AValue, SPropValue& AProp, void* AParent) {
  TMAPIAllocator allocator(AParent);
  return ValueToPropRaw(AValue, AProp, allocator);
}

size_t PropPiecesSize(const TValue& AValue, ULONG APropTag) {
  const auto piece = &TMAPIAllocator::PieceSize;
  const std::wstring* text = AValue.AsText();
  const auto* bytes = std::get_if<TBytes>(&AValue.Data());
  switch (PROP_TYPE(APropTag)) {
    case PT_STRING8: return text ? piece(text->size() + 1) : 0;
    case PT_UNICODE: return text ? piece((text->size() + 1) * sizeof(wchar_t)) : 0;
    case PT_CLSID: return piece(sizeof(GUID));
    case PT_BINARY: return bytes && !bytes->empty() ? piece(bytes->size()) : 0;
    default: break;
  }
  const ULONG elementSize = MultiValueElementSize(PROP_TYPE(APropTag));
  const TValueArray* elements = AValue.AsArray();
  if (elementSize == 0 || elements == nullptr) return 0;
  size_t size = piece(elementSize * elements->size());
  if (PROP_TYPE(APropTag) == PT_MV_STRING8 || PROP_TYPE(APropTag) == PT_MV_UNICODE ||
      PROP_TYPE(APropTag) == PT_MV_BINARY)
    for (const TValue& element : *elements)
      size += PropPiecesSize(element, CHANGE_PROP_TYPE(APropTag, PROP_TYPE(APropTag) & ~MV_FLAG));
  return size;
}

TMAPIBuffer<SPropValue> DupPropValues(ULONG ACount, const SPropValue* AValues) {
  if (ACount == 0 || AValues == nullptr) return {};
  auto* values = const_cast<SPropValue*>(AValues);
  ULONG size = 0;
  MAPICheck(ScCountProps(static_cast<int>(ACount), values, &size));
  TMAPIBuffer<SPropValue> copy = NewMAPIRootBytes<SPropValue>(size);
  MAPICheck(ScCopyProps(static_cast<int>(ACount), values, copy.get(), nullptr));
  return copy;
}

bool CanValueToPropRaw(const TValue& AValue, ULONG APropType) {
  if (!IsMultiValued(APropType)) return CanStoreSingle(AValue, APropType);
  const TValueArray* elements = AValue.AsArray();
  if (MultiValueElementSize(APropType) == 0 || elements == nullptr) return false;
  return std::all_of(elements->begin(), elements->end(),
                     [APropType](const TValue& AElement) { return CanStoreSingle(AElement, APropType & ~MV_FLAG); });
}

void FreePropValue(SPropValue& AProp, bool AHasParent) {
  if (AHasParent) return;
  const ULONG type = PROP_TYPE(AProp.ulPropTag);
  if (IsMultiValued(type)) {
    MAPIFreeBuffer(AProp.Value.MVl.lpl);
    AProp.Value.MVl = SLongArray{0, nullptr};
    return;
  }
  switch (type) {
    case PT_STRING8:
    case PT_UNICODE:
    case PT_CLSID:
      MAPIFreeBuffer(AProp.Value.lpv);
      AProp.Value.lpv = nullptr;
      return;
    case PT_BINARY:
      MAPIFreeBuffer(AProp.Value.bin.lpb);
      AProp.Value.bin = SBinary{0, nullptr};
      return;
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_SYSTIME: return;  // the value is in the member itself
    case PT_UNSPECIFIED:
    case PT_NULL:
    case PT_OBJECT:
    case PT_SVREID:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return;  // never built by ValueToPropRaw
    default: return;          // a type MAPI does not define
  }
}

std::wstring PropToString(const SPropValue* AProp) {
  if (AProp == nullptr) return {};
  switch (PROP_TYPE(AProp->ulPropTag)) {
    case PT_UNICODE: return AProp->Value.lpszW != nullptr ? std::wstring(AProp->Value.lpszW) : std::wstring();
    case PT_STRING8: return Shared::AnsiToWide(AProp->Value.lpszA, 0);
    default: return {};  // only text types have a string
  }
}

SPropValue* FindProp(SPropValue* AValues, ULONG ACount, ULONG ATag) {
  const bool anyType = PROP_TYPE(ATag) == PT_UNSPECIFIED;
  for (ULONG i = 0; AValues != nullptr && i < ACount; ++i)
    if (AValues[i].ulPropTag == ATag || (anyType && PROP_ID(AValues[i].ulPropTag) == PROP_ID(ATag))) return &AValues[i];
  return nullptr;
}

SPropValue* FindRowProp(const SRow& ARow, ULONG ATag) { return FindProp(ARow.lpProps, ARow.cValues, ATag); }

std::vector<ULONG> TagArrayToCardinals(const SPropTagArray* ATags) {
  if (ATags == nullptr) return {};
  return std::vector<ULONG>(ATags->aulPropTag, ATags->aulPropTag + ATags->cValues);
}

TBytes BinaryToBytes(const SBinary& ABinary) { return BufferToBytes(ABinary.cb, ABinary.lpb); }

TBytes BufferToBytes(size_t ACount, const void* APointer) {
  TBytes bytes(ACount);
  if (APointer != nullptr && ACount != 0) std::memcpy(bytes.data(), APointer, ACount);
  return bytes;
}

std::wstring BytesToHex(size_t ACount, const void* APointer) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(APointer);
  std::wstring text;
  if (bytes == nullptr) return text;
  text.reserve(ACount * 2);
  for (size_t i = 0; i < ACount; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::wstring BinaryToHex(const SBinary& ABinary) { return BytesToHex(ABinary.cb, ABinary.lpb); }

bool SameBytes(const TBytes& A, const TBytes& B) { return !A.empty() && A == B; }

TBytes OneOffEntryID(const std::wstring& ADisplayName, const std::wstring& AAddressType, const std::wstring& AAddress,
                     uint16_t AFlags) {
  if (Trimmed(ADisplayName).empty() || Trimmed(AAddressType).empty() || Trimmed(AAddress).empty()) return {};
  TBytes bytes(4, 0);  // abFlags
  bytes.insert(bytes.end(), std::begin(MAPI_ONE_OFF_UID.ab), std::end(MAPI_ONE_OFF_UID.ab));
  AppendLE16(bytes, 0);  // version
  AppendLE16(bytes, AFlags);
  AppendWideZ(bytes, ADisplayName);
  AppendWideZ(bytes, AAddressType);
  AppendWideZ(bytes, AAddress);
  return bytes;
}

}  // namespace Corvane
