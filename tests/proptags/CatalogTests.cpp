#include "Shared.PropTags.Lookup.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <set>
#include <string>
#include <utility>

using namespace Shared;

namespace {

const GUID& SetGuid(TPropSetIndex ASet) { return PropSets()[ASet].Guid; }

bool StartsWith(const wchar_t* AText, const wchar_t* APrefix) {
  return std::wcsncmp(AText, APrefix, std::wcslen(APrefix)) == 0;
}

// Position of a canonical name in the tag catalog, or -1.
int TagIndex(const wchar_t* ACanonical) {
  const auto catalog = PropTagCatalog();
  for (size_t i = 0; i < catalog.size(); ++i)
    if (std::wcscmp(catalog[i].Canonical, ACanonical) == 0) return static_cast<int>(i);
  return -1;
}

struct TSetCase {
  TPropSetIndex Set;
  const wchar_t* Name;
  GUID Guid;
};

// GUIDs as MS-OXPROPS publishes them.
const TSetCase kSetCases[] = {
    {psiNone, L"PS_NONE", {}},
    {psiAddress, L"PSETID_Address", {0x00062004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}},
    {psiMeeting, L"PSETID_Meeting", {0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}}},
    {psiPublicStrings, L"PS_PUBLIC_STRINGS", {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}},
    {psiTask, L"PSETID_Task", {0x00062003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}},
    {psiInternetHeaders, L"PS_INTERNET_HEADERS", {0x00020386, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}},
    {psiXmlExtractedEntities,
     L"PSETID_XmlExtractedEntities",
     {0x23239608, 0x685D, 0x4732, {0x9C, 0x55, 0x4C, 0x95, 0xCB, 0x4E, 0x8E, 0x33}}},
};

TEST(PropSets, NamesAndGuids) {
  ASSERT_EQ(PropSets().size(), 23u);
  for (const TSetCase& c : kSetCases) {
    SCOPED_TRACE(testing::Message() << c.Set);
    EXPECT_STREQ(PropSets()[c.Set].Name, c.Name);
    EXPECT_TRUE(PropSets()[c.Set].Guid == c.Guid);
  }
}

TEST(TagCatalog, EntriesAreWellFormed) {
  const auto areas = PropAreas();
  for (size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(areas[i].Index, i);
  EXPECT_STREQ(areas[0].Name, L"Undefined");
  for (const TPropTagInfo& entry : PropTagCatalog()) {
    SCOPED_TRACE(testing::Message() << entry.Canonical);
    ASSERT_LT(entry.Area, areas.size());
    EXPECT_STREQ(areas[entry.Area].Name, entry.AreaText);
    ASSERT_LT(entry.PropSet, PropSets().size());
    if (StartsWith(entry.Canonical, L"PidTag"))
      EXPECT_EQ(entry.PropSet, psiNone);
    else {
      EXPECT_TRUE(StartsWith(entry.Canonical, L"PidLid"));
      EXPECT_NE(entry.PropSet, psiNone);
      EXPECT_GE(entry.Id, 1u);
    }
  }
}

TEST(TagCatalog, FirstAndLastEntries) {
  const auto catalog = PropTagCatalog();
  EXPECT_STREQ(catalog.front().Canonical, L"PidLidAddressBookProviderArrayType");
  EXPECT_STREQ(catalog.front().DisplayName, L"Address Book Provider Array Type");
  EXPECT_STREQ(catalog.front().AreaText, L"Contact Properties");
  EXPECT_EQ(catalog.front().Id, 0x8029);
  EXPECT_EQ(catalog.front().PropSet, psiAddress);
  EXPECT_STREQ(catalog.back().Canonical, L"PidLidYearInterval");
  EXPECT_EQ(catalog.back().Id, 0x0014);
  EXPECT_EQ(catalog.back().PropSet, psiMeeting);
  const int reportName = TagIndex(L"PidTagReportName");
  ASSERT_GE(reportName, 0);
  EXPECT_EQ(catalog[reportName].Id, 0x003A);
  EXPECT_STREQ(catalog[reportName].AreaText, L"Mapi Envelope");
}

struct TSharedId {
  const wchar_t* First;
  const wchar_t* Second;
  uint32_t Tag;
};

// Ids that two tagged entries share are named by the one that comes first.
const TSharedId kSharedIds[] = {
    {L"PidTagHtml", L"PidTagBodyHtml", 0x10130102},
    {L"PidTagMessageSize", L"PidTagMessageSizeExtended", 0x0E080014},
    {L"PidTagEntryId", L"PidTagMemberEntryId", 0x0FFF0102},
    {L"PidTagAttachDataBinary", L"PidTagAttachDataObject", 0x3701000D},
    {L"PidTagAccessControlListData", L"PidTagAccessControlListTable", 0x3FE00102},
};

TEST(PropTagName, SharedIdsAreNamedByTheirFirstEntry) {
  for (const TSharedId& c : kSharedIds) {
    SCOPED_TRACE(testing::Message() << c.Second);
    const int first = TagIndex(c.First), second = TagIndex(c.Second);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(PropTagCatalog()[second].Id, c.Tag >> 16);
    EXPECT_EQ(PropTagName(c.Tag), c.First);
  }
}

struct TTagCase {
  uint32_t Tag;
  const wchar_t* Name;
};

const TTagCase kTagCases[] = {
    {0x0037001F, L"PidTagSubject"},
    {0x0037001E, L"PidTagSubject"},
    {0x0002000B, L"PidTagAlternateRecipientAllowed"},  // not PidLidWhere (0x0002 of PSETID_Meeting)
    {0x1013001F, L"PidTagHtml"},
    {0x00000001, L"PidTagNull"},
    {0x001C0003, L"0x001C0003"},  // only PidLidCalendarType has this number
    {0x23280003, L"0x23280003"},  // only PidLidCategories
    {0x7EEE0003, L"0x7EEE0003"},
    {0x8005001F, L"0x8005001F"},  // named ids are never looked up
    {0x80290003, L"0x80290003"},
    {0xFFFF0102, L"0xFFFF0102"},
};

TEST(PropTagName, Cases) {
  for (const TTagCase& c : kTagCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Tag);
    EXPECT_EQ(PropTagName(c.Tag), c.Name);
  }
}

TEST(NamedCatalog, OrdinalsGroupsAndNames) {
  const auto catalog = NamedPropCatalog();
  const auto groups = NamedPropGroups();
  ASSERT_EQ(catalog.size(), static_cast<size_t>(nidNamedPropMax));
  const TPropSetIndex order[] = {
      psiPublicStrings, psiUnifiedMessaging, psiMessaging, psiReport, psiSharing, psiCalendarAssistant, psiTask,
      psiRemote,        psiPostRss,          psiLog,       psiCommon, psiAddress, psiAppointment,       psiMeeting,
      psiNote,          psiInternetHeaders};
  ASSERT_EQ(groups.size(), std::size(order));
  size_t next = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].PropSet, order[g]);
    EXPECT_EQ(groups[g].First, next);
    EXPECT_GT(groups[g].Count, 0u);
    for (size_t i = groups[g].First; i < groups[g].First + groups[g].Count; ++i) {
      const TNamedPropInfo& entry = catalog[i];
      SCOPED_TRACE(testing::Message() << entry.Canonical);
      EXPECT_EQ(entry.Ordinal, i);
      EXPECT_EQ(entry.Group, g);
      EXPECT_TRUE(*entry.NameId.lpguid == SetGuid(order[g]));
      EXPECT_NE(entry.PropType, 0);
      if (StartsWith(entry.Canonical, L"PidLid"))
        EXPECT_EQ(entry.NameId.ulKind, nkId);
      else {
        EXPECT_TRUE(StartsWith(entry.Canonical, L"PidName"));
        ASSERT_EQ(entry.NameId.ulKind, nkString);
        EXPECT_NE(*entry.NameId.Kind.lpwstrName, 0);
      }
    }
    next += groups[g].Count;
  }
  EXPECT_EQ(next, catalog.size());
}

struct TNamedRow {
  TMAPINamedPropOrd Ordinal;
  const wchar_t* Canonical;
  TPropSetIndex Set;
  int32_t Lid;          // MNID_ID when not 0
  const wchar_t* Name;  // MNID_STRING otherwise
  uint16_t Type;
  bool LeadsGroup;
};

const TNamedRow kNamedRows[] = {
    {nidKeywords, L"PidNameKeywords", psiPublicStrings, 0, L"Keywords", 0x101F, true},
    {nidCategories, L"PidLidCategories", psiPublicStrings, 0x2328, nullptr, 0x101F, false},
    {nidNameApplicationName, L"PidNameApplicationName", psiPublicStrings, 0, L"AppName", 0x001F, false},
    {nidNameAudioNotes, L"PidNameAudioNotes", psiUnifiedMessaging, 0, L"UMAudioNotes", 0x001F, true},
    {nidResendTime, L"PidLidResendTime", psiReport, 0x8D00, nullptr, 0x0040, true},
    {nidPrivate, L"PidLidPrivate", psiCommon, 0x8506, nullptr, 0x000B, true},
    {nidCommonStart, L"PidLidCommonStart", psiCommon, 0x8516, nullptr, 0x0040, false},
    {nidUserProperties, L"PidLidPropertyDefinitionStream", psiCommon, 0x8540, nullptr, 0x0102, false},
    {nidFileUnder, L"PidLidFileUnder", psiAddress, 0x8005, nullptr, 0x001F, true},
    {nidLidAttendeeCriticalChange, L"PidLidAttendeeCriticalChange", psiMeeting, 0x0001, nullptr, 0x0040, true},
    {nidLidWhere, L"PidLidWhere", psiMeeting, 0x0002, nullptr, 0x001F, false},
    {nidNoteColor, L"PidLidNoteColor", psiNote, 0x8B00, nullptr, 0x0003, true},
    {nidNameXUnsent, L"PidNameXUnsent", psiInternetHeaders, 0, L"X-Unsent", 0x001F, false},
    {nidNameXVoiceMessageSenderName, L"PidNameXVoiceMessageSenderName", psiInternetHeaders, 0,
     L"X-VoiceMessageSenderName", 0x001F, false},
};

TEST(NamedCatalog, RowsByOrdinal) {
  EXPECT_EQ(nidKeywords, 0);
  EXPECT_EQ(nidCategories, 1);
  EXPECT_EQ(nidNameApplicationName, 2);
  EXPECT_EQ(nidNameXVoiceMessageSenderName, nidNamedPropMax - 1);
  for (const TNamedRow& c : kNamedRows) {
    SCOPED_TRACE(testing::Message() << c.Canonical);
    const TNamedPropInfo& entry = NamedPropCatalog()[c.Ordinal];
    EXPECT_STREQ(entry.Canonical, c.Canonical);
    EXPECT_TRUE(*entry.NameId.lpguid == SetGuid(c.Set));
    EXPECT_EQ(entry.PropType, c.Type);
    if (c.Lid != 0) {
      ASSERT_EQ(entry.NameId.ulKind, nkId);
      EXPECT_EQ(entry.NameId.Kind.lID, c.Lid);
    } else {
      ASSERT_EQ(entry.NameId.ulKind, nkString);
      EXPECT_STREQ(entry.NameId.Kind.lpwstrName, c.Name);
    }
    EXPECT_EQ(NamedPropGroups()[entry.Group].First == c.Ordinal, c.LeadsGroup);
  }
}

struct TNameCase {
  TPropSetIndex Set;
  uint32_t Kind;
  uint32_t Id;
  const wchar_t* Name;
  const wchar_t* Canonical;
};

const TNameCase kNameCases[] = {
    {psiAddress, nkId, 0x8005, nullptr, L"PidLidFileUnder"},
    {psiMeeting, nkId, 0x0002, nullptr, L"PidLidWhere"},
    {psiPublicStrings, nkId, 0x2328, nullptr, L"PidLidCategories"},
    {psiPublicStrings, nkString, 0, L"Keywords", L"PidNameKeywords"},
    {psiInternetHeaders, nkString, 0, L"X-Unsent", L"PidNameXUnsent"},
    {psiInternetHeaders, nkString, 0, L"x-unsent", L"Unknown"},  // names compare with case
    {psiTask, nkId, 0x8005, nullptr, L"Unknown"},                // right id, wrong set
    {psiAddress, nkString, 0x8005, nullptr, L"Unknown"},         // a nil name never matches
    {psiAddress, nkString, 0, L"FileUnder", L"Unknown"},
    {psiPublicStrings, nkId, 0x9000, nullptr, L"Unknown"},
    // Two documented names for one string name: the first in ordinal order wins.
    {psiPublicStrings, nkString, 0, L"urn:schemas:calendar:locationurl", L"PidNameCalendarLocationUrl"},
};

TEST(NamedPropName, Cases) {
  for (const TNameCase& c : kNameCases) {
    SCOPED_TRACE(testing::Message() << c.Set << " " << std::hex << c.Id);
    EXPECT_EQ(NamedPropName(SetGuid(c.Set), c.Kind, c.Id, c.Name), c.Canonical);
  }
}

TEST(KnownNamedProps, EachListIsItsSetsGroup) {
  const std::pair<TKnownPropList, TPropSetIndex> lists[] = {{kplCommon, psiCommon},
                                                            {kplPublicStrings, psiPublicStrings},
                                                            {kplTask, psiTask},
                                                            {kplAddress, psiAddress},
                                                            {kplAppointment, psiAppointment},
                                                            {kplMeeting, psiMeeting},
                                                            {kplNote, psiNote},
                                                            {kplLog, psiLog}};
  const uint16_t ends[] = {ncmMax, npsMax, ntkMax, nadMax, napMax, nmtMax, nntMax, nlgMax};
  for (const auto& [list, set] : lists) {
    SCOPED_TRACE(testing::Message() << list);
    const auto entries = KnownNamedProps(list);
    ASSERT_EQ(entries.size(), ends[list]);
    for (const TNamedPropInfo& entry : entries) EXPECT_EQ(NamedPropGroups()[entry.Group].PropSet, set);
    EXPECT_EQ(KnownNamedProp(list, 0), &entries.front());
    EXPECT_EQ(KnownNamedProp(list, ends[list] - 1), &entries.back());
    EXPECT_EQ(KnownNamedProp(list, ends[list]), nullptr);
  }
}

struct TKnownCase {
  TKnownPropList List;
  uint16_t Ordinal;
  const wchar_t* Canonical;
  int32_t Lid;
  uint16_t Type;
};

// Properties the item classes resolve through the lists, with their MS-OXPROPS LIDs and types.
const TKnownCase kKnownCases[] = {
    {kplCommon, ncmPrivate, L"PidLidPrivate", 0x8506, 0x000B},
    {kplCommon, ncmCommonStart, L"PidLidCommonStart", 0x8516, 0x0040},
    {kplCommon, ncmCommonEnd, L"PidLidCommonEnd", 0x8517, 0x0040},
    {kplCommon, ncmReminderSet, L"PidLidReminderSet", 0x8503, 0x000B},
    {kplCommon, ncmReminderDelta, L"PidLidReminderDelta", 0x8501, 0x0003},
    {kplCommon, ncmReminderSignalTime, L"PidLidReminderSignalTime", 0x8560, 0x0040},
    {kplCommon, ncmFlagRequest, L"PidLidFlagRequest", 0x8530, 0x001F},
    {kplCommon, ncmToDoTitle, L"PidLidToDoTitle", 0x85A4, 0x001F},
    {kplTask, ntkTaskDueDate, L"PidLidTaskDueDate", 0x8105, 0x0040},
    {kplTask, ntkTaskStartDate, L"PidLidTaskStartDate", 0x8104, 0x0040},
    {kplTask, ntkTaskStatus, L"PidLidTaskStatus", 0x8101, 0x0003},
    {kplTask, ntkPercentComplete, L"PidLidPercentComplete", 0x8102, 0x0005},
    {kplTask, ntkTaskComplete, L"PidLidTaskComplete", 0x811C, 0x000B},
    {kplAddress, nadFileUnder, L"PidLidFileUnder", 0x8005, 0x001F},
    {kplAddress, nadEmail1EmailAddress, L"PidLidEmail1EmailAddress", 0x8083, 0x001F},
    {kplAddress, nadBirthdayLocal, L"PidLidBirthdayLocal", 0x80DE, 0x0040},
    {kplAppointment, napAppointmentStartWhole, L"PidLidAppointmentStartWhole", 0x820D, 0x0040},
    {kplAppointment, napAppointmentRecur, L"PidLidAppointmentRecur", 0x8216, 0x0102},
    {kplAppointment, napLocation, L"PidLidLocation", 0x8208, 0x001F},
    {kplAppointment, napBusyStatus, L"PidLidBusyStatus", 0x8205, 0x0003},
    {kplMeeting, nmtGlobalObjectId, L"PidLidGlobalObjectId", 0x0003, 0x0102},
    {kplMeeting, nmtWhere, L"PidLidWhere", 0x0002, 0x001F},
    {kplNote, nntNoteColor, L"PidLidNoteColor", 0x8B00, 0x0003},
    {kplLog, nlgLogType, L"PidLidLogType", 0x8700, 0x001F},
    {kplLog, nlgLogStart, L"PidLidLogStart", 0x8706, 0x0040},
};

TEST(KnownNamedProps, EntriesByListOrdinal) {
  EXPECT_EQ(ncmPrivate, 0);
  EXPECT_EQ(ncmCommonStart, 1);
  EXPECT_EQ(nntNoteColor, 0);
  const TNamedPropInfo* keywords = KnownNamedProp(kplPublicStrings, npsKeywords);
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(npsKeywords, 0);
  EXPECT_STREQ(keywords->Canonical, L"PidNameKeywords");
  for (const TKnownCase& c : kKnownCases) {
    SCOPED_TRACE(testing::Message() << c.Canonical);
    const TNamedPropInfo* entry = KnownNamedProp(c.List, c.Ordinal);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->Canonical, c.Canonical);
    ASSERT_EQ(entry->NameId.ulKind, nkId);
    EXPECT_EQ(entry->NameId.Kind.lID, c.Lid);
    EXPECT_EQ(entry->PropType, c.Type);
  }
}

TEST(NamedCatalog, CanonicalNamesAndLidsAreUnique) {
  std::set<std::wstring> canonical;
  std::set<std::pair<uint16_t, int32_t>> lids;
  for (const TNamedPropInfo& entry : NamedPropCatalog()) {
    SCOPED_TRACE(testing::Message() << entry.Canonical);
    EXPECT_TRUE(canonical.insert(entry.Canonical).second);
    if (entry.NameId.ulKind == nkId) {
      EXPECT_TRUE(lids.insert({entry.Group, entry.NameId.Kind.lID}).second);
    }
  }
}

}  // namespace
