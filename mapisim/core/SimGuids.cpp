// The GUIDs of the MAPI surface the simulator compares against; see SimMAPI.h.
#include "core/SimMAPI.h"

namespace mapisim {

// OLE-style GUIDs {xxxxxxxx-0000-0000-C000-000000000046}.
#define MAPISIM_OLE_GUID(l)                   \
  {                                           \
    l, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } \
  }

const GUID kIID_IMAPIProp = MAPISIM_OLE_GUID(0x00020303);
const GUID kPS_MAPI = MAPISIM_OLE_GUID(0x00020328);
const GUID kPS_INTERNET_HEADERS = MAPISIM_OLE_GUID(0x00020386);

#undef MAPISIM_OLE_GUID

}  // namespace mapisim
