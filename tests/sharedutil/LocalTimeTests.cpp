// Date-times: FILETIME and TDateTime, UTC and local time (the runner pins TZ=Europe/Berlin),
// and the time kinds.
#include "Shared.Util.LocalTime.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace Shared;

namespace {

constexpr double HalfMillisecond = 0.5 / 86400000.0;
constexpr int64_t TicksPerDay = 864000000000;

// Days since 1899-12-30 plus the time of day, for dates from that day on.
TDateTime At(int AYear, unsigned AMonth, unsigned ADay, int AHour = 0, int AMinute = 0, int ASecond = 0,
             int AMsec = 0) {
  using namespace std::chrono;
  const auto days = (sys_days{year{AYear} / AMonth / ADay} - sys_days{year{1899} / 12 / 30}).count();
  return days + ((AHour * 60 + AMinute) * 60 + ASecond + AMsec / 1000.0) / 86400.0;
}

FILETIME FileTimeOf(int64_t ATicks) {
  return FILETIME{static_cast<DWORD>(ATicks), static_cast<DWORD>(static_cast<uint64_t>(ATicks) >> 32)};
}

int64_t TicksOf(const FILETIME& AFileTime) {
  return static_cast<int64_t>(static_cast<uint64_t>(AFileTime.dwHighDateTime) << 32 | AFileTime.dwLowDateTime);
}

}  // namespace

TEST(LocalTime, FileTimeAndDateTimeConvertBothWays) {
  const struct {
    int64_t Ticks;
    TDateTime Value;
  } cases[] = {
      {133485408000000000, 45292.0},                                  // 2024-01-01
      {133643088005000000, 45474.5 + 0.5 / 86400},                    // 2024-07-01 12:00:00.500
      {TicksPerDay, -109204.0},                                       // 1601-01-02
      {TicksPerDay + TicksPerDay / 4, -109204.25},                    // 1601-01-02 06:00
      {109204 * TicksPerDay + TicksPerDay / 4, -1.25},                // 1899-12-29 06:00
      {(109205 + 949632) * TicksPerDay + TicksPerDay / 2, 949632.5},  // 4499-12-31 12:00
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(FileTimeToDateTime(FileTimeOf(c.Ticks)), c.Value, HalfMillisecond) << c.Ticks;
    EXPECT_EQ(TicksOf(DateTimeToFileTime(c.Value)), c.Ticks) << c.Value;
  }
  EXPECT_DOUBLE_EQ(At(2024, 1, 1), 45292.0);
}

// The arithmetic FILETIME conversions (under every date-time conversion; the plain ones show them
// without the "no date" rules) give what the system's calendar calls give, at the edges of their
// ranges and on a sweep across them.
TEST(LocalTime, FileTimeConversionsMatchTheSystemCalls) {
  const int64_t year10000 = 3067671 * TicksPerDay, year30828 = 10674942 * TicksPerDay;
  std::vector<int64_t> ticks = {1,
                                TicksPerDay - 1,
                                109205 * TicksPerDay - 1,
                                109205 * TicksPerDay,
                                year10000 - 1,
                                year10000,
                                year30828 - 10000,
                                INT64_MAX};
  for (int64_t t = 12345; t < year10000 + 40 * TicksPerDay; t += 7919 * TicksPerDay + 123456789) ticks.push_back(t);
  for (const int64_t tick : ticks) {
    SYSTEMTIME time{};
    const FILETIME fileTime = FileTimeOf(tick);
    const bool systemReads = ::FileTimeToSystemTime(&fileTime, &time) && time.wYear <= 9999;
    EXPECT_EQ(PlainFileTimeToDateTime(fileTime, false), systemReads ? SystemTimeToDateTime(time) : 0.0) << tick;
    if (!systemReads) continue;
    const TDateTime value = SystemTimeToDateTime(time);
    FILETIME written{};
    ASSERT_TRUE(DateTimeToSystemTime(value, time) && ::SystemTimeToFileTime(&time, &written)) << tick;
    EXPECT_EQ(TicksOf(PlainDateTimeToFileTime(value, false)), TicksOf(written)) << tick;
  }
  // Writing reaches further than reading: up to the end of 30827.
  for (const double days : {10674941.0 - 109205.0, 10674942.0 - 109205.0}) {  // 30827-12-31, 30828-01-01
    SYSTEMTIME time{};
    FILETIME written{};
    const bool systemWrites = DateTimeToSystemTime(days, time) && ::SystemTimeToFileTime(&time, &written);
    EXPECT_EQ(TicksOf(PlainDateTimeToFileTime(days, false)), systemWrites ? TicksOf(written) : 0) << days;
  }
}

TEST(LocalTime, SystemTimeOfADateTime) {
  SYSTEMTIME time{};
  ASSERT_TRUE(DateTimeToSystemTime(-1.25, time));
  EXPECT_EQ((std::array<WORD, 8>{time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                                 time.wSecond, time.wMilliseconds}),
            (std::array<WORD, 8>{1899, 12, 5, 29, 6, 0, 0, 0}));
  ASSERT_TRUE(DateTimeToSystemTime(At(2024, 1, 1, 23, 59, 59, 999), time));
  EXPECT_EQ(
      (std::array<WORD, 6>{time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds}),
      (std::array<WORD, 6>{1, 1, 23, 59, 59, 999}));
  for (const double outside : {-109206.0, 11000000.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(DateTimeToSystemTime(outside, time)) << outside;
}

TEST(LocalTime, NoDateAndUnconvertibleValuesGiveZero) {
  const int64_t year10000 = 3067671 * TicksPerDay;  // 10000-01-01
  for (const int64_t ticks : {int64_t{0}, year10000, int64_t{-1}}) {
    EXPECT_EQ(FileTimeToDateTime(FileTimeOf(ticks)), 0.0) << ticks;
    EXPECT_EQ(PlainFileTimeToDateTime(FileTimeOf(ticks), false), ticks == 0 ? -109205.0 : 0.0) << ticks;
  }
  // 0, 1601-01-01 12:00, before 1601, not a number.
  for (const double value : {0.0, -109205.5, -150000.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(TicksOf(DateTimeToFileTime(value)), 0) << value;
  // The plain conversion has no range of its own: 0 is 1899-12-30.
  EXPECT_EQ(TicksOf(PlainDateTimeToFileTime(0.0, false)), 109205 * TicksPerDay);
}

TEST(LocalTime, UtcToLocalAcrossBothTransitions) {
  const struct {
    const char* Name;
    TDateTime Utc, Local;
  } cases[] = {
      {"winter", At(2024, 1, 15, 12), At(2024, 1, 15, 13)},
      {"summer", At(2024, 7, 1, 12), At(2024, 7, 1, 14)},
      {"last standard minute", At(2024, 3, 31, 0, 59), At(2024, 3, 31, 1, 59)},
      {"first daylight minute", At(2024, 3, 31, 1), At(2024, 3, 31, 3)},
      {"repeated hour, daylight", At(2024, 10, 27, 0, 30), At(2024, 10, 27, 2, 30)},
      {"repeated hour, standard", At(2024, 10, 27, 1, 30), At(2024, 10, 27, 2, 30)},
      {"milliseconds", At(2024, 7, 1, 12, 0, 0, 250), At(2024, 7, 1, 14, 0, 0, 250)},
  };
  for (const auto& c : cases) EXPECT_NEAR(UtcToLocal(c.Utc), c.Local, HalfMillisecond) << c.Name;
}

TEST(LocalTime, LocalToUtcAcrossBothTransitions) {
  const struct {
    const char* Name;
    TDateTime Local;
    bool PreferDaylight;
    TDateTime Utc;
  } cases[] = {
      {"winter", At(2024, 1, 15, 13), true, At(2024, 1, 15, 12)},
      {"winter", At(2024, 1, 15, 13), false, At(2024, 1, 15, 12)},
      {"summer", At(2024, 7, 1, 14), true, At(2024, 7, 1, 12)},
      {"summer", At(2024, 7, 1, 14), false, At(2024, 7, 1, 12)},
      {"repeated hour", At(2024, 10, 27, 2, 30), true, At(2024, 10, 27, 0, 30)},
      {"repeated hour", At(2024, 10, 27, 2, 30), false, At(2024, 10, 27, 1, 30)},
      {"after the repeated hour", At(2024, 10, 27, 3), true, At(2024, 10, 27, 2)},
      {"skipped hour", At(2024, 3, 31, 2, 30), true, At(2024, 3, 31, 1, 30)},
      {"skipped hour", At(2024, 3, 31, 2, 30), false, At(2024, 3, 31, 1, 30)},
      {"before the skipped hour", At(2024, 3, 31, 1, 59), true, At(2024, 3, 31, 0, 59)},
      {"after the skipped hour", At(2024, 3, 31, 3), false, At(2024, 3, 31, 1)},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(LocalToUtc(c.Local, c.PreferDaylight), c.Utc, HalfMillisecond)
        << c.Name << (c.PreferDaylight ? ", preferring daylight" : "");
}

TEST(LocalTime, UnconvertibleValuesPassThroughUnchanged) {
  const TPropTimeKind kinds[] = {ptkUtc, ptkFloatingLocal, ptkUtcDate, ptkUtcMinutes};
  // 0, 4500-01-01 and later, before 1601-01-02.
  for (const double value : {0.0, 949633.0, 949633.5, 1000000.0, -109205.0, -109205.5, -200000.0}) {
    EXPECT_EQ(UtcToLocal(value), value);
    EXPECT_EQ(LocalToUtc(value, true), value);
    EXPECT_EQ(LocalToUtc(value, false), value);
    for (const TPropTimeKind kind : kinds) {
      EXPECT_EQ(StoredToUser(kind, value), value) << value << " kind " << int{kind};
      EXPECT_EQ(UserToStored(kind, value), value) << value << " kind " << int{kind};
    }
  }
  // The ends of the range still convert: 1601-01-02 00:00 UTC is 01:00 in Berlin.
  EXPECT_NEAR(UtcToLocal(-109204.0), -109204.0 - 1.0 / 24, HalfMillisecond);
  EXPECT_NEAR(UtcToLocal(949632.5), 949632.5 + 1.0 / 24, HalfMillisecond);
}

TEST(LocalTime, TimeKinds) {
  const TDateTime summer = At(2024, 7, 1, 12);
  const TDateTime repeated = At(2024, 10, 27, 2, 30);
  const struct {
    TPropTimeKind Kind;
    TDateTime Stored, User;  // StoredToUser(Stored) = User
  } toUser[] = {
      {ptkUtc, summer, At(2024, 7, 1, 14)},
      {ptkUtcMinutes, summer, At(2024, 7, 1, 14)},
      {ptkFloatingLocal, summer, summer},
      {ptkUtcDate, 45000.75, 45000.0},
  };
  for (const auto& c : toUser) EXPECT_NEAR(StoredToUser(c.Kind, c.Stored), c.User, HalfMillisecond) << int{c.Kind};
  const struct {
    TPropTimeKind Kind;
    TDateTime User, Stored;  // UserToStored(User) = Stored
  } toStored[] = {
      {ptkUtc, repeated, At(2024, 10, 27, 0, 30)},  // the daylight reading
      {ptkUtcMinutes, repeated, At(2024, 10, 27, 0, 30)},
      {ptkFloatingLocal, repeated, repeated},
      {ptkUtcDate, 45000.2, 45000.0 + (11 * 60 + 59) / 1440.0},
      {ptkUtcDate, At(2024, 3, 31, 2, 30), At(2024, 3, 31, 11, 59)},
  };
  for (const auto& c : toStored) EXPECT_NEAR(UserToStored(c.Kind, c.User), c.Stored, HalfMillisecond) << int{c.Kind};
}

TEST(LocalTime, PlainConversionsWithLocalTime) {
  const int64_t utcTicks = 133485408000000000 + 300 * TicksPerDay + TicksPerDay / 48;  // 2024-10-27 00:30 UTC
  EXPECT_NEAR(PlainFileTimeToDateTime(FileTimeOf(utcTicks), true), At(2024, 10, 27, 2, 30), HalfMillisecond);
  EXPECT_NEAR(PlainFileTimeToDateTime(FileTimeOf(utcTicks), false), At(2024, 10, 27, 0, 30), HalfMillisecond);
  // From local time the repeated hour is taken as its daylight reading.
  EXPECT_EQ(TicksOf(PlainDateTimeToFileTime(At(2024, 10, 27, 2, 30), true)), utcTicks);
  EXPECT_EQ(TicksOf(PlainDateTimeToFileTime(At(2024, 10, 27, 0, 30), false)), utcTicks);
}
