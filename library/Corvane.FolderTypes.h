// The kind of special folder a MAPI container is, from its container class.
#pragma once

#include "ExtendedMAPI.h"
#include "Shared.PropTags.FolderTypes.h"

namespace Corvane {

using Shared::TMAPIFldType;

// PR_CONTAINER_CLASS of the object (wide first, then 8-bit), classified by FolderTypeOfClass.
// A nil object or a failed read gives oFolderUndefined; nothing raises.
TMAPIFldType FolderTypeOf(MAPI::IMAPIProp* AObject);

}  // namespace Corvane
