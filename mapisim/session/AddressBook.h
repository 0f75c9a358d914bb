// IAddrBook: the session's address book. OpenEntry opens the organisation's users and one-off
// addresses as read-only mail users (session/MailUser.h); every other method answers
// MAPI_E_NO_SUPPORT until the rest of the address book is simulated.
#pragma once

#include "core/SimMAPI.h"

namespace mapisim {

IAddrBook* CreateAddressBook();

}  // namespace mapisim
