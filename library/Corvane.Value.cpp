#include "Corvane.Value.h"

#include "Shared.Util.LocalTime.h"

#include <objbase.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <limits>

namespace Corvane {
namespace {

template <class... F>
struct TOverload : F... {
  using F::operator()...;
};
template <class... F>
TOverload(F...) -> TOverload<F...>;

// Round to nearest, ties to even; nullopt when the result is not a 64-bit integer.
std::optional<int64_t> RoundToInt64(double AValue) {
  if (!std::isfinite(AValue)) return std::nullopt;
  const double rounded = std::nearbyint(AValue);
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

std::optional<int64_t> ParseInt64(const std::wstring& AText) {
  if (AText.empty()) return std::nullopt;
  std::string narrow;
  for (const wchar_t c : AText) {
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  return value;
}

std::wstring Widen(const std::string& AText) { return std::wstring(AText.begin(), AText.end()); }

template <class T>
std::wstring ShortestText(T AValue) {
  char buffer[64];
  const auto [end, error] = std::to_chars(std::begin(buffer), std::end(buffer), AValue);
  return error == std::errc() ? Widen(std::string(buffer, end)) : std::wstring();
}

std::wstring CurrencyText(TCurrency AValue) {
  const bool negative = AValue.Scaled < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(AValue.Scaled) : static_cast<uint64_t>(AValue.Scaled);
  std::wstring text = std::to_wstring(magnitude / 10000);
  if (const uint64_t fraction = magnitude % 10000; fraction != 0) {
    wchar_t digits[8];
    std::swprintf(digits, std::size(digits), L"%04u", static_cast<unsigned>(fraction));
    std::wstring part = digits;
    while (part.back() == L'0') part.pop_back();
    text += L'.' + part;
  }
  return negative ? L'-' + text : text;
}

std::wstring DateTimeText(TDateTime AValue) {
  SYSTEMTIME time{};
  if (!Shared::DateTimeToSystemTime(AValue, time)) return ShortestText(AValue);
  wchar_t buffer[32];
  std::swprintf(buffer, std::size(buffer), L"%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond);
  return buffer;
}

std::wstring BytesText(const TBytes& ABytes) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(ABytes.size() * 2);
  for (const uint8_t b : ABytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace

std::optional<TCurrency> TCurrency::FromDouble(double AValue) {
  if (const auto scaled = RoundToInt64(AValue * 10000.0)) return TCurrency{*scaled};
  return std::nullopt;
}

std::optional<int64_t> TValue::AsOrdinal() const {
  return std::visit(TOverload{
                        [](std::monostate) -> std::optional<int64_t> { return std::nullopt; },
                        [](int16_t v) -> std::optional<int64_t> { return v; },
                        [](int32_t v) -> std::optional<int64_t> { return v; },
                        [](int64_t v) -> std::optional<int64_t> { return v; },
                        [](float v) { return RoundToInt64(v); },
                        [](double v) { return RoundToInt64(v); },
                        [](TCurrency v) { return RoundToInt64(v.ToDouble()); },
                        [](TDateTimeValue v) { return RoundToInt64(v.Value); },
                        [](bool v) -> std::optional<int64_t> { return v ? 1 : 0; },
                        [](const std::wstring& v) { return ParseInt64(v); },
                        [](const GUID&) -> std::optional<int64_t> { return std::nullopt; },
                        [](const TBytes&) -> std::optional<int64_t> { return std::nullopt; },
                        [](TErrorValue) -> std::optional<int64_t> { return std::nullopt; },
                        [](const TValueArray&) -> std::optional<int64_t> { return std::nullopt; },
                    },
                    FData);
}

std::optional<double> TValue::AsFloat() const {
  if (const auto* v = std::get_if<float>(&FData)) return *v;
  if (const auto* v = std::get_if<double>(&FData)) return *v;
  if (const auto* v = std::get_if<TCurrency>(&FData)) return v->ToDouble();
  if (const auto* v = std::get_if<TDateTimeValue>(&FData)) return v->Value;
  if (const auto ordinal = AsOrdinal()) return static_cast<double>(*ordinal);
  return std::nullopt;
}

const std::wstring* TValue::AsText() const { return std::get_if<std::wstring>(&FData); }

std::optional<TBytes> TValue::AsBytes() const {
  if (const auto* bytes = std::get_if<TBytes>(&FData)) return *bytes;
  const auto* array = AsArray();
  if (array == nullptr) return std::nullopt;
  TBytes result;
  result.reserve(array->size());
  for (const TValue& element : *array) {
    const auto ordinal = element.AsOrdinal();
    if (!ordinal) return std::nullopt;
    result.push_back(static_cast<uint8_t>(*ordinal & 0xFF));
  }
  return result;
}

std::optional<GUID> TValue::AsGuid() const {
  if (const auto* guid = std::get_if<GUID>(&FData)) return *guid;
  const auto* text = AsText();
  GUID guid{};
  if (text == nullptr || text->size() != 38 || FAILED(::IIDFromString(text->c_str(), &guid))) return std::nullopt;
  return guid;
}

const TValueArray* TValue::AsArray() const { return std::get_if<TValueArray>(&FData); }

std::wstring GuidToString(const GUID& AGuid) {
  wchar_t buffer[40];
  std::swprintf(buffer, std::size(buffer), L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(AGuid.Data1), AGuid.Data2, AGuid.Data3, AGuid.Data4[0], AGuid.Data4[1],
                AGuid.Data4[2], AGuid.Data4[3], AGuid.Data4[4], AGuid.Data4[5], AGuid.Data4[6], AGuid.Data4[7]);
  return buffer;
}

std::wstring ValueToText(const TValue& AValue) {
  return std::visit(TOverload{
                        [](std::monostate) { return std::wstring(); },
                        [](int16_t v) { return std::to_wstring(v); },
                        [](int32_t v) { return std::to_wstring(v); },
                        [](int64_t v) { return std::to_wstring(v); },
                        [](float v) { return ShortestText(v); },
                        [](double v) { return ShortestText(v); },
                        [](TCurrency v) { return CurrencyText(v); },
                        [](TDateTimeValue v) { return DateTimeText(v.Value); },
                        [](bool v) { return std::wstring(v ? L"True" : L"False"); },
                        [](const std::wstring& v) { return v; },
                        [](const GUID& v) { return GuidToString(v); },
                        [](const TBytes& v) { return BytesText(v); },
                        [](TErrorValue v) {
                          wchar_t buffer[12];
                          std::swprintf(buffer, std::size(buffer), L"$%08X", static_cast<unsigned>(v.Code));
                          return std::wstring(buffer);
                        },
                        [](const TValueArray& v) {
                          std::wstring text;
                          for (size_t i = 0; i < v.size(); ++i) text += (i ? L"; " : L"") + ValueToText(v[i]);
                          return text;
                        },
                    },
                    AValue.Data());
}

}  // namespace Corvane
