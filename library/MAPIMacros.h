// Helpers equal to the published MAPI macros, as constexpr functions, and the tag-array builder.
#pragma once

#include "ExtendedMAPI.h"

#include <initializer_list>
#include <span>

namespace Corvane::MAPI {

// The type of a property tag: its low 16 bits.
constexpr ULONG PROP_TYPE(ULONG ulPropTag) { return ulPropTag & 0xFFFFu; }
// The id of a property tag: its high 16 bits.
constexpr ULONG PROP_ID(ULONG ulPropTag) { return ulPropTag >> 16; }
constexpr ULONG PROP_TAG(ULONG ulPropType, ULONG ulPropID) { return (ulPropID << 16) | ulPropType; }
constexpr ULONG CHANGE_PROP_TYPE(ULONG ulPropTag, ULONG ulPropType) { return (ulPropTag & 0xFFFF0000u) | ulPropType; }
// Whether a tag (or a bare type) is multi-valued: the MV_FLAG bit 0x1000 of its type.
constexpr bool IsMultiValued(ULONG ulPropTagOrType) { return (ulPropTagOrType & 0x1000u) != 0; }

constexpr ULONG CbNewSPropTagArray(ULONG cTags) { return 4 + 4 * cTags; }
constexpr ULONG CbNewSRowSet(ULONG cRows) { return 8 + 16 * cRows; }

// Builds an SPropTagArray holding ATags in order, in one MAPI root block that the caller frees with
// MAPIFreeBuffer. An empty list or a null out pointer gives MAPI_E_BAD_VALUE and leaves *AResult
// untouched; refused memory raises EMAPIError and leaves *AResult null.
HRESULT BuildPropTagArray(std::span<const ULONG> ATags, SPropTagArray** AResult);
inline HRESULT BuildPropTagArray(std::initializer_list<ULONG> ATags, SPropTagArray** AResult) {
  return BuildPropTagArray(std::span<const ULONG>(ATags.begin(), ATags.size()), AResult);
}

}  // namespace Corvane::MAPI
