// The mail server-side rules send (MS-OXORULE 2.2.5.1.2, 3.2.5.1): forwards in their flavors, delegated
// copies, replies made from templates and the reports of bounced messages. Each is built while the
// rules run, from the message as it stands, and leaves after the delivery (DeliverAndSend).
#pragma once

#include "exchange/Delivery.h"

#include <string>
#include <vector>

namespace mapisim {

// Mail a rule sent (forwarded, delegated, an automatic reply or a report): it is not forwarded,
// delegated or answered again, so that rules of two mailboxes sending to each other end.
bool ArrivedByRule(const PropBag& message);
// The sender asked to be spared this automatic response (PR_AUTO_RESPONSE_SUPPRESS).
bool ResponseSuppressed(const PropBag& message, bool outOfOffice);

// A forward of `original` from `config`'s owner to the rows of `recipients` (the action's ADRLIST):
// FWD_PRESERVE_SENDER keeps the original sender, FWD_DO_NOT_MUNGE_MSG the subject and recipient rows;
// PR_AUTO_FORWARDED is set. False when the store has no owner in the organisation to send it.
bool ForwardOf(const StoreConfig& config, const MailboxObject& original, ULONG flavor, const ADRLIST& recipients,
               RuleMail& out);
// A forward from `config`'s owner to the rows of `recipients` whose one attachment is `original` as an
// embedded message (FWD_AS_ATTACHMENT): subject "FW: " and the original subject, PR_AUTO_FORWARDED set.
// False with `why` when the store has no owner in the organisation or the original cannot be embedded.
bool ForwardAsAttachmentOf(const StoreConfig& config, const MailboxObject& original, const ADRLIST& recipients,
                           RuleMail& out, std::wstring& why);
// The delegated copy of `original`: unchanged, PR_DELEGATED_BY_RULE set and the PR_RCVD_REPRESENTING_*
// values naming `config`'s owner, to the rows of `recipients`. False without an owner.
bool DelegateOf(const StoreConfig& config, const MailboxObject& original, const ADRLIST& recipients, RuleMail& out);
// The reply from `config`'s owner made from `replyTemplate` (its class and body): to the original's
// sender, or to the template's own recipients with DO_NOT_SEND_TO_ORIGINATOR. False without an owner
// or without anyone to answer.
bool ReplyOf(const StoreConfig& config, const MailboxObject& original, const MailboxObject& replyTemplate, ULONG flavor,
             RuleMail& out);
// The non-delivery report to the original's sender naming `config`'s owner, with `bounceCode` as its
// diagnostic code. False without an owner or without a sender.
bool BounceReportOf(const StoreConfig& config, const MailboxObject& original, SCODE bounceCode, RuleMail& out);

// How the delivery log names where a rule mail goes: the rows' addresses, "; " between them.
std::wstring RowLabels(const std::vector<PropBag>& rows);

}  // namespace mapisim
