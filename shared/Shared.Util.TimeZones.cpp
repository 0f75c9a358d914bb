#include "Shared.Util.TimeZones.h"

#include "Shared.Util.Registry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

namespace Shared {

static_assert(offsetof(TIME_ZONE_INFORMATION_EX, DaylightBias) == offsetof(TIME_ZONE_INFORMATION, DaylightBias) &&
                  offsetof(TIME_ZONE_INFORMATION_EX, TimeZoneKeyName) == sizeof(TIME_ZONE_INFORMATION),
              "the record begins with a TIME_ZONE_INFORMATION");

namespace {

constexpr wchar_t TimeZonesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
constexpr wchar_t TimeZoneInformationKey[] = L"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";
constexpr int64_t TicksPerMinute = 600000000;
constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr size_t TziSize = 44;
constexpr size_t TzRuleSize = 62;  // a rule's bytes from its flags on
constexpr uint16_t TZDEFINITION_FLAG_VALID_GUID = 0x0001;
constexpr uint16_t TZDEFINITION_FLAG_VALID_KEYNAME = 0x0002;
constexpr uint16_t MaxKeyNameLength = 127;
// The zone keys are read in the 64-bit view.
constexpr REGSAM ZoneKeyAccess = KEY_READ | KEY_WOW64_64KEY;

// The key name comes from message data: a backslash would step out of the list of time zones.
bool IsZoneKeyName(const std::wstring& AKeyName) {
  return !AKeyName.empty() && AKeyName.find(L'\\') == std::wstring::npos;
}

std::wstring ZoneKeyPath(const std::wstring& AKeyName) { return std::wstring(TimeZonesKey) + L'\\' + AKeyName; }

// At most N - 1 characters, up to the first NUL; the array is zero-filled beforehand.
template <size_t N>
void CopyText(WCHAR (&ATarget)[N], const std::wstring& AText) {
  const size_t length = std::min(std::wcslen(AText.c_str()), N - 1);
  std::copy_n(AText.c_str(), length, ATarget);
}

template <size_t N>
std::wstring TextOf(const WCHAR (&ASource)[N]) {
  return std::wstring(ASource, std::find(ASource, ASource + N, L'\0'));
}

void ReadDisplayNames(const TRegistryKey& AKey, TIME_ZONE_INFORMATION_EX& AZone) {
  CopyText(AZone.StandardName, AKey.ReadString(L"Std"));
  CopyText(AZone.DaylightName, AKey.ReadString(L"Dlt"));
}

// Little-endian writing.
class TByteWriter {
 public:
  explicit TByteWriter(size_t ACapacity) { FBytes.reserve(ACapacity); }
  void U8(uint8_t AValue) { FBytes.push_back(AValue); }
  void U16(uint16_t AValue) {
    U8(static_cast<uint8_t>(AValue));
    U8(static_cast<uint8_t>(AValue >> 8));
  }
  void I32(int32_t AValue) {
    const auto value = static_cast<uint32_t>(AValue);
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
  }
  void Time(const SYSTEMTIME& AValue) {
    for (const WORD field : {AValue.wYear, AValue.wMonth, AValue.wDayOfWeek, AValue.wDay, AValue.wHour, AValue.wMinute,
                             AValue.wSecond, AValue.wMilliseconds})
      U16(field);
  }
  void Zeros(size_t ACount) { FBytes.insert(FBytes.end(), ACount, 0); }
  TBytes Take() { return std::move(FBytes); }

 private:
  TBytes FBytes;
};

// Little-endian reading at a position; the caller checks the bounds with Has.
class TByteReader {
 public:
  explicit TByteReader(const TBytes& ABytes) : FBytes(ABytes) {}
  bool Has(size_t APosition, size_t ACount) const {
    return APosition <= FBytes.size() && ACount <= FBytes.size() - APosition;
  }
  uint16_t U16(size_t APosition) const { return static_cast<uint16_t>(FBytes[APosition] | FBytes[APosition + 1] << 8); }
  int32_t I32(size_t APosition) const {
    return static_cast<int32_t>(static_cast<uint32_t>(U16(APosition)) | static_cast<uint32_t>(U16(APosition + 2))
                                                                            << 16);
  }
  SYSTEMTIME Time(size_t APosition) const {
    return SYSTEMTIME{U16(APosition),     U16(APosition + 2),  U16(APosition + 4),  U16(APosition + 6),
                      U16(APosition + 8), U16(APosition + 10), U16(APosition + 12), U16(APosition + 14)};
  }

 private:
  const TBytes& FBytes;
};

int64_t TicksOf(const FILETIME& AFileTime) {
  return static_cast<int64_t>(static_cast<uint64_t>(AFileTime.dwHighDateTime) << 32 | AFileTime.dwLowDateTime);
}

std::optional<SYSTEMTIME> SystemTimeOfTicks(int64_t ATicks) {
  if (ATicks < 0) return std::nullopt;
  const FILETIME fileTime{static_cast<DWORD>(ATicks), static_cast<DWORD>(static_cast<uint64_t>(ATicks) >> 32)};
  SYSTEMTIME time{};
  if (!::FileTimeToSystemTime(&fileTime, &time)) return std::nullopt;
  return time;
}

// The biases and both dates of the zone's effective rule.
struct TZoneRule {
  LONG Bias, StandardBias, DaylightBias;
  SYSTEMTIME StandardDate, DaylightDate;
};

// Walks the TZRule entries (MS-OXOCAL 2.2.1.41.1) to the first effective one.
std::optional<TZoneRule> EffectiveRule(const TByteReader& AReader, size_t APosition) {
  if (!AReader.Has(APosition, 2)) return std::nullopt;
  const uint16_t ruleCount = AReader.U16(APosition);
  size_t position = APosition + 2;
  for (uint16_t i = 0; i < ruleCount; ++i) {
    // bMajorVersion, bMinorVersion, cbRule, then wFlags.
    if (!AReader.Has(position, 6)) return std::nullopt;
    const uint16_t ruleSize = AReader.U16(position + 2);
    const size_t flagsAt = position + 4;
    if (!(AReader.U16(flagsAt) & TZRULE_FLAG_EFFECTIVE_TZREG)) {
      if (!AReader.Has(flagsAt, ruleSize)) return std::nullopt;
      position = flagsAt + ruleSize;
      continue;
    }
    if (!AReader.Has(flagsAt, TzRuleSize)) return std::nullopt;
    const size_t biasAt = flagsAt + 2 + 2 + 14;  // wFlags, wYear, X
    return TZoneRule{AReader.I32(biasAt), AReader.I32(biasAt + 4), AReader.I32(biasAt + 8), AReader.Time(biasAt + 12),
                     AReader.Time(biasAt + 28)};
  }
  return std::nullopt;
}

}  // namespace

TIME_ZONE_INFORMATION ToTimeZoneInformation(const TIME_ZONE_INFORMATION_EX& AZone) {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = AZone.Bias;
  std::copy(std::begin(AZone.StandardName), std::end(AZone.StandardName), zone.StandardName);
  zone.StandardDate = AZone.StandardDate;
  zone.StandardBias = AZone.StandardBias;
  std::copy(std::begin(AZone.DaylightName), std::end(AZone.DaylightName), zone.DaylightName);
  zone.DaylightDate = AZone.DaylightDate;
  zone.DaylightBias = AZone.DaylightBias;
  return zone;
}

TDateTime UtcToZoneLocal(const TIME_ZONE_INFORMATION& AZone, TDateTime AValue) {
  SYSTEMTIME utc{}, local{};
  if (!DateTimeToSystemTime(AValue, utc) || !::SystemTimeToTzSpecificLocalTime(&AZone, &utc, &local)) return AValue;
  return SystemTimeToDateTime(local);
}

TDateTime ZoneLocalToUtc(const TIME_ZONE_INFORMATION& AZone, TDateTime AValue) {
  SYSTEMTIME wanted{};
  FILETIME fileTime{};
  if (!DateTimeToSystemTime(AValue, wanted) || !::SystemTimeToFileTime(&wanted, &fileTime)) return AValue;
  const int64_t reading = TicksOf(fileTime) + AZone.Bias * TicksPerMinute;
  for (const int64_t candidate : {reading, reading - TicksPerHour, reading + TicksPerHour}) {
    const auto utc = SystemTimeOfTicks(candidate);
    SYSTEMTIME local{};
    if (utc && ::SystemTimeToTzSpecificLocalTime(&AZone, &*utc, &local) && local.wDay == wanted.wDay &&
        local.wHour == wanted.wHour)
      return SystemTimeToDateTime(*utc);
  }
  const auto utc = SystemTimeOfTicks(reading);
  return utc ? SystemTimeToDateTime(*utc) : AValue;
}

std::wstring CurrentTimeZoneKeyName() {
  const TRegistryKey key(HKEY_LOCAL_MACHINE, TimeZoneInformationKey, ZoneKeyAccess);
  return key ? key.ReadString(L"TimeZoneKeyName") : std::wstring();
}

bool RegistryTimeZone(const std::wstring& AKeyName, TIME_ZONE_INFORMATION_EX& AZone) {
  if (AKeyName.empty()) return false;
  AZone = {};
  if (!IsZoneKeyName(AKeyName)) return false;
  const TRegistryKey key(HKEY_LOCAL_MACHINE, ZoneKeyPath(AKeyName), ZoneKeyAccess);
  if (!key) return false;
  // Bias, StandardBias, DaylightBias, StandardDate, DaylightDate; a key without a readable rule is
  // still the zone of that name, with no offset and no daylight saving.
  if (const TBytes tzi = key.ReadBinary(L"TZI"); tzi.size() == TziSize) {
    const TByteReader reader(tzi);
    AZone.Bias = reader.I32(0);
    AZone.StandardBias = reader.I32(4);
    AZone.DaylightBias = reader.I32(8);
    AZone.StandardDate = reader.Time(12);
    AZone.DaylightDate = reader.Time(28);
  }
  ReadDisplayNames(key, AZone);
  CopyText(AZone.TimeZoneKeyName, AKeyName);
  return true;
}

bool MachineTimeZone(TIME_ZONE_INFORMATION_EX& AZone) { return RegistryTimeZone(CurrentTimeZoneKeyName(), AZone); }

TTimeZoneStruct TimeZoneStructOf(const TIME_ZONE_INFORMATION_EX& AZone) {
  return TTimeZoneStruct{AZone.Bias, AZone.StandardBias, AZone.DaylightBias, 0, AZone.StandardDate,
                         0,          AZone.DaylightDate};
}

TBytes TimeZoneStructBytes(const TTimeZoneStruct& AStruct) {
  TByteWriter writer(TimeZoneStructSize);
  writer.I32(AStruct.lBias);
  writer.I32(AStruct.lStandardBias);
  writer.I32(AStruct.lDaylightBias);
  writer.U16(AStruct.wStandardYear);
  writer.Time(AStruct.stStandardDate);
  writer.U16(AStruct.wDaylightYear);
  writer.Time(AStruct.stDaylightDate);
  return writer.Take();
}

bool ParseTimeZoneStruct(const TBytes& ABytes, TTimeZoneStruct& AStruct) {
  if (ABytes.size() < TimeZoneStructSize) return false;
  const TByteReader reader(ABytes);
  AStruct = TTimeZoneStruct{reader.I32(0),   reader.I32(4),  reader.I32(8),  reader.U16(12),
                            reader.Time(14), reader.U16(30), reader.Time(32)};
  return true;
}

TBytes BuildTimeZoneDefinition(const std::wstring& AKeyName, const TTimeZoneStruct& AStruct, uint16_t ARuleFlags) {
  const auto length = static_cast<uint16_t>(std::min<size_t>(AKeyName.size(), MaxKeyNameLength));
  TByteWriter writer(76 + 2 * length);
  writer.U8(2);                                       // bMajorVersion
  writer.U8(1);                                       // bMinorVersion
  writer.U16(static_cast<uint16_t>(2 * length + 6));  // cbHeader
  writer.U16(TZDEFINITION_FLAG_VALID_KEYNAME);
  writer.U16(length);
  for (uint16_t i = 0; i < length; ++i) writer.U16(AKeyName[i]);
  writer.U16(1);  // cRules
  writer.U8(2);   // the rule's bMajorVersion
  writer.U8(1);   // bMinorVersion
  writer.U16(static_cast<uint16_t>(TzRuleSize));
  writer.U16(ARuleFlags);
  writer.U16(1601);  // wYear
  writer.Zeros(14);  // X
  writer.I32(AStruct.lBias);
  writer.I32(AStruct.lStandardBias);
  writer.I32(AStruct.lDaylightBias);
  writer.Time(AStruct.stStandardDate);
  writer.Time(AStruct.stDaylightDate);
  return writer.Take();
}

TBytes TimeZoneDefinitionBytes(const TIME_ZONE_INFORMATION_EX& AZone) {
  return BuildTimeZoneDefinition(TextOf(AZone.TimeZoneKeyName), TimeZoneStructOf(AZone), TZRULE_FLAG_EFFECTIVE_TZREG);
}

bool ParseTimeZoneDefinition(const TBytes& ABytes, TIME_ZONE_INFORMATION_EX& AZone) {
  AZone = {};
  const TByteReader reader(ABytes);
  if (ABytes.size() < 6 || ABytes[0] != 2 || ABytes[1] != 1) return false;
  const uint16_t flags = reader.U16(4);
  size_t position = 6;
  if (flags & TZDEFINITION_FLAG_VALID_GUID) position += 16;
  std::wstring keyName;
  if (flags & TZDEFINITION_FLAG_VALID_KEYNAME) {
    if (!reader.Has(position, 2)) return false;
    const uint16_t length = reader.U16(position);
    position += 2;
    if (length > MaxKeyNameLength || !reader.Has(position, 2 * size_t{length})) return false;
    for (uint16_t i = 0; i < length; ++i) keyName.push_back(static_cast<wchar_t>(reader.U16(position + 2 * i)));
    position += 2 * size_t{length};
  }
  if (keyName.find(L'\\') != std::wstring::npos) return false;

  const auto rule = EffectiveRule(reader, position);
  if (!rule) return false;
  AZone.Bias = rule->Bias;
  AZone.StandardBias = rule->StandardBias;
  AZone.DaylightBias = rule->DaylightBias;
  AZone.StandardDate = rule->StandardDate;
  AZone.DaylightDate = rule->DaylightDate;
  CopyText(AZone.TimeZoneKeyName, keyName);
  if (!keyName.empty()) {
    if (const TRegistryKey key(HKEY_LOCAL_MACHINE, ZoneKeyPath(keyName), ZoneKeyAccess); key)
      ReadDisplayNames(key, AZone);
  }
  return true;
}

}  // namespace Shared
