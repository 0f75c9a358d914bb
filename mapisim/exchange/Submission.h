// What the server does with a submitted message (MS-OXOMSG 3.2.5.1): a copy to each organisation user
// among its recipients, a non-delivery report for unknown addresses of the organisation's domain, and
// the sent message deleted or moved as the client asked.
#pragma once

#include "store/MailboxSide.h"

#include <string>
#include <vector>

namespace mapisim {

// The organisation's mail domain: an unknown address in it is reported undeliverable.
inline constexpr wchar_t kOrganisationDomain[] = L"corvane.example";

// The sender's values (MS-OXOMSG 2.2.1.48-53) for the owner of `config`'s mailbox; false when the
// store has no owner in the organisation.
bool PutSender(const StoreConfig& config, PropBag& props);

// The folder of `config`'s store that PR_SENTMAIL_ENTRYID in `props` names: S_OK and *folder (0
// when the property is missing), MAPI_E_NOT_FOUND with *why when it names no folder of the store.
HRESULT SentMailFolder(const StoreConfig& config, const MailboxContent& content, const PropBag& props, uint32_t& folder,
                       std::wstring& why);

// Transmits the stored, sent message `number` of `session`'s store, then deletes it
// (PR_DELETE_AFTER_SUBMIT) or moves it (PR_SENTMAIL_ENTRYID). `log`: one line per recipient.
Outcome TransmitSubmitted(const SessionPtr& session, uint32_t number, std::vector<std::wstring>& log);

}  // namespace mapisim
