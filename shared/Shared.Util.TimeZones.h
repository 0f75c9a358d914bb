// Time zones of calendar items: the zone record, UTC and a zone's local time, zones from the
// Windows registry, and the two stored forms of MS-OXOCAL (PidLidTimeZoneStruct and TZDEFINITION).
#pragma once

#include "Shared.Util.LocalTime.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Shared {

using TBytes = std::vector<uint8_t>;

// A TIME_ZONE_INFORMATION (its first seven fields) and the zone's key name under the registry's
// list of time zones. Every text ends in a NUL within its array.
struct _TIME_ZONE_INFORMATION_EX {
  LONG Bias;  // minutes; UTC = local time + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;  // month 0: no daylight saving
  LONG DaylightBias;
  WCHAR TimeZoneKeyName[128];
};
using TIME_ZONE_INFORMATION_EX = _TIME_ZONE_INFORMATION_EX;

// PidLidTimeZoneStruct (MS-OXOCAL 2.2.1.39), 48 bytes when stored.
struct TTimeZoneStruct {
  int32_t lBias;
  int32_t lStandardBias;
  int32_t lDaylightBias;
  uint16_t wStandardYear;
  SYSTEMTIME stStandardDate;
  uint16_t wDaylightYear;
  SYSTEMTIME stDaylightDate;
};
constexpr size_t TimeZoneStructSize = 48;

// The first seven fields.
TIME_ZONE_INFORMATION ToTimeZoneInformation(const TIME_ZONE_INFORMATION_EX& AZone);

// A UTC value in the zone's local time; unchanged when the system cannot convert it.
TDateTime UtcToZoneLocal(const TIME_ZONE_INFORMATION& AZone, TDateTime AValue);
// A local time of the zone in UTC. Of the readings Bias, one hour earlier and one hour later the
// first whose local time has the value's day and hour is taken, else the first. Values the system
// cannot convert, and readings before 1601, are not taken: such a value comes back unchanged.
TDateTime ZoneLocalToUtc(const TIME_ZONE_INFORMATION& AZone, TDateTime AValue);

// The registry key name of the machine's current zone, or empty.
std::wstring CurrentTimeZoneKeyName();
// The zone of that key name from the registry. An empty name: false, AZone untouched. A name that
// is not a zone's key (not there, or holding a backslash): false, AZone zero-filled. A key without a
// 44-byte "TZI" value: true, with zero biases and dates beside its names.
bool RegistryTimeZone(const std::wstring& AKeyName, TIME_ZONE_INFORMATION_EX& AZone);
// RegistryTimeZone of CurrentTimeZoneKeyName; false, AZone untouched, when that is empty.
bool MachineTimeZone(TIME_ZONE_INFORMATION_EX& AZone);

// The zone's biases and dates, both years 0.
TTimeZoneStruct TimeZoneStructOf(const TIME_ZONE_INFORMATION_EX& AZone);
// The 48 stored bytes, little-endian.
TBytes TimeZoneStructBytes(const TTimeZoneStruct& AStruct);
// False, AStruct untouched, for fewer than 48 bytes.
bool ParseTimeZoneStruct(const TBytes& ABytes, TTimeZoneStruct& AStruct);

// A TZDEFINITION (MS-OXOCAL 2.2.1.41) with the key name (at most 127 characters are written)
// and one rule of the struct's biases and dates (its years are not written).
constexpr uint16_t TZRULE_FLAG_EFFECTIVE_TZREG = 0x0002;
TBytes BuildTimeZoneDefinition(const std::wstring& AKeyName, const TTimeZoneStruct& AStruct, uint16_t ARuleFlags);
// The definition of a zone: its key name (up to the first NUL), one effective rule.
TBytes TimeZoneDefinitionBytes(const TIME_ZONE_INFORMATION_EX& AZone);
// The zone of a definition's first effective rule, with the key name and, when the registry knows
// that zone, its display names. False, AZone zero-filled, for a malformed definition, one without an
// effective rule and one whose key name holds a backslash.
bool ParseTimeZoneDefinition(const TBytes& ABytes, TIME_ZONE_INFORMATION_EX& AZone);

}  // namespace Shared
