#include "exchange/FolderTables.h"

#include "core/Text.h"

#include <cstring>

namespace mapisim {
namespace {

// The EMS address book's provider UID {C840A7DC-42C0-1A10-B4B9-08002B2FE182}.
constexpr BYTE kEmsAddressBookUid[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                         0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
constexpr size_t kAddressBookHeader = 28;  // flags, UID, version, type

PropBag MemberRow(int64_t memberId, ULONG rights) {
  PropBag row;
  SPropValue id{PR_MEMBER_ID, 0, {}};
  id.Value.li.QuadPart = memberId;
  StoredValue value;
  StoredValue::Make(id, value);
  row.Put(PR_MEMBER_ID, std::move(value));
  row.Put(PR_MEMBER_RIGHTS, StoredValue::Long(PR_MEMBER_RIGHTS, static_cast<LONG>(rights)));
  return row;
}

}  // namespace

std::vector<PropBag> InitialAcl(ULONG defaultRights) { return {MemberRow(0, defaultRights), MemberRow(-1, 0)}; }

PropBag AclMemberRow(int64_t memberId, const std::vector<BYTE>& memberEntryId, const std::wstring& name, ULONG rights) {
  PropBag row = MemberRow(memberId, rights);
  row.Put(PR_MEMBER_ENTRYID, StoredValue::Binary(PR_MEMBER_ENTRYID, memberEntryId.data(), memberEntryId.size()));
  row.Put(PR_MEMBER_NAME_W, StoredValue::Unicode(PR_MEMBER_NAME_W, name));
  return row;
}

std::vector<BYTE> AddressBookEntryId(const std::wstring& legacyDN) {
  std::vector<BYTE> id(kAddressBookHeader, 0);
  std::memcpy(id.data() + 4, kEmsAddressBookUid, sizeof kEmsAddressBookUid);
  id[20] = 1;  // version; the type (a mail user) stays 0
  const std::string dn = ToCodePage(legacyDN, CP_ACP);
  id.insert(id.end(), dn.begin(), dn.end());
  id.push_back(0);
  return id;
}

std::wstring LegacyDNOfEntryId(const BYTE* id, ULONG cb) {
  if (!id || cb <= kAddressBookHeader || std::memcmp(id + 4, kEmsAddressBookUid, 16) != 0) return {};
  const char* dn = reinterpret_cast<const char*>(id + kAddressBookHeader);
  return FromCodePage(std::string_view(dn, strnlen(dn, cb - kAddressBookHeader)), CP_ACP);
}

}  // namespace mapisim
