// Follow-up flags and reminders: the PR_SWAPPED_TODO_DATA layout, flag texts, and the flag
// operations of TMAPIMessage on the simulator's mailbox (TZ=Europe/Berlin, build/wine-run).
#include "Corvane.Message.h"
#include "RaisedError.h"
#include "SessionFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SessionTest {
namespace {

using Shared::TFollowUpFlag;
using Shared::TSwappedToDoData;

// Builds a local date with seconds and milliseconds at 0, so every date the tests make falls on a
// whole minute; the day of week is passed as 0.
TDateTime Date(WORD AYear, WORD AMonth, WORD ADay, WORD AHour = 0, WORD AMinute = 0) {
  return Shared::SystemTimeToDateTime(SYSTEMTIME{AYear, AMonth, 0, ADay, AHour, AMinute, 0, 0});
}

// Reads four bytes as a little-endian unsigned value, e.g. 01 00 00 00 gives 1. The top byte is
// widened before the shift by 24 because a promoted int would overflow for bytes of 0x80 and up.
// The caller must keep AOffset + 3 inside the vector.
uint32_t U32At(const std::vector<uint8_t>& ABytes, size_t AOffset) {
  return ABytes[AOffset] | ABytes[AOffset + 1] << 8 | ABytes[AOffset + 2] << 16 |
         static_cast<uint32_t>(ABytes[AOffset + 3]) << 24;
}

TSwappedToDoData SenderFlagData() {
  TSwappedToDoData data;
  data.Flags = 0x39;
  data.ToDoItem = 1;
  data.FlagTo = L"Follow up";
  return data;
}

TEST(SwappedToDoData, LayoutOfASenderFlag) {
  const std::vector<uint8_t> bytes = Shared::BuildSwappedToDoData(SenderFlagData());
  // 540 bytes is the fixed size. FlagTo occupies 256 UTF-16 units from offset 12 (12 + 512 = 524),
  // and the three 4-byte times follow at 524, 528 and 532.
  ASSERT_EQ(bytes.size(), 540u);
  // Byte 0 carries the version, 1 here, and the other tests refuse 0 and 2. Bytes 4-7 hold Flags
  // in little-endian order.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 0x39, 0, 0, 0}));
  EXPECT_EQ(U32At(bytes, 8), 1u);
  // FlagTo is UTF-16LE, so the 'F' of "Follow up" is followed by a zero high byte.
  EXPECT_EQ(bytes[12], 'F');
  EXPECT_EQ(bytes[13], 0);
  // A date of 0 is written as 4501-01-01.
  for (const size_t offset : {524u, 528u, 532u})
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 4),
              (std::vector<uint8_t>{0xE0, 0x80, 0xE9, 0x5A}))
        << offset;
  // The sentinel written for a zero date reads back as 0, not as a real date.
  const std::optional<TSwappedToDoData> parsed = Shared::ParseSwappedToDoData(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Flags, 0x39u);
  EXPECT_EQ(parsed->FlagTo, L"Follow up");
  EXPECT_EQ(parsed->StartUtc, 0);
  EXPECT_FALSE(parsed->ReminderSet);
}

TEST(SwappedToDoData, TimesAndFlagToRoundTrip) {
  TSwappedToDoData data = SenderFlagData();
  data.Flags = 0xF9;
  // 300 characters are more than the field holds; the build keeps 255 of them and writes a
  // terminator after them.
  data.FlagTo = std::wstring(300, L'x');
  data.StartUtc = Date(2026, 7, 1);
  // One minute after the 1601 epoch, so the due field at offset 528 must hold exactly 1, which
  // shows it counts minutes from 1601.
  data.DueUtc = Date(1601, 1, 1, 0, 1);
  data.ReminderUtc = Date(2026, 7, 1, 7, 30);
  data.ReminderSet = true;
  const std::vector<uint8_t> bytes = Shared::BuildSwappedToDoData(data);
  EXPECT_EQ(U32At(bytes, 528), 1u);
  // 12 + 2 * 255 = 522 is the unit after the 255th character, and it must be the terminator.
  EXPECT_EQ(bytes[12 + 2 * 255], 0);
  const std::optional<TSwappedToDoData> parsed = Shared::ParseSwappedToDoData(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->FlagTo, std::wstring(255, L'x'));
  // The dates are whole minutes, so they survive the minute encoding exactly.
  EXPECT_DOUBLE_EQ(parsed->StartUtc, data.StartUtc);
  EXPECT_DOUBLE_EQ(parsed->DueUtc, data.DueUtc);
  EXPECT_DOUBLE_EQ(parsed->ReminderUtc, data.ReminderUtc);
  EXPECT_TRUE(parsed->ReminderSet);
}

TEST(SwappedToDoData, ShortOrOtherVersionsDoNotParse) {
  const std::vector<uint8_t> good = Shared::BuildSwappedToDoData(SenderFlagData());
  std::vector<uint8_t> version2 = good, version0 = good;
  version2[0] = 2;
  version0[0] = 0;
  // Parsing needs at least 540 bytes and version 1. Each labelled case breaks one of these rules.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"539 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"version 2", version2},
      {"version 0", version0},
      {"empty", {}},
  };
  for (const auto& [label, bytes] : cases)
    EXPECT_FALSE(Shared::ParseSwappedToDoData(bytes.data(), bytes.size())) << label;
  // Extra trailing bytes do not stop the parse, so only a shortfall in length is refused.
  std::vector<uint8_t> longer = good;
  longer.push_back(0xFF);
  EXPECT_TRUE(Shared::ParseSwappedToDoData(longer.data(), longer.size()));
}

// Minutes are 32 bits: dates before 1601 or after 9767 would wrap.
TEST(SwappedToDoData, DatesThatDoNotFitAreRefused) {
  // 32 bits of minutes from 1601 span about 8166 years (4294967296 / 525949 minutes per year),
  // ending in 9767. Zero is allowed because it is written as the sentinel.
  const std::pair<TDateTime, bool> cases[] = {
      {0, true},
      {Date(1601, 1, 1), true},
      {Date(9767, 1, 1), true},
      {Date(1600, 12, 31), false},
      {Date(9800, 1, 1), false},
  };
  for (const auto& [date, fits] : cases) {
    // SwappedTimeFits and BuildSwappedToDoData must agree: a date that does not fit makes the
    // build throw std::out_of_range instead of writing wrapped minutes.
    EXPECT_EQ(Shared::SwappedTimeFits(date), fits) << date;
    TSwappedToDoData data = SenderFlagData();
    data.DueUtc = date;
    if (fits)
      EXPECT_EQ(Shared::BuildSwappedToDoData(data).size(), 540u);
    else
      EXPECT_THROW(Shared::BuildSwappedToDoData(data), std::out_of_range) << date;
  }
}

TEST(FollowUpFlag, FlagStringTexts) {
  // For IPM.Note, values without a text (0, 11, 110) give an empty string. The contact texts start
  // at 110 and match a class case-insensitively, including a ".x" sub-class. "IPM.Contactless" is
  // expected to be read as a non-contact class, since 3 yields a text there while 1 under
  // IPM.Contact yields none.
  const std::tuple<int32_t, const wchar_t*, const wchar_t*> cases[] = {
      {1, L"IPM.Note", L"Call"},
      {8, L"IPM.Note", L"Reply"},
      {10, L"IPM.Note", L"Review"},
      {11, L"IPM.Note", L""},
      {0, L"IPM.Note", L""},
      {110, L"IPM.Note", L""},
      {110, L"IPM.Contact", L"Follow up"},
      {114, L"ipm.contact.x", L"Send Letter"},
      {1, L"IPM.Contact", L""},
      {3, L"IPM.Contactless", L"Follow up"},
  };
  for (const auto& [value, messageClass, text] : cases)
    EXPECT_EQ(Shared::FlagStringText(value, messageClass), text) << value << " " << messageClass;
}

TEST(FollowUpFlag, DescribeByKind) {
  struct TCase {
    int32_t Status, ToDo;
    Shared::TFollowUpColor Color;
    TDateTime Start, Due, Complete, Reminder;
    const wchar_t* Text;
  };
  // nine is 09:05, so the reminder and completion cases show that Describe prints the time to the
  // minute.
  const TDateTime july1 = Date(2026, 7, 1), july3 = Date(2026, 7, 3), nine = Date(2026, 7, 1, 9, 5);
  // Status 2 means flagged and 1 means completed. A colour prefixes "Red flag:", to-do flag 1 adds
  // the dates or "no date", and 9 adds "For recipients:". With status 0 only a reminder is
  // described, and a colour alone prints nothing.
  const TCase cases[] = {
      {0, 0, Shared::fcRed, 0, 0, 0, 0, L""},
      {0, 0, Shared::fcNone, 0, 0, 0, nine, L"reminder 2026-07-01 09:05"},
      {2, 0, Shared::fcRed, 0, 0, 0, 0, L"Red flag: Reply"},
      {2, 0, Shared::fcNone, 0, 0, 0, 0, L"Reply"},
      {2, 1, Shared::fcRed, 0, 0, 0, 0, L"Reply, no date"},
      {2, 1, Shared::fcRed, july1, july3, 0, nine,
       L"Reply, start 2026-07-01, due 2026-07-03, reminder 2026-07-01 09:05"},
      {2, 9, Shared::fcRed, 0, july3, 0, 0, L"For recipients: Reply, due 2026-07-03"},
      {1, 1, Shared::fcNone, 0, 0, nine, 0, L"Completed 2026-07-01 09:05"},
      {1, 1, Shared::fcNone, 0, 0, 0, 0, L"Completed"},
  };
  for (const TCase& c : cases) {
    TFollowUpFlag flag;
    flag.Status = c.Status;
    flag.ToDoItemFlags = c.ToDo;
    flag.Color = c.Color;
    // Kind is derived from the same status, to-do flags and colour as the case, instead of being
    // chosen by hand.
    flag.Kind = Shared::FollowUpKindOf(c.Status, c.ToDo, c.Color);
    flag.Request = L"Reply";
    flag.StartDate = c.Start;
    flag.DueDate = c.Due;
    flag.CompleteTime = c.Complete;
    // A reminder time of 0 stands for no reminder, so ReminderSet follows it.
    flag.ReminderSet = c.Reminder != 0;
    flag.ReminderTime = c.Reminder;
    EXPECT_EQ(flag.Describe(), c.Text);
  }
}

class FlagTest : public MailboxTest {
 protected:
  // Creates and saves a message in the inbox, then reopens it by ID. Each test therefore starts
  // from stored state, not from the object that did the writing.
  std::unique_ptr<TMAPIMessage> SavedOfClass(const std::wstring& AClass, bool ASent = false) {
    std::unique_ptr<TMAPIMessage> created = FInbox->CreateMessage(AClass);
    created->SetSubject(L"flag me");
    // Clearing MSGFLAG_UNSENT makes the message look sent. The draft-only operations refuse such a
    // message.
    if (ASent) created->SetAsInteger(PR_MESSAGE_FLAGS, created->GetMessageFlags() & ~MSGFLAG_UNSENT);
    created->Save();
    return FInbox->OpenMessage(created->GetID());
  }

  // Resolves a named property to its tag and gives 0 when TryNamedTag fails. Callers then read 0
  // as a missing property.
  static ULONG Named(TMAPIMessage& AMessage, Shared::TKnownPropList AList, uint32_t AOrdinal) {
    ULONG tag = 0;
    return AMessage.TryNamedTag(AList, AOrdinal, tag, false) ? tag : 0;
  }
  // A property counts as present only when its name resolves and the message holds a value under
  // that tag.
  static bool HasNamed(TMAPIMessage& AMessage, Shared::TKnownPropList AList, uint32_t AOrdinal) {
    const ULONG tag = Named(AMessage, AList, AOrdinal);
    return tag != 0 && AMessage.IsPropExists(tag);
  }
};

TEST_F(FlagTest, OperationsSetStatusIconAndKind) {
  struct TCase {
    const char* Label;
    std::function<void(TMAPIMessage&)> Action;
    LONG Status;
    std::optional<LONG> Icon;
    Shared::TFollowUpFlagKind Kind;
    const wchar_t* Text;
  };
  // An empty request falls back to "Follow up". Red and time flags both store icon 6, while
  // completing or clearing removes the icon. The completed text is not checked because it carries
  // the completion time.
  const TCase cases[] = {
      {"basic", [](TMAPIMessage& m) { m.SetBasicFlag(L""); }, 2, std::nullopt, Shared::fkBasic, L"Follow up"},
      {"red", [](TMAPIMessage& m) { m.SetColorFlag(Shared::fcRed, L"Reply"); }, 2, 6, Shared::fkColor,
       L"Red flag: Reply"},
      {"time", [](TMAPIMessage& m) { m.SetTimeFlag(Date(2026, 7, 1, 10), Date(2026, 7, 3), L"Call", L""); }, 2, 6,
       Shared::fkTime, L"Call, start 2026-07-01, due 2026-07-03"},
      {"complete",
       [](TMAPIMessage& m) {
         m.SetColorFlag(Shared::fcBlue, L"Read");
         m.MarkFlagComplete();
       },
       1, std::nullopt, Shared::fkComplete, nullptr},
      {"cleared",
       [](TMAPIMessage& m) {
         m.SetTimeFlag(0, Date(2026, 7, 3), L"Call", L"");
         m.ClearFlag();
       },
       0, std::nullopt, Shared::fkNone, L""},
  };
  for (const TCase& c : cases) {
    // A fresh message for each case, so one action never sees what an earlier case left behind.
    const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
    c.Action(*message);
    // Saving and reopening checks what reached the store, not just the in-memory values.
    message->Save();
    const std::unique_ptr<TMAPIMessage> reread = FInbox->OpenMessage(message->GetID());
    EXPECT_EQ(reread->GetAsInteger(PR_FLAG_STATUS), c.Status) << c.Label;
    EXPECT_EQ(reread->IsPropExists(PR_FOLLOWUP_ICON), c.Icon.has_value()) << c.Label;
    // For a missing icon the test expects GetAsInteger to give 0, which value_or(0) matches.
    EXPECT_EQ(reread->GetAsInteger(PR_FOLLOWUP_ICON), c.Icon.value_or(0)) << c.Label;
    const TFollowUpFlag flag = reread->FollowUpFlag();
    EXPECT_EQ(flag.Kind, c.Kind) << c.Label;
    if (c.Text) {
      EXPECT_EQ(flag.Describe(), c.Text) << c.Label;
    }
  }
}

// Reading never raises: values stored under types the flag does not use, or a read the provider
// refuses, leave its defaults.
TEST_F(FlagTest, ReadingAFlagOfWronglyTypedOrUnreadableValuesGivesTheDefaults) {
  const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
  // These store values under the flag's property IDs but with types the flag reader does not use,
  // so it must ignore them.
  message->SetAsString(PROP_TAG(PT_UNICODE, PROP_ID(PR_FLAG_STATUS)), L"2");
  message->SetAsString(PROP_TAG(PT_UNICODE, PROP_ID(PR_FLAG_COMPLETE_TIME)), L"yesterday");
  message->SetAsInteger(PROP_TAG(PT_LONG, PROP_ID(PR_SWAPPED_TODO_DATA)), 540);
  message->SetAsInteger(PR_TODO_ITEM_FLAGS, 1);
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IMAPIProp::GetProps", MAPI_E_CALL_FAILED), S_OK);
  TFollowUpFlag flag;
  ASSERT_NO_THROW(flag = message->FollowUpFlag());
  EXPECT_EQ(flag.ToDoItemFlags, 1);  // read after the refused one
  EXPECT_EQ(flag.Status, 0);
  // The same refusal raises from a plain read.
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IMAPIProp::GetProps", MAPI_E_CALL_FAILED), S_OK);
  EXPECT_THROW(message->GetAsInteger(PR_TODO_ITEM_FLAGS), EMAPIError);
  // These checks are on the flag read before the plain read, and all of them must still be at
  // their defaults.
  EXPECT_EQ(flag.CompleteTime, 0.0);
  EXPECT_FALSE(flag.HasSender);
  EXPECT_EQ(flag.Kind, Shared::fkNone);
}

TEST_F(FlagTest, ColorFlagWritesTheRequest) {
  const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
  message->SetColorFlag(Shared::fcRed, L"Reply");
  EXPECT_EQ(message->GetAsString(Named(*message, Shared::kplCommon, Shared::ncmFlagRequest)), L"Reply");
  // A colour flag also sets both the reply-requested and response-requested booleans.
  EXPECT_TRUE(message->GetAsBoolean(PR_REPLY_REQUESTED));
  EXPECT_TRUE(message->GetAsBoolean(PR_RESPONSE_REQUESTED));
  const TFollowUpFlag flag = message->FollowUpFlag();
  EXPECT_EQ(flag.Color, Shared::fcRed);
  EXPECT_EQ(flag.FlagRequest, L"Reply");
}

TEST_F(FlagTest, MarkFlagCompleteAtAWholeMinute) {
  const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
  // Both dates are whole days; only the completion time written by MarkFlagComplete is checked
  // below.
  message->SetTimeFlag(Date(2026, 7, 1), Date(2026, 7, 2), L"Call", L"");
  message->MarkFlagComplete();
  EXPECT_EQ(message->GetAsInteger(PR_FLAG_STATUS), 1);
  SYSTEMTIME complete{};
  ASSERT_TRUE(Shared::DateTimeToSystemTime(message->GetSysTime(PR_FLAG_COMPLETE_TIME, false), complete));
  // The completion time is stored at a whole minute: seconds and milliseconds are 0.
  EXPECT_EQ(complete.wSecond, 0);
  EXPECT_EQ(complete.wMilliseconds, 0);
  // Completing also sets the task's named properties: status 2, complete true and percent 1.0.
  EXPECT_EQ(message->GetAsInteger(Named(*message, Shared::kplTask, Shared::ntkTaskStatus)), 2);
  EXPECT_TRUE(message->GetAsBoolean(Named(*message, Shared::kplTask, Shared::ntkTaskComplete)));
  EXPECT_EQ(message->GetAsDouble(Named(*message, Shared::kplTask, Shared::ntkPercentComplete)), 1.0);
  EXPECT_FALSE(message->GetAsBoolean(PR_REPLY_REQUESTED));
  EXPECT_FALSE(message->IsPropExists(PR_FOLLOWUP_ICON));
  // Completion keeps the request text but clears reply-requested and removes the icon.
  EXPECT_EQ(message->GetAsString(Named(*message, Shared::kplCommon, Shared::ncmFlagRequest)), L"Call");
  // The first 12 characters cover "Completed " and a year starting with 20, since the completion
  // time is the current time.
  EXPECT_EQ(message->FollowUpFlag().Describe().substr(0, 12), L"Completed 20");
}

// Every refusal comes before anything is written: the message keeps its properties and is not modified.
TEST_F(FlagTest, RefusalsRaiseBeforeAnyChange) {
  struct TCase {
    const wchar_t* Class;
    bool Sent;
    std::function<void(TMAPIMessage&)> Action;
    HRESULT Code;
    const wchar_t* Text;
  };
  // The invalid-date case has its due date at 23:00 on the 1st, before a start on the 3rd. The
  // class checks ignore case ("ipm.stickynote"). The sent cases rely on SavedOfClass clearing
  // MSGFLAG_UNSENT, and the last case uses a year beyond 9767.
  const TCase cases[] = {
      {L"IPM.Note", false, [](TMAPIMessage& m) { m.SetTimeFlag(Date(2026, 7, 3), Date(2026, 7, 1, 23), L"", L""); },
       E_INVALIDARG, L"SetTimeFlag: the due date is before the start date"},
      {L"IPM.Note", false, [](TMAPIMessage& m) { m.SetColorFlag(Shared::fcNone, L"x"); }, E_INVALIDARG,
       L"SetColorFlag: a colour is needed (SetBasicFlag flags without one)"},
      {L"IPM.Note", false, [](TMAPIMessage& m) { m.SetFlagReminder(0); }, E_INVALIDARG,
       L"SetFlagReminder: a time is needed (ClearFlagReminder removes it)"},
      {L"IPM.Note", false, [](TMAPIMessage& m) { m.SnoozeReminder(0); }, E_INVALIDARG,
       L"SnoozeReminder: a time is needed"},
      {L"IPM.Task", false, [](TMAPIMessage& m) { m.ClearFlag(); }, MAPI_E_NO_SUPPORT,
       L"ClearFlag: clearing the flag of a Task object deletes the task ([MS-OXOFLAG] 3.1.4.2.2) -- delete the task "
       L"instead"},
      {L"IPM.Appointment", false, [](TMAPIMessage& m) { m.ClearFlag(); }, MAPI_E_NO_SUPPORT,
       L"ClearFlag: a IPM.Appointment object cannot be flagged ([MS-OXOFLAG] 3.1.4.1)"},
      {L"ipm.stickynote", false, [](TMAPIMessage& m) { m.SetColorFlag(Shared::fcRed, L""); }, MAPI_E_NO_SUPPORT,
       L"SetColorFlag: a ipm.stickynote object cannot be flagged ([MS-OXOFLAG] 3.1.4.1)"},
      {L"IPM.Schedule.Meeting.Request", false, [](TMAPIMessage& m) { m.SetBasicFlag(L""); }, MAPI_E_NO_SUPPORT,
       L"SetBasicFlag: not on a meeting-related object ([MS-OXOFLAG] 3.1.4.1)"},
      {L"IPM.Note", true, [](TMAPIMessage& m) { m.SetRecipientFlag(L"Reply", 0, 0); }, MAPI_E_NO_SUPPORT,
       L"SetRecipientFlag: only a draft is flagged for its recipients ([MS-OXOFLAG] 3.1.4.1.5)"},
      {L"IPM.Note", true, [](TMAPIMessage& m) { m.SetSenderFlag(0, 0, L"", 0); }, MAPI_E_NO_SUPPORT,
       L"SetSenderFlag: only a draft has a sender flag ([MS-OXOFLAG] 3.1.4.1.6)"},
      {L"IPM.Note", false, [](TMAPIMessage& m) { m.SetSenderFlag(0, Date(9800, 1, 1), L"", 0); }, E_INVALIDARG,
       L"SetSenderFlag: the date lies outside 1601 to 9767"},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TMAPIMessage> message = SavedOfClass(c.Class, c.Sent);
    // The tag list taken before the action is compared afterwards to prove nothing was added or
    // removed.
    const std::vector<ULONG> before = message->AllPropertyTags();
    EXPECT_EQ(CorvaneTest::CodeOf([&] { c.Action(*message); }), c.Code) << c.Text;
    // The action runs a second time to capture its text. This only works because the first refusal
    // changed nothing.
    EXPECT_EQ(CorvaneTest::MessageOf([&] { c.Action(*message); }), c.Text);
    EXPECT_FALSE(message->GetModified()) << c.Text;
    EXPECT_EQ(message->AllPropertyTags(), before) << c.Text;
  }
}

TEST_F(FlagTest, MeetingsAndTasksTakeTheirShareOfAFlag) {
  const std::unique_ptr<TMAPIMessage> meeting = SavedOfClass(L"IPM.Schedule.Meeting.Request");
  // On a meeting request the colour goes into the icon only: no flag status and no request text
  // are written.
  meeting->SetColorFlag(Shared::fcGreen, L"Reply");
  EXPECT_EQ(meeting->GetAsInteger(PR_FOLLOWUP_ICON), Shared::fcGreen);
  EXPECT_FALSE(meeting->IsPropExists(PR_FLAG_STATUS));
  EXPECT_FALSE(HasNamed(*meeting, Shared::kplCommon, Shared::ncmFlagRequest));
  const std::unique_ptr<TMAPIMessage> task = SavedOfClass(L"IPM.Task");
  // On a task, a time flag sets to-do flag 1 but writes neither an icon nor the to-do title passed
  // in.
  task->SetTimeFlag(0, Date(2026, 7, 3), L"", L"title");
  EXPECT_FALSE(task->IsPropExists(PR_FOLLOWUP_ICON));
  EXPECT_FALSE(HasNamed(*task, Shared::kplCommon, Shared::ncmToDoTitle));
  EXPECT_EQ(task->GetAsInteger(PR_TODO_ITEM_FLAGS), 1);
}

TEST_F(FlagTest, RecipientFlagOnADraftNamesItsStore) {
  const std::unique_ptr<TMAPIMessage> draft = SavedOfClass(L"IPM.Note");
  ASSERT_TRUE(draft->GetMessageFlags() & MSGFLAG_UNSENT);
  // The third argument is the recipients' reminder at 09:00 local, stored as 07:00 UTC under the
  // Berlin summer offset.
  draft->SetRecipientFlag(L"Reply", Date(2026, 7, 2, 12), Date(2026, 7, 1, 9));
  // The pending swap names this message's own store by its entry ID.
  EXPECT_EQ(draft->GetAsBytes(PR_SWAPPED_TODO_STORE), draft->GetAsBytes(PR_STORE_ENTRYID));
  EXPECT_FALSE(draft->GetAsBytes(PR_SWAPPED_TODO_STORE).empty());
  // 8 is the to-do value a draft flagged for recipients carries. ProcessSentFlag keeps it when no
  // swap happens.
  EXPECT_EQ(draft->GetAsInteger(PR_TODO_ITEM_FLAGS), 8);
  // The recipients' reminder travels in PR_REPLY_TIME.
  EXPECT_DOUBLE_EQ(draft->GetSysTime(PR_REPLY_TIME, false), Date(2026, 7, 1, 7));
  EXPECT_EQ(draft->FollowUpFlag().Kind, Shared::fkRecipient);
  EXPECT_TRUE(draft->IsReminderIgnored());
}

TEST_F(FlagTest, ReminderInBerlinIsStoredInUtc) {
  TIME_ZONE_INFORMATION zone{};
  ::GetTimeZoneInformation(&zone);
  // A bias of -60 is Berlin standard time. In July daylight saving adds an hour, so 09:00 local is
  // 07:00 UTC.
  ASSERT_EQ(zone.Bias, -60) << "this case needs TZ=Europe/Berlin";
  const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
  // One local time is written as UTC to the reminder time, the signal time and PR_REPLY_TIME.
  message->SetFlagReminder(Date(2026, 7, 1, 9));
  const TDateTime utc = Date(2026, 7, 1, 7);
  EXPECT_DOUBLE_EQ(message->GetSysTime(Named(*message, Shared::kplCommon, Shared::ncmReminderTime), false), utc);
  EXPECT_DOUBLE_EQ(message->GetSysTime(Named(*message, Shared::kplCommon, Shared::ncmReminderSignalTime), false), utc);
  EXPECT_DOUBLE_EQ(message->GetSysTime(PR_REPLY_TIME, false), utc);
  EXPECT_TRUE(message->GetReminderSet());
  // Reading the reminder converts it back to local time.
  EXPECT_DOUBLE_EQ(message->GetReminderTime(), Date(2026, 7, 1, 9));
  // The due time takes the date from the reminder and the time of day, 17:00, from the argument.
  EXPECT_DOUBLE_EQ(message->ReminderDueTime(Date(1999, 1, 1, 17)), Date(2026, 7, 1, 17));
  message->Save();
  // ReminderItems finds the message only after Save has stored the reminder.
  const std::vector<std::unique_ptr<TMAPIMessage>> reminders = FInbox->ReminderItems();
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0]->GetID(), message->GetID());
  // Snoozing moves only the signal time, marked as given. It is read back in local time, 09:30.
  message->SnoozeReminder(Date(2026, 7, 1, 9, 30));
  EXPECT_TRUE(message->GetSignalTimeGiven());
  EXPECT_DOUBLE_EQ(message->GetReminderSignalTime(), Date(2026, 7, 1, 9, 30));
  // Clearing the reminder also removes PR_REPLY_TIME and zeroes the reminder time.
  message->ClearFlagReminder();
  EXPECT_FALSE(message->GetReminderSet());
  EXPECT_FALSE(message->IsPropExists(PR_REPLY_TIME));
  EXPECT_EQ(message->GetReminderTime(), 0);
}

// After sending, the swapped store decides: this store (by bytes, or in another form the session
// knows) swaps the sender's flag in; another store only drops the pending swap.
TEST_F(FlagTest, ProcessSentFlagBySwappedStore) {
  struct TCase {
    const char* Label;
    int FlippedByte;  // of the message's own store id; -1: none
    bool Swapped;
  };
  // Bytes 0-3 are flags, which differ between forms of one id; byte 8 lies in the provider's uid.
  const TCase cases[] = {
      {"same bytes", -1, true},
      {"other form of the same store", 0, true},
      {"another store", 8, false},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TMAPIMessage> message = SavedOfClass(L"IPM.Note");
    // Sets the sender flag on a draft with start, due, request text and a reminder; these are what
    // the swap must bring back.
    message->SetSenderFlag(Date(2026, 7, 1), Date(2026, 7, 3), L"Call back", Date(2026, 7, 2, 9));
    TBytes swappedStore = message->GetAsBytes(PR_STORE_ENTRYID);
    // The ID must be longer than 8 bytes so that byte 8 can be flipped.
    ASSERT_GT(swappedStore.size(), 8u);
    // Flipping the lowest bit of byte 0 changes only the flag bytes, but byte 8 changes the
    // provider's uid and so names another store.
    if (c.FlippedByte >= 0) swappedStore[c.FlippedByte] ^= 0x01;
    message->SetAsBytes(PR_SWAPPED_TODO_STORE, swappedStore);
    // Clearing MSGFLAG_UNSENT makes the message sent, which ProcessSentFlag needs before it acts.
    message->SetAsInteger(PR_MESSAGE_FLAGS, message->GetMessageFlags() & ~MSGFLAG_UNSENT);
    message->Save();
    // Returns true whenever a pending swap was handled. The swapped store is removed in both
    // outcomes.
    EXPECT_TRUE(message->ProcessSentFlag()) << c.Label;
    EXPECT_FALSE(message->IsPropExists(PR_SWAPPED_TODO_STORE)) << c.Label;
    const TFollowUpFlag flag = message->FollowUpFlag();
    EXPECT_EQ(flag.HasSender, c.Swapped) << c.Label;
    if (c.Swapped) {
      // After the swap the sender data holds the flags and to-do item written by SetSenderFlag,
      // and the message's to-do flags go from 8 to 1.
      EXPECT_EQ(flag.Sender.Flags, 0xF9u) << c.Label;
      EXPECT_EQ(flag.Sender.ToDoItem, 1u) << c.Label;
      EXPECT_EQ(message->GetAsInteger(PR_TODO_ITEM_FLAGS), 1) << c.Label;
      EXPECT_EQ(flag.FlagRequest, L"Call back") << c.Label;
      EXPECT_DOUBLE_EQ(flag.DueDate, Date(2026, 7, 3)) << c.Label;
      EXPECT_TRUE(flag.ReminderSet) << c.Label;
      EXPECT_DOUBLE_EQ(flag.ReminderTime, Date(2026, 7, 2, 9)) << c.Label;
    } else {
      EXPECT_EQ(message->GetAsInteger(PR_TODO_ITEM_FLAGS), 8) << c.Label;
      EXPECT_FALSE(flag.ReminderSet) << c.Label;
    }
    // A second call finds no swapped store and returns false, so the swap cannot run twice.
    EXPECT_FALSE(message->ProcessSentFlag()) << c.Label;
  }
}

}  // namespace
}  // namespace SessionTest
