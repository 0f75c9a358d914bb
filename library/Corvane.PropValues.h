// Property values without an object: MAPI memory for values, TValue to SPropValue without any
// local-time conversion, byte and tag helpers, and one-off entry identifiers.
#pragma once

#include "Corvane.Common.Memory.h"
#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <string>
#include <vector>

namespace Corvane {

// A property's value is too large for GetProps and must be read as a stream. Providers answer
// E_OUTOFMEMORY (MAPI_E_NOT_ENOUGH_MEMORY); some older ones MAPI_E_UNEXPECTED_TYPE.
bool IsTooLargeForGetProps(HRESULT AError);

// The bytes of one element of a multi-valued type; 0 for a type that is not converted.
ULONG MultiValueElementSize(ULONG APropType);

// Fills AProp.Value for the type of AProp.ulPropTag (already set). Date-times are UTC. With a parent
// every block is linked to it; without one each single payload is a root of its own and a
// multi-valued array is one root that its elements' payloads hang off. False when the value cannot
// be read as the type needs; a refused allocation raises EMAPIError. A multi-valued array built
// without a parent is then released (cValues 0, nil pointer), a single payload is left for
// FreePropValue.
bool ValueToPropRaw(const TValue& AValue, MAPI::SPropValue& AProp, void* AParent);
// The same with the pieces from AAllocator (its root is the parent), for many values in one tree.
bool ValueToPropRaw(const TValue& AValue, MAPI::SPropValue& AProp, TMAPIAllocator& AAllocator);

// The bytes (TMAPIAllocator::PieceSize each) that the pieces of AValue built as AProp's type take
// from an allocator, for TMAPIAllocator::Reserve. 8-bit text is counted at one byte a character,
// and bytes read from other kinds of value are not counted: what does not fit takes a block more.
size_t PropPiecesSize(const TValue& AValue, ULONG APropTag);

// A copy of ACount values in one new root block, measured with ScCountProps and filled with
// ScCopyProps; empty for no values. A refused value or allocation raises EMAPIError.
TMAPIBuffer<MAPI::SPropValue> DupPropValues(ULONG ACount, const MAPI::SPropValue* AValues);

// Whether ValueToPropRaw (and ValueToProp) can build a value of APropType from AValue: the same
// readings without allocating, so that callers can refuse a value before taking any MAPI memory.
bool CanValueToPropRaw(const TValue& AValue, ULONG APropType);

// Releases the roots ValueToPropRaw made for AProp without a parent; nothing when AHasParent.
void FreePropValue(MAPI::SPropValue& AProp, bool AHasParent);

// PT_UNICODE as it is, PT_STRING8 in the system ANSI code page; empty for null or any other type.
std::wstring PropToString(const MAPI::SPropValue* AProp);

// The value of ATag among ACount values (a PT_UNSPECIFIED tag matches its id with any type), as
// PpropFindProp finds it but without a call into MAPI; null when there is none.
MAPI::SPropValue* FindProp(MAPI::SPropValue* AValues, ULONG ACount, ULONG ATag);
// The value of ATag in a row's values, or null.
MAPI::SPropValue* FindRowProp(const MAPI::SRow& ARow, ULONG ATag);
// The tags of an array; empty for null.
std::vector<ULONG> TagArrayToCardinals(const MAPI::SPropTagArray* ATags);

TBytes BinaryToBytes(const MAPI::SBinary& ABinary);
// ACount bytes from APointer; zeros when APointer is null.
TBytes BufferToBytes(size_t ACount, const void* APointer);
// Two upper-case hexadecimal digits per byte.
std::wstring BytesToHex(size_t ACount, const void* APointer);
std::wstring BinaryToHex(const MAPI::SBinary& ABinary);
// Same non-zero length and contents; two empty arrays are not the same.
bool SameBytes(const TBytes& A, const TBytes& B);

// A one-off entry identifier (MS-OXCDATA 2.2.5.1): empty when any of the three texts is blank.
// AFlags: MAPI_ONE_OFF_UNICODE, MAPI_ONE_OFF_NO_RICH_INFO, ...; the texts are written in UTF-16.
TBytes OneOffEntryID(const std::wstring& ADisplayName, const std::wstring& AAddressType, const std::wstring& AAddress,
                     uint16_t AFlags);

}  // namespace Corvane
