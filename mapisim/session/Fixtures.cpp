#include "session/Fixtures.h"

namespace mapisim {
namespace {

constexpr BYTE kServiceMark = 0x10;  // last UID byte: a service's section
constexpr BYTE kEmsmdbMark = 0x20;   // last UID byte: a service's Exchange section

MAPIUID Derived(const Profile& profile, BYTE mark, int index) {
  MAPIUID uid = profile.uid;
  uid.ab[15] = static_cast<BYTE>(mark | (index & 0x0F));
  return uid;
}

}  // namespace

MAPIUID ServiceUid(const Profile& profile, int index) { return Derived(profile, kServiceMark, index); }
MAPIUID EmsmdbSectionUid(const Profile& profile, int index) { return Derived(profile, kEmsmdbMark, index); }

bool KindIsExchange(const std::wstring& kind) {
  return kind == L"exchange-online" || KindIsCached(kind) || kind == L"demo";
}

bool KindIsCached(const std::wstring& kind) { return kind == L"exchange-cached" || kind == L"exchange-cached-legacy"; }

std::vector<StoreConfig> ProfileStores(const std::wstring& dataDirectory, const Profile& profile) {
  std::vector<StoreConfig> stores;
  if (KindIsExchange(profile.kind)) {
    const auto& users = OrganisationUsers();
    StoreConfig mailbox = MailboxStore(dataDirectory, users[0]);
    mailbox.isDefault = true;
    mailbox.cached = KindIsCached(profile.kind);
    mailbox.knowsOnline = profile.kind != L"exchange-cached-legacy";
    stores.push_back(mailbox);
    stores.push_back(PublicStore(dataDirectory));
    stores.push_back(MailboxStore(dataDirectory, users[1]));
    for (StoreConfig& store : stores) {
      store.serviceUid = ServiceUid(profile, 0);
      store.emsmdbSectionUid = EmsmdbSectionUid(profile, 0);
    }
  } else if (KindOwnsStore(profile.kind) && profile.ownStore) {
    StoreConfig pst;
    pst.dataDirectory = dataDirectory;
    pst.fileName = OwnStoreFileName(profile.ownStore);
    pst.number = profile.ownStore;
    pst.kind = StoreKind::PersonalFolders;
    pst.displayName = L"Personal Folders";
    pst.isDefault = true;
    pst.serviceUid = ServiceUid(profile, 0);
    pst.pstPath = JoinPath(dataDirectory, pst.fileName);
    pst.pstPathAnsi = profile.kind == L"pst-ansi";
    stores.push_back(pst);
  }
  return stores;
}

Outcome EnsureProfileStores(const std::wstring& dataDirectory, const Profile& profile,
                            std::vector<std::wstring>* made) {
  for (const StoreConfig& store : ProfileStores(dataDirectory, profile)) {
    const bool demo = profile.kind == L"demo" && store.kind == StoreKind::ExchangePrivate;
    const Outcome ensured = EnsureStoreFile(store, demo);
    if (!ensured.Ok()) return ensured;
    if (ensured.hr == S_OK && made) made->push_back(store.fileName);
  }
  return {};
}

Outcome CreateProfileWithStores(const std::wstring& dataDirectory, const std::wstring& name, const std::wstring& kind,
                                bool makeDefault) {
  const ProfileStore profiles(dataDirectory);
  if (Outcome created = profiles.Create(name, kind, makeDefault); !created.Ok()) return created;
  Profile profile;
  if (Outcome found = profiles.Find(name, profile); !found.Ok()) return found;
  return EnsureProfileStores(dataDirectory, profile);
}

Outcome SeedDemoProfile(const std::wstring& dataDirectory, bool& created, std::vector<std::wstring>& remade) {
  created = false;
  remade.clear();
  Profile existing;
  const Outcome found = ProfileStore(dataDirectory).Find(kDemoProfileName, existing);
  if (found.Ok()) return EnsureProfileStores(dataDirectory, existing, &remade);
  if (found.hr != MAPI_E_NOT_FOUND) return found;
  if (Outcome made = CreateProfileWithStores(dataDirectory, kDemoProfileName, L"demo", true); !made.Ok()) return made;
  created = true;
  return {};
}

}  // namespace mapisim
