#include "Corvane.Exchange.Permissions.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Exchange.ModifyTable.h"
#include "Corvane.Folder.h"
#include "Corvane.PropValues.h"

#include <cstring>

namespace Corvane {

using namespace MAPI;

namespace {

// Read by position: the order is part of the contract.
constexpr ULONG kColumns[] = {PR_MEMBER_ID, PR_MEMBER_ENTRYID, PR_MEMBER_RIGHTS, PR_MEMBER_NAME_W};

TMAPIPermission PermissionFromRow(const SRow& ARow) {
  TMAPIPermission entry;
  const SPropValue* values = ARow.lpProps;
  const auto at = [&](ULONG AIndex, ULONG ATag) {
    return AIndex < ARow.cValues && values[AIndex].ulPropTag == ATag ? &values[AIndex] : nullptr;
  };
  if (const SPropValue* v = at(0, PR_MEMBER_ID)) entry.MemberId = v->Value.li.QuadPart;
  if (const SPropValue* v = at(1, PR_MEMBER_ENTRYID)) entry.MemberEntryId = BinaryToBytes(v->Value.bin);
  if (const SPropValue* v = at(2, PR_MEMBER_RIGHTS)) entry.Rights = static_cast<ULONG>(v->Value.l);
  if (const SPropValue* v = at(3, PR_MEMBER_NAME_W)) entry.MemberName = PropToString(v);
  return entry;
}

}  // namespace

TMAPIFolderPermissions::TMAPIFolderPermissions(TMAPIFolder& AFolder)
    : FModifyTable(OpenModifyTable(AFolder, PR_ACL_TABLE)),
      FTableFlags(AFolder.GetFolderType() == Shared::oFolderCalendar ? ACLTABLE_FREEBUSY : 0) {}

std::vector<TMAPIPermission> TMAPIFolderPermissions::Entries() {
  std::vector<TMAPIPermission> result;
  ForEachModifyTableRow(FModifyTable.get(), FTableFlags, kColumns,
                        [&](const SRow& ARow) { result.push_back(PermissionFromRow(ARow)); });
  return result;
}

void TMAPIFolderPermissions::CheckFreeBusy(ULONG ARights) const {
  if ((ARights & (frightsFreeBusySimple | frightsFreeBusyDetailed)) != 0 && FTableFlags == 0)
    throw Exception(
        L"TMAPIFolderPermissions: free/busy rights belong to calendar folders; IncludeFreeBusy MUST NOT be set for "
        L"another folder (MS-OXCPERM 2.2.2.1).");
}

void TMAPIFolderPermissions::Add(const TBytes& AMemberEntryId, ULONG ARights) {
  CheckFreeBusy(ARights);
  TSingleRowList row(ROW_ADD, 2);
  SPropValue* values = row.Values();
  values[0].ulPropTag = PR_MEMBER_ENTRYID;
  values[0].Value.bin.cb = static_cast<ULONG>(AMemberEntryId.size());
  // The row holds its own copy, so the caller's bytes are free to change once Add returns.
  values[0].Value.bin.lpb = AllocateUnder<BYTE>(row.Parent(), AMemberEntryId.size());
  if (!AMemberEntryId.empty()) std::memcpy(values[0].Value.bin.lpb, AMemberEntryId.data(), AMemberEntryId.size());
  values[1] = LongProp(PR_MEMBER_RIGHTS, ARights);
  SubmitRow(FModifyTable.get(), FTableFlags, row);
}

void TMAPIFolderPermissions::Modify(int64_t AMemberId, ULONG ARights) {
  CheckFreeBusy(ARights);
  TSingleRowList row(ROW_MODIFY, 2);
  row.Values()[0] = Int64Prop(PR_MEMBER_ID, AMemberId);
  row.Values()[1] = LongProp(PR_MEMBER_RIGHTS, ARights);
  SubmitRow(FModifyTable.get(), FTableFlags, row);
}

void TMAPIFolderPermissions::Remove(int64_t AMemberId) {
  TSingleRowList row(ROW_REMOVE, 1);
  row.Values()[0] = Int64Prop(PR_MEMBER_ID, AMemberId);
  SubmitRow(FModifyTable.get(), FTableFlags, row);
}

}  // namespace Corvane
