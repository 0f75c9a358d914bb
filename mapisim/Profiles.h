// Profiles, kept in profiles.dat of the data directory: one record per profile (PR_PROFILE_NAME_W,
// the kind of mailbox it opens, PR_DEFAULT_PROFILE). Every change re-reads the file under the
// directory's lock, applies itself and writes the file atomically, so concurrent writers in other
// processes never lose each other's changes.
#pragma once

#include "Persistence.h"

#include <functional>
#include <string>
#include <vector>

namespace mapisim {

inline constexpr wchar_t kProfilesFile[] = L"profiles.dat";
constexpr uint32_t kProfilesContent = 0x464F5250;  // "PROF"

// The kinds of mailbox a profile can open; the first is the default.
const std::vector<std::wstring>& ProfileKinds();

struct Profile {
  std::wstring name;
  std::wstring kind;
  bool isDefault = false;
};

class ProfileStore {
 public:
  explicit ProfileStore(std::wstring directory) : m_directory(std::move(directory)) {}

  // Every profile, in the order created.
  Outcome List(std::vector<Profile>& profiles) const;
  // MAPI_E_NO_ACCESS when a profile of that name (ignoring case) exists, MAPI_E_INVALID_PARAMETER
  // for an empty or too long name or an unknown kind.
  Outcome Create(const std::wstring& name, const std::wstring& kind, bool makeDefault) const;
  // MAPI_E_NOT_FOUND for an unknown profile. Deleting the default leaves none.
  Outcome Delete(const std::wstring& name) const;
  Outcome SetDefault(const std::wstring& name) const;

 private:
  std::wstring Path() const { return JoinPath(m_directory, kProfilesFile); }
  Outcome Change(const std::function<Outcome(std::vector<Profile>&)>& apply) const;

  std::wstring m_directory;
};

}  // namespace mapisim
