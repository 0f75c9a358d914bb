// Date-times: FILETIME and TDateTime, UTC and the system's local time, and the time kinds that
// decide which conversion a property's value gets.
#pragma once

#include "Shared.PropTags.TimeKinds.h"

#include <windows.h>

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

// 0 for a FILETIME of 0 and for one the system cannot convert (or beyond the year 9999).
TDateTime FileTimeToDateTime(const FILETIME& AFileTime);
// FILETIME 0 for 0, for values before 1601-01-02 and for values the system cannot convert.
FILETIME DateTimeToFileTime(TDateTime AValue);

// Between UTC and the system's current time zone. Values that are not convertible come back
// unchanged; a failing time-zone query raises std::system_error.
TDateTime UtcToLocal(TDateTime AValue);
// A local time in the hour that occurs twice gives its daylight reading when APreferDaylight is set,
// else its standard reading; one in the skipped hour is shifted by Bias plus the larger of the
// standard and daylight biases.
TDateTime LocalToUtc(TDateTime AValue, bool APreferDaylight);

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
