// The simulated organisation: its users, their mailboxes and the public store, and the look-ups the
// store layer needs (a mailbox by its owner's legacy DN, a store by an entry id).
#include "session/Fixtures.h"

#include <cstring>

namespace mapisim {
namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

MailboxUser User(const wchar_t* displayName, const wchar_t* alias, const wchar_t* smtp, uint32_t number) {
  return MailboxUser{displayName, alias, smtp, OrganisationDN() + L"/cn=Recipients/cn=" + alias, number};
}

bool NamesStore(const StoreConfig& config, const BYTE* id, ULONG cb) {
  if (IsEntryIdOfStore(config, id, cb)) return true;
  const MAPIUID uid = ObjectUidOfStore(config);
  return cb >= 4 + sizeof uid.ab && std::memcmp(id + 4, uid.ab, sizeof uid.ab) == 0;
}

}  // namespace

const std::wstring& OrganisationDN() {
  static const std::wstring dn = L"/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)";
  return dn;
}

const std::wstring& ServerDN() {
  static const std::wstring dn = OrganisationDN() + L"/cn=Configuration/cn=Servers/cn=MBX1";
  return dn;
}

const std::wstring& ServerName() {
  static const std::wstring name = L"MBX1";
  return name;
}

const std::wstring& HomeMdbDN() {
  static const std::wstring dn = ServerDN() + L"/cn=Microsoft Private MDB";
  return dn;
}

const std::vector<MailboxUser>& OrganisationUsers() {
  static const std::vector<MailboxUser> users = {
      User(L"Robin Hale", L"rhale", L"robin.hale@corvane.example", 1),
      User(L"Kim Ortega", L"kortega", L"kim.ortega@corvane.example", 2),
      User(L"Sam Whitfield", L"swhitfield", L"sam.whitfield@corvane.example", 3),
  };
  return users;
}

StoreConfig MailboxStore(const std::wstring& dataDirectory, const MailboxUser& user) {
  StoreConfig config;
  config.dataDirectory = dataDirectory;
  config.fileName = L"mailbox-" + user.alias + L".mbx";
  config.number = user.storeNumber;
  config.kind = user.storeNumber == OrganisationUsers().front().storeNumber ? StoreKind::ExchangePrivate
                                                                            : StoreKind::ExchangeDelegate;
  config.displayName = L"Mailbox - " + user.displayName;
  config.ownerName = user.displayName;
  config.ownerLegacyDN = user.legacyDN;
  return config;
}

StoreConfig PublicStore(const std::wstring& dataDirectory) {
  StoreConfig config;
  config.dataDirectory = dataDirectory;
  config.fileName = L"public-folders.mbx";
  config.number = kPublicStoreNumber;
  config.kind = StoreKind::ExchangePublic;
  config.displayName = L"Public Folders";
  return config;
}

Outcome FindMailboxByLegacyDN(const std::wstring& dataDirectory, const std::wstring& legacyDN, StoreConfig& config) {
  for (const MailboxUser& user : OrganisationUsers()) {
    if (SameText(user.legacyDN, legacyDN)) {
      config = MailboxStore(dataDirectory, user);
      return {};
    }
  }
  return {MAPI_E_NOT_FOUND, L"no mailbox in the organisation belongs to '" + legacyDN + L"'"};
}

Outcome FindStoreByEntryId(const std::wstring& dataDirectory, const BYTE* id, ULONG cb, StoreConfig& config) {
  if (!id || cb < 4) return {MAPI_E_NOT_FOUND, L"the entry id is too short to name a store"};
  std::vector<StoreConfig> candidates;
  for (const MailboxUser& user : OrganisationUsers()) candidates.push_back(MailboxStore(dataDirectory, user));
  candidates.push_back(PublicStore(dataDirectory));
  for (const StoreConfig& candidate : candidates) {
    if (NamesStore(candidate, id, cb)) {
      config = candidate;
      return {};
    }
  }
  // Personal folders belong to profiles.
  std::vector<Profile> profiles;
  if (Outcome listed = ProfileStore(dataDirectory).List(profiles); !listed.Ok()) return listed;
  for (const Profile& profile : profiles) {
    for (const StoreConfig& candidate : ProfileStores(dataDirectory, profile)) {
      if (candidate.kind == StoreKind::PersonalFolders && NamesStore(candidate, id, cb)) {
        config = candidate;
        return {};
      }
    }
  }
  return {MAPI_E_NOT_FOUND, L"no store of the data directory has this entry id"};
}

}  // namespace mapisim
