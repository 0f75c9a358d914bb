// Time zones: zones from the registry, UTC and a zone's local time, and the stored forms of
// MS-OXOCAL (PidLidTimeZoneStruct 2.2.1.39, the TZDEFINITION of 2.2.1.41 with its TZRule 2.2.1.41.1).
// Expected bytes are written out field by field from those layouts.
#include "Shared.Util.TimeZones.h"

#include "RegistryValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

using namespace Shared;

namespace {

constexpr double HalfMillisecond = 0.5 / 86400000.0;
constexpr wchar_t TimeZonesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";

TDateTime At(int AYear, unsigned AMonth, unsigned ADay, int AHour = 0, int AMinute = 0) {
  using namespace std::chrono;
  const auto days = (sys_days{year{AYear} / AMonth / ADay} - sys_days{year{1899} / 12 / 30}).count();
  return days + (AHour * 60 + AMinute) / 1440.0;
}

// "02 01 3E 00" as bytes.
TBytes Hex(std::string_view AText) {
  TBytes bytes;
  for (size_t i = 0; i < AText.size();) {
    if (AText[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(AText.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

TBytes Utf16(std::wstring_view AText) {
  TBytes bytes;
  for (const wchar_t c : AText) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

TBytes U16(uint16_t AValue) { return TBytes{static_cast<uint8_t>(AValue), static_cast<uint8_t>(AValue >> 8)}; }

TBytes operator+(TBytes A, const TBytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Pacific Standard Time: bias 480, standard bias 0, daylight bias -60; standard time from the first
// Sunday of November 02:00, daylight time from the second Sunday of March 02:00.
const TBytes PstBiases = Hex("E0 01 00 00  00 00 00 00  C4 FF FF FF");
const TBytes PstStandardDate = Hex("00 00 0B 00 00 00 01 00 02 00 00 00 00 00 00 00");
const TBytes PstDaylightDate = Hex("00 00 03 00 00 00 02 00 02 00 00 00 00 00 00 00");
const TTimeZoneStruct PstStruct{480, 0, -60, 0, {0, 11, 0, 1, 2, 0, 0, 0}, 0, {0, 3, 0, 2, 2, 0, 0, 0}};

// TZRULE: bMajorVersion 2, bMinorVersion 1, cbRule 62, wFlags, wYear, 14 bytes X, the biases and dates.
TBytes Rule(std::string_view AFlags, std::string_view AYear, const TBytes& ABiases, const TBytes& AStandard,
            const TBytes& ADaylight) {
  return Hex("02 01 3E 00") + Hex(AFlags) + Hex(AYear) + TBytes(14) + ABiases + AStandard + ADaylight;
}

const TBytes PstRule = Rule("02 00", "41 06", PstBiases, PstStandardDate, PstDaylightDate);

// TZDEFINITION: bMajorVersion 2, bMinorVersion 1, cbHeader, wFlags 2 (key name), cchKeyName, KeyName,
// cRules, then the rules.
TBytes Definition(std::wstring_view AKeyName, const TBytes& ARules, uint16_t ARuleCount = 1) {
  const auto n = static_cast<uint16_t>(AKeyName.size());
  return Hex("02 01") + U16(static_cast<uint16_t>(2 * n + 6)) + Hex("02 00") + U16(n) + Utf16(AKeyName) +
         U16(ARuleCount) + ARules;
}

const TBytes PstDefinition = Definition(L"Pacific Standard Time", PstRule);

template <class T>
bool FilledWith(const T& AValue, uint8_t AByte) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&AValue);
  return std::all_of(bytes, bytes + sizeof(T), [AByte](uint8_t b) { return b == AByte; });
}

template <class T>
T Filled(uint8_t AByte) {
  T value;
  std::memset(&value, AByte, sizeof(T));
  return value;
}

bool SameRecord(const TIME_ZONE_INFORMATION_EX& A, const TIME_ZONE_INFORMATION_EX& B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

TIME_ZONE_INFORMATION_EX Zone(const wchar_t* AKeyName) {
  TIME_ZONE_INFORMATION_EX zone{};
  EXPECT_TRUE(RegistryTimeZone(AKeyName, zone)) << "the prefix has no zone " << std::wstring(AKeyName);
  return zone;
}

// A key under the registry's list of time zones for the length of a test.
class TTestZoneKey {
 public:
  explicit TTestZoneKey(std::wstring AName) : FPath(TimeZonesKey + AName) {
    EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, FPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                nullptr, &FKey, nullptr),
              ERROR_SUCCESS);
  }
  TTestZoneKey(const TTestZoneKey&) = delete;
  TTestZoneKey& operator=(const TTestZoneKey&) = delete;
  ~TTestZoneKey() {
    ::RegCloseKey(FKey);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, FPath.c_str(), KEY_WOW64_64KEY, 0);
  }
  void SetBinary(const wchar_t* AName, const TBytes& AData) {
    ASSERT_EQ(::RegSetValueExW(FKey, AName, 0, REG_BINARY, AData.data(), static_cast<DWORD>(AData.size())),
              ERROR_SUCCESS);
  }
  void SetString(const wchar_t* AName, const std::wstring& AText) {
    const TBytes data = Utf16(AText) + U16(0);
    ASSERT_EQ(::RegSetValueExW(FKey, AName, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }

 private:
  std::wstring FPath;
  HKEY FKey = nullptr;
};

// Bias -540, standard bias 0, daylight bias -60, no transition dates.
const TBytes TokyoTzi = Hex("E4 FD FF FF 00 00 00 00 C4 FF FF FF") + TBytes(32);

}  // namespace

TEST(TimeZones, RegistryZones) {
  const struct {
    const wchar_t* Key;
    LONG Bias, StandardBias, DaylightBias;
    WORD StandardMonth, StandardDay, StandardHour, DaylightMonth, DaylightDay, DaylightHour;
    std::wstring_view StandardName, DaylightName;
  } cases[] = {
      {L"Pacific Standard Time", 480, 0, -60, 11, 1, 2, 3, 2, 2, L"Pacific Standard Time", L"Pacific Daylight Time"},
      {L"Tokyo Standard Time", -540, 0, -60, 0, 0, 0, 0, 0, 0, L"Tokyo Standard Time", L"Tokyo Daylight Time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.Key));
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    ASSERT_TRUE(RegistryTimeZone(c.Key, zone));
    EXPECT_EQ(zone.Bias, c.Bias);
    EXPECT_EQ(zone.StandardBias, c.StandardBias);
    EXPECT_EQ(zone.DaylightBias, c.DaylightBias);
    EXPECT_EQ((std::array<WORD, 4>{zone.StandardDate.wMonth, zone.StandardDate.wDayOfWeek, zone.StandardDate.wDay,
                                   zone.StandardDate.wHour}),
              (std::array<WORD, 4>{c.StandardMonth, 0, c.StandardDay, c.StandardHour}));
    EXPECT_EQ((std::array<WORD, 4>{zone.DaylightDate.wMonth, zone.DaylightDate.wDayOfWeek, zone.DaylightDate.wDay,
                                   zone.DaylightDate.wHour}),
              (std::array<WORD, 4>{c.DaylightMonth, 0, c.DaylightDay, c.DaylightHour}));
    EXPECT_EQ(std::wstring_view(zone.StandardName), c.StandardName);
    EXPECT_EQ(std::wstring_view(zone.DaylightName), c.DaylightName);
    EXPECT_EQ(std::wstring_view(zone.TimeZoneKeyName), c.Key);
  }
}

TEST(TimeZones, RegistryZoneFailuresAndZonesWithoutRule) {
  TTestZoneKey noTzi(L"Corvane Test Zone");
  noTzi.SetString(L"Std", L"Corvane Standard Time");
  TTestZoneKey shortTzi(L"Corvane Short Zone");
  shortTzi.SetBinary(L"TZI", TBytes(TokyoTzi.begin(), TokyoTzi.end() - 4));
  // A complete zone below a real one: reachable only through a backslash in the name.
  TTestZoneKey nested(L"Tokyo Standard Time\\Corvane Nested");
  nested.SetBinary(L"TZI", TokyoTzi);

  auto untouched = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
  EXPECT_FALSE(RegistryTimeZone(L"", untouched));
  EXPECT_TRUE(FilledWith(untouched, 0x5A));

  for (const wchar_t* name :
       {L"No Such Standard Time", L"Tokyo Standard Time\\Corvane Nested", L"\\Tokyo Standard Time"}) {
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    EXPECT_FALSE(RegistryTimeZone(name, zone)) << std::wstring(name);
    EXPECT_TRUE(FilledWith(zone, 0)) << std::wstring(name);
  }

  // A zone's key without a readable rule is still that zone: its names, no offset, no daylight saving.
  for (const wchar_t* name : {L"Corvane Test Zone", L"Corvane Short Zone"}) {
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    EXPECT_TRUE(RegistryTimeZone(name, zone)) << std::wstring(name);
    EXPECT_EQ(std::wstring_view(zone.TimeZoneKeyName), name);
    EXPECT_EQ(std::wstring_view(zone.StandardName),
              name == std::wstring(L"Corvane Test Zone") ? L"Corvane Standard Time" : L"");
    EXPECT_EQ((std::array<LONG, 3>{zone.Bias, zone.StandardBias, zone.DaylightBias}), (std::array<LONG, 3>{0, 0, 0}));
    EXPECT_EQ(zone.StandardDate.wMonth, 0u);
    EXPECT_EQ(zone.DaylightDate.wMonth, 0u);
  }
}

TEST(TimeZones, MachineZone) {
  DYNAMIC_TIME_ZONE_INFORMATION current{};
  ASSERT_NE(::GetDynamicTimeZoneInformation(&current), TIME_ZONE_ID_INVALID);
  ASSERT_NE(current.TimeZoneKeyName[0], L'\0');
  EXPECT_EQ(CurrentTimeZoneKeyName(), current.TimeZoneKeyName);

  TIME_ZONE_INFORMATION_EX zone{};
  ASSERT_TRUE(MachineTimeZone(zone));
  EXPECT_EQ(std::wstring_view(zone.TimeZoneKeyName), current.TimeZoneKeyName);
  EXPECT_EQ(zone.Bias, current.Bias);
  EXPECT_EQ(zone.DaylightBias, current.DaylightBias);
  EXPECT_EQ(zone.DaylightDate.wMonth, current.DaylightDate.wMonth);
}

TEST(TimeZones, MachineZoneWithoutKeyName) {
  CorvaneTest::TRegistryValue keyName(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation",
                                      L"TimeZoneKeyName", KEY_WOW64_64KEY);
  ASSERT_TRUE(keyName.Delete());
  EXPECT_EQ(CurrentTimeZoneKeyName(), L"");
  auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
  EXPECT_FALSE(MachineTimeZone(zone));
  EXPECT_TRUE(FilledWith(zone, 0x5A));
}

TEST(TimeZones, UtcAndZoneLocalTime) {
  enum TWay { Both, ToLocal, ToUtc };
  const struct {
    const char* Name;
    const wchar_t* Zone;
    TDateTime Utc, Local;
    TWay Way;
  } cases[] = {
      {"Pacific winter", L"Pacific Standard Time", At(2024, 1, 15, 18), At(2024, 1, 15, 10), Both},
      {"Pacific summer", L"Pacific Standard Time", At(2024, 7, 1, 17), At(2024, 7, 1, 10), Both},
      {"Pacific repeated hour, standard", L"Pacific Standard Time", At(2024, 11, 3, 9, 30), At(2024, 11, 3, 1, 30),
       Both},
      {"Pacific repeated hour, daylight", L"Pacific Standard Time", At(2024, 11, 3, 8, 30), At(2024, 11, 3, 1, 30),
       ToLocal},
      {"Pacific skipped hour", L"Pacific Standard Time", At(2024, 3, 10, 10, 30), At(2024, 3, 10, 2, 30), ToUtc},
      {"Tokyo", L"Tokyo Standard Time", At(2024, 7, 1, 0), At(2024, 7, 1, 9), Both},
      {"Tokyo, next day", L"Tokyo Standard Time", At(2023, 12, 31, 15, 30), At(2024, 1, 1, 0, 30), Both},
      {"Central Europe summer", L"Central Europe Standard Time", At(2024, 7, 1, 12), At(2024, 7, 1, 14), Both},
      {"Pacific, first hours of 1601", L"Pacific Standard Time", -109205.0 - 8.5 / 24, -109205.0 - 0.5 / 24, Both},
  };
  for (const auto& c : cases) {
    const TIME_ZONE_INFORMATION zone = ToTimeZoneInformation(Zone(c.Zone));
    if (c.Way != ToUtc) {
      EXPECT_NEAR(UtcToZoneLocal(zone, c.Utc), c.Local, HalfMillisecond) << c.Name;
    }
    if (c.Way != ToLocal) {
      EXPECT_NEAR(ZoneLocalToUtc(zone, c.Local), c.Utc, HalfMillisecond) << c.Name;
    }
  }
}

TEST(TimeZones, ZoneTimesBefore1601PassThrough) {
  const TIME_ZONE_INFORMATION tokyo = ToTimeZoneInformation(Zone(L"Tokyo Standard Time"));
  // 1601-01-01 00:30 in Tokyo is still 1600 in UTC; 1600-12-31 has no FILETIME at all.
  for (const double value : {-109205.0 - 0.5 / 24, -109206.0}) EXPECT_EQ(ZoneLocalToUtc(tokyo, value), value);
  EXPECT_EQ(UtcToZoneLocal(tokyo, -109206.0), -109206.0);
}

TEST(TimeZones, ToTimeZoneInformationTakesTheFirstSevenFields) {
  const TIME_ZONE_INFORMATION_EX pacific = Zone(L"Pacific Standard Time");
  const TIME_ZONE_INFORMATION zone = ToTimeZoneInformation(pacific);
  EXPECT_EQ(std::memcmp(&zone, &pacific, sizeof(zone)), 0);
}

TEST(TimeZones, TimeZoneStruct) {
  // lBias, lStandardBias, lDaylightBias, wStandardYear, stStandardDate, wDaylightYear, stDaylightDate.
  const TBytes withYears = PstBiases + Hex("E8 07") + PstStandardDate + Hex("E9 07") + PstDaylightDate;
  ASSERT_EQ(withYears.size(), TimeZoneStructSize);
  TTimeZoneStruct dated = PstStruct;
  dated.wStandardYear = 2024;
  dated.wDaylightYear = 2025;
  EXPECT_EQ(TimeZoneStructBytes(dated), withYears);

  auto parsed = Filled<TTimeZoneStruct>(0x5A);
  ASSERT_TRUE(ParseTimeZoneStruct(withYears, parsed));
  EXPECT_EQ(TimeZoneStructBytes(parsed), withYears);
  EXPECT_EQ((std::array<int32_t, 3>{parsed.lBias, parsed.lStandardBias, parsed.lDaylightBias}),
            (std::array<int32_t, 3>{480, 0, -60}));
  EXPECT_EQ((std::array<WORD, 4>{parsed.wStandardYear, parsed.stStandardDate.wMonth, parsed.wDaylightYear,
                                 parsed.stDaylightDate.wDay}),
            (std::array<WORD, 4>{2024, 11, 2025, 2}));

  // From a zone: both years 0.
  const TBytes undated = PstBiases + Hex("00 00") + PstStandardDate + Hex("00 00") + PstDaylightDate;
  EXPECT_EQ(TimeZoneStructBytes(TimeZoneStructOf(Zone(L"Pacific Standard Time"))), undated);

  auto untouched = Filled<TTimeZoneStruct>(0x5A);
  EXPECT_FALSE(ParseTimeZoneStruct(TBytes(withYears.begin(), withYears.end() - 1), untouched));
  EXPECT_TRUE(FilledWith(untouched, 0x5A));
}

TEST(TimeZones, DefinitionLayout) {
  ASSERT_EQ(PstDefinition.size(), 118u);
  EXPECT_EQ(BuildTimeZoneDefinition(L"Pacific Standard Time", PstStruct, TZRULE_FLAG_EFFECTIVE_TZREG), PstDefinition);
  EXPECT_EQ(TimeZoneDefinitionBytes(Zone(L"Pacific Standard Time")), PstDefinition);
  // The struct's years are never written.
  TTimeZoneStruct dated = PstStruct;
  dated.wStandardYear = dated.wDaylightYear = 2024;
  EXPECT_EQ(BuildTimeZoneDefinition(L"Pacific Standard Time", dated, TZRULE_FLAG_EFFECTIVE_TZREG), PstDefinition);

  const struct {
    std::wstring_view KeyName;
    uint16_t RuleFlags;
    size_t Size;
    uint16_t HeaderSize;
  } cases[] = {
      {L"E. Africa Standard Time", 2, 122, 52},
      {L"", 2, 76, 6},
      {L"UTC", 3, 82, 12},
  };
  for (const auto& c : cases) {
    const TBytes bytes = BuildTimeZoneDefinition(std::wstring(c.KeyName), PstStruct, c.RuleFlags);
    const size_t n = c.KeyName.size();
    ASSERT_EQ(bytes.size(), c.Size) << c.KeyName.size();
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 8),
              Hex("02 01") + U16(c.HeaderSize) + Hex("02 00") + U16(static_cast<uint16_t>(n)));
    EXPECT_EQ(TBytes(bytes.begin() + 8, bytes.begin() + 8 + 2 * n), Utf16(c.KeyName));
    EXPECT_EQ(
        TBytes(bytes.begin() + 8 + 2 * n, bytes.end()),
        U16(1) + Rule(c.RuleFlags == 3 ? "03 00" : "02 00", "41 06", PstBiases, PstStandardDate, PstDaylightDate));
  }
}

TEST(TimeZones, DefinitionRoundTrip) {
  for (const wchar_t* key : {L"Pacific Standard Time", L"Tokyo Standard Time", L"Central Europe Standard Time"}) {
    const TIME_ZONE_INFORMATION_EX zone = Zone(key);
    auto parsed = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    ASSERT_TRUE(ParseTimeZoneDefinition(TimeZoneDefinitionBytes(zone), parsed)) << std::wstring(key);
    EXPECT_TRUE(SameRecord(parsed, zone)) << std::wstring(key);  // names come from the registry
  }

  // A zone the registry does not know keeps its key name and has no display names.
  auto parsed = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
  ASSERT_TRUE(ParseTimeZoneDefinition(Definition(L"Corvane Nowhere Time", PstRule), parsed));
  EXPECT_EQ(std::wstring_view(parsed.TimeZoneKeyName), L"Corvane Nowhere Time");
  EXPECT_EQ(parsed.StandardName[0], L'\0');
  EXPECT_EQ(parsed.DaylightName[0], L'\0');
  EXPECT_EQ(TimeZoneStructBytes(TimeZoneStructOf(parsed)), TimeZoneStructBytes(PstStruct));
}

TEST(TimeZones, DefinitionWithGuidAndEarlierRules) {
  // wFlags 3: a GUID, then the key name; two rules, the first not effective.
  const TBytes oldRule = Rule("00 00", "D6 07", Hex("E4 FD FF FF 00 00 00 00 88 FF FF FF"), TBytes(16), TBytes(16));
  const TBytes tokyoRule = Rule("03 00", "41 06", Hex("E4 FD FF FF 00 00 00 00 C4 FF FF FF"), TBytes(16), TBytes(16));
  const TBytes bytes = Hex("02 01 3C 00 03 00") + Hex("00112233445566778899AABBCCDDEEFF") + U16(19) +
                       Utf16(L"Tokyo Standard Time") + U16(2) + oldRule + tokyoRule;
  auto parsed = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
  ASSERT_TRUE(ParseTimeZoneDefinition(bytes, parsed));
  EXPECT_TRUE(SameRecord(parsed, Zone(L"Tokyo Standard Time")));

  // wFlags 0: neither GUID nor key name.
  ASSERT_TRUE(ParseTimeZoneDefinition(Hex("02 01 02 00 00 00") + U16(1) + PstRule, parsed));
  EXPECT_EQ(parsed.Bias, 480);
  EXPECT_EQ(parsed.TimeZoneKeyName[0], L'\0');
  EXPECT_EQ(parsed.StandardName[0], L'\0');
}

TEST(TimeZones, MalformedDefinitions) {
  // In PstDefinition: wFlags at 4, cchKeyName at 6, cRules at 50, the rule's cbRule at 54, its wFlags at 56.
  using TEdit = std::function<void(TBytes&)>;
  const auto set16 = [](size_t AOffset, uint16_t AValue) {
    return TEdit(
        [=](TBytes& bytes) { bytes[AOffset] = static_cast<uint8_t>(AValue), bytes[AOffset + 1] = AValue >> 8; });
  };
  const auto cut = [](size_t ASize) { return TEdit([=](TBytes& bytes) { bytes.resize(ASize); }); };
  const struct {
    const char* Name;
    TEdit Edit;
    bool Parses;
  } cases[] = {
      {"unchanged", [](TBytes&) {}, true},
      {"the header size is not read", set16(2, 0xFFFF), true},
      {"fewer than 6 bytes", cut(5), false},
      {"major version 3", [](TBytes& bytes) { bytes[0] = 3; }, false},
      {"minor version 2", [](TBytes& bytes) { bytes[1] = 2; }, false},
      {"key name beyond the bytes", set16(6, 60), false},
      {"no rule count", cut(50), false},
      {"no rules", set16(50, 0), false},
      {"no effective rule", set16(56, TZRULE_FLAG_EFFECTIVE_TZREG ^ 0xFFFF), false},
      {"second rule missing", [&](TBytes& bytes) { set16(50, 2)(bytes), set16(56, 0)(bytes); }, false},
      {"rule beyond the bytes", [&](TBytes& bytes) { set16(54, 63)(bytes), set16(56, 0)(bytes); }, false},
      {"effective rule cut short", cut(117), false},
  };
  for (const auto& c : cases) {
    TBytes bytes = PstDefinition;
    c.Edit(bytes);
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    EXPECT_EQ(ParseTimeZoneDefinition(bytes, zone), c.Parses) << c.Name;
    if (!c.Parses) {
      EXPECT_TRUE(FilledWith(zone, 0)) << c.Name;
    }
  }

  // Key names of 127 characters are the longest a definition may carry.
  for (const size_t length : {127u, 128u}) {
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    const std::wstring name(length, L'Z');
    EXPECT_EQ(ParseTimeZoneDefinition(Definition(name, PstRule), zone), length == 127) << length;
    EXPECT_EQ(std::wstring_view(zone.TimeZoneKeyName), length == 127 ? name : L"") << length;
  }
}

TEST(TimeZones, DefinitionKeyNameWithBackslashIsRejected) {
  TTestZoneKey nested(L"Tokyo Standard Time\\Corvane Nested");
  nested.SetBinary(L"TZI", TokyoTzi);
  nested.SetString(L"Std", L"Injected");
  for (const wchar_t* name : {L"Tokyo Standard Time\\Corvane Nested", L"..\\..\\..\\..\\Tokyo Standard Time", L"\\"}) {
    auto zone = Filled<TIME_ZONE_INFORMATION_EX>(0x5A);
    EXPECT_FALSE(ParseTimeZoneDefinition(Definition(name, PstRule), zone)) << std::wstring(name);
    EXPECT_TRUE(FilledWith(zone, 0)) << std::wstring(name);
  }
}
