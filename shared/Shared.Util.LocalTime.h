// Date-times: FILETIME and TDateTime, UTC and the system's local time, and the time kinds that
// decide which conversion a property's value gets.
#pragma once

#include "Shared.PropTags.TimeKinds.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>

namespace Shared {

// Days since 1899-12-30, the time of day as the fraction. Before that day the integral part is
// still the day and the fraction, taken positive, the time of day (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

// A date-time is convertible unless it is 0 or outside [1601-01-02, 4500-01-01).
constexpr TDateTime MinConvertibleDateTime = -109204.0;
constexpr TDateTime EndConvertibleDateTime = 949633.0;
bool IsConvertibleDateTime(TDateTime AValue);

// Calendar conversions, exact to the millisecond. DateTimeToSystemTime fails for values outside the
// years 1601 to 30827 and for values that are not numbers.
TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime);
bool DateTimeToSystemTime(TDateTime AValue, SYSTEMTIME& ATime);

// Days since 1899-12-30 on a continuous scale (before that day a TDateTime's fraction counts
// forward), and back.
double DateTimeToLinear(TDateTime AValue);
TDateTime LinearToDateTime(double ALinear);

// 0 for a FILETIME of 0 and for one the system cannot convert (or beyond the year 9999).
TDateTime FileTimeToDateTime(const FILETIME& AFileTime);
// FILETIME 0 for 0, for values before 1601-01-02 and for values the system cannot convert.
FILETIME DateTimeToFileTime(TDateTime AValue);

// Between UTC and the system's current time zone, by its TZoneRules (the zone is read again at most
// once a second). Values that are not convertible come back unchanged; a failing time-zone query
// raises std::system_error.
TDateTime UtcToLocal(TDateTime AValue);
// A local time in the hour that occurs twice gives its daylight reading when APreferDaylight is set,
// else its standard reading; one in the skipped hour is shifted by Bias plus the larger of the
// standard and daylight biases.
TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight);

// A time zone's rules year by year (GetTimeZoneInformationForYear), each year's two transitions
// computed once as UTC instants, so that converting a value needs no system call. Not safe for
// concurrent use.
class TZoneRules {
 public:
  explicit TZoneRules(const DYNAMIC_TIME_ZONE_INFORMATION& AZone) : FZone(AZone) {}
  TZoneRules(const TZoneRules&) = delete;
  TZoneRules& operator=(const TZoneRules&) = delete;

  // The zone's rule for a year; a year the system has no rule for raises std::system_error.
  const TIME_ZONE_INFORMATION& ForYear(int AYear);
  // As SystemTimeToTzSpecificLocalTime gives it with the rule of the value's year: a rule the
  // system refuses raises std::system_error. Values that are not convertible come back unchanged.
  TDateTime UtcToLocal(TDateTime AValue);
  // As LocalToUtc above, in this zone.
  TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight);

 private:
  // A year by UTC and the instants its rule switches at, in milliseconds since 1899-12-30.
  struct TYear {
    int64_t Start, End;
    TIME_ZONE_INFORMATION Rule;
    bool HasDaylight;
    int64_t DaylightStart, StandardStart;
  };
  const TYear& Year(std::chrono::year AYear);
  // Minutes to add to a UTC instant for its local time.
  long LocalOffsetAt(int64_t AUtcMsecs);

  DYNAMIC_TIME_ZONE_INFORMATION FZone;
  std::map<int, TYear> FYears;
  const TYear* FLast = nullptr;
};

// A stored (UTC) value as the caller sees it, and back, by the property's time kind.
TDateTime StoredToUser(TPropTimeKind AKind, TDateTime AValue);
TDateTime UserToStored(TPropTimeKind AKind, TDateTime AValue);

// Without range checks: a FILETIME the system cannot convert, or beyond the year 9999, gives 0;
// AToLocal passes the result through UtcToLocal.
TDateTime PlainFileTimeToDateTime(const FILETIME& AFileTime, bool AToLocal);
// AFromLocal first takes the value from local time to UTC (preferring daylight time). FILETIME 0
// when the system cannot convert.
FILETIME PlainDateTimeToFileTime(TDateTime AValue, bool AFromLocal);

}  // namespace Shared
