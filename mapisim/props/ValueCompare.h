// Ordering of property values, shared by sort orders and restriction evaluation.
#pragma once

#include "core/SimMAPI.h"

#include <optional>
#include <string>

namespace mapisim {

// <0, 0 or >0 for two single values of one type; strings of either width compare with each other,
// ignoring case; Booleans compare as zero/non-zero. Empty when the two cannot be ordered (different
// types, or a type without an order: PT_ERROR, PT_NULL, PT_OBJECT, multi-valued types).
std::optional<int> CompareValues(const SPropValue& a, const SPropValue& b);

// A PT_STRING8 or PT_UNICODE value as UTF-16 (8-bit text read in the system code page).
std::wstring WideText(const SPropValue& value);

// The number of elements of a multi-valued value, and element `index` as a single value of the
// matching single-valued type. Strings and binaries point into `value`.
ULONG ElementCount(const SPropValue& value);
SPropValue Element(const SPropValue& value, ULONG index);

}  // namespace mapisim
