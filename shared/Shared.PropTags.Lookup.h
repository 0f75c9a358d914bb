// Lookups in the property catalogs: readable names of tags and named properties, and the
// per-set lists of known named properties.
#pragma once

#include "Shared.PropTags.Catalog.h"

#include <string>

namespace Shared {

// The canonical name of a tagged property: the first PidTag entry of the tag catalog with the
// tag's property id (shared ids are named by their first entry). Named ids (0x8000 and up) and
// unknown ids give "0x%.8X" of the tag.
std::wstring PropTagName(uint32_t ATag);

// The canonical name of the first known named property in ordinal order with this set and name:
// AKind is MNID_ID (compare AId) or MNID_STRING (compare AName exactly; nullptr never matches).
// No match gives "Unknown".
std::wstring NamedPropName(const GUID& APropSet, uint32_t AKind, uint32_t AId, const wchar_t* AName);

// The list of known named properties of one set, indexed by its own 0-based ordinal.
std::span<const TNamedPropInfo> KnownNamedProps(TKnownPropList AList);

// The entry at AOrdinal of the list, or nullptr when the list does not hold that ordinal.
const TNamedPropInfo* KnownNamedProp(TKnownPropList AList, uint32_t AOrdinal);

}  // namespace Shared
