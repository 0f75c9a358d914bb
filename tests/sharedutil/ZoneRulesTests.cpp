// Cached zone rules against the system's own conversion, hour by hour: zones of both hemispheres,
// years whose rules differ from the year before (the registry's dynamic time-zone data), and the
// machine's zone (the runner's TZ; CTest runs these cases once more in southern zones).
#include "Shared.Util.LocalTime.h"
#include "Shared.Util.TimeZones.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

using namespace Shared;

namespace {

using TSystemTimeToTzSpecificLocalTimeEx = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*,
                                                         LPSYSTEMTIME);

// The system's conversion: SystemTimeToTzSpecificLocalTimeEx where it exists (Wine 8 has only a
// stub in kernelbase that ends the process, so it is bound by name), else SystemTimeToTzSpecificLocalTime
// with the rule of the value's year (read once per year: each read costs milliseconds).
class TSystemZone {
 public:
  explicit TSystemZone(const DYNAMIC_TIME_ZONE_INFORMATION& AZone) : FZone(AZone) {}

  TDateTime UtcToLocal(TDateTime AUtc) {
    static const auto localTimeEx = reinterpret_cast<TSystemTimeToTzSpecificLocalTimeEx>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SystemTimeToTzSpecificLocalTimeEx")));
    SYSTEMTIME utc{}, local{};
    EXPECT_TRUE(DateTimeToSystemTime(AUtc, utc));
    if (localTimeEx) {
      EXPECT_TRUE(localTimeEx(&FZone, &utc, &local));
    } else {
      EXPECT_TRUE(::SystemTimeToTzSpecificLocalTime(&RuleOf(utc.wYear), &utc, &local));
    }
    return SystemTimeToDateTime(local);
  }

 private:
  const TIME_ZONE_INFORMATION& RuleOf(WORD AYear) {
    auto found = FRules.find(AYear);
    if (found == FRules.end()) {
      TIME_ZONE_INFORMATION rule{};
      EXPECT_TRUE(::GetTimeZoneInformationForYear(AYear, &FZone, &rule));
      found = FRules.emplace(AYear, rule).first;
    }
    return found->second;
  }

  DYNAMIC_TIME_ZONE_INFORMATION FZone;
  std::map<WORD, TIME_ZONE_INFORMATION> FRules;
};

TDateTime YearStart(int AYear) {
  using namespace std::chrono;
  return (sys_days{year{AYear} / 1 / 1} - sys_days{year{1899} / 12 / 30}).count();
}

// Every hour from the start of AFirst to the end of ALast in UTC, and the millisecond before it,
// until ACheck fails.
template <class TCheck>
void ForEveryHour(int AFirst, int ALast, TCheck ACheck) {
  const TDateTime start = YearStart(AFirst);
  const int hours = static_cast<int>(std::lround((YearStart(ALast + 1) - start) * 24));
  for (int i = 0; i < hours && !::testing::Test::HasFatalFailure(); ++i)
    for (const TDateTime utc : {start + i / 24.0, start + (i * 3600000.0 - 1) / 86400000.0}) ACheck(utc);
}

// Through the cached rules and through the system; the first difference fails.
void ExpectSameEveryHour(const DYNAMIC_TIME_ZONE_INFORMATION& AZone, int AFirst, int ALast) {
  TZoneRules rules(AZone);
  TSystemZone system(AZone);
  ForEveryHour(AFirst, ALast, [&](TDateTime AUtc) {
    ASSERT_EQ(rules.UtcToLocal(AUtc), system.UtcToLocal(AUtc)) << "UTC " << AUtc << " in " << AFirst << "-" << ALast;
  });
}

DYNAMIC_TIME_ZONE_INFORMATION RegistryZone(const std::wstring& AKeyName) {
  TIME_ZONE_INFORMATION_EX zone{};
  EXPECT_TRUE(RegistryTimeZone(AKeyName, zone)) << std::string(AKeyName.begin(), AKeyName.end());
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  dynamic.Bias = zone.Bias;
  std::memcpy(dynamic.StandardName, zone.StandardName, sizeof(zone.StandardName));
  dynamic.StandardDate = zone.StandardDate;
  dynamic.StandardBias = zone.StandardBias;
  std::memcpy(dynamic.DaylightName, zone.DaylightName, sizeof(zone.DaylightName));
  dynamic.DaylightDate = zone.DaylightDate;
  dynamic.DaylightBias = zone.DaylightBias;
  std::memcpy(dynamic.TimeZoneKeyName, zone.TimeZoneKeyName, sizeof(zone.TimeZoneKeyName));
  return dynamic;
}

bool SameRule(const TIME_ZONE_INFORMATION& A, const TIME_ZONE_INFORMATION& B) {
  return A.Bias == B.Bias && A.StandardBias == B.StandardBias && A.DaylightBias == B.DaylightBias &&
         std::memcmp(&A.StandardDate, &B.StandardDate, sizeof(SYSTEMTIME)) == 0 &&
         std::memcmp(&A.DaylightDate, &B.DaylightDate, sizeof(SYSTEMTIME)) == 0;
}

}  // namespace

TEST(ZoneRules, SameAsTheSystemInBothHemispheres) {
  const struct {
    const wchar_t* Zone;
    int First, Last;
  } cases[] = {
      {L"W. Europe Standard Time", 2023, 2024},
      {L"AUS Eastern Standard Time", 2023, 2024},
      {L"E. South America Standard Time", 2014, 2015},
      {L"Pacific SA Standard Time", 2023, 2024},
      {L"Tokyo Standard Time", 2024, 2024},  // no daylight-saving time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Zone, c.Zone + std::wcslen(c.Zone)));
    ExpectSameEveryHour(RegistryZone(c.Zone), c.First, c.Last);
  }
}

// Years whose dynamic rules differ from the year before: the first year of the new rule and the
// one before it are both compared.
TEST(ZoneRules, SameAsTheSystemWhereTheRulesChange) {
  const struct {
    const wchar_t* Zone;
    int Changed;
  } cases[] = {
      {L"Pacific Standard Time", 2007},           // daylight time from March, until November
      {L"AUS Eastern Standard Time", 2008},       // daylight time from October, until April
      {L"E. South America Standard Time", 2019},  // no daylight time from 2019
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Zone, c.Zone + std::wcslen(c.Zone)));
    const DYNAMIC_TIME_ZONE_INFORMATION zone = RegistryZone(c.Zone);
    TZoneRules rules(zone);
    ASSERT_FALSE(SameRule(rules.ForYear(c.Changed - 1), rules.ForYear(c.Changed)));
    ExpectSameEveryHour(zone, c.Changed - 1, c.Changed);
  }
}

// The machine's zone as UtcToLocal converts it, in years of older and of current rules.
TEST(ZoneRules, MachineZoneSameAsTheSystem) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ASSERT_NE(::GetDynamicTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
  TSystemZone system(zone);
  for (const int first : {2018, 2024})
    ForEveryHour(first, first + 1,
                 [&](TDateTime AUtc) { ASSERT_EQ(UtcToLocal(AUtc), system.UtcToLocal(AUtc)) << "UTC " << AUtc; });
}
