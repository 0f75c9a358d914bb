// Attachment properties the toolchain's headers lack (MS-OXPROPS, MS-OXCMSG 2.2.2).
#pragma once

#include "core/SimMAPI.h"

#define PR_ATTACH_CONTENT_ID_W PROP_TAG(PT_UNICODE, 0x3712)
#define PR_ATTACH_FLAGS PROP_TAG(PT_LONG, 0x3714)
#define PR_ATTACHMENT_HIDDEN PROP_TAG(PT_BOOLEAN, 0x7FFE)

namespace mapisim {

// PR_ATTACH_FLAGS: the attachment is referenced by the message's HTML body (MS-OXCMSG 2.2.2.18).
inline constexpr LONG kAttachMhtmlRef = 0x00000004;
// PR_ATTACH_TAG of an OLE 2 object kept as a storage (MS-OXCMSG 2.2.2.15).
inline constexpr BYTE kOleStorageTag[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x03, 0x0A, 0x03, 0x02, 0x01};

}  // namespace mapisim
