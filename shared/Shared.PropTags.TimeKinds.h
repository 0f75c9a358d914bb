// How a date-time property is stored, which steers every conversion of its value.
#pragma once

#include <guiddef.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Shared {

enum TPropTimeKind : uint8_t {
  ptkUtc = 0,            // stored in UTC, shown in local time (the default)
  ptkFloatingLocal = 1,  // stored as the wall-clock time itself, never shifted
  ptkUtcDate = 2,        // a date without time of day
  ptkUtcMinutes = 3,
};

// A row of the time-kind map; every property the map does not name is ptkUtc.
struct TTimeKindEntry {
  const wchar_t* Canonical;
  uint32_t Id;             // property id, or the numeric id of a named property
  const wchar_t* PropSet;  // the set's GUID in registry form; empty for tagged properties
  const wchar_t* Name;     // string name of a named property
  TPropTimeKind Kind;
};

std::span<const TTimeKindEntry> TimeKindMap();

// Lookups over the map, the first matching row deciding; no match gives ptkUtc.
TPropTimeKind TimeKindById(uint32_t AId);
TPropTimeKind TimeKindByLid(const GUID& APropSet, uint32_t ALid);
TPropTimeKind TimeKindByName(const GUID& APropSet, std::wstring_view AName);

// The name an object gives a named property id (from GetNamesFromIDs).
struct TNamedPropId {
  GUID PropSet;
  bool KindIsId;  // MNID_ID: Id holds the numeric id; otherwise Name holds the string name
  uint32_t Id;
  std::wstring Name;
};

// Asks an object for the name of a named tag; nullopt when it has none.
using TNameOfTag = std::function<std::optional<TNamedPropId>(uint32_t ATag)>;

// The time kind of a tag as seen on an object: tagged ids from the map, named ids through the
// name the object gives them (an empty ANameOf, or no name, gives ptkUtc).
TPropTimeKind PropTimeKind(const TNameOfTag& ANameOf, uint32_t ATag);

}  // namespace Shared
