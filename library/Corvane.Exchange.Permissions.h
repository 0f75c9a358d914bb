// The access-control list of an Exchange folder (the IExchangeModifyTable behind PR_ACL_TABLE).
#pragma once

#include "Corvane.Common.Holders.h"
#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIFolder;

// One entry of the list. MemberId 0 is the default entry, -1 the anonymous one.
struct TMAPIPermission {
  int64_t MemberId = 0;
  TBytes MemberEntryId;
  std::wstring MemberName;
  ULONG Rights = 0;  // free/busy bits included on calendar folders
};

// The free/busy rights (frightsFreeBusySimple, frightsFreeBusyDetailed) exist on calendar folders
// only (container class IPF.Appointment): there the table is read and changed with
// ACLTABLE_FREEBUSY, which MS-OXCPERM 2.2.2.1 forbids for any other folder.
class TMAPIFolderPermissions {
 public:
  // Opens the folder's permission table; raises EMAPIError with the provider's explanation (a
  // folder that is not in an Exchange store has none).
  explicit TMAPIFolderPermissions(TMAPIFolder& AFolder);

  // The entries in the provider's order.
  std::vector<TMAPIPermission> Entries();
  // The provider resolves the member; an empty entry id is sent as it is. Free/busy rights on a
  // folder that is not a calendar raise Exception before anything is sent.
  void Add(const TBytes& AMemberEntryId, ULONG ARights);
  void Modify(int64_t AMemberId, ULONG ARights);
  void Remove(int64_t AMemberId);

 private:
  void CheckFreeBusy(ULONG ARights) const;

  TComPtr<MAPI::IExchangeModifyTable> FModifyTable;
  ULONG FTableFlags;  // ACLTABLE_FREEBUSY on a calendar folder, else 0
};

}  // namespace Corvane
