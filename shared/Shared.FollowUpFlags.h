// Follow-up flags (MS-OXOFLAG): the kinds and colours of a flag, the snapshot of a message's flag
// with its text, the texts of PidLidFlagString and the 540-byte layout of PR_SWAPPED_TODO_DATA.
#pragma once

#include "Shared.Util.LocalTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Shared {

enum TFollowUpFlagKind : uint8_t { fkNone = 0, fkBasic = 1, fkColor = 2, fkTime = 3, fkComplete = 4, fkRecipient = 5 };

// The PR_FOLLOWUP_ICON values.
enum TFollowUpColor : uint8_t {
  fcNone = 0,
  fcPurple = 1,
  fcOrange = 2,
  fcGreen = 3,
  fcYellow = 4,
  fcBlue = 5,
  fcRed = 6
};
// "Red" for fcRed; empty for fcNone and values out of range.
std::wstring FollowUpColorName(TFollowUpColor AColor);

// The fields of PR_SWAPPED_TODO_DATA (MS-OXOFLAG); times in UTC, 0 for none.
struct TSwappedToDoData {
  uint32_t Flags = 0;  // which fields are valid, the kSwapped* bits
  uint32_t ToDoItem = 0;
  std::wstring FlagTo;
  TDateTime StartUtc = 0, DueUtc = 0, ReminderUtc = 0;
  bool ReminderSet = false;
};
constexpr uint32_t kSwappedToDoItem = 0x01, kSwappedStart = 0x08, kSwappedDue = 0x10, kSwappedFlagTo = 0x20,
                   kSwappedReminderSet = 0x40, kSwappedReminderTime = 0x80;
constexpr size_t kSwappedToDoDataSize = 540;
constexpr size_t kSwappedFlagToMax = 255;

// Whether the swapped data can hold a time: 0, or minutes since 1601-01-01 that fit in 32 bits.
bool SwappedTimeFits(TDateTime AValue);
// Always 540 bytes; FlagTo is cut to 255 characters. A time that does not fit raises std::out_of_range.
std::vector<uint8_t> BuildSwappedToDoData(const TSwappedToDoData& AData);
// Nothing for fewer than 540 bytes or a version other than 1.
std::optional<TSwappedToDoData> ParseSwappedToDoData(const uint8_t* AData, size_t ASize);

// Message-class tests of the flagging rules, ignoring case: AClass begins with APrefix; AClass is
// ABase or begins with ABase and a dot.
bool ClassBeginsWith(const std::wstring& AClass, const wchar_t* APrefix);
bool IsClassOrSubclass(const std::wstring& AClass, const wchar_t* ABase);

// The text of a PidLidFlagString value; contacts ("IPM.Contact" and its subclasses) have their own
// range. Empty for any other value.
std::wstring FlagStringText(int32_t AValue, const std::wstring& AMessageClass);

// A message's flag as read; dates in local time except the swapped data, 0 for none.
struct TFollowUpFlag {
  TFollowUpFlagKind Kind = fkNone;
  int32_t Status = 0;  // PR_FLAG_STATUS: 0 none, 1 complete, 2 flagged
  int32_t ToDoItemFlags = 0;
  TFollowUpColor Color = fcNone;
  std::wstring Request;  // the text of FlagString, else FlagRequest
  std::wstring FlagRequest;
  int32_t FlagString = 0;
  std::wstring ToDoTitle;
  TDateTime StartDate = 0, DueDate = 0, CompleteTime = 0;
  bool ReminderSet = false;
  TDateTime ReminderTime = 0, ReplyTime = 0;
  bool HasSender = false;  // PR_SWAPPED_TODO_DATA parsed into Sender
  TSwappedToDoData Sender;
  bool SwapPending = false;  // PR_SWAPPED_TODO_STORE is present

  // "Red flag: Reply", "Completed 2026-07-01 09:00", "For recipients: Reply, due 2026-07-03", ...
  std::wstring Describe() const;
};

// Kind from status, to-do bits and colour.
TFollowUpFlagKind FollowUpKindOf(int32_t AStatus, int32_t AToDoItemFlags, TFollowUpColor AColor);

}  // namespace Shared
