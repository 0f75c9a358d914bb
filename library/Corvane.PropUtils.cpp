#include "Corvane.PropUtils.h"

#include "Corvane.PropTime.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace Corvane {

using namespace MAPI;

namespace {

constexpr const wchar_t* kUnit = L"Corvane.PropUtils";
// PR_CONTAINER_FLAGS: the address-book container takes Unicode text.
constexpr ULONG AB_UNICODE_OK = 0x00000040;

void Check(bool ACondition, const wchar_t* AText, int ALine) {
  if (!ACondition) throw EAssertionFailed(AText, kUnit, ALine);
}

[[noreturn]] void RaiseInvalidArg() { throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG); }

void RequireType(IMAPIProp* AObject, ULONG ATag, std::initializer_list<ULONG> ATypes) {
  if (AObject == nullptr || std::find(ATypes.begin(), ATypes.end(), PROP_TYPE(ATag)) == ATypes.end()) RaiseInvalidArg();
}

// A GetProps answer of one or more tags.
struct TAnswer {
  HRESULT hr = S_OK;
  ULONG Count = 0;
  TMAPIBuffer<SPropValue> Values;
  const SPropValue* First() const { return Count != 0 ? Values.get() : nullptr; }
  // Exactly ACount values came back.
  bool Holds(ULONG ACount) const { return Count == ACount && Values; }
  // The error of the first value when it is PT_ERROR, else S_OK.
  HRESULT Error() const {
    const SPropValue* value = First();
    return value != nullptr && PROP_TYPE(value->ulPropTag) == PT_ERROR ? value->Value.err : S_OK;
  }
};

TAnswer GetProps(IMAPIProp* AObject, std::initializer_list<ULONG> ATags, ULONG AFlags) {
  TAnswer answer;
  TMAPIBuffer<SPropTagArray> tags;
  answer.hr = BuildPropTagArray(ATags, tags.put());
  if (SUCCEEDED(answer.hr)) answer.hr = AObject->GetProps(tags.get(), AFlags, &answer.Count, answer.Values.put());
  return answer;
}

// The value of a one-tag read for the typed readers: null when the property is missing. A failed
// call raises its HRESULT, any other error value E_FAIL.
const SPropValue* ValueOrMissing(IMAPIProp* AObject, const TAnswer& AAnswer) {
  MAPICheck(AObject, AAnswer.hr);
  if (AAnswer.hr == MAPI_W_ERRORS_RETURNED && AAnswer.Error() == MAPI_E_NOT_FOUND) return nullptr;
  if (AAnswer.hr == MAPI_W_ERRORS_RETURNED || AAnswer.First() == nullptr) MAPICheck(AObject, E_FAIL);
  return AAnswer.First();
}

// HrGetOneProp under exactly ATag.
std::optional<LONG> OneLong(IMAPIProp* AObject, ULONG ATag) {
  TMAPIBuffer<SPropValue> value;
  if (FAILED(HrGetOneProp(AObject, ATag, value.put())) || !value || value->ulPropTag != ATag) return std::nullopt;
  return value->Value.l;
}

ULONG OtherWidth(ULONG ATag) { return CHANGE_PROP_TYPE(ATag, PROP_TYPE(ATag) == PT_UNICODE ? PT_STRING8 : PT_UNICODE); }

ULONG OtherMVWidth(ULONG ATag) {
  return CHANGE_PROP_TYPE(ATag, PROP_TYPE(ATag) == PT_MV_UNICODE ? PT_MV_STRING8 : PT_MV_UNICODE);
}

TBytes WithoutTrailingZeros(TBytes ABytes) {
  while (!ABytes.empty() && ABytes.back() == 0) ABytes.pop_back();
  return ABytes;
}

// The bytes of NUL-terminated 8-bit text.
TBytes AnsiBytes(const char* AText) { return AText != nullptr ? TBytes(AText, AText + std::strlen(AText)) : TBytes(); }
// The same without a copy, for the conversions that read text where it is.
std::string_view AnsiView(const char* AText) { return AText != nullptr ? std::string_view(AText) : std::string_view(); }

// Text too large for GetProps, read as a stream into a block with a terminator.
HRESULT ReadStringStream(IMAPIProp* AObject, ULONG ATag, ULONG& ATagRead, ULONG& ACount, TMAPIBuffer<uint8_t>& ABlock) {
  TBytes bytes;
  ULONG tagRead = 0;
  if (!ReadPropStream(AObject, ATag, false, tagRead, bytes)) return MAPI_E_NOT_FOUND;
  const ULONG type = PROP_TYPE(tagRead);
  if (type != PT_UNICODE && type != PT_STRING8) return MAPI_E_NOT_FOUND;
  const size_t width = type == PT_UNICODE ? 2 : 1;
  size_t count = bytes.size() / width * width;
  while (count >= width &&
         std::all_of(bytes.begin() + (count - width), bytes.begin() + count, [](uint8_t b) { return b == 0; }))
    count -= width;
  if (count == 0) return MAPI_E_NOT_FOUND;
  ABlock = NewMAPIRoot<uint8_t>(count + width);  // zero-filled: the terminator is there
  std::memcpy(ABlock.get(), bytes.data(), count);
  ACount = static_cast<ULONG>(count + width);
  ATagRead = tagRead;
  return S_OK;
}

HRESULT WriteOne(IMAPIProp* AObject, SPropValue& AValue) { return HrWriteProps(AObject, 1, &AValue); }

// Writes AValue under ATag, built in one MAPI root that is released after the call.
HRESULT WriteValue(IMAPIProp* AObject, ULONG ATag, const TValue& AValue) {
  TMAPIAllocator allocator;
  TMAPIBuffer<SPropValue> prop(allocator.New<SPropValue>());
  prop->ulPropTag = ATag;
  if (!ValueToPropRaw(AValue, *prop.get(), allocator)) MAPICheck(E_OUTOFMEMORY);
  return WriteOne(AObject, *prop.get());
}

TValueArray TextArray(const std::vector<std::wstring>& AValues) { return TValueArray(AValues.begin(), AValues.end()); }

// A copy of AText with its NUL, linked to AParent.
LPWSTR LinkedText(void* AParent, const std::wstring& AText) {
  wchar_t* block = AllocateUnder<wchar_t>(AParent, AText.size() + 1);
  std::copy(AText.begin(), AText.end(), block);
  return block;
}

}  // namespace

EAssertionFailed::EAssertionFailed(const std::wstring& AText, const wchar_t* AUnit, int ALine)
    : Exception(AText + L" (" + AUnit + L", line " + std::to_wstring(ALine) + L")") {}

// ---- Code pages and 8-bit text ----------------------------------------------------------------

bool SupportsUnicode(IMAPIProp* AObject) {
  if (AObject == nullptr) return false;
  if (const auto mask = OneLong(AObject, PR_STORE_SUPPORT_MASK)) return (*mask & STORE_UNICODE_OK) != 0;
  if (const auto flags = OneLong(AObject, PR_CONTAINER_FLAGS)) return (*flags & AB_UNICODE_OK) != 0;
  return false;
}

void TCodePageFacts::Read() {
  if (FRead) return;
  FRead = true;
  FMessageCodePage = Shared::NormalizeCodePage(0);
  if (FObject == nullptr) return;
  const TAnswer answer = GetProps(FObject, {PR_STORE_SUPPORT_MASK, PR_MESSAGE_CODEPAGE, PR_INTERNET_CPID}, 0);
  if (FAILED(answer.hr) || !answer.Holds(3)) return;
  const SPropValue* values = answer.Values.get();
  if (values[1].ulPropTag == PR_MESSAGE_CODEPAGE) FMessageCodePage = Shared::NormalizeCodePage(values[1].Value.ul);
  if (values[2].ulPropTag == PR_INTERNET_CPID) FInternetCodePage = values[2].Value.ul;
  FEightBitStore = values[0].ulPropTag == PR_STORE_SUPPORT_MASK && (values[0].Value.ul & STORE_UNICODE_OK) == 0;
}

bool TCodePageFacts::GetEightBitStore() {
  Read();
  return FEightBitStore;
}

uint32_t TCodePageFacts::GetMessageCodePage() {
  Read();
  return FMessageCodePage;
}

uint32_t TCodePageFacts::GetInternetCodePage() {
  Read();
  return FInternetCodePage;
}

uint32_t TCodePageFacts::GetRedecodeCodePage() {
  Read();
  return FEightBitStore && FMessageCodePage != ::GetACP() ? FMessageCodePage : 0;
}

uint32_t MessageCodePage(IMAPIProp* AObject) { return TCodePageFacts(AObject).GetMessageCodePage(); }

std::wstring DecodeAnsiProp(TCodePageFacts& AFacts, ULONG ATag, const char* AText) {
  if (AText == nullptr || *AText == '\0') return {};
  if (PROP_ID(ATag) == Shared::HtmlBodyPropId)
    return Shared::DecodeBodyBytes(Shared::HtmlBodyPropId, AnsiBytes(AText), AFacts.GetMessageCodePage(),
                                   AFacts.GetInternetCodePage());
  return Shared::BytesToText(AnsiView(AText), AFacts.GetMessageCodePage());
}

bool RepairUnicodeText(TCodePageFacts& AFacts, ULONG ATag, uint32_t ADecodedWith, std::wstring& AText) {
  if (AText.empty() || !AFacts.GetEightBitStore()) return false;
  const uint32_t messageCodePage = AFacts.GetMessageCodePage();
  const uint32_t internetCodePage = AFacts.GetInternetCodePage();
  if (Shared::BodyCodePage(PROP_ID(ATag), messageCodePage, internetCodePage) == ADecodedWith) return false;
  TBytes bytes;
  ULONG tagRead = 0;
  if (!ReadPropStream(AFacts.GetProp(), CHANGE_PROP_TYPE(ATag, PT_STRING8), false, tagRead, bytes) ||
      PROP_TYPE(tagRead) != PT_STRING8) {
    bytes = Shared::TextToBytes(AText, ADecodedWith);
    if (Shared::BytesToText(bytes, ADecodedWith) != AText) return false;
  }
  AText =
      Shared::DecodeBodyBytes(PROP_ID(ATag), WithoutTrailingZeros(std::move(bytes)), messageCodePage, internetCodePage);
  return true;
}

void RedecodeUnicodeProps(IMAPIProp* AObject, SPropValue* AValues, ULONG ACount, uint32_t ACodePage) {
  if (ACodePage == 0 || AObject == nullptr || AValues == nullptr) return;
  std::vector<ULONG> positions;
  std::vector<ULONG> tags;
  for (ULONG i = 0; i < ACount; ++i) {
    const ULONG type = PROP_TYPE(AValues[i].ulPropTag);
    if (type != PT_UNICODE && type != PT_MV_UNICODE) continue;
    positions.push_back(i);
    tags.push_back(CHANGE_PROP_TYPE(AValues[i].ulPropTag, type == PT_UNICODE ? PT_STRING8 : PT_MV_STRING8));
  }
  if (positions.empty()) return;
  TMAPIBuffer<SPropTagArray> tagArray;
  if (FAILED(BuildPropTagArray(tags, tagArray.put()))) return;
  ULONG count = 0;
  TMAPIBuffer<SPropValue> answer;
  AObject->GetProps(tagArray.get(), 0, &count, answer.put());
  if (!answer) return;
  for (size_t i = 0; i < std::min<size_t>(positions.size(), count); ++i) {
    const SPropValue& narrow = answer.get()[i];
    SPropValue& wide = AValues[positions[i]];
    if (PROP_ID(narrow.ulPropTag) != PROP_ID(wide.ulPropTag)) continue;
    if (PROP_TYPE(wide.ulPropTag) == PT_UNICODE && PROP_TYPE(narrow.ulPropTag) == PT_STRING8) {
      wide.Value.lpszW = LinkedText(AValues, Shared::BytesToText(AnsiView(narrow.Value.lpszA), ACodePage));
    } else if (PROP_TYPE(wide.ulPropTag) == PT_MV_UNICODE && PROP_TYPE(narrow.ulPropTag) == PT_MV_STRING8) {
      const ULONG n = narrow.Value.MVszA.cValues;
      auto* strings = AllocateUnder<LPWSTR>(AValues, std::max<ULONG>(n, 1));
      for (ULONG j = 0; j < n; ++j)
        strings[j] = LinkedText(AValues, Shared::BytesToText(AnsiView(narrow.Value.MVszA.lppszA[j]), ACodePage));
      wide.Value.MVszW = SWStringArray{n, strings};
    }
  }
}

// ---- Streams ----------------------------------------------------------------------------------

void ReadStreamToEnd(IStream* AStream, TBytes& ADestination) {
  if (AStream == nullptr) return;
  AStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  uint8_t block[8192];
  for (;;) {
    ULONG read = 0;
    if (FAILED(AStream->Read(block, sizeof(block), &read)) || read == 0) return;
    ADestination.insert(ADestination.end(), block, block + read);
  }
}

bool ReadPropStream(IMAPIProp* AObject, ULONG ATag, bool ASkipOwnType, ULONG& ATagRead, TBytes& ABytes) {
  ATagRead = ATag;
  ABytes.clear();
  const ULONG ownType = PROP_TYPE(ATag);
  if (AObject == nullptr || (ownType != PT_STRING8 && ownType != PT_UNICODE && ownType != PT_BINARY)) return false;
  std::vector<ULONG> attempts;
  if (!ASkipOwnType) attempts.push_back(ATag);
  for (const ULONG type : {PT_UNICODE, PT_STRING8, PT_BINARY})
    if (type != ownType) attempts.push_back(CHANGE_PROP_TYPE(ATag, type));
  for (const ULONG tag : attempts) {
    TComPtr<IUnknown> opened;
    if (FAILED(AObject->OpenProperty(tag, &IID_IStream, 0, 0, opened.put())) || !opened) continue;
    TComPtr<IStream> stream;
    if (FAILED(opened.QueryInterface(IID_IStream, stream)) || !stream) continue;
    ReadStreamToEnd(stream.get(), ABytes);
    ATagRead = tag;
    return true;
  }
  return false;
}

// ---- HRESULT-level reads and writes -----------------------------------------------------------

HRESULT HrReadPropBoolean(IMAPIProp* AObject, ULONG ATag, bool& AValue) {
  AValue = false;
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  if (FAILED(answer.hr)) return E_FAIL;
  if (answer.First() == nullptr) return E_FAIL;
  if (answer.hr == MAPI_W_ERRORS_RETURNED) {
    const HRESULT error = answer.Error();
    return error == MAPI_E_NOT_FOUND ? S_OK : error;
  }
  AValue = answer.First()->Value.b != 0;
  return answer.hr;
}

HRESULT HrReadPropLong(IMAPIProp* AObject, ULONG ATag, LONG& AValue) {
  AValue = 0;
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  if (FAILED(answer.hr) || answer.First() == nullptr) return E_FAIL;
  if (answer.hr == MAPI_W_ERRORS_RETURNED) return answer.Error() == MAPI_E_NOT_FOUND ? MAPI_E_NOT_FOUND : E_FAIL;
  const SPropValue* value = answer.First();
  AValue = PROP_TYPE(value->ulPropTag) == PT_I2 ? value->Value.i : value->Value.l;
  return answer.hr;
}

HRESULT HrReadProp64(IMAPIProp* AObject, ULONG ATag, uint64_t& AValue) {
  AValue = 0;
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  if (FAILED(answer.hr) || answer.First() == nullptr) return E_FAIL;
  if (answer.hr == MAPI_W_ERRORS_RETURNED) return answer.Error() == MAPI_E_NOT_FOUND ? MAPI_E_NOT_FOUND : E_FAIL;
  AValue = static_cast<uint64_t>(answer.First()->Value.li.QuadPart);
  return answer.hr;
}

HRESULT HrReadPropBinary(IMAPIProp* AObject, ULONG ATag, ULONG& ACount, TMAPIBuffer<uint8_t>& ABlock) {
  ACount = 0;
  ABlock.reset();
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  if (FAILED(answer.hr)) return answer.hr;
  if (answer.First() == nullptr) return E_FAIL;
  TBytes bytes;
  if (answer.hr == MAPI_W_ERRORS_RETURNED) {
    const HRESULT error = answer.Error();
    if (!IsTooLargeForGetProps(error)) return error != S_OK ? error : E_FAIL;
    ULONG tagRead = 0;
    if (!ReadPropStream(AObject, ATag, false, tagRead, bytes) || tagRead != ATag) return E_OUTOFMEMORY;
  } else {
    bytes = BinaryToBytes(answer.First()->Value.bin);
  }
  ABlock = NewMAPIRoot<uint8_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(ABlock.get(), bytes.data(), bytes.size());
  ACount = static_cast<ULONG>(bytes.size());
  return S_OK;
}

HRESULT HrReadPropString(IMAPIProp* AObject, ULONG ATag, ULONG& ATagRead, ULONG& ACount, TMAPIBuffer<uint8_t>& ABlock) {
  ATagRead = ATag;
  ACount = 0;
  ABlock.reset();
  const bool unicode = SupportsUnicode(AObject);
  ULONG asked = CHANGE_PROP_TYPE(ATag, unicode ? PT_UNICODE : PT_STRING8);
  TAnswer answer = GetProps(AObject, {asked}, unicode ? MAPI_UNICODE : 0);
  if (answer.hr == MAPI_E_BAD_CHARWIDTH || answer.hr == E_FAIL ||
      (answer.hr == MAPI_W_ERRORS_RETURNED && answer.Error() == MAPI_E_BAD_CHARWIDTH)) {
    asked = OtherWidth(asked);
    answer = GetProps(AObject, {asked}, PROP_TYPE(asked) == PT_UNICODE ? MAPI_UNICODE : 0);
  }
  if (FAILED(answer.hr)) return answer.hr;
  if (answer.hr == MAPI_W_ERRORS_RETURNED) {
    const HRESULT error = answer.Error();
    if (error == MAPI_E_NOT_FOUND) return MAPI_E_NOT_FOUND;
    if (IsTooLargeForGetProps(error)) return ReadStringStream(AObject, asked, ATagRead, ACount, ABlock);
    // An error the provider put in the value (no access, ...) is a failure, not an absent text.
    if (FAILED(error)) return error;
  }
  Check(answer.Count != 0, L"ZERO cValues variable", __LINE__);
  Check(answer.Values.get() != nullptr, L"Nil lpPropValue variable", __LINE__);
  const SPropValue& value = *answer.Values.get();
  size_t count = 0;
  if (PROP_TYPE(value.ulPropTag) == PT_STRING8 && value.Value.lpszA != nullptr)
    count = std::strlen(value.Value.lpszA) + 1;
  else if (PROP_TYPE(value.ulPropTag) == PT_UNICODE && value.Value.lpszW != nullptr)
    count = 2 * (std::wcslen(value.Value.lpszW) + 1);
  if (count == 0) return MAPI_E_NOT_FOUND;
  ABlock = NewMAPIRoot<uint8_t>(count);
  std::memcpy(ABlock.get(), value.Value.lpv, count);
  ACount = static_cast<ULONG>(count);
  ATagRead = value.ulPropTag;
  return answer.hr;
}

HRESULT HrWriteProps(IMAPIProp* AObject, ULONG ACount, SPropValue* AValues) {
  TMAPIBuffer<SPropProblemArray> problems;
  const HRESULT hr = AObject->SetProps(ACount, AValues, problems.put());
  if (!problems || FAILED(hr)) return hr;
  for (ULONG i = 0; i < problems->cProblem; ++i)
    if (FAILED(problems->aProblem[i].scode)) return problems->aProblem[i].scode;
  return hr;
}

HRESULT HrWritePropLong(IMAPIProp* AObject, ULONG ATag, LONG AValue) {
  SPropValue value{ATag, 0, {}};
  value.Value.l = AValue;
  return WriteOne(AObject, value);
}

HRESULT HrWritePropBoolean(IMAPIProp* AObject, ULONG ATag, bool AValue) {
  SPropValue value{ATag, 0, {}};
  value.Value.b = AValue ? 0xFFFF : 0;
  return WriteOne(AObject, value);
}

HRESULT HrWritePropBinary(IMAPIProp* AObject, ULONG ATag, ULONG ACount, const void* ABytes) {
  SPropValue value{ATag, 0, {}};
  value.Value.bin = SBinary{ACount, static_cast<LPBYTE>(const_cast<void*>(ABytes))};
  return WriteOne(AObject, value);
}

HRESULT HrWritePropPointer(IMAPIProp* AObject, ULONG ATag, const void* APointer) {
  SPropValue value{ATag, 0, {}};
  value.Value.lpv = const_cast<void*>(APointer);
  return WriteOne(AObject, value);
}

HRESULT HrWriteProp64(IMAPIProp* AObject, ULONG ATag, uint64_t AValue) {
  SPropValue value{ATag, 0, {}};
  value.Value.li.QuadPart = static_cast<LONGLONG>(AValue);
  return WriteOne(AObject, value);
}

// ---- Typed reads ------------------------------------------------------------------------------

bool ReadPropBoolean(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_BOOLEAN});
  bool value = false;
  MAPICheck(AObject, HrReadPropBoolean(AObject, ATag, value));
  return value;
}

LONG ReadPropInteger(IMAPIProp* AObject, ULONG ATag) {
  LONG value = 0;
  TryReadPropInteger(AObject, ATag, value);
  return value;
}

bool TryReadPropInteger(IMAPIProp* AObject, ULONG ATag, LONG& AValue) {
  RequireType(AObject, ATag, {PT_LONG, PT_I2});
  const HRESULT hr = HrReadPropLong(AObject, ATag, AValue);
  if (hr == MAPI_E_NOT_FOUND) return false;
  MAPICheck(AObject, hr);
  return true;
}

int64_t ReadPropInt64(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_I2, PT_LONG, PT_I8});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = ValueOrMissing(AObject, answer);
  if (value == nullptr) return 0;
  switch (PROP_TYPE(value->ulPropTag)) {
    case PT_I2: return value->Value.i;
    case PT_LONG: return value->Value.l;
    default: return value->Value.li.QuadPart;
  }
}

double ReadPropDouble(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_DOUBLE, PT_APPTIME});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = ValueOrMissing(AObject, answer);
  return value != nullptr ? value->Value.dbl : 0;
}

float ReadPropSingle(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_R4});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = ValueOrMissing(AObject, answer);
  return value != nullptr ? value->Value.flt : 0;
}

TCurrency ReadPropCurrency(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_CURRENCY});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = ValueOrMissing(AObject, answer);
  return TCurrency{value != nullptr ? value->Value.cur.int64 : 0};
}

TDateTime ReadPropDateTime(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_APPTIME, PT_SYSTIME});
  if (PROP_TYPE(ATag) == PT_SYSTIME) return ReadPropSysTime(AObject, ATag, true);
  return ReadPropDouble(AObject, ATag);
}

TDateTime ReadPropSysTime(IMAPIProp* AObject, ULONG ATag, bool AUseTimeKind) {
  RequireType(AObject, ATag, {PT_SYSTIME});
  uint64_t raw = 0;
  const HRESULT hr = HrReadProp64(AObject, ATag, raw);
  if (hr == MAPI_E_NOT_FOUND) return 0;
  MAPICheck(AObject, hr);
  const FILETIME fileTime{static_cast<DWORD>(raw), static_cast<DWORD>(raw >> 32)};
  return AUseTimeKind ? ReadSysTime(AObject, ATag, fileTime) : Shared::PlainFileTimeToDateTime(fileTime, false);
}

GUID ReadPropGUID(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_CLSID});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = ValueOrMissing(AObject, answer);
  return value != nullptr && value->Value.lpguid != nullptr ? *value->Value.lpguid : GUID{};
}

TBytes ReadPropBytes(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_BINARY});
  ULONG count = 0;
  TMAPIBuffer<uint8_t> block;
  const HRESULT hr = HrReadPropBinary(AObject, ATag, count, block);
  if (hr == MAPI_E_NOT_FOUND) return {};
  MAPICheck(AObject, hr);
  return BufferToBytes(count, block.get());
}

std::wstring ReadPropString(IMAPIProp* AObject, ULONG ATag) {
  if (AObject == nullptr) RaiseInvalidArg();
  ULONG tagRead = 0, count = 0;
  TMAPIBuffer<uint8_t> block;
  const HRESULT hr = HrReadPropString(AObject, ATag, tagRead, count, block);
  if (hr == MAPI_E_NOT_FOUND) return {};
  MAPICheck(AObject, hr);
  TCodePageFacts facts(AObject);
  if (PROP_TYPE(tagRead) == PT_STRING8)
    return DecodeAnsiProp(facts, tagRead, reinterpret_cast<const char*>(block.get()));
  std::wstring text(reinterpret_cast<const wchar_t*>(block.get()));
  RepairUnicodeText(facts, tagRead, ::GetACP(), text);
  return text;
}

std::vector<TBytes> ReadPropMVBytes(IMAPIProp* AObject, ULONG ATag) {
  RequireType(AObject, ATag, {PT_MV_BINARY});
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  std::vector<TBytes> result;
  const SPropValue* value = answer.First();
  if (answer.hr != S_OK || value == nullptr || PROP_TYPE(value->ulPropTag) != PT_MV_BINARY) return result;
  for (ULONG i = 0; i < value->Value.MVbin.cValues; ++i) result.push_back(BinaryToBytes(value->Value.MVbin.lpbin[i]));
  return result;
}

bool ReadPropMVInteger(IMAPIProp* AObject, ULONG ATag, std::vector<LONG>& AValues) {
  RequireType(AObject, ATag, {PT_MV_LONG});
  AValues.clear();
  const TAnswer answer = GetProps(AObject, {ATag}, 0);
  const SPropValue* value = answer.First();
  if (answer.hr != S_OK || value == nullptr || PROP_TYPE(value->ulPropTag) != PT_MV_LONG) return false;
  AValues.assign(value->Value.MVl.lpl, value->Value.MVl.lpl + value->Value.MVl.cValues);
  return true;
}

bool ReadPropMVStrings(IMAPIProp* AObject, ULONG ATag, std::vector<std::wstring>& AStrings) {
  RequireType(AObject, ATag, {PT_MV_STRING8, PT_MV_UNICODE});
  ULONG tag = SupportsUnicode(AObject) ? ATag : CHANGE_PROP_TYPE(ATag, PT_MV_STRING8);
  TAnswer answer = GetProps(AObject, {tag}, MAPI_UNICODE);
  if (answer.hr == MAPI_W_ERRORS_RETURNED) {
    if (answer.Error() == MAPI_E_NOT_FOUND) return false;
    if (answer.Error() == MAPI_E_BAD_CHARWIDTH) {
      tag = OtherMVWidth(tag);
      answer = GetProps(AObject, {tag}, 0);
    }
  }
  if (answer.hr == MAPI_E_BAD_CHARWIDTH || answer.hr == E_FAIL) {
    tag = OtherMVWidth(tag);
    answer = GetProps(AObject, {tag}, 0);
  }
  const SPropValue* value = answer.First();
  if (answer.hr != S_OK || value == nullptr) return false;
  switch (PROP_TYPE(value->ulPropTag)) {
    case PT_MV_STRING8: {
      const uint32_t codePage = MessageCodePage(AObject);
      for (ULONG i = 0; i < value->Value.MVszA.cValues; ++i)
        AStrings.push_back(Shared::BytesToText(AnsiView(value->Value.MVszA.lppszA[i]), codePage));
      return true;
    }
    case PT_MV_UNICODE:
      for (ULONG i = 0; i < value->Value.MVszW.cValues; ++i)
        AStrings.push_back(value->Value.MVszW.lppszW[i] != nullptr ? value->Value.MVszW.lppszW[i] : L"");
      return true;
    default: return false;  // the provider answered with another type
  }
}

// ---- Typed writes -----------------------------------------------------------------------------

void WritePropInteger(IMAPIProp* AObject, ULONG ATag, LONG AValue) {
  RequireType(AObject, ATag, {PT_LONG});
  MAPICheck(AObject, HrWritePropLong(AObject, ATag, AValue));
}

void WritePropBoolean(IMAPIProp* AObject, ULONG ATag, bool AValue) {
  RequireType(AObject, ATag, {PT_BOOLEAN});
  MAPICheck(AObject, HrWritePropBoolean(AObject, ATag, AValue));
}

void WritePropInt64(IMAPIProp* AObject, ULONG ATag, int64_t AValue) {
  RequireType(AObject, ATag, {PT_I8});
  MAPICheck(AObject, HrWriteProp64(AObject, ATag, static_cast<uint64_t>(AValue)));
}

void WritePropDouble(IMAPIProp* AObject, ULONG ATag, double AValue) {
  RequireType(AObject, ATag, {PT_DOUBLE, PT_APPTIME});
  SPropValue value{ATag, 0, {}};
  value.Value.dbl = AValue;
  MAPICheck(AObject, WriteOne(AObject, value));
}

void WritePropSingle(IMAPIProp* AObject, ULONG ATag, float AValue) {
  RequireType(AObject, ATag, {PT_R4});
  SPropValue value{ATag, 0, {}};
  value.Value.flt = AValue;
  MAPICheck(AObject, WriteOne(AObject, value));
}

void WritePropCurrency(IMAPIProp* AObject, ULONG ATag, TCurrency AValue) {
  RequireType(AObject, ATag, {PT_CURRENCY});
  MAPICheck(AObject, HrWriteProp64(AObject, ATag, static_cast<uint64_t>(AValue.Scaled)));
}

void WritePropDateTime(IMAPIProp* AObject, ULONG ATag, TDateTime AValue) {
  RequireType(AObject, ATag, {PT_SYSTIME, PT_APPTIME});
  if (PROP_TYPE(ATag) == PT_SYSTIME) return WritePropSysTime(AObject, ATag, AValue, true);
  WritePropDouble(AObject, ATag, AValue);
}

void WritePropSysTime(IMAPIProp* AObject, ULONG ATag, TDateTime AValue, bool AUseTimeKind) {
  RequireType(AObject, ATag, {PT_SYSTIME});
  const FILETIME fileTime =
      AUseTimeKind ? SysTimeToWrite(AObject, ATag, AValue) : Shared::PlainDateTimeToFileTime(AValue, false);
  SPropValue value{ATag, 0, {}};
  value.Value.ft = fileTime;
  MAPICheck(AObject, WriteOne(AObject, value));
}

void WritePropGUID(IMAPIProp* AObject, ULONG ATag, const GUID& AValue) {
  RequireType(AObject, ATag, {PT_CLSID});
  MAPICheck(AObject, HrWritePropPointer(AObject, ATag, &AValue));
}

void WritePropBytes(IMAPIProp* AObject, ULONG ATag, const TBytes& AValue) {
  RequireType(AObject, ATag, {PT_BINARY});
  MAPICheck(AObject, HrWritePropBinary(AObject, ATag, static_cast<ULONG>(AValue.size()), AValue.data()));
}

void WritePropString(IMAPIProp* AObject, ULONG ATag, const std::wstring& AValue) {
  RequireType(AObject, ATag, {PT_STRING8, PT_UNICODE});
  HRESULT hr = MAPI_E_BAD_CHARWIDTH;
  if (PROP_TYPE(ATag) == PT_UNICODE) hr = HrWritePropPointer(AObject, ATag, AValue.c_str());
  if (hr == MAPI_E_BAD_CHARWIDTH) {
    TBytes bytes = Shared::TextToBytes(AValue, ::GetACP());
    bytes.push_back(0);
    hr = HrWritePropPointer(AObject, CHANGE_PROP_TYPE(ATag, PT_STRING8), bytes.data());
  }
  MAPICheck(AObject, hr);
}

void WritePropMVInteger(IMAPIProp* AObject, ULONG ATag, const std::vector<LONG>& AValues) {
  RequireType(AObject, ATag, {PT_MV_LONG});
  TValueArray values;
  for (const LONG value : AValues) values.emplace_back(static_cast<int32_t>(value));
  MAPICheck(AObject, WriteValue(AObject, ATag, values));
}

void WritePropMVBytes(IMAPIProp* AObject, ULONG ATag, const std::vector<TBytes>& AValues) {
  RequireType(AObject, ATag, {PT_MV_BINARY});
  MAPICheck(AObject, WriteValue(AObject, ATag, TValueArray(AValues.begin(), AValues.end())));
}

void WritePropMVStrings(IMAPIProp* AObject, ULONG ATag, const std::vector<std::wstring>& AValues) {
  RequireType(AObject, ATag, {PT_MV_STRING8, PT_MV_UNICODE});
  HRESULT hr = MAPI_E_BAD_CHARWIDTH;
  if (PROP_TYPE(ATag) == PT_MV_UNICODE) hr = WriteValue(AObject, ATag, TextArray(AValues));
  if (hr == MAPI_E_BAD_CHARWIDTH) hr = WriteValue(AObject, CHANGE_PROP_TYPE(ATag, PT_MV_STRING8), TextArray(AValues));
  MAPICheck(AObject, hr);
}

}  // namespace Corvane
