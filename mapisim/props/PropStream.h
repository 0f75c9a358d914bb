// IStream on one property (IMAPIProp::OpenProperty with IID_IStream): reads the value as it was
// when opened; writes stay in the stream until Commit makes them the property's value (the stream
// ROPs of MS-OXCPRPT). Strings are their characters without a terminator. Release without Commit
// discards the writes. Clones share the content and have their own seek pointer.
#pragma once

#include "core/SimMAPI.h"

#include <vector>

namespace mapisim {

class PropCore;

// `owner` (the object holding `core`) stays alive as long as the stream and its clones.
HRESULT CreatePropStream(IUnknown& owner, PropCore& core, ULONG tag, std::vector<BYTE> content, bool writable,
                         IStream** stream);

}  // namespace mapisim
