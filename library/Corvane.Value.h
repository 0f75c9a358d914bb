// TValue: the library's variant value, wherever a property value travels without a fixed type
// (restriction operands, rule actions, generic property access).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Corvane {

using TBytes = std::vector<uint8_t>;
// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// MAPI's currency: the value × 10000 as a 64-bit integer.
struct TCurrency {
  int64_t Scaled = 0;
  // × 10000, rounded to nearest, ties to even; nullopt beyond the 64-bit range.
  static std::optional<TCurrency> FromDouble(double AValue);
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  friend bool operator==(const TCurrency&, const TCurrency&) = default;
};

// A date-time held in a TValue, kept apart from a plain double.
struct TDateTimeValue {
  TDateTime Value = 0;
  friend bool operator==(const TDateTimeValue&, const TDateTimeValue&) = default;
};

// An HRESULT held in a TValue (a PT_ERROR property).
struct TErrorValue {
  HRESULT Code = 0;
  friend bool operator==(const TErrorValue&, const TErrorValue&) = default;
};

class TValue;
using TValueArray = std::vector<TValue>;

class TValue {
 public:
  using TData = std::variant<std::monostate, int16_t, int32_t, int64_t, float, double, TCurrency, TDateTimeValue, bool,
                             std::wstring, GUID, TBytes, TErrorValue, TValueArray>;

  TValue() = default;
  TValue(int16_t AValue) : FData(AValue) {}
  TValue(int32_t AValue) : FData(AValue) {}
  TValue(int64_t AValue) : FData(AValue) {}
  TValue(float AValue) : FData(AValue) {}
  TValue(double AValue) : FData(AValue) {}
  TValue(TCurrency AValue) : FData(AValue) {}
  TValue(TDateTimeValue AValue) : FData(AValue) {}
  TValue(bool AValue) : FData(AValue) {}
  TValue(std::wstring AValue) : FData(std::move(AValue)) {}
  TValue(const wchar_t* AValue) : FData(std::wstring(AValue)) {}
  TValue(const GUID& AValue) : FData(AValue) {}
  TValue(TBytes AValue) : FData(std::move(AValue)) {}
  TValue(TErrorValue AValue) : FData(AValue) {}
  TValue(TValueArray AValue) : FData(std::move(AValue)) {}

  const TData& Data() const { return FData; }
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(FData); }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(FData);
  }
  // The held value of kind T; raises std::bad_variant_access for another kind.
  template <class T>
  const T& As() const {
    return std::get<T>(FData);
  }

  // The readings the property conversions use; nullopt (nullptr) when the value cannot be read so.
  // Ordinal: integers and Booleans as they are; floats, currency and date-times rounded (ties to
  // even); text holding a whole decimal number. Empty and every other kind fail.
  std::optional<int64_t> AsOrdinal() const;
  // Float kinds, currency and date-times as a double; otherwise the ordinal reading.
  std::optional<double> AsFloat() const;
  // Text only: numbers are never turned into text here.
  const std::wstring* AsText() const;
  // Bytes; an array gives the low byte of each element's ordinal reading.
  std::optional<TBytes> AsBytes() const;
  // A GUID, or text in registry form ("{...}").
  std::optional<GUID> AsGuid() const;
  const TValueArray* AsArray() const;

  friend bool operator==(const TValue& A, const TValue& B) { return A.FData == B.FData; }

 private:
  TData FData;
};

// Display text: integers in decimal, floats and currency in their shortest exact form, date-times as
// "yyyy-mm-dd hh:nn:ss", text as it is, a GUID in registry form, Booleans "True"/"False", bytes in
// hexadecimal, an error as "$XXXXXXXX", arrays as their elements' texts joined by "; ".
std::wstring ValueToText(const TValue& AValue);

// A GUID in registry form with upper-case digits.
std::wstring GuidToString(const GUID& AGuid);

}  // namespace Corvane
