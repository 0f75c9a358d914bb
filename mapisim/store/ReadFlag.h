// IMessage::SetReadFlag's flags (the MAPI reference; MS-OXCMSG 2.2.3.10.1 and 2.2.3.11.1): which
// requests are refused, which break what the ROP requires of a client, and what a request does to
// PR_MESSAGE_FLAGS.
#pragma once

#include "core/SimMAPI.h"

#include <string>

namespace mapisim {

// S_OK, or the refusal (MAPI_E_UNKNOWN_FLAGS, MAPI_E_INVALID_PARAMETER) with its reason in `why`.
// A request whose ROP form breaks MS-OXCMSG is also recorded in the protocol audit.
HRESULT CheckReadFlags(ULONG flags, std::wstring& why);
// PR_MESSAGE_FLAGS after an accepted request.
LONG ApplyReadFlags(LONG messageFlags, ULONG flags);
// SUPPRESS_RECEIPT with GENERATE_RECEIPT_ONLY withdraws the read receipt request.
bool WithdrawsReceiptRequest(ULONG flags);

}  // namespace mapisim
