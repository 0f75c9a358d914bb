#include "store/ReadFlag.h"

#include "core/Audit.h"
#include "core/Text.h"

namespace mapisim {
namespace {

constexpr ULONG kPendingFlags = CLEAR_RN_PENDING | CLEAR_NRN_PENDING;
constexpr ULONG kDefinedFlags =
    SUPPRESS_RECEIPT | CLEAR_READ_FLAG | MAPI_DEFERRED_ERRORS | GENERATE_RECEIPT_ONLY | kPendingFlags;
// Every value of the ReadFlags table (MS-OXCMSG 2.2.3.10.1), rfReserved 0x0A included.
constexpr ULONG kRopReadFlags = 0x7F;

}  // namespace

HRESULT CheckReadFlags(ULONG flags, std::wstring& why) {
  if (flags & ~kDefinedFlags) {
    if (flags & ~kRopReadFlags)
      ReportProtocolProblem(L"MS-OXCMSG 2.2.3.11.1", L"SetReadFlag with flags " + Hex(flags) +
                                                         L", which are not values of the ReadFlags table.");
    why = L"SetReadFlag does not know the flags " + Hex(flags & ~kDefinedFlags);
    return MAPI_E_UNKNOWN_FLAGS;
  }
  const bool suppress = flags & SUPPRESS_RECEIPT, clear = flags & CLEAR_READ_FLAG,
             generate = flags & GENERATE_RECEIPT_ONLY, pending = flags & kPendingFlags;
  // The MAPI form of clearing is CLEAR_READ_FLAG alone; the provider adds rfSuppressReceipt itself.
  if (clear && suppress && !generate && !pending) {
    why = L"SetReadFlag: CLEAR_READ_FLAG may not be combined with SUPPRESS_RECEIPT";
    return MAPI_E_INVALID_PARAMETER;
  }
  // SUPPRESS_RECEIPT with GENERATE_RECEIPT_ONLY is MAPI's way to withdraw a receipt request.
  const int kinds = int{generate} + int{clear} + int{pending} + int{suppress && !generate && !clear};
  if (kinds > 1) {
    ReportProtocolProblem(L"MS-OXCMSG 2.2.3.10.1",
                          L"SetReadFlag with flags " + Hex(flags) +
                              L", which combine mutually exclusive ones (generate a receipt only, suppress "
                              L"the receipt, clear the read flag, clear a pending notification).");
    why = L"SetReadFlag: the flags " + Hex(flags) + L" are mutually exclusive";
    return MAPI_E_INVALID_PARAMETER;
  }
  return S_OK;
}

LONG ApplyReadFlags(LONG messageFlags, ULONG flags) {
  ULONG result = static_cast<ULONG>(messageFlags);
  if (flags & CLEAR_READ_FLAG) return static_cast<LONG>(result & ~MSGFLAG_READ);
  if (flags & kPendingFlags) {
    if (flags & CLEAR_RN_PENDING) result &= ~MSGFLAG_RN_PENDING;
    if (flags & CLEAR_NRN_PENDING) result &= ~MSGFLAG_NRN_PENDING;
    return static_cast<LONG>(result);
  }
  // A pending read report is sent, or dropped when suppressed.
  if (flags & GENERATE_RECEIPT_ONLY) return static_cast<LONG>(result & ~MSGFLAG_RN_PENDING);
  // Marking a read message read does nothing; an unread one owes no report of either kind after it.
  if (result & MSGFLAG_READ) return messageFlags;
  return static_cast<LONG>((result & ~(MSGFLAG_RN_PENDING | MSGFLAG_NRN_PENDING)) | MSGFLAG_READ);
}

bool WithdrawsReceiptRequest(ULONG flags) {
  return (flags & (SUPPRESS_RECEIPT | GENERATE_RECEIPT_ONLY)) == (SUPPRESS_RECEIPT | GENERATE_RECEIPT_ONLY);
}

}  // namespace mapisim
