#include "Shared.FollowUpFlags.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Shared {

namespace {

constexpr uint32_t kSwappedVersion = 1;
constexpr size_t kFlagToOffset = 12, kFlagToSlots = 256, kStartOffset = 524, kDueOffset = 528, kReminderOffset = 532,
                 kReminderSetOffset = 536;
// 1601-01-01 as a TDateTime, and the minutes MS-OXOFLAG writes for "no date" (4501-01-01).
constexpr double kMinutesEpoch = -109205.0;
constexpr uint32_t kNoDateMinutes = 0x5AE980E0;
constexpr double kMinutesPerDay = 1440.0;

double MinutesOf(TDateTime AValue) {
  return std::trunc((DateTimeToLinear(AValue) - kMinutesEpoch) * kMinutesPerDay + 0.000001);
}

uint32_t ToMinutes(TDateTime AValue) {
  if (AValue == 0) return kNoDateMinutes;
  if (!SwappedTimeFits(AValue)) throw std::out_of_range("the date does not fit in the swapped to-do data");
  return static_cast<uint32_t>(MinutesOf(AValue));
}

TDateTime FromMinutes(uint32_t AMinutes) {
  if (AMinutes == kNoDateMinutes) return 0;
  const uint32_t days = AMinutes / 1440, hours = AMinutes % 1440 / 60, minutes = AMinutes % 60;
  return LinearToDateTime(kMinutesEpoch + days + hours / 24.0 + minutes / kMinutesPerDay);
}

void PutU32(std::vector<uint8_t>& ABytes, size_t AOffset, uint32_t AValue) {
  for (size_t i = 0; i < 4; ++i) ABytes[AOffset + i] = static_cast<uint8_t>(AValue >> (8 * i));
}

uint32_t GetU32(const uint8_t* AData, size_t AOffset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(AData[AOffset + i]) << (8 * i);
  return value;
}

// "yyyy-mm-dd", with " hh:nn" when AWithTime.
std::wstring FormatDate(TDateTime AValue, bool AWithTime) {
  SYSTEMTIME time{};
  if (!DateTimeToSystemTime(AValue, time)) return L"";
  wchar_t text[32];
  if (AWithTime)
    std::swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
  else
    std::swprintf(text, 32, L"%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
  return text;
}

}  // namespace

std::wstring FollowUpColorName(TFollowUpColor AColor) {
  static const wchar_t* const kNames[] = {L"", L"Purple", L"Orange", L"Green", L"Yellow", L"Blue", L"Red"};
  return AColor <= fcRed ? kNames[AColor] : L"";
}

bool SwappedTimeFits(TDateTime AValue) {
  if (AValue == 0) return true;
  if (!std::isfinite(AValue) || DateTimeToLinear(AValue) < kMinutesEpoch) return false;
  return MinutesOf(AValue) <= static_cast<double>(UINT32_MAX);
}

std::vector<uint8_t> BuildSwappedToDoData(const TSwappedToDoData& AData) {
  const uint32_t start = ToMinutes(AData.StartUtc), due = ToMinutes(AData.DueUtc),
                 reminder = ToMinutes(AData.ReminderUtc);
  std::vector<uint8_t> bytes(kSwappedToDoDataSize, 0);
  PutU32(bytes, 0, kSwappedVersion);
  PutU32(bytes, 4, AData.Flags);
  PutU32(bytes, 8, AData.ToDoItem);
  const size_t length = std::min(AData.FlagTo.size(), kSwappedFlagToMax);
  for (size_t i = 0; i < length; ++i) {
    bytes[kFlagToOffset + 2 * i] = static_cast<uint8_t>(AData.FlagTo[i]);
    bytes[kFlagToOffset + 2 * i + 1] = static_cast<uint8_t>(AData.FlagTo[i] >> 8);
  }
  PutU32(bytes, kStartOffset, start);
  PutU32(bytes, kDueOffset, due);
  PutU32(bytes, kReminderOffset, reminder);
  PutU32(bytes, kReminderSetOffset, AData.ReminderSet ? 1 : 0);
  return bytes;
}

std::optional<TSwappedToDoData> ParseSwappedToDoData(const uint8_t* AData, size_t ASize) {
  if (AData == nullptr || ASize < kSwappedToDoDataSize || GetU32(AData, 0) != kSwappedVersion) return std::nullopt;
  TSwappedToDoData data;
  data.Flags = GetU32(AData, 4);
  data.ToDoItem = GetU32(AData, 8);
  const uint8_t* flagTo = AData + kFlagToOffset;
  size_t length = 0;
  while (length < kFlagToSlots && (flagTo[2 * length] | flagTo[2 * length + 1]) != 0) ++length;
  data.FlagTo.resize(length);  // one allocation
  for (size_t i = 0; i < length; ++i) data.FlagTo[i] = static_cast<wchar_t>(flagTo[2 * i] | flagTo[2 * i + 1] << 8);
  data.StartUtc = FromMinutes(GetU32(AData, kStartOffset));
  data.DueUtc = FromMinutes(GetU32(AData, kDueOffset));
  data.ReminderUtc = FromMinutes(GetU32(AData, kReminderOffset));
  data.ReminderSet = GetU32(AData, kReminderSetOffset) != 0;
  return data;
}

bool ClassBeginsWith(const std::wstring& AClass, const wchar_t* APrefix) {
  const size_t length = std::wcslen(APrefix);
  return AClass.size() >= length && ::CompareStringOrdinal(AClass.c_str(), static_cast<int>(length), APrefix,
                                                           static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool IsClassOrSubclass(const std::wstring& AClass, const wchar_t* ABase) {
  const size_t length = std::wcslen(ABase);
  return ClassBeginsWith(AClass, ABase) && (AClass.size() == length || AClass[length] == L'.');
}

std::wstring FlagStringText(int32_t AValue, const std::wstring& AMessageClass) {
  static const wchar_t* const kItemTexts[] = {
      L"Call",  L"Do not Forward", L"Follow up", L"For Your Information", L"Forward", L"No Response Necessary", L"Read",
      L"Reply", L"Reply to All",   L"Review"};
  static const wchar_t* const kContactTexts[] = {L"Follow up", L"Call", L"Arrange Meeting", L"Send E-mail",
                                                 L"Send Letter"};
  if (IsClassOrSubclass(AMessageClass, L"IPM.Contact"))
    return AValue >= 110 && AValue <= 114 ? kContactTexts[AValue - 110] : L"";
  return AValue >= 1 && AValue <= 10 ? kItemTexts[AValue - 1] : L"";
}

TFollowUpFlagKind FollowUpKindOf(int32_t AStatus, int32_t AToDoItemFlags, TFollowUpColor AColor) {
  if (AStatus == 1) return fkComplete;
  if (AStatus != 2) return fkNone;
  if (AToDoItemFlags & 0x8) return fkRecipient;
  if (AToDoItemFlags & 0x1) return fkTime;
  return AColor != fcNone ? fkColor : fkBasic;
}

std::wstring TFollowUpFlag::Describe() const {
  std::wstring text;
  switch (Kind) {
    case fkNone: break;
    case fkColor: text = FollowUpColorName(Color) + L" flag: " + Request; break;
    case fkComplete: text = CompleteTime != 0 ? L"Completed " + FormatDate(CompleteTime, true) : L"Completed"; break;
    default:
      text = Request.empty() ? L"Follow up" : Request;
      if (StartDate != 0) text += L", start " + FormatDate(StartDate, false);
      if (DueDate != 0)
        text += L", due " + FormatDate(DueDate, false);
      else if (Kind == fkTime)
        text += L", no date";
      if (Kind == fkRecipient) text = L"For recipients: " + text;
  }
  if (ReminderSet && ReminderTime != 0)
    text += (text.empty() ? L"" : L", ") + std::wstring(L"reminder ") + FormatDate(ReminderTime, true);
  return text;
}

}  // namespace Shared
