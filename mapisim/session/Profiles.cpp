#include "session/Profiles.h"

#include "core/Text.h"

#include <algorithm>
#include <cstring>

namespace mapisim {
namespace {

constexpr ULONG kTagName = PROP_TAG(PT_UNICODE, 0x3D12);  // PR_PROFILE_NAME_W
constexpr ULONG kTagDefault = PR_DEFAULT_PROFILE;
constexpr ULONG kTagKind = PROP_TAG(PT_UNICODE, 0x6700);  // the simulator's own
constexpr ULONG kTagUid = PROP_TAG(PT_BINARY, 0x6701);
constexpr ULONG kTagOwnStore = PROP_TAG(PT_LONG, 0x6702);

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::vector<Profile>::iterator FindProfile(std::vector<Profile>& profiles, const std::wstring& name) {
  return std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return SameName(p.name, name); });
}

std::wstring Text(const PropBag& bag, ULONG tag) {
  const PropBag::Entry* entry = bag.Find(PROP_ID(tag));
  return entry && entry->tag == tag ? std::wstring(entry->value.Value().Value.lpszW) : std::wstring();
}

PropBag ToRecord(const Profile& profile) {
  PropBag bag;
  bag.Put(kTagName, StoredValue::Unicode(kTagName, profile.name));
  bag.Put(kTagKind, StoredValue::Unicode(kTagKind, profile.kind));
  SPropValue isDefault{kTagDefault, 0, {}};
  isDefault.Value.b = profile.isDefault;
  StoredValue value;
  StoredValue::Make(isDefault, value);
  bag.Put(kTagDefault, std::move(value));
  bag.Put(kTagUid, StoredValue::Binary(kTagUid, profile.uid.ab, sizeof profile.uid.ab));
  if (profile.ownStore) bag.Put(kTagOwnStore, StoredValue::Long(kTagOwnStore, static_cast<LONG>(profile.ownStore)));
  return bag;
}

// FNV-1a of the name, upper-cased, spread over the UID: stable for a record without a UID.
MAPIUID UidFromName(const std::wstring& name) {
  std::wstring upper = name;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  MAPIUID uid{};
  uint64_t hash = 0xCBF29CE484222325ull;
  for (int i = 0; i < 16; ++i) {
    for (wchar_t c : upper) hash = (hash ^ static_cast<uint64_t>(c)) * 0x100000001B3ull;
    hash = (hash ^ static_cast<uint64_t>(i)) * 0x100000001B3ull;
    uid.ab[i] = static_cast<BYTE>(hash >> 24);
  }
  uid.ab[15] = 0;  // services number themselves in the last byte
  return uid;
}

MAPIUID NewUid() {
  GUID guid{};
  CoCreateGuid(&guid);
  MAPIUID uid{};
  static_assert(sizeof guid == sizeof uid.ab);
  std::memcpy(uid.ab, &guid, sizeof uid.ab);
  uid.ab[15] = 0;
  return uid;
}

bool FromRecord(const PropBag& bag, Profile& profile) {
  profile.name = Text(bag, kTagName);
  profile.kind = Text(bag, kTagKind);
  const PropBag::Entry* isDefault = bag.Find(PROP_ID(kTagDefault));
  profile.isDefault = isDefault && isDefault->tag == kTagDefault && isDefault->value.Value().Value.b;
  const PropBag::Entry* uid = bag.Find(PROP_ID(kTagUid));
  if (uid && uid->tag == kTagUid && uid->value.Value().Value.bin.cb == sizeof profile.uid.ab)
    std::memcpy(profile.uid.ab, uid->value.Value().Value.bin.lpb, sizeof profile.uid.ab);
  else
    profile.uid = UidFromName(profile.name);
  const PropBag::Entry* own = bag.Find(PROP_ID(kTagOwnStore));
  profile.ownStore = own && own->tag == kTagOwnStore ? static_cast<uint32_t>(own->value.Value().Value.l) : 0;
  return !profile.name.empty();
}

Outcome Refuse(HRESULT hr, const std::wstring& what) { return {hr, what}; }

// Reads profiles.dat; the caller holds the directory's lock.
Outcome Load(const std::wstring& path, std::vector<Profile>& profiles) {
  std::vector<PropBag> records;
  Outcome outcome = ReadRecordFile(path, kProfilesContent, records);
  if (!outcome.Ok()) return outcome;
  profiles.clear();
  for (const PropBag& record : records) {
    if (!FromRecord(record, profiles.emplace_back()))
      return Refuse(MAPI_E_CORRUPT_DATA, L"'" + path + L"': a profile record has no name");
  }
  return {};
}

Outcome CheckName(const std::wstring& name) {
  if (name.empty()) return Refuse(MAPI_E_INVALID_PARAMETER, L"a profile name cannot be empty");
  if (name.size() > cchProfileNameMax)
    return Refuse(MAPI_E_INVALID_PARAMETER,
                  L"the profile name is longer than " + std::to_wstring(cchProfileNameMax) + L" characters");
  // Control characters (C0, DEL, C1) and the Unicode line and paragraph separators would let a name
  // break or fake the lines of a listing.
  const auto control = [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; };
  if (const auto it = std::find_if(name.begin(), name.end(), control); it != name.end())
    return Refuse(MAPI_E_INVALID_PARAMETER, L"a profile name cannot hold control characters (it holds U+" +
                                                Hex(static_cast<uint32_t>(*it), 4).substr(2) + L")");
  return {};
}

Outcome NotFound(const std::wstring& name) { return Refuse(MAPI_E_NOT_FOUND, L"no profile named '" + name + L"'"); }

}  // namespace

const std::vector<std::wstring>& ProfileKinds() {
  static const std::vector<std::wstring> kinds = {
      L"exchange-online", L"exchange-cached", L"exchange-cached-legacy", L"pst-only", L"pst-ansi", L"empty", L"demo"};
  return kinds;
}

bool KindOwnsStore(const std::wstring& kind) { return kind == L"pst-only" || kind == L"pst-ansi"; }

std::wstring OwnStoreFileName(uint32_t number) { return L"personal-" + std::to_wstring(number) + L".pst"; }

Outcome ProfileStore::List(std::vector<Profile>& profiles) const {
  profiles.clear();
  // A data directory not made yet has no profiles.
  if (GetFileAttributesW(m_directory.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_ACCESS_DENIED)
    return {};
  const DirectoryLock lock(m_directory);
  if (!lock.Status().Ok()) return lock.Status();
  return Load(Path(), profiles);
}

Outcome ProfileStore::Change(const std::function<Outcome(std::vector<Profile>&)>& apply) const {
  if (Outcome made = EnsureDirectory(m_directory); !made.Ok()) return made;
  const DirectoryLock lock(m_directory);
  if (!lock.Status().Ok()) return lock.Status();
  std::vector<Profile> profiles;
  if (Outcome loaded = Load(Path(), profiles); !loaded.Ok()) return loaded;
  if (Outcome applied = apply(profiles); !applied.Ok()) return applied;
  std::vector<PropBag> records;
  for (const Profile& profile : profiles) records.push_back(ToRecord(profile));
  return WriteRecordFile(Path(), kProfilesContent, records);
}

Outcome ProfileStore::Create(const std::wstring& name, const std::wstring& kind, bool makeDefault) const {
  if (Outcome checked = CheckName(name); !checked.Ok()) return checked;
  const auto& kinds = ProfileKinds();
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    std::wstring known;
    for (const std::wstring& k : kinds) known += (known.empty() ? L"" : L", ") + k;
    return Refuse(MAPI_E_INVALID_PARAMETER, L"unknown profile kind '" + kind + L"' (known: " + known + L")");
  }
  return Change([&](std::vector<Profile>& profiles) {
    if (const auto it = FindProfile(profiles, name); it != profiles.end())
      return Refuse(MAPI_E_NO_ACCESS, L"a profile named '" + it->name + L"' exists");
    if (makeDefault) {
      for (Profile& p : profiles) p.isDefault = false;
    }
    Profile made{name, kind, makeDefault, NewUid(), 0};
    if (KindOwnsStore(kind)) {
      // Above every number in use, and never the number of a file left by a deleted profile.
      uint32_t number = kFirstProfileStore;
      for (const Profile& p : profiles) number = std::max(number, p.ownStore + 1);
      while (GetFileAttributesW(JoinPath(m_directory, OwnStoreFileName(number)).c_str()) != INVALID_FILE_ATTRIBUTES)
        ++number;
      made.ownStore = number;
    }
    profiles.push_back(std::move(made));
    return Outcome{};
  });
}

Outcome ProfileStore::Delete(const std::wstring& name) const {
  return Change([&](std::vector<Profile>& profiles) {
    const auto it = FindProfile(profiles, name);
    if (it == profiles.end()) return NotFound(name);
    profiles.erase(it);
    return Outcome{};
  });
}

Outcome ProfileStore::SetDefault(const std::wstring& name) const {
  return Change([&](std::vector<Profile>& profiles) {
    const auto it = FindProfile(profiles, name);
    if (it == profiles.end()) return NotFound(name);
    for (Profile& p : profiles) p.isDefault = &p == &*it;
    return Outcome{};
  });
}

Outcome ProfileStore::ClearDefault() const {
  return Change([&](std::vector<Profile>& profiles) {
    for (Profile& p : profiles) p.isDefault = false;
    return Outcome{};
  });
}

Outcome ProfileStore::Find(const std::wstring& name, Profile& profile) const {
  std::vector<Profile> profiles;
  if (Outcome listed = List(profiles); !listed.Ok()) return listed;
  const auto it = FindProfile(profiles, name);
  if (it == profiles.end()) return NotFound(name);
  profile = *it;
  return {};
}

Outcome ProfileStore::FindDefault(Profile& profile) const {
  std::vector<Profile> profiles;
  if (Outcome listed = List(profiles); !listed.Ok()) return listed;
  for (const Profile& p : profiles) {
    if (p.isDefault) {
      profile = p;
      return {};
    }
  }
  return Refuse(MAPI_E_NOT_FOUND, L"no profile is the default");
}

}  // namespace mapisim
