// Names of MAPI property types.
#pragma once

#include <cstdint>
#include <string>

namespace Shared {

// The PT_* name of PROP_TYPE(ATag); a type without a name gives "0x%.4X" of the type.
std::wstring PropTypeName(uint32_t ATag);

// PropTypeName, or "$%.8X" of the whole tag when the type has no name.
std::wstring PropTypeLabel(uint32_t ATag);

}  // namespace Shared
