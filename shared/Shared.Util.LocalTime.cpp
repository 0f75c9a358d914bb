#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>

namespace Shared {

namespace {

constexpr double MSecsPerDay = 86400000.0;
constexpr int64_t MSecsPerDayInt = 86400000;
constexpr double MinutesPerDay = 1440.0;
constexpr std::chrono::sys_days DateTimeEpoch{std::chrono::year{1899} / 12 / 30};

[[noreturn]] void RaiseLastError() {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
}

// A TDateTime from a day and a time of day in [0, 1).
TDateTime ComposeDateTime(double ADay, double ATimeOfDay) { return ADay >= 0 ? ADay + ATimeOfDay : ADay - ATimeOfDay; }

// Days since the epoch on a continuous scale, so that arithmetic works before 1899-12-30 too.
double ToLinear(TDateTime AValue) {
  if (AValue >= 0) return AValue;
  const double day = std::trunc(AValue);
  return day + std::fabs(AValue - day);
}

TDateTime FromLinear(double ALinear) {
  const double day = std::floor(ALinear);
  return ComposeDateTime(day, ALinear - day);
}

TDateTime AddMinutes(TDateTime AValue, long AMinutes) {
  return FromLinear(ToLinear(AValue) + AMinutes / MinutesPerDay);
}

// Equal to within half a millisecond.
bool SameInstant(TDateTime A, TDateTime B) { return std::fabs(ToLinear(A) - ToLinear(B)) < 0.5 / MSecsPerDay; }

bool IsZero(const FILETIME& AFileTime) { return AFileTime.dwLowDateTime == 0 && AFileTime.dwHighDateTime == 0; }

// The system's FILETIME conversion, refusing what TDateTime does not hold (years after 9999).
bool FileTimeToDateTimeChecked(const FILETIME& AFileTime, TDateTime& AValue) {
  SYSTEMTIME time{};
  if (!::FileTimeToSystemTime(&AFileTime, &time) || time.wYear > 9999) return false;
  AValue = SystemTimeToDateTime(time);
  return true;
}

FILETIME DateTimeToFileTimeOrZero(TDateTime AValue) {
  SYSTEMTIME time{};
  FILETIME result{};
  if (!DateTimeToSystemTime(AValue, time) || !::SystemTimeToFileTime(&time, &result)) return FILETIME{};
  return result;
}

using TSystemTimeToTzSpecificLocalTimeEx = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*,
                                                         LPSYSTEMTIME);

// Bound at run time: Wine 8 has it only as a stub in kernelbase that ends the process.
TSystemTimeToTzSpecificLocalTimeEx BoundLocalTimeEx() {
  static const auto function = reinterpret_cast<TSystemTimeToTzSpecificLocalTimeEx>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SystemTimeToTzSpecificLocalTimeEx")));
  return function;
}

// The machine's time zone, read again at most once a second. Each read costs several registry
// look-ups, and a conversion runs for every date-time value that crosses the MAPI boundary.
class TCurrentZone {
 public:
  static TCurrentZone& Instance() {
    static TCurrentZone zone;
    return zone;
  }

  DYNAMIC_TIME_ZONE_INFORMATION Dynamic() {
    std::lock_guard guard(FLock);
    Refresh();
    return FDynamic;
  }

  TIME_ZONE_INFORMATION ForYear(WORD AYear) {
    std::lock_guard guard(FLock);
    Refresh();
    auto found = FYears.find(AYear);
    if (found == FYears.end()) {
      TIME_ZONE_INFORMATION zone{};
      if (!::GetTimeZoneInformationForYear(AYear, &FDynamic, &zone)) RaiseLastError();
      found = FYears.emplace(AYear, zone).first;
    }
    return found->second;
  }

 private:
  static constexpr ULONGLONG MaxAgeMs = 1000;

  void Refresh() {
    const ULONGLONG now = ::GetTickCount64();
    if (FReadAt != 0 && now - FReadAt < MaxAgeMs) return;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) RaiseLastError();
    FDynamic = zone;
    FYears.clear();
    FReadAt = now;
  }

  std::mutex FLock;
  ULONGLONG FReadAt = 0;
  DYNAMIC_TIME_ZONE_INFORMATION FDynamic{};
  std::map<WORD, TIME_ZONE_INFORMATION> FYears;
};

}  // namespace

bool IsConvertibleDateTime(TDateTime AValue) {
  const double linear = ToLinear(AValue);
  return AValue != 0 && linear >= MinConvertibleDateTime && linear < EndConvertibleDateTime;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime) {
  using namespace std::chrono;
  const sys_days date{year{ATime.wYear} / month{ATime.wMonth} / day{ATime.wDay}};
  const double day = static_cast<double>((date - DateTimeEpoch).count());
  const int64_t msecs = ((ATime.wHour * 60 + ATime.wMinute) * 60 + ATime.wSecond) * 1000LL + ATime.wMilliseconds;
  return ComposeDateTime(day, static_cast<double>(msecs) / MSecsPerDay);
}

bool DateTimeToSystemTime(TDateTime AValue, SYSTEMTIME& ATime) {
  using namespace std::chrono;
  const double linear = ToLinear(AValue);
  if (!std::isfinite(linear) || std::fabs(linear) > 12000000.0) return false;
  const int64_t msecs = std::llround(linear * MSecsPerDay);
  const int64_t dayCount = msecs >= 0 ? msecs / MSecsPerDayInt : -((-msecs + MSecsPerDayInt - 1) / MSecsPerDayInt);
  int64_t timeOfDay = msecs - dayCount * MSecsPerDayInt;
  const sys_days date = DateTimeEpoch + days{dayCount};
  const year_month_day ymd{date};
  const int yearNumber = static_cast<int>(ymd.year());
  if (yearNumber < 1601 || yearNumber > 30827) return false;
  ATime.wYear = static_cast<WORD>(yearNumber);
  ATime.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
  ATime.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
  ATime.wDayOfWeek = static_cast<WORD>(weekday{date}.c_encoding());
  ATime.wMilliseconds = static_cast<WORD>(timeOfDay % 1000);
  timeOfDay /= 1000;
  ATime.wSecond = static_cast<WORD>(timeOfDay % 60);
  timeOfDay /= 60;
  ATime.wMinute = static_cast<WORD>(timeOfDay % 60);
  ATime.wHour = static_cast<WORD>(timeOfDay / 60);
  return true;
}

TDateTime FileTimeToDateTime(const FILETIME& AFileTime) {
  TDateTime value = 0;
  if (IsZero(AFileTime) || !FileTimeToDateTimeChecked(AFileTime, value)) return 0;
  return value;
}

FILETIME DateTimeToFileTime(TDateTime AValue) {
  if (AValue == 0 || ToLinear(AValue) < MinConvertibleDateTime) return FILETIME{};
  return DateTimeToFileTimeOrZero(AValue);
}

TDateTime UtcToLocal(TDateTime AValue) {
  SYSTEMTIME utc{};
  if (!IsConvertibleDateTime(AValue) || !DateTimeToSystemTime(AValue, utc)) return AValue;
  SYSTEMTIME local{};
  if (const auto localTimeEx = BoundLocalTimeEx()) {
    DYNAMIC_TIME_ZONE_INFORMATION zone = TCurrentZone::Instance().Dynamic();
    if (!localTimeEx(&zone, &utc, &local)) RaiseLastError();
  } else {
    const TIME_ZONE_INFORMATION zone = TCurrentZone::Instance().ForYear(utc.wYear);
    if (!::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) RaiseLastError();
  }
  return SystemTimeToDateTime(local);
}

TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight) {
  SYSTEMTIME local{};
  if (!IsConvertibleDateTime(AValue) || !DateTimeToSystemTime(AValue, local)) return AValue;
  const TIME_ZONE_INFORMATION zone = TCurrentZone::Instance().ForYear(local.wYear);

  const TDateTime standard = AddMinutes(AValue, zone.Bias + zone.StandardBias);
  const TDateTime daylight = AddMinutes(AValue, zone.Bias + zone.DaylightBias);
  const bool standardValid = SameInstant(UtcToLocal(standard), AValue);
  const bool daylightValid = zone.DaylightDate.wMonth != 0 && SameInstant(UtcToLocal(daylight), AValue);
  if (standardValid && daylightValid) return APreferDaylight ? daylight : standard;  // the hour that occurs twice
  if (daylightValid) return daylight;
  if (standardValid) return standard;
  // A local time that does not exist (the skipped hour).
  return AddMinutes(AValue, zone.Bias + std::max(zone.StandardBias, zone.DaylightBias));
}

TDateTime StoredToUser(TPropTimeKind AKind, TDateTime AValue) {
  if (!IsConvertibleDateTime(AValue)) return AValue;
  switch (AKind) {
    case ptkFloatingLocal: return AValue;
    case ptkUtcDate: return std::trunc(AValue);
    case ptkUtc:
    case ptkUtcMinutes: return UtcToLocal(AValue);
  }
  return UtcToLocal(AValue);  // a kind this unit does not know: the default, ptkUtc
}

TDateTime UserToStored(TPropTimeKind AKind, TDateTime AValue) {
  if (!IsConvertibleDateTime(AValue)) return AValue;
  switch (AKind) {
    case ptkFloatingLocal: return AValue;
    case ptkUtcDate: return ComposeDateTime(std::trunc(AValue), (11 * 60 + 59) / MinutesPerDay);
    case ptkUtc:
    case ptkUtcMinutes: return LocalToUtc(AValue, true);
  }
  return LocalToUtc(AValue, true);  // a kind this unit does not know: the default, ptkUtc
}

TDateTime PlainFileTimeToDateTime(const FILETIME& AFileTime, bool AToLocal) {
  TDateTime value = 0;
  if (!FileTimeToDateTimeChecked(AFileTime, value)) return 0;
  return AToLocal ? UtcToLocal(value) : value;
}

FILETIME PlainDateTimeToFileTime(TDateTime AValue, bool AFromLocal) {
  return DateTimeToFileTimeOrZero(AFromLocal ? LocalToUtc(AValue, true) : AValue);
}

}  // namespace Shared
