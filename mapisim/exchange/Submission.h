// What the server does with a submitted message (MS-OXOMSG 3.2.5.1): a copy to each organisation user
// among its recipients, a non-delivery report for unknown addresses of the organisation's domain, and
// the sent message deleted or moved as the client asked. Mail that Inbox rules send goes the same way.
#pragma once

#include "exchange/Delivery.h"
#include "props/NamedProps.h"
#include "store/Mailbox.h"

#include <functional>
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

// A recipient a message did not reach, with the diagnostic its report row carries (PR_NDR_DIAG_CODE).
struct Undelivered {
  PropBag row;
  LONG diagnostic = MAPI_DIAG_OR_NAME_UNRECOGNIZED;
};

// The non-delivery report (MS-OXOMSG 2.2.2.22, 3.2.5.3) about `original` for the rows in `failed`, each
// carrying the reason code (PR_NDR_REASON_CODE) and its diagnostic.
MailboxObject NonDeliveryReport(const MailboxObject& original, const std::vector<Undelivered>& failed, LONG reason);

// Delivers into the Inbox of `config`'s store the message `make` builds (with that store's named
// property ids); the Inbox's rules run on it, then the mail they send goes out. `log`: the rules' lines
// and one line per recipient of what they sent.
Outcome DeliverAndSend(const StoreConfig& config, const std::function<MailboxObject(MailboxContent&)>& make,
                       DeliveryResult& result, std::vector<std::wstring>& log);

// Sends `message` (named property ids of `names`) from the owner of `from` to the rows of `to`: a copy
// to each organisation user among them, through their Inbox rules; unknown organisation addresses get
// a non-delivery report in `from`'s Inbox; other domains leave (logged).
Outcome SendToOrganisation(const StoreConfig& from, const MailboxObject& message, const std::vector<PropBag>& to,
                           const NameMap& names, std::vector<std::wstring>& log);

// Transmits the stored, sent message `number` of `config`'s store (`mailbox`, whose named properties
// `names` holds), then deletes it (PR_DELETE_AFTER_SUBMIT) or moves it (PR_SENTMAIL_ENTRYID). `log`:
// one line per recipient.
Outcome TransmitSubmitted(const StoreConfig& config, Mailbox& mailbox, const NameMap& names, uint32_t number,
                          std::vector<std::wstring>& log);

}  // namespace mapisim
