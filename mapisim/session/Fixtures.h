// The simulated organisation of a data directory and what each profile kind opens.
//
// The organisation (the same in every data directory): three mailbox users on server MBX1 and a
// public store. The first user is the one every Exchange profile logs on as; the second user's
// mailbox is the delegate store of an "exchange-online" profile; the third is only reachable as
// another user's mailbox (IExchangeManageStore). Mailboxes belong to the organisation, so every
// profile that opens a user's mailbox opens the same store and file.
//
// Profile kinds and their stores, in store-table order:
//   exchange-online  the first user's mailbox (default), the public store, the second user's mailbox
//                    (delegate); one Exchange service holds them
//   exchange-cached  as exchange-online, the first user's mailbox cached (profile config flags 0x180,
//                    an offline store path)
//   exchange-cached-legacy  as exchange-cached, with a provider from before MDB_ONLINE: it refuses the
//                    flag (MAPI_E_UNKNOWN_FLAGS), so clients open the mailbox from its offline cache
//   demo             as exchange-online, the mailbox made with demo content (messages, Inbox
//                    permissions) when its file is new
//   pst-only         one personal-folders store of the profile's own; its entry id carries the path
//                    in UTF-16
//   pst-ansi         as pst-only, the path carried in the ANSI code page
//   empty            no store
#pragma once

#include "store/Persistence.h"
#include "session/Profiles.h"
#include "session/StoreConfig.h"

#include <string>
#include <vector>

namespace mapisim {

struct MailboxUser {
  std::wstring displayName;
  std::wstring alias;
  std::wstring smtpAddress;
  std::wstring legacyDN;  // "/o=.../ou=.../cn=Recipients/cn=alias"
  uint32_t storeNumber;   // the user's mailbox
};

// The organisation's users; the first is the primary user of every Exchange profile.
const std::vector<MailboxUser>& OrganisationUsers();
// "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)"
const std::wstring& OrganisationDN();
// The mailbox server: ".../cn=Configuration/cn=Servers/cn=MBX1", its name "MBX1", and the home
// database of every user, the server DN followed by "/cn=Microsoft Private MDB".
const std::wstring& ServerDN();
const std::wstring& ServerName();
const std::wstring& HomeMdbDN();

inline constexpr uint32_t kPublicStoreNumber = 9;
inline constexpr wchar_t kDemoProfileName[] = L"MAPISim Demo";

// A user's mailbox as the organisation describes it (not default, not cached, no service): the first
// user's as ExchangePrivate, the others' as ExchangeDelegate, as another user's mailbox is opened.
StoreConfig MailboxStore(const std::wstring& dataDirectory, const MailboxUser& user);
StoreConfig PublicStore(const std::wstring& dataDirectory);

// The stores a profile opens, in store-table order, with the profile's service UIDs and flags.
std::vector<StoreConfig> ProfileStores(const std::wstring& dataDirectory, const Profile& profile);

// The profile's services: the Exchange service (index 0) of the Exchange kinds, the personal-folders
// service (index 0) of the pst kinds. Each service has a section UID, and the Exchange service a
// second section (PR_EMSMDB_SECTION_UID) for the mailbox's configuration.
MAPIUID ServiceUid(const Profile& profile, int index);
MAPIUID EmsmdbSectionUid(const Profile& profile, int index);
bool KindIsExchange(const std::wstring& kind);
bool KindIsCached(const std::wstring& kind);

// PR_PROFILE_CONFIG_FLAGS of the Exchange section: CONFIG_OST_CACHE_PRIVATE when cached.
inline constexpr ULONG kConfigOstCachePrivate = 0x00000180;

// Creates the profile and then its stores' files (demo content for the demo kind); files that exist
// are kept. A store file that cannot be made fails the call; the profile stays, and its logon fails
// until the file is made (EnsureProfileStores).
Outcome CreateProfileWithStores(const std::wstring& dataDirectory, const std::wstring& name, const std::wstring& kind,
                                bool makeDefault);
// Makes each store file of the profile that does not exist yet (their names added to `made`). Only
// explicit seeding calls it: a logon never re-creates a lost file.
Outcome EnsureProfileStores(const std::wstring& dataDirectory, const Profile& profile,
                            std::vector<std::wstring>* made = nullptr);
// Creates the demo profile as the default unless a profile of that name exists (`created` says which);
// an existing one gets its missing store files back, with demo content (`remade` names them).
Outcome SeedDemoProfile(const std::wstring& dataDirectory, bool& created, std::vector<std::wstring>& remade);

}  // namespace mapisim
