// Address-book entries as read-only IMailUser objects: the organisation's users, named by their
// address-book entry ids (MS-OXCDATA 2.2.5.2), and one-off addresses (2.2.5.1).
#pragma once

#include "props/PropBag.h"
#include "core/SimMAPI.h"
#include "store/Persistence.h"

#include <vector>

namespace mapisim {

// The values of the entry `id` names. MAPI_E_UNKNOWN_ENTRYID for an id of no provider this
// address book has, or a malformed one; MAPI_E_NOT_FOUND for a well-formed id of a user the
// organisation does not have.
Outcome MailUserValues(const BYTE* id, ULONG cb, PropBag& values);

// A new read-only IMailUser over `values`.
IMailUser* CreateMailUser(PropBag values);

// The entry id QueryIdentity answers when a profile has no primary identity: the one-off id of an
// empty name, type and address.
std::vector<BYTE> NoIdentityEntryId();

}  // namespace mapisim
