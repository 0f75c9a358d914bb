#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

namespace Shared {

namespace {

constexpr double MSecsPerDay = 86400000.0;
constexpr int64_t MSecsPerDayInt = 86400000;
constexpr double MinutesPerDay = 1440.0;
constexpr int64_t MSecsPerMinute = 60000;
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

// FILETIME counts 100-nanosecond ticks from 1601-01-01; the FILETIME conversions below are the
// system's (FileTimeToSystemTime, SystemTimeToFileTime) done in arithmetic, as every date-time
// value read or written goes through them.
constexpr int64_t TicksPerMsec = 10000;
constexpr std::chrono::sys_days FileTimeEpoch{std::chrono::year{1601} / 1 / 1};
constexpr int64_t FileTimeEpochMsecs = (DateTimeEpoch - FileTimeEpoch).count() * MSecsPerDayInt;
// TDateTime holds years up to 9999; SystemTimeToFileTime takes them up to 30827.
constexpr int64_t FileTimeReadEnd =
    (std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} - FileTimeEpoch).count() * MSecsPerDayInt * TicksPerMsec;
constexpr int64_t FileTimeWriteEndMsecs =
    (std::chrono::sys_days{std::chrono::year{30828} / 1 / 1} - FileTimeEpoch).count() * MSecsPerDayInt;

// Milliseconds since 1899-12-30 on the continuous scale, rounded to the millisecond.
int64_t ToMsecs(TDateTime AValue) { return std::llround(ToLinear(AValue) * MSecsPerDay); }

int64_t DayOf(int64_t AMsecs) {
  return AMsecs >= 0 ? AMsecs / MSecsPerDayInt : -((-AMsecs + MSecsPerDayInt - 1) / MSecsPerDayInt);
}

TDateTime FromMsecs(int64_t AMsecs) {
  const int64_t day = DayOf(AMsecs);
  return ComposeDateTime(static_cast<double>(day), static_cast<double>(AMsecs - day * MSecsPerDayInt) / MSecsPerDay);
}

// Refuses what TDateTime does not hold (years after 9999).
bool FileTimeToDateTimeChecked(const FILETIME& AFileTime, TDateTime& AValue) {
  const uint64_t ticks = static_cast<uint64_t>(AFileTime.dwHighDateTime) << 32 | AFileTime.dwLowDateTime;
  if (ticks >= static_cast<uint64_t>(FileTimeReadEnd)) return false;
  AValue = FromMsecs(static_cast<int64_t>(ticks) / TicksPerMsec - FileTimeEpochMsecs);
  return true;
}

FILETIME DateTimeToFileTimeOrZero(TDateTime AValue) {
  const double linear = ToLinear(AValue);
  if (!std::isfinite(linear) || std::fabs(linear) > 12000000.0) return FILETIME{};
  const int64_t msecs = ToMsecs(AValue) + FileTimeEpochMsecs;
  if (msecs < 0 || msecs >= FileTimeWriteEndMsecs) return FILETIME{};
  const uint64_t ticks = static_cast<uint64_t>(msecs) * TicksPerMsec;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

int64_t MsecsOf(std::chrono::year AYear) {
  return (std::chrono::sys_days{AYear / 1 / 1} - DateTimeEpoch).count() * MSecsPerDayInt;
}

std::chrono::year YearOf(int64_t AMsecs) {
  return std::chrono::year_month_day{DateTimeEpoch + std::chrono::days{DayOf(AMsecs)}}.year();
}

// The local instant, in milliseconds, a transition date of a rule names in AYear: a fixed date when
// the rule carries a year, else the wDay-th (5: the last) wDayOfWeek of wMonth.
int64_t TransitionOf(const SYSTEMTIME& ARule, std::chrono::year AYear) {
  using namespace std::chrono;
  const year_month month{AYear, std::chrono::month{ARule.wMonth}};
  sys_days date{month / day{ARule.wDay}};
  if (ARule.wYear == 0) {
    const sys_days first{month / 1};
    date = first + days{(ARule.wDayOfWeek + 7 - weekday{first}.c_encoding()) % 7 + (ARule.wDay - 1) * 7};
    if (year_month_day{date}.month() != month.month()) date -= weeks{1};
  }
  const int64_t time = ((ARule.wHour * 60 + ARule.wMinute) * 60 + ARule.wSecond) * 1000LL + ARule.wMilliseconds;
  return (date - DateTimeEpoch).count() * MSecsPerDayInt + time;
}

// What SystemTimeToTzSpecificLocalTime refuses: a daylight rule without a standard date, or a
// weekday rule whose week is not 1 to 5.
bool IsValidDaylightRule(const TIME_ZONE_INFORMATION& ARule) {
  const auto validWeek = [](const SYSTEMTIME& ADate) { return ADate.wDay >= 1 && ADate.wDay <= 5; };
  return ARule.StandardDate.wMonth != 0 &&
         (ARule.StandardDate.wYear != 0 || (validWeek(ARule.StandardDate) && validWeek(ARule.DaylightDate)));
}

// The machine's time zone, read again at most once a second (it can change while the process
// runs); in between, conversions use the cached rules of the zone last read.
class TCurrentZone {
 public:
  static TCurrentZone& Instance() {
    static TCurrentZone zone;
    return zone;
  }

  TDateTime UtcToLocal(TDateTime AValue) {
    std::lock_guard guard(FLock);
    return Rules().UtcToLocal(AValue);
  }

  TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight) {
    std::lock_guard guard(FLock);
    return Rules().LocalToUtc(AValue, APreferDaylight);
  }

 private:
  static constexpr ULONGLONG MaxAgeMs = 1000;

  TZoneRules& Rules() {
    const ULONGLONG now = ::GetTickCount64();
    if (!FRules || now - FReadAt >= MaxAgeMs) {
      DYNAMIC_TIME_ZONE_INFORMATION zone{};
      if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) RaiseLastError();
      FRules.emplace(zone);
      FReadAt = now;
    }
    return *FRules;
  }

  std::mutex FLock;
  ULONGLONG FReadAt = 0;
  std::optional<TZoneRules> FRules;
};

}  // namespace

double DateTimeToLinear(TDateTime AValue) { return ToLinear(AValue); }

TDateTime LinearToDateTime(double ALinear) { return FromLinear(ALinear); }

bool IsConvertibleDateTime(TDateTime AValue) {
  const double linear = ToLinear(AValue);
  return AValue != 0 && linear >= MinConvertibleDateTime && linear < EndConvertibleDateTime;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime) {
  using namespace std::chrono;
  const sys_days date{year{ATime.wYear} / month{ATime.wMonth} / day{ATime.wDay}};
  const int64_t msecs = ((ATime.wHour * 60 + ATime.wMinute) * 60 + ATime.wSecond) * 1000LL + ATime.wMilliseconds;
  return FromMsecs((date - DateTimeEpoch).count() * MSecsPerDayInt + msecs);
}

bool DateTimeToSystemTime(TDateTime AValue, SYSTEMTIME& ATime) {
  using namespace std::chrono;
  const double linear = ToLinear(AValue);
  if (!std::isfinite(linear) || std::fabs(linear) > 12000000.0) return false;
  const int64_t msecs = ToMsecs(AValue);
  const int64_t dayCount = DayOf(msecs);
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

const TIME_ZONE_INFORMATION& TZoneRules::ForYear(int AYear) { return Year(std::chrono::year{AYear}).Rule; }

const TZoneRules::TYear& TZoneRules::Year(std::chrono::year AYear) {
  auto found = FYears.find(static_cast<int>(AYear));
  if (found != FYears.end()) return found->second;
  TYear year{MsecsOf(AYear), MsecsOf(AYear + std::chrono::years{1}), {}, false, 0, 0};
  if (!::GetTimeZoneInformationForYear(static_cast<USHORT>(static_cast<int>(AYear)), &FZone, &year.Rule))
    RaiseLastError();
  const TIME_ZONE_INFORMATION& rule = year.Rule;
  year.HasDaylight = rule.DaylightDate.wMonth != 0;
  if (year.HasDaylight && IsValidDaylightRule(rule)) {
    // The daylight date is given in standard time, the standard date in daylight time.
    year.DaylightStart = TransitionOf(rule.DaylightDate, AYear) + (rule.Bias + rule.StandardBias) * MSecsPerMinute;
    year.StandardStart = TransitionOf(rule.StandardDate, AYear) + (rule.Bias + rule.DaylightBias) * MSecsPerMinute;
  }
  return FYears.emplace(static_cast<int>(AYear), year).first->second;
}

long TZoneRules::LocalOffsetAt(int64_t AUtcMsecs) {
  if (FLast == nullptr || AUtcMsecs < FLast->Start || AUtcMsecs >= FLast->End) FLast = &Year(YearOf(AUtcMsecs));
  const TYear& year = *FLast;
  const TIME_ZONE_INFORMATION& rule = year.Rule;
  if (!year.HasDaylight) return -rule.Bias;
  if (!IsValidDaylightRule(rule)) throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category());
  // Northern zones switch to daylight time first in the year, southern ones to standard time.
  const bool daylight = year.DaylightStart < year.StandardStart
                            ? AUtcMsecs >= year.DaylightStart && AUtcMsecs < year.StandardStart
                            : AUtcMsecs >= year.DaylightStart || AUtcMsecs < year.StandardStart;
  return -(rule.Bias + (daylight ? rule.DaylightBias : rule.StandardBias));
}

TDateTime TZoneRules::UtcToLocal(TDateTime AValue) {
  if (!IsConvertibleDateTime(AValue)) return AValue;
  const int64_t utc = ToMsecs(AValue);
  return FromMsecs(utc + LocalOffsetAt(utc) * MSecsPerMinute);
}

TDateTime TZoneRules::LocalToUtc(TDateTime AValue, bool APreferDaylight) {
  if (!IsConvertibleDateTime(AValue)) return AValue;
  const TIME_ZONE_INFORMATION& zone = Year(YearOf(ToMsecs(AValue))).Rule;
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

TDateTime UtcToLocal(TDateTime AValue) { return TCurrentZone::Instance().UtcToLocal(AValue); }

TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight) {
  return TCurrentZone::Instance().LocalToUtc(AValue, APreferDaylight);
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
