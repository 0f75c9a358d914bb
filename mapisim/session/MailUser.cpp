#include "session/MailUser.h"

#include "exchange/FolderTables.h"
#include "props/PropObject.h"
#include "session/AddressIds.h"
#include "session/Fixtures.h"
#include "store/Stores.h"

#include <cstring>

namespace mapisim {
namespace {

// {0002030A-0000-0000-C000-000000000046}
constexpr IID kIID_IMailUser = {0x0002030A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Address-book entries belong to no store: they share the store number no store uses.
constexpr uint32_t kNoStore = 0;
constexpr ULONG kTagAccount = PROP_TAG(PT_UNICODE, 0x3A00);  // PR_ACCOUNT_W
constexpr ULONG kTagHomeMdb = PROP_TAG(PT_UNICODE, 0x8006);  // PR_EMS_AB_HOME_MDB_W
constexpr ULONG kAddressBookHeader = 28;                     // flags, UID, version, type (MS-OXCDATA 2.2.5.2)
constexpr ULONG kAddressBookVersion = 1;
constexpr ULONG kLocalMailUser = 0;  // the Type field of a user's address-book id

// Every value lives in the bag of an object opened read-only, so none of them can change.
class MailUserCore final : public PropCore {
 public:
  MailUserCore(IUnknown& owner, Identity identity, PropBag values) : PropCore(owner, std::move(identity)) {
    Bag() = std::move(values);
  }

 protected:
  // An address-book entry has none of a store object's computed properties.
  void AddComputed(PropBag&) const override {}
};

using MailUserObject = PropObject<IMailUser, MailUserCore>;

ULONG Dword(const BYTE* at) {
  ULONG value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutText(PropBag& bag, ULONG tag, const std::wstring& text) { bag.Put(tag, StoredValue::Unicode(tag, text)); }

void PutBytes(PropBag& bag, ULONG tag, const std::vector<BYTE>& bytes) {
  bag.Put(tag, StoredValue::Binary(tag, bytes.data(), bytes.size()));
}

void PutLong(PropBag& bag, ULONG tag, ULONG value) { bag.Put(tag, StoredValue::Long(tag, static_cast<LONG>(value))); }

// What every mail user has: its identity, kind and read-only access.
void PutEntry(PropBag& bag, const std::wstring& name, const std::wstring& type, const std::wstring& address,
              const std::vector<BYTE>& entryId) {
  PutText(bag, PR_DISPLAY_NAME_W, name);
  PutText(bag, PR_ADDRTYPE_W, type);
  PutText(bag, PR_EMAIL_ADDRESS_W, address);
  PutBytes(bag, PR_SEARCH_KEY, AddressSearchKey(type, address));
  PutBytes(bag, PR_ENTRYID, entryId);
  PutBytes(bag, PR_RECORD_KEY, entryId);
  PutLong(bag, PR_OBJECT_TYPE, MAPI_MAILUSER);
  PutLong(bag, PR_DISPLAY_TYPE, DT_MAILUSER);
  PutLong(bag, PR_ACCESS_LEVEL, 0);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// An organisation user's address-book id: version 1, the DN in 8 bits with exactly one terminator.
Outcome DirectoryUserValues(const BYTE* id, ULONG cb, PropBag& values) {
  const std::wstring dn = LegacyDNOfEntryId(id, cb);
  if (dn.empty() || Dword(id + 20) != kAddressBookVersion || id[cb - 1] != 0 ||
      strnlen(reinterpret_cast<const char*>(id + kAddressBookHeader), cb - kAddressBookHeader) !=
          cb - kAddressBookHeader - 1)
    return {MAPI_E_UNKNOWN_ENTRYID, L"the address-book entry id is malformed (MS-OXCDATA 2.2.5.2)"};
  if (Dword(id + 24) == kLocalMailUser) {
    for (const MailboxUser& user : OrganisationUsers()) {
      if (!SameText(user.legacyDN, dn)) continue;
      PutEntry(values, user.displayName, L"EX", user.legacyDN, AddressBookEntryId(user.legacyDN));
      PutText(values, PR_SMTP_ADDRESS_W, user.smtpAddress);
      PutText(values, kTagAccount, user.alias);
      PutText(values, kTagHomeMdb, HomeMdbDN());
      return {};
    }
  }
  return {MAPI_E_NOT_FOUND, L"the organisation has no mail user '" + dn + L"'"};
}

}  // namespace

Outcome MailUserValues(const BYTE* id, ULONG cb, PropBag& values) {
  values = PropBag();
  if (HasOneOffUid(id, cb)) {
    OneOffFields oneOff;
    if (!ParseOneOffEntryId(id, cb, oneOff))
      return {MAPI_E_UNKNOWN_ENTRYID, L"the one-off entry id is malformed (MS-OXCDATA 2.2.5.1)"};
    PutEntry(values, oneOff.displayName, oneOff.addressType, oneOff.address, std::vector<BYTE>(id, id + cb));
    if (SameText(oneOff.addressType, L"SMTP")) PutText(values, PR_SMTP_ADDRESS_W, oneOff.address);
    return {};
  }
  if (cb > kAddressBookHeader && !LegacyDNOfEntryId(id, cb).empty()) return DirectoryUserValues(id, cb, values);
  return {MAPI_E_UNKNOWN_ENTRYID, L"the entry id belongs to no address-book provider of this session"};
}

IMailUser* CreateMailUser(PropBag values) {
  PropCore::Identity identity{StoreByNumber(kNoStore), MAPI_MAILUSER, true};
  return new MailUserObject(L"IMailUser", kIID_IMailUser, std::move(identity), std::move(values));
}

std::vector<BYTE> NoIdentityEntryId() { return OneOffEntryId(OneOffFields{}); }

}  // namespace mapisim
