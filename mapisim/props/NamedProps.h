// Named properties: one name <-> id map per simulated store, shared by every object in it
// (MS-OXCPRPT 2.2.12, 2.2.13 and 3.2.5.9). Ids are assigned from 0x8000 up and never reused.
#pragma once

#include "core/SimMAPI.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace mapisim {

inline constexpr ULONG kFirstNamedId = 0x8000;
inline constexpr ULONG kLastNamedId = 0xFFFE;

// A property name: a property set and either a number (MNID_ID) or a string (MNID_STRING).
struct PropName {
  GUID guid{};
  ULONG kind = MNID_ID;
  LONG id = 0;
  std::wstring name;
};

// A receiving store's id for a name, assigned when it has none; nullopt when it cannot be.
using NameAssigner = std::function<std::optional<ULONG>(const PropName&)>;

// False (and `out` untouched) for a name that is not well formed.
bool NameFromMapi(const MAPINAMEID& mapi, PropName& out);

class NameMap {
 public:
  // The id of `name`, or nothing when it has none.
  std::optional<ULONG> Find(const PropName& name) const;
  // The id of `name`, assigning the next free one; nothing when the id range is used up.
  std::optional<ULONG> FindOrCreate(const PropName& name);
  // The name of a named id, or nothing for an id that was never assigned.
  std::optional<PropName> NameOf(ULONG id) const;
  // Every assigned id with its name, by id.
  std::vector<std::pair<ULONG, PropName>> All() const;

 private:
  // Names in PS_INTERNET_HEADERS compare ignoring case, as header names do.
  using Key = std::tuple<std::wstring, ULONG, LONG, std::wstring>;
  static Key KeyOf(const PropName& name);

  mutable std::mutex m_mutex;
  std::map<Key, ULONG> m_ids;
  std::vector<PropName> m_names;  // index = id - kFirstNamedId
};

}  // namespace mapisim
