// The special folders, and the folder type a container class stands for.
#pragma once

#include <cstdint>
#include <string_view>

namespace Shared {

enum TMAPIFldType : uint8_t {
  oFolderInbox = 0,
  oFolderDeletedItems = 1,
  oFolderOutbox = 2,
  oFolderSentMail = 3,
  oFolderCalendar = 4,
  oFolderContacts = 5,
  oFolderDrafts = 6,
  oFolderJournal = 7,
  oFolderNotes = 8,
  oFolderTasks = 9,
  oFolderJunk = 10,
  oFolderRSSFeeds = 11,
  oFolderSearchRoot = 12,
  oFolderUndefined = 13,
  oFolderSyncIssues = 14,
  oFolderConflicts = 15,
  oFolderLocalFailures = 16,
  oFolderServerFailures = 17,
  oFoldersMax = 18,
};

// The folder type of a PR_CONTAINER_CLASS value ("IPF.Appointment" gives oFolderCalendar),
// matched without regard to case; mail folders (".Note") and unknown classes give oFolderUndefined.
TMAPIFldType FolderTypeOfClass(std::wstring_view AContainerClass);

}  // namespace Shared
