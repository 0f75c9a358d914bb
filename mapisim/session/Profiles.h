// Profiles, kept in profiles.dat of the data directory: one record per profile (PR_PROFILE_NAME_W,
// the kind of mailbox it opens, PR_DEFAULT_PROFILE, its UID and the number of the store it owns).
// Every change re-reads the file under the
// directory's lock, applies itself and writes the file atomically, so concurrent writers in other
// processes never lose each other's changes.
#pragma once

#include "store/Persistence.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mapisim {

inline constexpr wchar_t kProfilesFile[] = L"profiles.dat";
constexpr uint32_t kProfilesContent = 0x464F5250;  // "PROF"

// The kinds of mailbox a profile can open; the first is the default.
const std::vector<std::wstring>& ProfileKinds();

// Whether profiles of that kind own a personal-folders store (a file of their own, not the
// organisation's).
bool KindOwnsStore(const std::wstring& kind);
// The file of a profile's own store number `number` in the data directory.
std::wstring OwnStoreFileName(uint32_t number);
// Store numbers below this belong to the organisation; profiles' own stores count up from it.
constexpr uint32_t kFirstProfileStore = 100;

struct Profile {
  std::wstring name;
  std::wstring kind;
  bool isDefault = false;
  // Random, made when the profile is created; its services' UIDs derive from it. A record written
  // before profiles had one gets one derived from the name.
  MAPIUID uid{};
  uint32_t ownStore = 0;  // KindOwnsStore: the number of its store; otherwise 0
};

class ProfileStore {
 public:
  explicit ProfileStore(std::wstring directory) : m_directory(std::move(directory)) {}

  // Every profile, in the order created.
  Outcome List(std::vector<Profile>& profiles) const;
  // MAPI_E_NO_ACCESS when a profile of that name (ignoring case) exists, MAPI_E_INVALID_PARAMETER
  // for an empty or too long name, one with control characters, or an unknown kind.
  Outcome Create(const std::wstring& name, const std::wstring& kind, bool makeDefault) const;
  // MAPI_E_NOT_FOUND for an unknown profile. Deleting the default leaves none.
  Outcome Delete(const std::wstring& name) const;
  Outcome SetDefault(const std::wstring& name) const;
  // No profile is the default afterwards.
  Outcome ClearDefault() const;
  // The profile of that name (ignoring case); MAPI_E_NOT_FOUND when there is none.
  Outcome Find(const std::wstring& name, Profile& profile) const;
  // The default profile; MAPI_E_NOT_FOUND when none is.
  Outcome FindDefault(Profile& profile) const;

 private:
  std::wstring Path() const { return JoinPath(m_directory, kProfilesFile); }
  Outcome Change(const std::function<Outcome(std::vector<Profile>&)>& apply) const;

  std::wstring m_directory;
};

}  // namespace mapisim
