// Folder permissions on the simulator's Exchange ACL table: listing, adding, changing and removing
// members, what a read-only open refuses, and the reading of every row.
#include "Corvane.Exchange.Permissions.h"
#include "ExchangeFixture.h"

using namespace ExchangeTest;

namespace {

// The Author role (read, create, edit and delete own items) and Visible.
constexpr ULONG kAuthorRights = frightsReadAny | frightsCreate | frightsEditOwned | frightsDeleteOwned | frightsVisible;

class Permissions : public TMailboxTest {};

const TMAPIPermission* Member(const std::vector<TMAPIPermission>& AEntries, int64_t AId) {
  for (const TMAPIPermission& entry : AEntries)
    if (entry.MemberId == AId) return &entry;
  return nullptr;
}

TEST_F(Permissions, AddModifyRemoveRoundTrip) {
  LogOn();
  {
    TMAPIFolderPermissions permissions(Inbox());
    const auto initial = permissions.Entries();
    ASSERT_EQ(initial.size(), 2u);
    EXPECT_EQ(initial[0].MemberId, 0);
    EXPECT_EQ(initial[1].MemberId, -1);
    // The server names the reserved entries (MS-OXCPERM 2.2.6).
    EXPECT_EQ(initial[0].MemberName, L"");
    EXPECT_EQ(initial[1].MemberName, L"Anonymous");

    TBytes entryId = KimEntryId();
    permissions.Add(entryId, kAuthorRights);
    entryId.assign(entryId.size(), 0xEE);  // the row sent held its own copy
    permissions.Modify(0, frightsReadAny | frightsVisible);
  }
  LogOnAgain();
  TMAPIFolderPermissions permissions(Inbox());
  auto entries = permissions.Entries();
  ASSERT_EQ(entries.size(), 3u);
  const TMAPIPermission& kim = entries[2];
  EXPECT_EQ(kim.MemberName, kKimName);
  EXPECT_EQ(kim.Rights, kAuthorRights);
  EXPECT_EQ(kim.MemberEntryId, KimEntryId());
  EXPECT_EQ(Member(entries, 0)->Rights, frightsReadAny | frightsVisible);

  permissions.Modify(kim.MemberId, frightsReadAny);
  EXPECT_EQ(Member(permissions.Entries(), kim.MemberId)->Rights, frightsReadAny);
  permissions.Remove(kim.MemberId);
  entries = permissions.Entries();
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(Member(entries, kim.MemberId), nullptr);
}

// Free/busy rights live on calendar folders, read and written with ACLTABLE_FREEBUSY; another folder
// refuses them before anything is sent, and its table is used without the flag (MS-OXCPERM 2.2.2.1).
TEST_F(Permissions, FreeBusyRightsOnlyOnCalendarFolders) {
  LogOn();
  TMAPIFolderPermissions calendar(Mailbox().GetIPMFolder(Shared::oFolderCalendar));
  TMAPIFolderPermissions inbox(Inbox());
  CorvaneTest::SimCallLogClear();
  calendar.Add(KimEntryId(), kAuthorRights | frightsFreeBusySimple);
  calendar.Modify(0, frightsFreeBusyDetailed);
  const auto entries = calendar.Entries();
  EXPECT_EQ(Member(entries, 0)->Rights, frightsFreeBusyDetailed);
  EXPECT_EQ(entries.back().Rights, kAuthorRights | frightsFreeBusySimple);
  for (const auto& call : CallsOf(L"IExchangeModifyTable::ModifyTable")) EXPECT_EQ(call.Flags, ACLTABLE_FREEBUSY);

  CorvaneTest::SimCallLogClear();
  const std::wstring refusal =
      L"Exception: TMAPIFolderPermissions: free/busy rights belong to calendar folders; IncludeFreeBusy MUST NOT be "
      L"set for another folder (MS-OXCPERM 2.2.2.1).";
  EXPECT_EQ(Raised([&] { inbox.Add(KimEntryId(), frightsFreeBusySimple); }), refusal);
  EXPECT_EQ(Raised([&] { inbox.Modify(0, frightsFreeBusyDetailed | frightsReadAny); }), refusal);
  EXPECT_TRUE(CallsOf(L"IExchangeModifyTable::ModifyTable").empty());
  inbox.Entries();
  for (const auto& call : CallsOf(L"IExchangeModifyTable::GetTable")) EXPECT_EQ(call.Flags, 0u);
}

TEST_F(Permissions, OneValueForRemoveTwoForAddAndModify) {
  LogOn();
  TMAPIFolderPermissions permissions(Inbox());
  CorvaneTest::SimCallLogClear();
  permissions.Add(KimEntryId(), 1);
  const int64_t kim = permissions.Entries().back().MemberId;
  permissions.Modify(kim, 2);
  permissions.Remove(kim);
  const auto calls = CallsOf(L"IExchangeModifyTable::ModifyTable");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].Detail.find(L"ROW_ADD values=2"), std::wstring::npos) << calls[0].Detail;
  EXPECT_NE(calls[1].Detail.find(L"ROW_MODIFY values=2"), std::wstring::npos) << calls[1].Detail;
  EXPECT_NE(calls[2].Detail.find(L"ROW_REMOVE values=1"), std::wstring::npos) << calls[2].Detail;
  for (const auto& call : calls) EXPECT_EQ(call.Flags, 0u);  // the Inbox is no calendar
}

TEST_F(Permissions, ReadOnlyOpenRefusesChangesWithTheProvidersText) {
  LogOn(L"Exchange", true);
  TMAPIFolderPermissions permissions(Inbox());
  const std::wstring raised = Raised([&] { permissions.Add(KimEntryId(), 1); });
  EXPECT_EQ(raised.rfind(L"EMAPIError: ", 0), 0u) << raised;
  EXPECT_NE(raised.find(L"read-only"), std::wstring::npos) << raised;
  EXPECT_EQ(CodeOf([&] { permissions.Remove(0); }), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(permissions.Entries().size(), 2u);  // still usable, nothing changed
}

TEST_F(Permissions, EveryRowIsReadWhenTheProviderReturnsFewerThanAsked) {
  LogOn();
  TMAPIFolderPermissions permissions(Inbox());
  permissions.Add(KimEntryId(), 1);
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"RowsPerQueryCap", 1), S_OK);
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(permissions.Entries().size(), 3u);
  // One row per answer and no empty answer at the end: the count says when all rows came.
  EXPECT_EQ(CallsOf(L"IMAPITable::QueryRows").size(), 3u);
  EXPECT_EQ(CallsOf(L"IMAPITable::GetRowCount").size(), 1u);
}

TEST_F(Permissions, PersonalFoldersHaveNoPermissions) {
  LogOn(L"Personal");
  TMAPIStore* store = FSession->GetDefaultStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(CodeOf([&] { TMAPIFolderPermissions unused(store->GetIPMFolder(Shared::oFolderInbox)); }),
            static_cast<HRESULT>(0x80040102));  // MAPI_E_NO_SUPPORT
}

}  // namespace
