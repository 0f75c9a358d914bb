// What the published documents require of a message a client submits: each break is recorded in
// the protocol audit (ReportProtocolProblem) when IMessage::SubmitMessage receives the message.
// Recording answers nothing; the submission goes on as a server's would.
#pragma once

#include "props/PropBag.h"

namespace mapisim {

// MS-OXOMSG 2.2.1.43 and 2.2.1.44 (reply recipients: entries and names set together, as many of
// each), 2.2.3.2 (PidTagDeferredSendNumber 0 to 999) and 2.2.3.3 (PidTagDeferredSendUnits 0 to 3).
void AuditSubmittedMessage(const PropBag& props);

}  // namespace mapisim
