#include "Shared.PropTags.TimeKinds.h"

#include <windows.h>

#include <cwchar>

namespace Shared {

namespace {

constexpr const wchar_t* kAddress = L"{00062004-0000-0000-C000-000000000046}";
constexpr const wchar_t* kTask = L"{00062003-0000-0000-C000-000000000046}";

constexpr TTimeKindEntry kTimeKinds[] = {
    {L"PidLidBirthdayLocal", 0x80DE, kAddress, L"", ptkFloatingLocal},
    {L"PidLidTaskDueDate", 0x8105, kTask, L"", ptkFloatingLocal},
    {L"PidLidTaskStartDate", 0x8104, kTask, L"", ptkFloatingLocal},
    {L"PidLidWeddingAnniversaryLocal", 0x80DF, kAddress, L"", ptkFloatingLocal},
    {L"PidTagBirthday", 0x3A42, L"", L"", ptkUtcDate},
    {L"PidTagExceptionEndTime", 0x7FFC, L"", L"", ptkFloatingLocal},
    {L"PidTagExceptionStartTime", 0x7FFB, L"", L"", ptkFloatingLocal},
    {L"PidTagFreeBusyPublishEnd", 0x6848, L"", L"", ptkUtcMinutes},
    {L"PidTagFreeBusyPublishStart", 0x6847, L"", L"", ptkUtcMinutes},
    {L"PidTagWeddingAnniversary", 0x3A41, L"", L"", ptkUtcDate},
};

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into AGuid.
bool ReadGuid(const wchar_t* AText, GUID& AGuid) {
  if (std::wcslen(AText) != 38) return false;
  unsigned digits[11];
  if (std::swscanf(AText, L"{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &digits[0], &digits[1], &digits[2], &digits[3],
                   &digits[4], &digits[5], &digits[6], &digits[7], &digits[8], &digits[9], &digits[10]) != 11)
    return false;
  AGuid.Data1 = digits[0];
  AGuid.Data2 = static_cast<unsigned short>(digits[1]);
  AGuid.Data3 = static_cast<unsigned short>(digits[2]);
  for (int i = 0; i < 8; ++i) AGuid.Data4[i] = static_cast<unsigned char>(digits[3 + i]);
  return true;
}

bool SetIs(const wchar_t* APropSet, const GUID& AGuid) {
  GUID guid;
  return ReadGuid(APropSet, guid) && guid == AGuid;
}

bool EqualNoCase(const wchar_t* AText, std::wstring_view AName) {
  return CompareStringOrdinal(AText, -1, AName.data(), static_cast<int>(AName.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::span<const TTimeKindEntry> TimeKindMap() { return kTimeKinds; }

TPropTimeKind TimeKindById(uint32_t AId) {
  for (const TTimeKindEntry& entry : kTimeKinds)
    if (*entry.PropSet == 0 && entry.Id == AId) return entry.Kind;
  return ptkUtc;
}

TPropTimeKind TimeKindByLid(const GUID& APropSet, uint32_t ALid) {
  for (const TTimeKindEntry& entry : kTimeKinds)
    if (*entry.PropSet != 0 && *entry.Name == 0 && entry.Id == ALid && SetIs(entry.PropSet, APropSet))
      return entry.Kind;
  return ptkUtc;
}

TPropTimeKind TimeKindByName(const GUID& APropSet, std::wstring_view AName) {
  for (const TTimeKindEntry& entry : kTimeKinds)
    if (*entry.Name != 0 && EqualNoCase(entry.Name, AName) && SetIs(entry.PropSet, APropSet)) return entry.Kind;
  return ptkUtc;
}

TPropTimeKind PropTimeKind(const TNameOfTag& ANameOf, uint32_t ATag) {
  const uint32_t id = ATag >> 16;
  if (id <= 0x7FFF) return TimeKindById(id);
  if (!ANameOf) return ptkUtc;
  const std::optional<TNamedPropId> name = ANameOf(ATag);
  if (!name) return ptkUtc;
  return name->KindIsId ? TimeKindByLid(name->PropSet, name->Id) : TimeKindByName(name->PropSet, name->Name);
}

}  // namespace Shared
