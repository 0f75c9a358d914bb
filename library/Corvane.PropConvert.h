// TValue and SPropValue: the conversions that know the object a value belongs to (the code page
// of its 8-bit text, the time kind of its date-times).
#pragma once

#include "Corvane.Common.Memory.h"
#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <span>

namespace Corvane {

class TCodePageFacts;

// The value as the library sees it: 8-bit text decoded, date-times by time kind in local time.
// Null gives an empty value; AObject may be null (the ANSI code page, named tags as ptkUtc).
TValue PropToValue(const MAPI::SPropValue* AProp, MAPI::IMAPIProp* AObject);
// The same for one of many values of the object AFacts reads its code pages from (once for all).
TValue PropToValue(const MAPI::SPropValue* AProp, TCodePageFacts& AFacts);

// Fills AProp (its ulPropTag set) from AValue; date-times go from the caller's time to the stored
// UTC by the tag's time kind on AObject. Memory as ValueToPropRaw.
bool ValueToProp(const TValue& AValue, MAPI::SPropValue& AProp, void* AParent, MAPI::IMAPIProp* AObject);
bool ValueToProp(const TValue& AValue, MAPI::SPropValue& AProp, TMAPIAllocator& AAllocator, MAPI::IMAPIProp* AObject);

// AValues[i] as property ATags[i], converted as ValueToProp does, in one array whose values all lie
// in one MAPI block (measured first; 8-bit text beyond one byte a character takes a block more).
// Raises EMAPIError naming the first tag whose value cannot be built, or for spans of two lengths.
TMAPIBuffer<MAPI::SPropValue> ValuesToProps(std::span<const ULONG> ATags, std::span<const TValue> AValues,
                                            MAPI::IMAPIProp* AObject);

}  // namespace Corvane
