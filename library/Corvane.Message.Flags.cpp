// The follow-up flag and reminder members of TMAPIMessage (MS-OXOFLAG, MS-OXORMDR).
#include "Corvane.Message.h"

#include "MAPIMacros.h"

#include <cmath>

namespace Corvane {

using namespace MAPI;
using namespace Shared;

namespace {

// Which kind of object a flag operation acts on. Meeting objects skip the request text and the
// flagged status. Tasks skip the icon, the to-do title and, for reminders, the reply time. Plain
// messages get every step.
enum class TFlagTarget { Plain, Meeting, Task };

// These are bits of PR_TODO_ITEM_FLAGS. SetTimeFlag and MarkFlagComplete set kToDoItem and clear
// kToDoRecipient. SetRecipientFlag and SetSenderFlag add kToDoRecipient without touching the other
// bits.
constexpr ULONG kToDoItem = 0x1, kToDoRecipient = 0x8;

// MS-OXOFLAG 3.1.4.1: appointments, journal entries and notes are never flagged; meeting objects
// only take the flag operations that do not touch the request.
TFlagTarget FlagTarget(TMAPIMessage& AMessage, const wchar_t* AOperation, bool AMeetingAllowed) {
  // The class is read once and tested against each refused class. A refused class raises
  // MAPI_E_NO_SUPPORT before the caller has changed anything.
  const std::wstring messageClass = AMessage.GetMessageClass();
  for (const wchar_t* refused : {L"IPM.Appointment", L"IPM.Activity", L"IPM.StickyNote"})
    if (ClassBeginsWith(messageClass, refused))
      throw EMAPIError::CreateMsg(
          std::wstring(AOperation) + L": a " + messageClass + L" object cannot be flagged ([MS-OXOFLAG] 3.1.4.1)",
          MAPI_E_NO_SUPPORT);
  // Meeting classes are tested only after the refused ones and before the task test. So an
  // appointment is refused even by operations that allow meetings, and a meeting object never
  // counts as a Task.
  if (ClassBeginsWith(messageClass, L"IPM.Schedule.Meeting")) {
    if (!AMeetingAllowed)
      throw EMAPIError::CreateMsg(
          std::wstring(AOperation) + L": not on a meeting-related object ([MS-OXOFLAG] 3.1.4.1)", MAPI_E_NO_SUPPORT);
    return TFlagTarget::Meeting;
  }
  return IsClassOrSubclass(messageClass, L"IPM.Task") ? TFlagTarget::Task : TFlagTarget::Plain;
}

void RequireDraft(TMAPIMessage& AMessage, const wchar_t* AText) {
  // Only a message with MSGFLAG_UNSENT set passes. A sent or received copy raises
  // MAPI_E_NO_SUPPORT.
  if ((AMessage.GetAsInteger(PR_MESSAGE_FLAGS) & MSGFLAG_UNSENT) == 0)
    throw EMAPIError::CreateMsg(AText, MAPI_E_NO_SUPPORT);
}

void RequireTime(TDateTime ATime, const wchar_t* AText) {
  // Zero is the "no time" value in this file, so a call without a time raises E_INVALIDARG instead
  // of storing zero.
  if (ATime == 0) throw EMAPIError::CreateMsg(AText, E_INVALIDARG);
}

// The swapped to-do data keeps minutes in 32 bits; a later or earlier date would wrap.
void RequireSwappable(TDateTime AUtc, const wchar_t* AOperation) {
  if (!SwappedTimeFits(AUtc))
    throw EMAPIError::CreateMsg(std::wstring(AOperation) + L": the date lies outside 1601 to 9767", E_INVALIDARG);
}

// Gives the current UTC time. With AWholeMinute the seconds and milliseconds are zeroed first, so
// the completion time that MarkFlagComplete stores falls on a whole minute.
TDateTime NowUtc(bool AWholeMinute) {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  if (AWholeMinute) now.wSecond = now.wMilliseconds = 0;
  return SystemTimeToDateTime(now);
}

// Gives today's local date with no time of day. std::trunc drops the fraction of the day, e.g.
// 45000.6 becomes 45000.
TDateTime TodayLocal() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return std::trunc(SystemTimeToDateTime(now));
}

// Zero passes through as zero so an absent date stays absent. Any other local value goes through
// LocalToUtc.
TDateTime ToUtc(TDateTime ALocal) { return ALocal == 0 ? 0 : LocalToUtc(ALocal, true); }

// Common and Task give tags through NamedTag and are used where a property is written. Reads and
// deletes go through KnownTag instead.
ULONG Common(TMAPIMessage& AMessage, TCommonPropOrd AOrdinal) { return AMessage.NamedTag(kplCommon, AOrdinal); }
ULONG Task(TMAPIMessage& AMessage, TTaskPropOrd AOrdinal) { return AMessage.NamedTag(kplTask, AOrdinal); }

// The tag of a named property the store already knows; 0 otherwise.
ULONG KnownTag(TMAPIMessage& AMessage, TKnownPropList AList, uint32_t AOrdinal) {
  ULONG tag = 0;
  // When the name has no mapping the result is 0, and every caller treats 0 as "property absent".
  return AMessage.TryNamedTag(AList, AOrdinal, tag, false) ? tag : 0;
}

bool HasNamed(TMAPIMessage& AMessage, TKnownPropList AList, uint32_t AOrdinal) {
  const ULONG tag = KnownTag(AMessage, AList, AOrdinal);
  // Both the name mapping and a value on this message are needed. A mapped name with no value
  // counts as absent.
  return tag != 0 && AMessage.IsPropExists(tag);
}

void DeleteNamed(TMAPIMessage& AMessage, TKnownPropList AList, uint32_t AOrdinal) {
  // When the name has no mapping there is nothing to delete, so no tag is asked for.
  if (const ULONG tag = KnownTag(AMessage, AList, AOrdinal)) AMessage.DeleteProperty(tag);
}

// A UTC value, or the property deleted when it is 0.
void SetUtcOrDelete(TMAPIMessage& AMessage, ULONG ATag, TDateTime AUtc) {
  if (AUtc != 0)
    AMessage.SetSysTime(ATag, AUtc, false);
  else
    AMessage.DeleteProperty(ATag);
}

// Writes the request text, using "Follow up" when ARequest is empty. It then drops the flag-string
// index and copies the delivery time into the proof property, or deletes the proof on an
// undelivered item. Meeting objects are left alone. With AKeepExisting a stored request is kept
// untouched, as MarkFlagComplete asks.
void SetFlagRequest(TMAPIMessage& AMessage, TFlagTarget ATarget, const std::wstring& ARequest, bool AKeepExisting) {
  if (ATarget == TFlagTarget::Meeting) return;
  if (AKeepExisting && HasNamed(AMessage, kplCommon, ncmFlagRequest)) return;
  AMessage.SetAsString(Common(AMessage, ncmFlagRequest), ARequest.empty() ? L"Follow up" : ARequest);
  // The index must go because FollowUpFlag prefers text derived from the flag string over the
  // request. Left in place, it would hide the new text.
  DeleteNamed(AMessage, kplCommon, ncmFlagString);
  // The proof holds the message's delivery time. A draft, which has no delivery time, loses any
  // older proof.
  if (AMessage.IsPropExists(PR_MESSAGE_DELIVERY_TIME))
    AMessage.SetSysTime(Common(AMessage, ncmValidFlagStringProof), AMessage.GetSysTime(PR_MESSAGE_DELIVERY_TIME, false),
                        false);
  else
    DeleteNamed(AMessage, kplCommon, ncmValidFlagStringProof);
}

// An existing ordinal date is kept, so a re-flagged item keeps its place in the to-do order. Only
// a first flag stamps the current UTC time.
void SetToDoProps(TMAPIMessage& AMessage, TFlagTarget ATarget, const std::wstring& ATitle) {
  const ULONG ordinal = Common(AMessage, ncmToDoOrdinalDate);
  if (!AMessage.IsPropExists(ordinal)) AMessage.SetSysTime(ordinal, NowUtc(false), false);
  AMessage.SetAsString(Common(AMessage, ncmToDoSubOrdinal), L"5555555");
  // Task objects keep their own title and get only the ordinal values.
  if (ATarget == TFlagTarget::Task) return;
  // For example, no title on a message whose normalized subject is "Budget" stores "Budget". With
  // no subject either, the title property is deleted.
  const std::wstring title = ATitle.empty() ? AMessage.GetAsString(PR_NORMALIZED_SUBJECT_W) : ATitle;
  if (!title.empty())
    AMessage.SetAsString(Common(AMessage, ncmToDoTitle), title);
  else
    DeleteNamed(AMessage, kplCommon, ncmToDoTitle);
}

// Writes the task date and its common twin from one local value, or deletes both when the value is
// zero.
void SetDate(TMAPIMessage& AMessage, TTaskPropOrd ATaskDate, TCommonPropOrd ACommonDate, TDateTime ALocal) {
  if (ALocal == 0) {
    DeleteNamed(AMessage, kplTask, ATaskDate);
    DeleteNamed(AMessage, kplCommon, ACommonDate);
    return;
  }
  // The time of day is cut, so 45000.75 (18:00) is stored as 45000 (midnight). The true flag is
  // used here for local values, where UTC values pass false.
  AMessage.SetSysTime(Task(AMessage, ATaskDate), std::trunc(ALocal), true);
  AMessage.SetSysTime(Common(AMessage, ACommonDate), std::trunc(ALocal), true);
}

void SetDates(TMAPIMessage& AMessage, TDateTime AStart, TDateTime ADue) {
  SetDate(AMessage, ntkTaskStartDate, ncmCommonStart, AStart);
  SetDate(AMessage, ntkTaskDueDate, ncmCommonEnd, ADue);
}

// The completion flag, status and percent are always written together, so a reader never sees a
// done flag beside a partial percent.
void SetTaskCompletion(TMAPIMessage& AMessage, bool ADone) {
  AMessage.SetAsBoolean(Task(AMessage, ntkTaskComplete), ADone);
  AMessage.SetAsInteger(Task(AMessage, ntkTaskStatus), ADone ? 2 : 0);
  AMessage.SetAsDouble(Task(AMessage, ntkPercentComplete), ADone ? 1.0 : 0.0);
}

void SetToDoFlags(TMAPIMessage& AMessage, ULONG ASet, ULONG AClear) {
  // This is a read-modify-write that keeps every bit outside AClear and ASet. For example, old 0x9
  // with ASet kToDoItem and AClear kToDoRecipient gives (0x9 & ~0x8) | 0x1 = 0x1.
  const ULONG old = static_cast<ULONG>(AMessage.GetAsInteger(PR_TODO_ITEM_FLAGS));
  AMessage.SetAsInteger(PR_TODO_ITEM_FLAGS, static_cast<LONG>((old & ~AClear) | ASet));
}

void DeleteCompletion(TMAPIMessage& AMessage) {
  DeleteNamed(AMessage, kplTask, ntkTaskDateCompleted);
  AMessage.DeleteProperty(PR_FLAG_COMPLETE_TIME);
}

// Clears the to-do bit, both dates, the task state and any completion before a basic or colour
// flag is set. The recipient bit is left as it is.
void ResetFlag(TMAPIMessage& AMessage) {
  SetToDoFlags(AMessage, 0, kToDoItem);
  SetDates(AMessage, 0, 0);
  for (const TTaskPropOrd ordinal : {ntkTaskComplete, ntkTaskStatus, ntkPercentComplete})
    DeleteNamed(AMessage, kplTask, ordinal);
  DeleteCompletion(AMessage);
}

void SetFlagged(TMAPIMessage& AMessage, TFlagTarget ATarget) {
  // Only plain messages get the flagged status and the reply and response requests. Tasks and
  // meeting objects keep theirs.
  if (ATarget != TFlagTarget::Plain) return;
  AMessage.SetAsInteger(PR_FLAG_STATUS, 2);
  AMessage.SetAsBoolean(PR_REPLY_REQUESTED, true);
  AMessage.SetAsBoolean(PR_RESPONSE_REQUESTED, true);
}

void SetReminder(TMAPIMessage& AMessage, TDateTime AUtc) {
  // The reminder time and the signal time start out equal. SnoozeReminder later moves only the
  // signal time.
  AMessage.SetAsBoolean(Common(AMessage, ncmReminderSet), true);
  AMessage.SetSysTime(Common(AMessage, ncmReminderTime), AUtc, false);
  AMessage.SetSysTime(Common(AMessage, ncmReminderSignalTime), AUtc, false);
}

// A named date-time as stored (UTC), 0 when missing.
TDateTime StoredTime(TMAPIMessage& AMessage, TKnownPropList AList, uint32_t AOrdinal) {
  const ULONG tag = KnownTag(AMessage, AList, AOrdinal);
  // Without a name mapping the result is 0, the same as "no date".
  return tag != 0 ? AMessage.GetSysTime(tag, false) : 0;
}

// Only positive values are converted. Zero or less gives 0, so a missing date never turns into a
// local offset.
TDateTime StoredToLocal(TDateTime AUtc) { return AUtc > 0 ? UtcToLocal(AUtc) : 0; }

// Post-transmit processing (MS-OXOFLAG): ids whose bytes differ are compared by the session, since
// one store has more than one id form.
bool SameStore(TMAPIMessage& AMessage, const TBytes& A, const TBytes& B) {
  // Equal bytes need no session, and no session means the ids are treated as different stores.
  if (A == B) return true;
  const TComPtr<IMAPISession> session = AMessage.GetMAPISession();
  if (!session) return false;
  ULONG same = FALSE;
  const HRESULT hr = session->CompareEntryIDs(
      static_cast<ULONG>(A.size()), reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(A.data())),
      static_cast<ULONG>(B.size()), reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(B.data())), 0, &same);
  // Either entry-id error means the session does not recognise the ids as one store, so the answer
  // is false. Any other failure raises.
  if (hr == MAPI_E_UNKNOWN_ENTRYID || hr == MAPI_E_INVALID_ENTRYID) return false;
  if (FAILED(hr)) throw EMAPIError::CreateMAPI(session.get(), hr);
  return same != FALSE;
}

TSwappedToDoData ParsedSwappedData(TMAPIMessage& AMessage) {
  const TBytes bytes = AMessage.GetAsBytes(PR_SWAPPED_TODO_DATA);
  // Missing or unparsable bytes give a default TSwappedToDoData instead of raising. SwapIn then
  // works from that default.
  return ParseSwappedToDoData(bytes.data(), bytes.size()).value_or(TSwappedToDoData{});
}

// The flag the message carries now, kept in the swapped data after sending.
TSwappedToDoData CurrentFlagData(TMAPIMessage& AMessage) {
  TSwappedToDoData data;
  data.Flags = 0xF9;
  data.ToDoItem = static_cast<uint32_t>(AMessage.GetAsInteger(PR_TODO_ITEM_FLAGS));
  // Exactly kToDoRecipient (8) becomes kToDoItem (1). Any other value, e.g. 9, is kept as it is.
  if (data.ToDoItem == kToDoRecipient) data.ToDoItem = kToDoItem;
  // The request and reminder-set values are taken only when present. Otherwise they keep the
  // defaults of TSwappedToDoData.
  if (const ULONG tag = KnownTag(AMessage, kplCommon, ncmFlagRequest); tag != 0 && AMessage.IsPropExists(tag))
    data.FlagTo = AMessage.GetAsString(tag);
  data.StartUtc = StoredTime(AMessage, kplTask, ntkTaskStartDate);
  data.DueUtc = StoredTime(AMessage, kplTask, ntkTaskDueDate);
  data.ReminderUtc = StoredTime(AMessage, kplCommon, ncmReminderTime);
  if (const ULONG tag = KnownTag(AMessage, kplCommon, ncmReminderSet); tag != 0 && AMessage.IsPropExists(tag))
    data.ReminderSet = AMessage.GetAsBoolean(tag);
  return data;
}

// Old's field when its bit is set and it is not 0, else the property deleted.
void SwapInTime(TMAPIMessage& AMessage, ULONG ATag, bool AValid, TDateTime AUtc) {
  SetUtcOrDelete(AMessage, ATag, AValid ? AUtc : 0);
}

// Puts the old swapped flag back onto the message field by field. Each field is written when its
// bit in Flags is set and deleted or cleared otherwise.
void SwapIn(TMAPIMessage& AMessage, const TSwappedToDoData& AOld) {
  if (AOld.Flags & kSwappedToDoItem)
    AMessage.SetAsInteger(PR_TODO_ITEM_FLAGS, static_cast<LONG>(AOld.ToDoItem));
  else
    AMessage.DeleteProperty(PR_TODO_ITEM_FLAGS);
  if (AOld.Flags & kSwappedFlagTo)
    AMessage.SetAsString(Common(AMessage, ncmFlagRequest), AOld.FlagTo);
  else
    DeleteNamed(AMessage, kplCommon, ncmFlagRequest);
  SwapInTime(AMessage, Task(AMessage, ntkTaskStartDate), AOld.Flags & kSwappedStart, AOld.StartUtc);
  SwapInTime(AMessage, Task(AMessage, ntkTaskDueDate), AOld.Flags & kSwappedDue, AOld.DueUtc);
  // One reminder bit and value feed three properties: the reminder time, the signal time and the
  // reply time.
  const bool reminder = AOld.Flags & kSwappedReminderTime;
  for (const ULONG tag :
       {Common(AMessage, ncmReminderTime), Common(AMessage, ncmReminderSignalTime), static_cast<ULONG>(PR_REPLY_TIME)})
    SwapInTime(AMessage, tag, reminder, AOld.ReminderUtc);
  // ReminderSet is true only when both its bit and its stored value are set.
  AMessage.SetAsBoolean(Common(AMessage, ncmReminderSet), (AOld.Flags & kSwappedReminderSet) && AOld.ReminderSet);
}

}  // namespace

TFollowUpFlag TMAPIMessage::FollowUpFlag() {
  // Reading never raises: a value stored under another type, or one that cannot be read, leaves its default.
  const auto quietly = [](const auto& ARead) {
    try {
      ARead();
    } catch (const EMAPIError&) {
    }
  };
  TFollowUpFlag flag;
  quietly([&] { flag.Status = GetAsInteger(PR_FLAG_STATUS); });
  quietly([&] { flag.ToDoItemFlags = GetAsInteger(PR_TODO_ITEM_FLAGS); });
  quietly([&] {
    const LONG icon = GetAsInteger(PR_FOLLOWUP_ICON);
    // Only icon values from fcPurple to fcRed become a colour. Any other value leaves Color at its
    // default.
    if (icon >= fcPurple && icon <= fcRed) flag.Color = static_cast<TFollowUpColor>(icon);
  });
  quietly([&] { flag.CompleteTime = StoredToLocal(GetSysTime(PR_FLAG_COMPLETE_TIME, false)); });
  quietly([&] { flag.ReplyTime = StoredToLocal(GetSysTime(PR_REPLY_TIME, false)); });
  quietly([&] {
    if (const ULONG tag = KnownTag(*this, kplCommon, ncmFlagRequest)) flag.FlagRequest = GetAsString(tag);
  });
  quietly([&] {
    if (const ULONG tag = KnownTag(*this, kplCommon, ncmFlagString)) flag.FlagString = GetAsInteger(tag);
  });
  // Text derived from the flag-string index wins. The stored request text is used only when the
  // index gives no text.
  quietly([&] { flag.Request = FlagStringText(flag.FlagString, GetMessageClass()); });
  if (flag.Request.empty()) flag.Request = flag.FlagRequest;
  quietly([&] {
    if (const ULONG tag = KnownTag(*this, kplCommon, ncmToDoTitle)) flag.ToDoTitle = GetAsString(tag);
  });
  quietly([&] {
    if (const ULONG tag = KnownTag(*this, kplTask, ntkTaskStartDate))
      flag.StartDate = std::max(0.0, GetSysTime(tag, true));
  });
  quietly([&] {
    if (const ULONG tag = KnownTag(*this, kplTask, ntkTaskDueDate)) flag.DueDate = std::max(0.0, GetSysTime(tag, true));
  });
  quietly([&] { flag.ReminderSet = GetReminderSet(); });
  quietly([&] { flag.ReminderTime = GetReminderTime(); });
  quietly([&] {
    const TBytes swapped = GetAsBytes(PR_SWAPPED_TODO_DATA);
    // HasSender is set only when the swapped bytes parse. A missing or malformed blob leaves
    // HasSender false.
    if (const std::optional<TSwappedToDoData> sender = ParseSwappedToDoData(swapped.data(), swapped.size())) {
      flag.HasSender = true;
      flag.Sender = *sender;
    }
  });
  // ProcessSentFlag deletes this marker once it has run, so its presence means the swap is still
  // to be done.
  quietly([&] { flag.SwapPending = IsPropExists(PR_SWAPPED_TODO_STORE); });
  // Kind is derived last because it depends on the status, to-do bits and colour read above.
  flag.Kind = FollowUpKindOf(flag.Status, flag.ToDoItemFlags, flag.Color);
  return flag;
}

void TMAPIMessage::SetBasicFlag(const std::wstring& ARequest) {
  // FlagTarget runs first, so a refused class raises before anything is deleted. Meeting objects
  // are refused here, unlike in SetColorFlag.
  const TFlagTarget target = FlagTarget(*this, L"SetBasicFlag", false);
  ResetFlag(*this);
  // A basic flag carries no colour, so any old icon goes after the reset.
  DeleteProperty(PR_FOLLOWUP_ICON);
  SetFlagRequest(*this, target, ARequest, false);
  SetFlagged(*this, target);
}

void TMAPIMessage::SetColorFlag(TFollowUpColor AColor, const std::wstring& ARequest) {
  // fcNone and any value above fcRed are refused.
  if (AColor == fcNone || AColor > fcRed)
    throw EMAPIError::CreateMsg(L"SetColorFlag: a colour is needed (SetBasicFlag flags without one)", E_INVALIDARG);
  const TFlagTarget target = FlagTarget(*this, L"SetColorFlag", true);
  ResetFlag(*this);
  // Tasks never get an icon.
  if (target != TFlagTarget::Task) SetAsInteger(PR_FOLLOWUP_ICON, AColor);
  SetFlagRequest(*this, target, ARequest, false);
  SetFlagged(*this, target);
}

void TMAPIMessage::SetTimeFlag(TDateTime AStartDate, TDateTime ADueDate, const std::wstring& ARequest,
                               const std::wstring& AToDoTitle) {
  const TFlagTarget target = FlagTarget(*this, L"SetTimeFlag", true);
  // Only the day parts are compared, and only when both dates are given. Start 45005.9 with due
  // 45005.1 passes as the same day, while start 45006.0 with due 45005.9 raises.
  if (AStartDate != 0 && ADueDate != 0 && std::trunc(AStartDate) > std::trunc(ADueDate))
    throw EMAPIError::CreateMsg(L"SetTimeFlag: the due date is before the start date", E_INVALIDARG);
  // A time flag always puts the red icon on non-task objects.
  if (target != TFlagTarget::Task) SetAsInteger(PR_FOLLOWUP_ICON, fcRed);
  // Sets kToDoItem and clears kToDoRecipient, e.g. 0x8 becomes 0x1.
  SetToDoFlags(*this, kToDoItem, kToDoRecipient);
  SetToDoProps(*this, target, AToDoTitle);
  // The request is rewritten only when a new one is given or none is stored. So re-dating a flag
  // keeps its existing text.
  if (!ARequest.empty() || !HasNamed(*this, kplCommon, ncmFlagRequest)) SetFlagRequest(*this, target, ARequest, false);
  SetFlagged(*this, target);
  SetDates(*this, AStartDate, ADueDate);
  SetTaskCompletion(*this, false);
  // Any earlier completion date and time are removed, so re-flagging a completed item reopens it.
  DeleteCompletion(*this);
}

void TMAPIMessage::MarkFlagComplete() {
  const TFlagTarget target = FlagTarget(*this, L"MarkFlagComplete", true);
  SetToDoFlags(*this, kToDoItem, kToDoRecipient);
  SetToDoProps(*this, target, L"");
  // The true argument keeps a stored request. Only a missing one gets the default text.
  SetFlagRequest(*this, target, L"", true);
  if (target == TFlagTarget::Plain) {
    SetAsInteger(PR_FLAG_STATUS, 1);
    // The completion time is UTC, rounded down to the whole minute.
    SetSysTime(PR_FLAG_COMPLETE_TIME, NowUtc(true), false);
    SetAsBoolean(PR_REPLY_REQUESTED, false);
    SetAsBoolean(PR_RESPONSE_REQUESTED, false);
    // The icon exists only while the status is flagged (PidTagFollowupIcon, MAPI reference).
    DeleteProperty(PR_FOLLOWUP_ICON);
  }
  // The task completion date is today's local date with no time part.
  SetSysTime(Task(*this, ntkTaskDateCompleted), TodayLocal(), true);
  SetTaskCompletion(*this, true);
}

void TMAPIMessage::ClearFlag() {
  const TFlagTarget target = FlagTarget(*this, L"ClearFlag", true);
  if (target == TFlagTarget::Task)
    throw EMAPIError::CreateMsg(
        L"ClearFlag: clearing the flag of a Task object deletes the task ([MS-OXOFLAG] 3.1.4.2.2) -- delete the task "
        L"instead",
        MAPI_E_NO_SUPPORT);
  DeleteProperty(PR_FOLLOWUP_ICON);
  DeleteNamed(*this, kplCommon, ncmToDoTitle);
  SetDates(*this, 0, 0);
  DeleteNamed(*this, kplTask, ntkTaskDateCompleted);
  DeleteProperty(PR_SWAPPED_TODO_DATA);
  DeleteProperty(PR_SWAPPED_TODO_STORE);
  // Only plain messages clear their status. The request and flag string are written as empty and 0
  // rather than deleted.
  if (target == TFlagTarget::Plain) {
    DeleteProperty(PR_FLAG_STATUS);
    DeleteProperty(PR_FLAG_COMPLETE_TIME);
    DeleteNamed(*this, kplCommon, ncmValidFlagStringProof);
    SetAsBoolean(PR_REPLY_REQUESTED, false);
    SetAsBoolean(PR_RESPONSE_REQUESTED, false);
    SetAsString(Common(*this, ncmFlagRequest), L"");
    SetAsInteger(Common(*this, ncmFlagString), 0);
  }
  // Both to-do bits are cleared, e.g. 0x9 becomes 0.
  SetToDoFlags(*this, 0, kToDoItem | kToDoRecipient);
  SetTaskCompletion(*this, false);
  // 4501-01-01 stands for "no date" in the to-do order.
  SetSysTime(Common(*this, ncmToDoOrdinalDate), SystemTimeToDateTime(SYSTEMTIME{4501, 1, 0, 1, 0, 0, 0, 0}), false);
  SetAsString(Common(*this, ncmToDoSubOrdinal), L"");
}

void TMAPIMessage::SetFlagReminder(TDateTime ATime) {
  RequireTime(ATime, L"SetFlagReminder: a time is needed (ClearFlagReminder removes it)");
  const TFlagTarget target = FlagTarget(*this, L"SetFlagReminder", false);
  // One UTC value feeds the reminder and signal times and, for non-tasks, the reply time.
  const TDateTime utc = ToUtc(ATime);
  SetReminder(*this, utc);
  if (target == TFlagTarget::Task) return;
  SetSysTime(PR_REPLY_TIME, utc, false);
  SetAsInteger(Common(*this, ncmReminderDelta), 0);
  // A message with no due date gets one on the reminder's local day, cut to midnight. An existing
  // due date is kept.
  if (!HasNamed(*this, kplTask, ntkTaskDueDate)) SetSysTime(Task(*this, ntkTaskDueDate), std::trunc(ATime), true);
}

void TMAPIMessage::ClearFlagReminder() {
  const TFlagTarget target = FlagTarget(*this, L"ClearFlagReminder", false);
  // Tasks only lose the set flag and keep their reminder times. Other objects also lose the
  // reminder, signal and reply times.
  SetAsBoolean(Common(*this, ncmReminderSet), false);
  if (target == TFlagTarget::Task) return;
  DeleteNamed(*this, kplCommon, ncmReminderTime);
  DeleteNamed(*this, kplCommon, ncmReminderSignalTime);
  DeleteProperty(PR_REPLY_TIME);
}

void TMAPIMessage::SetRecipientFlag(const std::wstring& ARequest, TDateTime AReplyBy, TDateTime AReminder) {
  const TFlagTarget target = FlagTarget(*this, L"SetRecipientFlag", false);
  RequireDraft(*this, L"SetRecipientFlag: only a draft is flagged for its recipients ([MS-OXOFLAG] 3.1.4.1.5)");
  // The store id is read before any write and is stored last as PR_SWAPPED_TODO_STORE. That marker
  // is what makes ProcessSentFlag act after sending.
  const TBytes store = GetAsBytes(PR_STORE_ENTRYID);
  SetAsInteger(PR_FLAG_STATUS, 2);
  SetAsBoolean(PR_REPLY_REQUESTED, true);
  SetAsBoolean(PR_RESPONSE_REQUESTED, true);
  SetFlagRequest(*this, target, ARequest, false);
  // Adds kToDoRecipient without clearing any other bit.
  SetToDoFlags(*this, kToDoRecipient, 0);
  SetTaskCompletion(*this, false);
  // With a reminder, its time also becomes the reply time and AReplyBy is ignored. Without one,
  // AReplyBy alone sets the reply time, or deletes it when zero.
  if (AReminder != 0) {
    const TDateTime utc = ToUtc(AReminder);
    SetReminder(*this, utc);
    SetSysTime(PR_REPLY_TIME, utc, false);
  } else {
    SetUtcOrDelete(*this, PR_REPLY_TIME, ToUtc(AReplyBy));
  }
  SetAsBytes(PR_SWAPPED_TODO_STORE, store);
}

void TMAPIMessage::SetSenderFlag(TDateTime AStartDate, TDateTime ADueDate, const std::wstring& ARequest,
                                 TDateTime AReminder) {
  const TFlagTarget target = FlagTarget(*this, L"SetSenderFlag", false);
  RequireDraft(*this, L"SetSenderFlag: only a draft has a sender flag ([MS-OXOFLAG] 3.1.4.1.6)");
  // The sender's own flag goes into the swapped data rather than onto the message. ProcessSentFlag
  // applies it after sending.
  TSwappedToDoData data;
  data.Flags = kSwappedToDoItem | kSwappedStart | kSwappedDue | kSwappedFlagTo;
  data.ToDoItem = 1;
  data.FlagTo = ARequest.empty() ? L"Follow up" : ARequest;
  // Start and due are cut to whole days but not converted with ToUtc, while the reminder is
  // converted.
  data.StartUtc = std::trunc(AStartDate);
  data.DueUtc = std::trunc(ADueDate);
  if (AReminder != 0) {
    data.Flags |= kSwappedReminderSet | kSwappedReminderTime;
    data.ReminderUtc = ToUtc(AReminder);
    data.ReminderSet = true;
  }
  // All three times are checked before anything is written, including a reminder of 0 when none
  // was given.
  for (const TDateTime time : {data.StartUtc, data.DueUtc, data.ReminderUtc}) RequireSwappable(time, L"SetSenderFlag");
  const TBytes bytes = BuildSwappedToDoData(data);
  SetAsBytes(PR_SWAPPED_TODO_DATA, bytes);
  SetAsBytes(PR_SWAPPED_TODO_STORE, GetAsBytes(PR_STORE_ENTRYID));
  SetToDoFlags(*this, kToDoRecipient, 0);
  if (target != TFlagTarget::Task) SetAsString(Common(*this, ncmToDoTitle), data.FlagTo);
}

bool TMAPIMessage::ProcessSentFlag() {
  // Returns false when no swap is pending. A second call after a finished one therefore returns
  // false.
  if (!IsPropExists(PR_SWAPPED_TODO_STORE)) return false;
  // In the store that holds the marker, the old swapped flag goes back onto the message and the
  // current flag becomes the new swapped data. In any other store the swapped data is dropped.
  if (SameStore(*this, GetAsBytes(PR_STORE_ENTRYID), GetAsBytes(PR_SWAPPED_TODO_STORE))) {
    const TSwappedToDoData old = ParsedSwappedData(*this);
    const TSwappedToDoData current = CurrentFlagData(*this);
    // The range check runs before any write, so an out-of-range date raises with the message
    // unchanged.
    for (const TDateTime time : {current.StartUtc, current.DueUtc, current.ReminderUtc})
      RequireSwappable(time, L"ProcessSentFlag");
    // The current flag is encoded before SwapIn overwrites the properties it was read from.
    // Reversing the order would store the old flag twice.
    const TBytes bytes = BuildSwappedToDoData(current);
    SwapIn(*this, old);
    SetAsBytes(PR_SWAPPED_TODO_DATA, bytes);
    if (IsPropExists(PR_MESSAGE_DELIVERY_TIME))
      SetSysTime(Common(*this, ncmValidFlagStringProof), GetSysTime(PR_MESSAGE_DELIVERY_TIME, false), false);
  } else {
    DeleteProperty(PR_SWAPPED_TODO_DATA);
  }
  DeleteProperty(PR_SWAPPED_TODO_STORE);
  return true;
}

bool TMAPIMessage::IsReminderIgnored() {
  // Reminders are ignored on schedule objects, on drafts and on messages still waiting for the
  // flag swap.
  return ClassBeginsWith(GetMessageClass(), L"IPM.Schedule.") || (GetAsInteger(PR_MESSAGE_FLAGS) & MSGFLAG_UNSENT) ||
         IsPropExists(PR_SWAPPED_TODO_STORE);
}

bool TMAPIMessage::GetReminderSet() {
  const ULONG tag = KnownTag(*this, kplCommon, ncmReminderSet);
  // A missing name mapping counts as no reminder set.
  return tag != 0 && GetAsBoolean(tag);
}

TDateTime TMAPIMessage::GetReminderTime() { return StoredToLocal(StoredTime(*this, kplCommon, ncmReminderTime)); }

TDateTime TMAPIMessage::GetReminderSignalTime() {
  return StoredToLocal(StoredTime(*this, kplCommon, ncmReminderSignalTime));
}

// With a due date, the result is the due day plus the time-of-day part of AEndOfDay. Without one,
// it is the reminder time.
TDateTime TMAPIMessage::ReminderDueTime(TDateTime AEndOfDay) {
  if (!HasNamed(*this, kplTask, ntkTaskDueDate)) return GetReminderTime();
  const double day = std::trunc(GetSysTime(Task(*this, ntkTaskDueDate), true));
  // For example, due day 45000 with AEndOfDay 0.75 gives 45000.75. std::fabs keeps the fraction
  // positive: an AEndOfDay of -2.25 gives |-2.25 - (-2)| = 0.25.
  return day + std::fabs(AEndOfDay - std::trunc(AEndOfDay));
}

void TMAPIMessage::DismissReminder() { SetAsBoolean(Common(*this, ncmReminderSet), false); }

void TMAPIMessage::SnoozeReminder(TDateTime AUntil) {
  RequireTime(AUntil, L"SnoozeReminder: a time is needed");
  // Only the signal time moves. GetReminderTime still reports the original reminder, while
  // GetReminderSignalTime reports the snooze.
  SetSysTime(Common(*this, ncmReminderSignalTime), ToUtc(AUntil), false);
  FSignalTimeGiven = true;
}

}  // namespace Corvane
