#include "Corvane.PropFields.h"

#include "Corvane.PropConvert.h"
#include "Corvane.PropTime.h"
#include "Corvane.PropValues.h"
#include "Corvane.PropertyObj.h"
#include "MAPIMacros.h"
#include "Shared.PropTags.Lookup.h"
#include "Shared.PropTags.Types.h"
#include "Shared.Util.CodePages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace Corvane {

using namespace MAPI;

namespace {

// Texts and byte arrays from this size on go through a stream.
constexpr size_t kStreamThreshold = 256;
// SaveToStream hands the value on in blocks of this size.
constexpr ULONG kCopyBlock = 0x100000;

const wchar_t kNoObject[] = L"The IMAPIProp interface does not exist.";
const wchar_t kIndexOutOfRange[] = L"Index was out of range.";

bool IsUnusableType(ULONG AType) { return AType == PT_OBJECT || AType == PT_NULL || AType == PT_ERROR; }

bool IsOneOf(ULONG AType, std::initializer_list<ULONG> ATypes) {
  return std::find(ATypes.begin(), ATypes.end(), AType) != ATypes.end();
}

std::wstring Hex(const wchar_t* AFormat, ULONG AValue) {
  wchar_t buffer[16];
  std::swprintf(buffer, std::size(buffer), AFormat, AValue);
  return buffer;
}

[[noreturn]] void RaiseInvalidParameter(const wchar_t* AName) {
  throw EMAPIError(std::wstring(L"Invalid Parameter \"") + AName + L"\".");
}

// A stream call's failure: an error made from no object.
void CheckStream(HRESULT AResult) {
  if (FAILED(AResult)) throw EMAPIError::CreateMAPI(nullptr, AResult);
}

// One-tag GetProps answer.
struct TAnswer {
  HRESULT hr = S_OK;
  ULONG Count = 0;
  TMAPIBuffer<SPropValue> Values;
  HRESULT Error() const {
    return hr == MAPI_W_ERRORS_RETURNED && Values && Count == 1 && PROP_TYPE(Values->ulPropTag) == PT_ERROR
               ? Values->Value.err
               : S_OK;
  }
};

TAnswer Ask(IMAPIProp* AObject, ULONG ATag, ULONG AFlags) {
  TAnswer answer;
  TMAPIBuffer<SPropTagArray> tags;
  answer.hr = BuildPropTagArray({ATag}, tags.put());
  if (SUCCEEDED(answer.hr)) answer.hr = AObject->GetProps(tags.get(), AFlags, &answer.Count, answer.Values.put());
  return answer;
}

// The 8-bit form of a read refused for its character width (the Unicode-first convention).
void NarrowRequest(ULONG ATag, ULONG& ANarrowTag, ULONG& AFlags) {
  const ULONG type = PROP_TYPE(ATag);
  if (type == PT_UNSPECIFIED) {
    ANarrowTag = ATag, AFlags = 0;
  } else if (type == PT_UNICODE || type == PT_MV_UNICODE) {
    ANarrowTag = CHANGE_PROP_TYPE(ATag, (type & 0xF000) | PT_STRING8), AFlags = 0;
  } else {
    ANarrowTag = CHANGE_PROP_TYPE(ATag, (type & 0xF000) | PT_UNICODE), AFlags = MAPI_UNICODE;
  }
}

bool RefusedForWidth(const TAnswer& AAnswer, ULONG AFlags) {
  if (AAnswer.hr == MAPI_E_BAD_CHARWIDTH) return true;
  if (AAnswer.hr == MAPI_E_UNKNOWN_FLAGS) return (AFlags & MAPI_UNICODE) != 0;
  return AAnswer.Error() == MAPI_E_BAD_CHARWIDTH;
}

LPSTR LinkedAnsi(void* ARoot, const std::string_view AText) {
  char* block = AllocateUnder<char>(ARoot, AText.size() + 1);
  std::copy(AText.begin(), AText.end(), block);
  return block;
}

LPWSTR LinkedWide(void* ARoot, const std::wstring_view AText) {
  wchar_t* block = AllocateUnder<wchar_t>(ARoot, AText.size() + 1);
  std::copy(AText.begin(), AText.end(), block);
  return block;
}

std::string AnsiOf(const std::wstring& AText) {
  const TBytes bytes = Shared::TextToBytes(AText, ::GetACP());
  return std::string(bytes.begin(), bytes.end());
}

std::wstring JoinLines(const std::vector<std::wstring>& ALines) {
  std::wstring result;
  for (size_t i = 0; i < ALines.size(); ++i) result += (i == 0 ? L"" : L"\r\n") + ALines[i];
  return result;
}

// ---- Reading one value (a single value, or one element seen as a single value) ---------------

std::optional<LONG> IntegerOf(const SPropValue& AValue) {
  switch (PROP_TYPE(AValue.ulPropTag)) {
    case PT_I2: return AValue.Value.i;
    case PT_LONG: return AValue.Value.l;
    default: return std::nullopt;
  }
}

std::optional<int64_t> Int64Of(const SPropValue& AValue) {
  if (PROP_TYPE(AValue.ulPropTag) == PT_I8) return AValue.Value.li.QuadPart;
  return IntegerOf(AValue);
}

int64_t ScaledOf(const CURRENCY& ACurrency) {
  int64_t scaled = 0;
  std::memcpy(&scaled, &ACurrency, sizeof(scaled));
  return scaled;
}

std::optional<double> DoubleOf(const SPropValue& AValue) {
  switch (PROP_TYPE(AValue.ulPropTag)) {
    case PT_R4: return AValue.Value.flt;
    case PT_DOUBLE: return AValue.Value.dbl;
    case PT_APPTIME: return AValue.Value.at;
    case PT_CURRENCY: return static_cast<double>(ScaledOf(AValue.Value.cur)) / 10000.0;
    default: return std::nullopt;
  }
}

std::optional<TDateTime> DateTimeOf(const SPropValue& AValue, IMAPIProp* AObject) {
  switch (PROP_TYPE(AValue.ulPropTag)) {
    case PT_APPTIME: return AValue.Value.at;
    case PT_SYSTIME: return ReadSysTime(AObject, AValue.ulPropTag, AValue.Value.ft);
    default: return std::nullopt;
  }
}

std::optional<GUID> GuidOf(const SPropValue& AValue) {
  if (PROP_TYPE(AValue.ulPropTag) != PT_CLSID) return std::nullopt;
  return AValue.Value.lpguid != nullptr ? *AValue.Value.lpguid : GUID{};
}

std::optional<std::wstring> TextOf(const SPropValue& AValue, TCodePageFacts& AFacts) {
  const ULONG type = PROP_TYPE(AValue.ulPropTag);
  switch (type) {
    case PT_I2:
    case PT_LONG: return std::to_wstring(*IntegerOf(AValue));
    case PT_I8: return std::to_wstring(AValue.Value.li.QuadPart);
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_BOOLEAN: return ValueToText(PropToValue(&AValue, AFacts));
    case PT_CLSID: return GuidToString(*GuidOf(AValue));
    case PT_ERROR:
    case PT_OBJECT: return Hex(L"$%.8X", AValue.Value.ul);
    case PT_STRING8: return DecodeAnsiProp(AFacts, AValue.ulPropTag, AValue.Value.lpszA);
    case PT_UNICODE: return AValue.Value.lpszW != nullptr ? AValue.Value.lpszW : L"";
    case PT_SYSTIME: return ValueToText(TDateTimeValue{*DateTimeOf(AValue, AFacts.GetProp())});
    case PT_BINARY: return BinaryToHex(AValue.Value.bin);
    case PT_MV_BINARY: {
      std::vector<std::wstring> lines;
      for (ULONG i = 0; i < AValue.Value.MVbin.cValues; ++i) lines.push_back(BinaryToHex(AValue.Value.MVbin.lpbin[i]));
      return JoinLines(lines);
    }
    default: break;
  }
  if (!IsMultiValued(type) || MultiValueElementSize(type) == 0) return std::nullopt;
  const TValue elements = PropToValue(&AValue, AFacts);
  std::vector<std::wstring> lines;
  if (const TValueArray* array = elements.AsArray())
    for (const TValue& element : *array) lines.push_back(ValueToText(element));
  return JoinLines(lines);
}

std::optional<TBytes> BytesOf(const SPropValue& AValue, IMAPIProp* AObject) {
  const _PV& v = AValue.Value;
  switch (PROP_TYPE(AValue.ulPropTag)) {
    case PT_I2:
    case PT_BOOLEAN: return BufferToBytes(2, &v);
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
    case PT_OBJECT: return BufferToBytes(4, &v);
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8: return BufferToBytes(8, &v);
    case PT_STRING8: return v.lpszA != nullptr ? BufferToBytes(std::strlen(v.lpszA) + 1, v.lpszA) : TBytes();
    case PT_UNICODE: return v.lpszW != nullptr ? BufferToBytes(2 * (std::wcslen(v.lpszW) + 1), v.lpszW) : TBytes();
    case PT_SYSTIME: {
      const TDateTime date = *DateTimeOf(AValue, AObject);
      return BufferToBytes(sizeof(date), &date);
    }
    case PT_CLSID: {
      const GUID guid = *GuidOf(AValue);
      return BufferToBytes(sizeof(guid), &guid);
    }
    case PT_BINARY: return BinaryToBytes(v.bin);
    default: return std::nullopt;
  }
}

// ---- Writing one value into a slot (a single value's union, or one element of an array) -----

// The width an AsBytes array must have for a fixed-size type, 0 for the others.
size_t FixedWidth(ULONG AType) {
  switch (AType) {
    case PT_I2: return 2;
    case PT_LONG:
    case PT_R4:
    case PT_ERROR: return 4;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME: return 8;
    case PT_CLSID: return 16;
    default: return 0;
  }
}

bool TakesBytes(ULONG AType) {
  return FixedWidth(AType) != 0 || IsOneOf(AType, {PT_BOOLEAN, PT_STRING8, PT_UNICODE, PT_BINARY});
}

void CheckBytesWidth(ULONG AType, size_t ASize) {
  const size_t width = FixedWidth(AType);
  const bool fits = AType == PT_BOOLEAN ? (ASize == 1 || ASize == 2) : (width == 0 || ASize == width);
  if (!fits)
    throw EMAPIError(L"Invalid TBytes size (length " + std::to_wstring(ASize) + L", the type takes " +
                     (AType == PT_BOOLEAN ? std::wstring(L"1 or 2") : std::to_wstring(width)) + L").");
}

}  // namespace

// ==== TMAPIPropField ===========================================================================

TMAPIPropField::TMAPIPropField(ULONG APropTag, IMAPIProp* AObject) : FPropTag(APropTag) {
  FMAPIObject = TComPtr<IUnknown>::Share(AObject);
}

TMAPIPropField::~TMAPIPropField() = default;

IMAPIProp* TMAPIPropField::Object() const {
  if (const auto* owner = static_cast<const TMAPIPropFields*>(FOwner)) return owner->Object();
  return static_cast<IMAPIProp*>(FMAPIObject.get());
}

IMAPIProp* TMAPIPropField::RequireObject() const {
  IMAPIProp* object = Object();
  if (object == nullptr) throw EMAPIError(kNoObject);
  return object;
}

TCodePageFacts& TMAPIPropField::Facts() {
  if (auto* owner = static_cast<TMAPIPropFields*>(FOwner)) return owner->Facts();
  if (!FFacts) FFacts = std::make_unique<TCodePageFacts>(Object());
  return *FFacts;
}

EMAPIError TMAPIPropField::ErrorFor(HRESULT ACode) { return EMAPIError::CreateMAPI(Object(), ACode); }

void TMAPIPropField::RaiseFieldType() const {
  throw EMAPIError(L"Cannot access field type '" + Shared::PropTypeLabel(FPropTag) + L"' .");
}

void TMAPIPropField::RaiseAs(const wchar_t* ATypeWord) const {
  throw EMAPIError(L"Cannot access field '" + Shared::PropTypeLabel(FPropTag) + L"' as type " + ATypeWord + L".");
}

void TMAPIPropField::CheckAccessibleType() const {
  if (IsUnusableType(GetPropType())) RaiseFieldType();
}

void TMAPIPropField::RequireSettableType() const {
  const ULONG type = GetPropType();
  if (IsUnusableType(type) || type == PT_UNSPECIFIED || GetIsMultiValued()) RaiseFieldType();
}

// ---- Loading ----------------------------------------------------------------------------------

void TMAPIPropField::Load() {
  CheckAccessibleType();
  RequireObject();
  if (FPropValue || FPropStream) return;
  const ULONG type = GetPropType();
  const bool wide = type == PT_UNSPECIFIED || type == PT_UNICODE || type == PT_MV_UNICODE;
  try {
    LoadInto(FPropTag, wide ? MAPI_UNICODE : 0);
  } catch (...) {
    FPropValue.reset();
    throw;
  }
}

void TMAPIPropField::LoadInto(ULONG ATag, ULONG AFlags) {
  IMAPIProp* object = Object();
  ULONG tag = ATag;
  TAnswer answer = Ask(object, tag, AFlags);
  if (RefusedForWidth(answer, AFlags)) {
    ULONG flags = 0;
    NarrowRequest(ATag, tag, flags);
    answer = Ask(object, tag, flags);
  }
  hr = answer.hr;
  if (FAILED(hr)) RaiseLastResult(hr);
  if (!answer.Values || answer.Count != 1) RaiseLastResult(MAPI_E_CALL_FAILED);
  if (const HRESULT error = answer.Error(); error != S_OK) {
    if (IsTooLargeForGetProps(error)) {
      if (GetPropType() == PT_UNSPECIFIED) RaiseFieldType();
      return LoadStream(tag);
    }
    if (error != MAPI_E_NOT_FOUND) RaiseLastResult(error);
    NewEmptyValue();
    FNotFound = true;
    return;
  }
  FPropValue = std::move(answer.Values);
  const ULONG loadedType = PROP_TYPE(FPropValue->ulPropTag);
  if (loadedType == PT_UNICODE || loadedType == PT_MV_UNICODE)
    RedecodeUnicodeProps(object, FPropValue.get(), 1, Facts().GetRedecodeCodePage());
  if (loadedType != PT_ERROR && loadedType != 0) FPropTag = FPropValue->ulPropTag;
  FNotFound = false;
}

void TMAPIPropField::LoadStream(ULONG ATag) {
  TComPtr<IUnknown> opened;
  hr = Object()->OpenProperty(ATag, &IID_IStream, 0, 0, opened.put());
  if (FAILED(hr)) RaiseLastResult(hr);
  TComPtr<IStream> stream;
  CheckStream(opened.QueryInterface(IID_IStream, stream));
  TBytes bytes;
  ReadStreamToEnd(stream.get(), bytes);
  FPropStream = std::move(bytes);
  FPropTag = ATag;
  FNotFound = false;
}

SPropValue& TMAPIPropField::NewEmptyValue() {
  FPropValue.reset();
  FPropStream.reset();
  FPropValue = NewMAPIRoot<SPropValue>();
  FPropValue->ulPropTag = FPropTag;
  return *FPropValue.get();
}

void TMAPIPropField::MarkChanged() {
  FNotFound = false;
  FUpdate = true;
  FDelete = false;
  FModified = true;
}

ULONG TMAPIPropField::ValueCount() {
  if (FPropStream) return 1;
  if (!FPropValue || FNotFound) return GetIsMultiValued() && FPropValue ? FPropValue->Value.MVl.cValues : 0;
  return GetIsMultiValued() ? FPropValue->Value.MVl.cValues : 1;
}

const SPropValue* TMAPIPropField::GetRawData() {
  Load();
  return FPropValue.get();
}

TMAPIMultiValue& TMAPIPropField::GetMV() {
  Load();
  if (!FMAPIMultiValue) FMAPIMultiValue = std::make_unique<TMAPIMultiValue>(this);
  return *FMAPIMultiValue;
}

// ---- Names ------------------------------------------------------------------------------------

const GUID* TMAPIPropField::GetPropSetID() {
  IMAPIProp* object = RequireObject();
  if (!GetIsNamed()) return nullptr;
  if (!FNameAsked) {
    TMAPIBuffer<SPropTagArray> tags;
    hr = BuildPropTagArray({FPropTag}, tags.put());
    if (FAILED(hr)) RaiseLastResult(hr);
    SPropTagArray* asked = tags.get();
    ULONG count = 0;
    TMAPIBuffer<MAPINAMEID*> names;
    hr = object->GetNamesFromIDs(&asked, nullptr, 0, &count, names.put());
    if (FAILED(hr)) RaiseLastResult(hr);
    FNameAsked = true;
    // An id without a name comes back as a NULL entry.
    if (count == 1 && names && names.get()[0] != nullptr) FMAPINAMEID = std::move(names);
  }
  return FMAPINAMEID ? FMAPINAMEID.get()[0]->lpguid : nullptr;
}

std::wstring TMAPIPropField::GetPidName() {
  if (!GetIsNamed()) return {};
  const GUID* set = GetPropSetID();
  if (set == nullptr) return {};
  const MAPINAMEID& name = *FMAPINAMEID.get()[0];
  const bool byString = name.ulKind == MNID_STRING;
  const std::wstring result =
      Shared::NamedPropName(*set, name.ulKind, byString ? 0 : static_cast<uint32_t>(name.Kind.lID),
                            byString ? name.Kind.lpwstrName : nullptr);
  return result == L"Unknown" ? std::wstring() : result;
}

std::wstring TMAPIPropField::GetPropName() {
  if (!GetIsNamed()) return Shared::PropTagName(FPropTag);
  std::wstring name = GetPidName();
  if (!name.empty()) return name;
  return GetPropSetID() != nullptr ? Hex(L"$%.8X", FPropTag) : Shared::PropTagName(FPropTag);
}

std::wstring TMAPIPropField::GetCustomName() {
  if (!GetIsNamed() || GetPropSetID() == nullptr) return {};
  const MAPINAMEID& name = *FMAPINAMEID.get()[0];
  if (name.ulKind == MNID_STRING) return name.Kind.lpwstrName != nullptr ? name.Kind.lpwstrName : L"";
  return Hex(L"$%.4X", static_cast<ULONG>(name.Kind.lID));
}

// ---- Typed getters ----------------------------------------------------------------------------

bool TMAPIPropField::GetAsBoolean() {
  Load();
  if (!FPropValue || GetPropType() != PT_BOOLEAN) RaiseAs(L"Boolean");
  return FPropValue->Value.b != 0;
}

LONG TMAPIPropField::GetAsInteger() {
  Load();
  const std::optional<LONG> value = FPropValue ? IntegerOf(*FPropValue.get()) : std::nullopt;
  if (!value) RaiseAs(L"Integer");
  return *value;
}

int64_t TMAPIPropField::GetAsInt64() {
  Load();
  const std::optional<int64_t> value = FPropValue ? Int64Of(*FPropValue.get()) : std::nullopt;
  if (!value) RaiseAs(L"Int64");
  return *value;
}

float TMAPIPropField::GetAsSingle() {
  Load();
  if (!FPropValue || GetPropType() != PT_R4) RaiseAs(L"Single");
  return FPropValue->Value.flt;
}

double TMAPIPropField::GetAsDouble() {
  Load();
  const std::optional<double> value = FPropValue ? DoubleOf(*FPropValue.get()) : std::nullopt;
  if (!value) RaiseAs(L"Double");
  return *value;
}

TCurrency TMAPIPropField::GetAsCurrency() {
  Load();
  if (!FPropValue || GetPropType() != PT_CURRENCY) RaiseAs(L"Currency");
  return TCurrency{ScaledOf(FPropValue->Value.cur)};
}

TDateTime TMAPIPropField::GetAsDateTime() {
  Load();
  const std::optional<TDateTime> value = FPropValue ? DateTimeOf(*FPropValue.get(), Object()) : std::nullopt;
  if (!value) RaiseAs(L"TDateTime");
  return *value;
}

GUID TMAPIPropField::GetAsGUID() {
  Load();
  const std::optional<GUID> value = FPropValue ? GuidOf(*FPropValue.get()) : std::nullopt;
  if (!value) RaiseAs(L"TGUID");
  return *value;
}

std::wstring TMAPIPropField::GetAsString() {
  Load();
  if (FPropStream) {
    const TBytes& bytes = *FPropStream;
    switch (GetPropType()) {
      case PT_STRING8: {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return Shared::BytesToText(text.substr(0, text.find('\0')), ::GetACP());
      }
      case PT_UNICODE: {
        const std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        return std::wstring(text.substr(0, text.find(L'\0')));
      }
      case PT_BINARY: return BytesToHex(bytes.size(), bytes.data());
      default: RaiseAs(L"String");
    }
  }
  if (FNotFound) return {};
  std::optional<std::wstring> text = TextOf(*FPropValue.get(), Facts());
  if (!text) RaiseAs(L"String");
  return std::move(*text);
}

TBytes TMAPIPropField::GetAsBytes() {
  Load();
  if (FPropStream) {
    if (!IsOneOf(GetPropType(), {PT_STRING8, PT_UNICODE, PT_BINARY})) RaiseAs(L"TBytes");
    return *FPropStream;
  }
  if (FNotFound) return {};
  std::optional<TBytes> bytes = BytesOf(*FPropValue.get(), Object());
  if (!bytes) RaiseAs(L"TBytes");
  return std::move(*bytes);
}

TValue TMAPIPropField::GetValue() {
  Load();
  if (FPropStream) {
    const ULONG type = GetPropType();
    if (type == PT_STRING8 || type == PT_UNICODE) return GetAsString();
    if (type == PT_BINARY) return *FPropStream;
    RaiseAs(L"TValue");
  }
  if (FNotFound) return {};
  return PropToValue(FPropValue.get(), Facts());
}

// ---- Typed setters ----------------------------------------------------------------------------

void TMAPIPropField::SetAsBoolean(bool AValue) {
  if (GetPropType() != PT_BOOLEAN) RaiseAs(L"Boolean");
  NewEmptyValue().Value.b = AValue ? 0xFFFF : 0;
  MarkChanged();
}

void TMAPIPropField::SetAsInteger(LONG AValue) {
  const ULONG type = GetPropType();
  if (type != PT_I2 && type != PT_LONG) RaiseAs(L"Integer");
  SPropValue& value = NewEmptyValue();
  if (type == PT_I2)
    value.Value.i = static_cast<short>(AValue);
  else
    value.Value.l = AValue;
  MarkChanged();
}

void TMAPIPropField::SetAsInt64(int64_t AValue) {
  if (GetPropType() != PT_I8) RaiseAs(L"Int64");
  NewEmptyValue().Value.li.QuadPart = AValue;
  MarkChanged();
}

void TMAPIPropField::SetAsSingle(float AValue) {
  if (GetPropType() != PT_R4) RaiseAs(L"Single");
  NewEmptyValue().Value.flt = AValue;
  MarkChanged();
}

void TMAPIPropField::SetAsDouble(double AValue) {
  if (!IsOneOf(GetPropType(), {PT_DOUBLE, PT_APPTIME})) RaiseAs(L"Double");
  NewEmptyValue().Value.dbl = AValue;
  MarkChanged();
}

void TMAPIPropField::SetAsCurrency(TCurrency AValue) {
  if (GetPropType() != PT_CURRENCY) RaiseAs(L"Currency");
  std::memcpy(&NewEmptyValue().Value.cur, &AValue.Scaled, sizeof(AValue.Scaled));
  MarkChanged();
}

void TMAPIPropField::SetAsDateTime(TDateTime AValue) {
  const ULONG type = GetPropType();
  if (type == PT_APPTIME) {
    NewEmptyValue().Value.at = AValue;
  } else if (type == PT_SYSTIME) {
    const FILETIME stored = SysTimeToWrite(Object(), FPropTag, AValue);
    NewEmptyValue().Value.ft = stored;
  } else {
    RaiseAs(L"TDateTime");
  }
  MarkChanged();
}

void TMAPIPropField::SetAsGUID(const GUID& AValue) {
  if (GetPropType() != PT_CLSID) RaiseAs(L"TGUID");
  SPropValue& value = NewEmptyValue();
  value.Value.lpguid = AllocateUnder<GUID>(&value);
  *value.Value.lpguid = AValue;
  MarkChanged();
}

void TMAPIPropField::SetAsString(const std::wstring& AValue) {
  RequireSettableType();
  const ULONG type = GetPropType();
  if (type != PT_STRING8 && type != PT_UNICODE) RaiseAs(L"String");
  if (FPropStream || AValue.size() >= kStreamThreshold) {
    TBytes bytes;
    if (type == PT_STRING8) {
      bytes = Shared::TextToBytes(AValue, ::GetACP());
      bytes.push_back(0);
    } else {
      bytes = BufferToBytes((AValue.size() + 1) * sizeof(wchar_t), AValue.c_str());
    }
    WriteStream(bytes);
  } else {
    const std::string ansi = type == PT_STRING8 ? AnsiOf(AValue) : std::string();
    SPropValue& value = NewEmptyValue();
    if (type == PT_STRING8)
      value.Value.lpszA = LinkedAnsi(&value, ansi);
    else
      value.Value.lpszW = LinkedWide(&value, AValue);
  }
  MarkChanged();
}

void TMAPIPropField::SetAsBytes(const TBytes& AValue) {
  RequireSettableType();
  const ULONG type = GetPropType();
  if (FPropStream || AValue.size() >= kStreamThreshold) {
    WriteStream(AValue);
    return MarkChanged();
  }
  if (!TakesBytes(type)) RaiseAs(L"TBytes");
  CheckBytesWidth(type, AValue.size());
  if (type == PT_SYSTIME) {
    TDateTime date = 0;
    std::memcpy(&date, AValue.data(), sizeof(date));
    return SetAsDateTime(date);
  }
  if (type == PT_BOOLEAN && AValue.size() == 1) return SetAsBoolean(AValue[0] != 0);
  SPropValue& value = NewEmptyValue();
  switch (type) {
    case PT_STRING8: {
      const std::string_view text(reinterpret_cast<const char*>(AValue.data()), AValue.size());
      value.Value.lpszA = LinkedAnsi(&value, text.substr(0, text.find('\0')));
      break;
    }
    case PT_UNICODE: {
      std::wstring text(AValue.size() / sizeof(wchar_t), L'\0');
      std::memcpy(text.data(), AValue.data(), text.size() * sizeof(wchar_t));
      value.Value.lpszW = LinkedWide(&value, std::wstring_view(text).substr(0, text.find(L'\0')));
      break;
    }
    case PT_CLSID:
      value.Value.lpguid = AllocateUnder<GUID>(&value);
      std::memcpy(value.Value.lpguid, AValue.data(), sizeof(GUID));
      break;
    case PT_BINARY:
      value.Value.bin.cb = static_cast<ULONG>(AValue.size());
      value.Value.bin.lpb = AllocateUnder<BYTE>(&value, std::max<size_t>(AValue.size(), 1));
      std::copy(AValue.begin(), AValue.end(), value.Value.bin.lpb);
      break;
    default: std::memcpy(&value.Value, AValue.data(), AValue.size()); break;
  }
  MarkChanged();
}

void TMAPIPropField::SetValue(const TValue& AValue) {
  RequireSettableType();
  const ULONG type = GetPropType();
  const std::wstring* text = AValue.AsText();
  const bool longBytes = AValue.Is<TBytes>() && AValue.As<TBytes>().size() >= kStreamThreshold;
  if (FPropStream || (text != nullptr && text->size() >= kStreamThreshold) || longBytes) {
    std::optional<TBytes> bytes;
    if (text != nullptr && type == PT_STRING8 && !AValue.Is<TBytes>())
      bytes = Shared::TextToBytes(*text, ::GetACP());
    else if (text != nullptr && type == PT_UNICODE && !AValue.Is<TBytes>())
      bytes = BufferToBytes(text->size() * sizeof(wchar_t), text->c_str());
    else if (AValue.Is<TBytes>() || (text == nullptr && type == PT_BINARY))
      bytes = AValue.AsBytes();
    if (!bytes) throw EMAPIError(L"Cannot convert this value");
    WriteStream(*bytes);
    return MarkChanged();
  }
  if (!CanValueToPropRaw(AValue, type)) throw EMAPIError(L"Cannot convert this value");
  SPropValue& value = NewEmptyValue();
  if (!ValueToProp(AValue, value, &value, Object())) {
    FPropValue.reset();
    throw EMAPIError(L"Cannot convert this value");
  }
  MarkChanged();
}

// ---- Writing ----------------------------------------------------------------------------------

void TMAPIPropField::WriteStream(const TBytes& ABytes) {
  const ULONG type = GetPropType();
  if (IsUnusableType(type) || type == PT_UNSPECIFIED || GetIsMultiValued()) RaiseFieldType();
  IMAPIProp* object = RequireObject();
  FPropValue.reset();
  FPropStream.reset();
  TComPtr<IUnknown> opened;
  hr = object->OpenProperty(FPropTag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, opened.put());
  if (FAILED(hr)) RaiseLastResult(hr);
  TComPtr<IStream> stream;
  CheckStream(opened.QueryInterface(IID_IStream, stream));
  CheckStream(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  ULONG written = 0;
  CheckStream(stream->Write(ABytes.data(), static_cast<ULONG>(ABytes.size()), &written));
  CheckStream(stream->Commit(0));
  FPropStream = ABytes;
  FModified = true;
}

void TMAPIPropField::Delete() {
  if (!IsUnusableType(GetPropType())) NewEmptyValue();
  FNotFound = true;
  FUpdate = false;
  FDelete = true;
  FModified = true;
}

// SetProps of the pending value; a provider that refuses Unicode text gets its 8-bit form.
void TMAPIPropField::SendValue() {
  IMAPIProp* object = Object();
  hr = HrWriteProps(object, 1, FPropValue.get());
  const ULONG type = GetPropType();
  if (hr == MAPI_E_BAD_CHARWIDTH && (type == PT_UNICODE || type == PT_MV_UNICODE)) {
    const TValue value = PropToValue(FPropValue.get(), static_cast<IMAPIProp*>(nullptr));
    TMAPIBuffer<SPropValue> narrow = NewMAPIRoot<SPropValue>();
    narrow->ulPropTag = CHANGE_PROP_TYPE(FPropTag, type == PT_UNICODE ? PT_STRING8 : PT_MV_STRING8);
    if (!ValueToPropRaw(value, *narrow.get(), narrow.get())) throw EMAPIError(L"Cannot convert this value");
    hr = HrWriteProps(object, 1, narrow.get());
  }
  if (FAILED(hr)) RaiseLastResult(hr);
}

void TMAPIPropField::Update(bool APermanent) {
  if (!((FUpdate || FDelete) && FModified)) return;
  CheckAccessibleType();
  IMAPIProp* object = RequireObject();
  if (FDelete) {
    TMAPIBuffer<SPropTagArray> tags;
    hr = BuildPropTagArray({FPropTag}, tags.put());
    TMAPIBuffer<SPropProblemArray> problems;
    if (SUCCEEDED(hr)) hr = object->DeleteProps(tags.get(), problems.put());
    if (FAILED(hr)) RaiseLastResult(hr);
    // A property that is already gone is deleted as wanted.
    if (hr == S_OK && problems && problems->cProblem != 0) {
      const SCODE scode = problems->aProblem[0].scode;
      if (scode != S_OK && scode != MAPI_E_NOT_FOUND) RaiseLastResult(scode);
    }
  } else {
    if (GetPropType() == PT_UNSPECIFIED) RaiseFieldType();
    if (FPropValue) SendValue();
  }
  if (APermanent) {
    hr = object->SaveChanges(KEEP_OPEN_READWRITE);
    if (FAILED(hr)) RaiseLastResult(hr);
  }
  FUpdate = false;
  FDelete = false;
  FModified = false;
}

int64_t TMAPIPropField::SaveToStream(IStream* AStream) {
  IMAPIProp* object = RequireObject();
  TComPtr<IUnknown> opened;
  hr = object->OpenProperty(FPropTag, &IID_IStream, 0, 0, opened.put());
  if (FAILED(hr)) RaiseLastResult(hr);
  TComPtr<IStream> source;
  CheckStream(opened.QueryInterface(IID_IStream, source));
  TBytes bytes;
  ReadStreamToEnd(source.get(), bytes);
  for (size_t offset = 0; offset < bytes.size(); offset += kCopyBlock) {
    const ULONG block = static_cast<ULONG>(std::min<size_t>(kCopyBlock, bytes.size() - offset));
    ULONG written = 0;
    CheckStream(AStream->Write(bytes.data() + offset, block, &written));
  }
  return static_cast<int64_t>(bytes.size());
}

int64_t TMAPIPropField::LoadFromStream(IStream* AStream) {
  TBytes bytes;
  ReadStreamToEnd(AStream, bytes);
  WriteStream(bytes);
  return static_cast<int64_t>(bytes.size());
}

// ==== TMAPIMultiValue ==========================================================================

TMAPIMultiValue::TMAPIMultiValue(TMAPIPropField* AField) : FField(AField) { SetOwner(AField); }

ULONG TMAPIMultiValue::GetCount() {
  Field().Load();
  return Field().ValueCount();
}

bool TMAPIMultiValue::CheckIndex(ULONG AIndex, bool AForWriting) {
  TMAPIPropField& field = Field();
  if (!field.GetIsMultiValued()) {
    if (AIndex != 0) throw EMAPIError(kIndexOutOfRange);
    return false;
  }
  field.Load();
  const ULONG count = field.ValueCount();
  if (AForWriting ? AIndex > count : AIndex >= count) throw EMAPIError(kIndexOutOfRange);
  return true;
}

void TMAPIMultiValue::RequireElementType(std::initializer_list<ULONG> ATypes, const wchar_t* ATypeWord) const {
  if (!IsOneOf(Field().GetPropType(), ATypes)) Field().RaiseAs(ATypeWord);
}

SPropValue TMAPIMultiValue::Element(ULONG AIndex) {
  const SPropValue& array = *Field().FPropValue.get();
  const ULONG type = PROP_TYPE(array.ulPropTag);
  const ULONG size = MultiValueElementSize(type);
  if (size == 0) Field().RaiseFieldType();
  SPropValue element{CHANGE_PROP_TYPE(array.ulPropTag, type & ~MV_FLAG), 0, {}};
  const uint8_t* slot = reinterpret_cast<const uint8_t*>(array.Value.MVl.lpl) + size_t{AIndex} * size;
  if (type == PT_MV_CLSID)
    element.Value.lpguid = reinterpret_cast<GUID*>(const_cast<uint8_t*>(slot));
  else
    std::memcpy(&element.Value, slot, size);
  return element;
}

void TMAPIMultiValue::Rebuild(ULONG ACount, ULONG ASkip) {
  TMAPIPropField& field = Field();
  const SPropValue& old = *field.FPropValue.get();
  const ULONG type = PROP_TYPE(old.ulPropTag);
  const ULONG size = MultiValueElementSize(type);
  if (size == 0) field.RaiseFieldType();
  TMAPIBuffer<SPropValue> fresh = NewMAPIRoot<SPropValue>();
  fresh->ulPropTag = old.ulPropTag;
  void* root = fresh.get();
  auto* array = AllocateUnder<uint8_t>(root, size_t{size} * std::max<ULONG>(ACount, 1));
  ULONG target = 0;
  for (ULONG i = 0; i < old.Value.MVl.cValues && target < ACount; ++i) {
    if (i == ASkip) continue;
    uint8_t* slot = array + size_t{target++} * size;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(old.Value.MVl.lpl) + size_t{i} * size;
    std::memcpy(slot, source, size);
    if (type == PT_MV_STRING8) {
      const char* text = *reinterpret_cast<char* const*>(source);
      *reinterpret_cast<LPSTR*>(slot) = LinkedAnsi(root, text != nullptr ? text : "");
    } else if (type == PT_MV_UNICODE) {
      const wchar_t* text = *reinterpret_cast<wchar_t* const*>(source);
      *reinterpret_cast<LPWSTR*>(slot) = LinkedWide(root, text != nullptr ? text : L"");
    } else if (type == PT_MV_BINARY) {
      auto& binary = *reinterpret_cast<SBinary*>(slot);
      const BYTE* bytes = binary.lpb;
      binary.lpb = AllocateUnder<BYTE>(root, std::max<ULONG>(binary.cb, 1));
      if (bytes != nullptr) std::copy(bytes, bytes + binary.cb, binary.lpb);
    }
  }
  fresh->Value.MVl.cValues = ACount;
  fresh->Value.MVl.lpl = reinterpret_cast<LONG*>(array);
  field.FPropValue = std::move(fresh);
}

void* TMAPIMultiValue::Slot(ULONG AIndex) {
  TMAPIPropField& field = Field();
  const ULONG count = field.ValueCount();
  if (AIndex == count) Rebuild(count + 1, count + 1);
  const ULONG size = MultiValueElementSize(field.GetPropType());
  return reinterpret_cast<uint8_t*>(field.FPropValue->Value.MVl.lpl) + size_t{AIndex} * size;
}

LONG TMAPIMultiValue::GetAsInteger(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsInteger();
  const std::optional<LONG> value = IntegerOf(Element(AIndex));
  if (!value) Field().RaiseAs(L"Integer");
  return *value;
}

int64_t TMAPIMultiValue::GetAsInt64(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsInt64();
  const std::optional<int64_t> value = Int64Of(Element(AIndex));
  if (!value) Field().RaiseAs(L"Int64");
  return *value;
}

float TMAPIMultiValue::GetAsSingle(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsSingle();
  const SPropValue element = Element(AIndex);
  if (PROP_TYPE(element.ulPropTag) != PT_R4) Field().RaiseAs(L"Single");
  return element.Value.flt;
}

double TMAPIMultiValue::GetAsDouble(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsDouble();
  const std::optional<double> value = DoubleOf(Element(AIndex));
  if (!value) Field().RaiseAs(L"Double");
  return *value;
}

TCurrency TMAPIMultiValue::GetAsCurrency(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsCurrency();
  const SPropValue element = Element(AIndex);
  if (PROP_TYPE(element.ulPropTag) != PT_CURRENCY) Field().RaiseAs(L"Currency");
  return TCurrency{ScaledOf(element.Value.cur)};
}

GUID TMAPIMultiValue::GetAsGUID(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsGUID();
  const std::optional<GUID> value = GuidOf(Element(AIndex));
  if (!value) Field().RaiseAs(L"TGUID");
  return *value;
}

TDateTime TMAPIMultiValue::GetAsDateTime(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsDateTime();
  const std::optional<TDateTime> value = DateTimeOf(Element(AIndex), Field().Object());
  if (!value) Field().RaiseAs(L"TDateTime");
  return *value;
}

std::wstring TMAPIMultiValue::GetAsString(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsString();
  std::optional<std::wstring> value = TextOf(Element(AIndex), Field().Facts());
  if (!value) Field().RaiseAs(L"String");
  return std::move(*value);
}

TBytes TMAPIMultiValue::GetAsBytes(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetAsBytes();
  std::optional<TBytes> value = BytesOf(Element(AIndex), Field().Object());
  if (!value) Field().RaiseAs(L"TBytes");
  return std::move(*value);
}

TValue TMAPIMultiValue::GetValue(ULONG AIndex) {
  if (!CheckIndex(AIndex, false)) return Field().GetValue();
  const TValue value = Field().GetValue();
  const TValueArray* elements = value.AsArray();
  if (elements == nullptr || AIndex >= elements->size()) throw EMAPIError(kIndexOutOfRange);
  return (*elements)[AIndex];
}

void TMAPIMultiValue::SetAsInteger(ULONG AIndex, LONG AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsInteger(AValue);
  RequireElementType({PT_MV_I2, PT_MV_LONG, PT_MV_I8}, L"Integer");
  void* slot = Slot(AIndex);
  switch (Field().GetPropType()) {
    case PT_MV_I2: *static_cast<short*>(slot) = static_cast<short>(AValue); break;
    case PT_MV_LONG: *static_cast<LONG*>(slot) = AValue; break;
    default: *static_cast<int64_t*>(slot) = AValue; break;
  }
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsInt64(ULONG AIndex, int64_t AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsInt64(AValue);
  RequireElementType({PT_MV_I8}, L"Int64");
  *static_cast<int64_t*>(Slot(AIndex)) = AValue;
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsSingle(ULONG AIndex, float AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsSingle(AValue);
  RequireElementType({PT_MV_R4}, L"Single");
  *static_cast<float*>(Slot(AIndex)) = AValue;
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsDouble(ULONG AIndex, double AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsDouble(AValue);
  RequireElementType({PT_MV_DOUBLE, PT_MV_APPTIME}, L"Double");
  *static_cast<double*>(Slot(AIndex)) = AValue;
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsCurrency(ULONG AIndex, TCurrency AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsCurrency(AValue);
  RequireElementType({PT_MV_CURRENCY}, L"Currency");
  std::memcpy(Slot(AIndex), &AValue.Scaled, sizeof(AValue.Scaled));
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsGUID(ULONG AIndex, const GUID& AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsGUID(AValue);
  RequireElementType({PT_MV_CLSID}, L"TGUID");
  *static_cast<GUID*>(Slot(AIndex)) = AValue;
  Field().MarkChanged();
}

void TMAPIMultiValue::SetAsDateTime(ULONG AIndex, TDateTime AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsDateTime(AValue);
  RequireElementType({PT_MV_APPTIME, PT_MV_SYSTIME}, L"TDateTime");
  TMAPIPropField& field = Field();
  if (field.GetPropType() == PT_MV_SYSTIME) {
    const FILETIME stored = SysTimeToWrite(field.Object(), CHANGE_PROP_TYPE(field.FPropTag, PT_SYSTIME), AValue);
    *static_cast<FILETIME*>(Slot(AIndex)) = stored;
  } else {
    *static_cast<double*>(Slot(AIndex)) = AValue;
  }
  field.MarkChanged();
}

void TMAPIMultiValue::SetAsString(ULONG AIndex, const std::wstring& AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsString(AValue);
  RequireElementType({PT_MV_STRING8, PT_MV_UNICODE}, L"String");
  TMAPIPropField& field = Field();
  const std::string ansi = field.GetPropType() == PT_MV_STRING8 ? AnsiOf(AValue) : std::string();
  void* slot = Slot(AIndex);
  void* root = field.FPropValue.get();
  if (field.GetPropType() == PT_MV_STRING8)
    *static_cast<LPSTR*>(slot) = LinkedAnsi(root, ansi);
  else
    *static_cast<LPWSTR*>(slot) = LinkedWide(root, AValue);
  field.MarkChanged();
}

void TMAPIMultiValue::SetAsBytes(ULONG AIndex, const TBytes& AValue) {
  if (!CheckIndex(AIndex, true)) return Field().SetAsBytes(AValue);
  RequireElementType({PT_MV_BINARY}, L"TBytes");
  TMAPIPropField& field = Field();
  auto* slot = static_cast<SBinary*>(Slot(AIndex));
  slot->cb = static_cast<ULONG>(AValue.size());
  slot->lpb = AllocateUnder<BYTE>(field.FPropValue.get(), std::max<size_t>(AValue.size(), 1));
  std::copy(AValue.begin(), AValue.end(), slot->lpb);
  field.MarkChanged();
}

void TMAPIMultiValue::SetValue(ULONG AIndex, const TValue& AValue) {
  if (!Field().GetIsMultiValued()) {
    if (AIndex != 0) throw EMAPIError(kIndexOutOfRange);
    return Field().SetValue(AValue);
  }
  const auto converted = [](const auto& AOptional) {
    if (!AOptional) throw EMAPIError(L"Cannot convert this value");
    return *AOptional;
  };
  switch (Field().GetPropType()) {
    case PT_MV_I2:
    case PT_MV_LONG: return SetAsInteger(AIndex, static_cast<LONG>(converted(AValue.AsOrdinal())));
    case PT_MV_I8: return SetAsInt64(AIndex, converted(AValue.AsOrdinal()));
    case PT_MV_R4: return SetAsSingle(AIndex, static_cast<float>(converted(AValue.AsFloat())));
    case PT_MV_DOUBLE: return SetAsDouble(AIndex, converted(AValue.AsFloat()));
    case PT_MV_APPTIME:
    case PT_MV_SYSTIME: return SetAsDateTime(AIndex, converted(AValue.AsFloat()));
    case PT_MV_CURRENCY:
      return SetAsCurrency(AIndex, AValue.Is<TCurrency>()
                                       ? AValue.As<TCurrency>()
                                       : converted(TCurrency::FromDouble(converted(AValue.AsFloat()))));
    case PT_MV_STRING8:
    case PT_MV_UNICODE: return SetAsString(AIndex, AValue.AsText() ? *AValue.AsText() : ValueToText(AValue));
    case PT_MV_CLSID: return SetAsGUID(AIndex, converted(AValue.AsGuid()));
    case PT_MV_BINARY: return SetAsBytes(AIndex, AValue.AsBytes().value_or(TBytes()));
    default: Field().RaiseFieldType();
  }
}

void TMAPIMultiValue::Delete(ULONG AIndex) {
  TMAPIPropField& field = Field();
  field.Load();
  const ULONG count = field.ValueCount();
  if (AIndex >= count || (!field.GetIsMultiValued() && AIndex != 0)) return;
  if (!field.GetIsMultiValued() || count == 1) return field.Delete();
  Rebuild(count - 1, AIndex);
  field.MarkChanged();
}

// ==== TMAPIPropFields ==========================================================================

TMAPIPropFields::TMAPIPropFields(IMAPIProp* AObject) { FMAPIObject = TComPtr<IUnknown>::Share(AObject); }

TMAPIPropFields::~TMAPIPropFields() = default;

EMAPIError TMAPIPropFields::ErrorFor(HRESULT ACode) { return EMAPIError::CreateMAPI(Object(), ACode); }

TCodePageFacts& TMAPIPropFields::Facts() {
  if (!FFacts) FFacts = std::make_unique<TCodePageFacts>(Object());
  return *FFacts;
}

void TMAPIPropFields::Refresh() {
  FUpdateNeed = true;
  FCount = 0;
  FTagArray.clear();
  FItems.clear();
  for (std::unique_ptr<TMAPIPropField>& field : FList) {
    field->FIndex = -1;
    FRetired.push_back(std::move(field));
  }
  FList.clear();
}

void TMAPIPropFields::ReadTags() {
  if (!FUpdateNeed) return;
  Refresh();
  FPropTagArray.reset();
  if (IMAPIProp* object = Object()) {
    hr = object->GetPropList(MAPI_UNICODE, FPropTagArray.put());
    if (hr == MAPI_E_BAD_CHARWIDTH) hr = object->GetPropList(0, FPropTagArray.put());
    if (FAILED(hr)) RaiseLastResult(hr);
    for (const ULONG tag : TagArrayToCardinals(FPropTagArray.get()))
      if (!IsUnusableType(PROP_TYPE(tag))) FTagArray.push_back(tag);
  }
  FCount = static_cast<ULONG>(FTagArray.size());
  FItems.assign(FCount, nullptr);
  FUpdateNeed = false;
}

ULONG TMAPIPropFields::GetCount() {
  ReadTags();
  return FCount;
}

std::vector<ULONG> TMAPIPropFields::GetTags() {
  ReadTags();
  return FTagArray;
}

bool TMAPIPropFields::GetModified() const {
  return std::any_of(FList.begin(), FList.end(), [](const auto& AField) { return AField->FModified; });
}

LONG TMAPIPropFields::IndexOf(ULONG APropTag) {
  ReadTags();
  const auto found =
      std::find_if(FTagArray.begin(), FTagArray.end(), [&](ULONG ATag) { return PROP_ID(ATag) == PROP_ID(APropTag); });
  return found == FTagArray.end() ? -1 : static_cast<LONG>(found - FTagArray.begin());
}

TMAPIPropField* TMAPIPropFields::GetItem(LONG AIndex) {
  ReadTags();
  if (AIndex < 0 || static_cast<ULONG>(AIndex) >= FCount) return nullptr;
  TMAPIPropField*& item = FItems[AIndex];
  if (item == nullptr) {
    auto field = std::make_unique<TMAPIPropField>(FTagArray[AIndex], nullptr);
    field->SetOwner(this);
    field->FIndex = AIndex;
    item = field.get();
    FList.push_back(std::move(field));
  }
  return item;
}

TMAPIPropField* TMAPIPropFields::GetItemOf(ULONG APropTag) { return GetItem(IndexOf(APropTag)); }

TMAPIPropField* TMAPIPropFields::GetItemOfNamed(const TValue& ANameID, const GUID& APropSetID) {
  ULONG tag = 0;
  return PropExists(ANameID, APropSetID, tag) ? GetItemOf(tag) : nullptr;
}

bool TMAPIPropFields::PropExists(ULONG APropTag) {
  IMAPIProp* object = Object();
  return object != nullptr && FPropExists(object, CHANGE_PROP_TYPE(APropTag, PT_UNSPECIFIED)) != FALSE &&
         IndexOf(APropTag) >= 0;
}

bool TMAPIPropFields::PropExists(const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag) {
  APropTag = 0;
  IMAPIProp* object = Object();
  return object != nullptr && NamedPropExists(object, ANameID, APropSetID, APropTag, hr) && APropTag != 0 &&
         IndexOf(APropTag) >= 0;
}

TMAPIPropField* TMAPIPropFields::AddNew(ULONG APropTag) {
  if (const LONG index = IndexOf(APropTag); index >= 0) return GetItem(index);
  if (IsUnusableType(PROP_TYPE(APropTag)))
    throw EMAPIError(L"Cannot access field type '" + Shared::PropTypeLabel(APropTag) + L"' .");
  FTagArray.push_back(APropTag);
  FItems.push_back(nullptr);
  ++FCount;
  return GetItem(static_cast<LONG>(FCount - 1));
}

TMAPIPropField* TMAPIPropFields::AddNew(const TValue& ANameID, const GUID& APropSetID, ULONG APropType) {
  if (IsOneOf(APropType, {PT_UNSPECIFIED, PT_NULL, PT_ERROR, PT_OBJECT})) RaiseInvalidParameter(L"PropType");
  const bool numeric = ANameID.Is<int16_t>() || ANameID.Is<int32_t>() || ANameID.Is<int64_t>();
  if (ANameID.AsText() == nullptr && !numeric) RaiseInvalidParameter(L"NameID");
  IMAPIProp* object = Object();
  if (object == nullptr) throw EMAPIError(kNoObject);
  MAPINAMEID name = NameOfValue(ANameID, APropSetID);
  MAPINAMEID* names[] = {&name};
  TMAPIBuffer<SPropTagArray> tags;
  hr = object->GetIDsFromNames(1, names, MAPI_CREATE, tags.put());
  if (hr != S_OK || !tags || tags->cValues != 1 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR)
    RaiseLastResult(FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
  return AddNew(CHANGE_PROP_TYPE(tags->aulPropTag[0], APropType));
}

void TMAPIPropFields::Delete(ULONG APropTag) {
  const LONG index = IndexOf(APropTag);
  if (index < 0) return;
  IMAPIProp* object = Object();
  TMAPIBuffer<SPropTagArray> tags;
  hr = BuildPropTagArray({FTagArray[index]}, tags.put());
  if (SUCCEEDED(hr)) hr = object->DeleteProps(tags.get(), nullptr);
  if (FAILED(hr)) RaiseLastResult(hr);
  hr = object->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) RaiseLastResult(hr);
  Refresh();
}

void TMAPIPropFields::SaveChanges() {
  IMAPIProp* object = Object();
  if (object == nullptr) throw EMAPIError(kNoObject);
  bool deleted = false;
  for (const std::unique_ptr<TMAPIPropField>& field : FList) {
    if (!field->FUpdate && !field->FDelete) continue;
    deleted = deleted || field->FDelete;
    field->Update(false);
  }
  hr = object->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) RaiseLastResult(hr);
  if (deleted) Refresh();
}

}  // namespace Corvane
