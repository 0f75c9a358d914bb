// The rows of a folder's Exchange tables, kept with the folder in its store's file: the permission
// list (empty until first changed: the default and anonymous entries are implied) and the
// server-side rules, each with the last id handed out, so ids are never reused.
#pragma once

#include "props/PropBag.h"
#include "core/SimMAPI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapisim {

struct FolderTables {
  std::vector<PropBag> acl;
  std::vector<PropBag> rules;
  int64_t lastMemberId = 0;
  int64_t lastRuleId = 0;

  bool Empty() const { return acl.empty() && rules.empty() && lastMemberId == 0 && lastRuleId == 0; }
};

// The permission list of a folder whose list was never changed: the default entry (member id 0) with
// `defaultRights` and the anonymous entry (-1) without rights. Neither carries a name.
std::vector<PropBag> InitialAcl(ULONG defaultRights);
// A permission row of a named member.
PropBag AclMemberRow(int64_t memberId, const std::vector<BYTE>& memberEntryId, const std::wstring& name, ULONG rights);

// The address-book entry id of an Exchange user (MS-OXCDATA 2.2.5.2): the EMS address book's UID,
// version 1, type 0 (a mail user) and the user's legacy DN in 8 bits.
std::vector<BYTE> AddressBookEntryId(const std::wstring& legacyDN);
// The legacy DN an address-book entry id of that form carries; empty for another form.
std::wstring LegacyDNOfEntryId(const BYTE* id, ULONG cb);

}  // namespace mapisim
