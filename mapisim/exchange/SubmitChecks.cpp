#include "exchange/SubmitChecks.h"

#include "core/Audit.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace mapisim {
namespace {

constexpr ULONG kDeferredSendNumber = PROP_TAG(PT_LONG, 0x3FEB);  // PR_DEFERRED_SEND_NUMBER
constexpr ULONG kDeferredSendUnits = PROP_TAG(PT_LONG, 0x3FEC);   // PR_DEFERRED_SEND_UNITS
constexpr LONG kMaxDeferredSendNumber = 999;
constexpr LONG kLastDeferredSendUnit = 3;  // weeks

// The names PidTagReplyRecipientNames lists, separated by semicolons; nullopt when it is not set.
std::optional<size_t> ReplyNameCount(const PropBag& props) {
  if (const SPropValue* wide = props.ValueOf(PR_REPLY_RECIPIENT_NAMES_W)) {
    const std::wstring_view names = wide->Value.lpszW;
    return names.empty() ? 0 : std::count(names.begin(), names.end(), L';') + 1;
  }
  if (const SPropValue* narrow = props.ValueOf(PR_REPLY_RECIPIENT_NAMES_A)) {
    const std::string_view names = narrow->Value.lpszA;
    return names.empty() ? 0 : std::count(names.begin(), names.end(), ';') + 1;
  }
  return std::nullopt;
}

// The entries PidTagReplyRecipientEntries counts (a FlatEntryList starts with its count); nullopt
// when it is not set.
std::optional<size_t> ReplyEntryCount(const PropBag& props) {
  const SPropValue* entries = props.ValueOf(PR_REPLY_RECIPIENT_ENTRIES);
  if (!entries) return std::nullopt;
  ULONG count = 0;
  if (entries->Value.bin.cb >= sizeof count) std::memcpy(&count, entries->Value.bin.lpb, sizeof count);
  return count;
}

void AuditReplyRecipients(const PropBag& props) {
  const std::optional<size_t> names = ReplyNameCount(props);
  const std::optional<size_t> entries = ReplyEntryCount(props);
  if (!names && !entries) return;
  if (!entries) {
    ReportProtocolProblem(L"MS-OXOMSG 2.2.1.44",
                          L"PidTagReplyRecipientNames is set without PidTagReplyRecipientEntries.");
    return;
  }
  if (!names) {
    ReportProtocolProblem(L"MS-OXOMSG 2.2.1.43",
                          L"PidTagReplyRecipientEntries is set without PidTagReplyRecipientNames.");
    return;
  }
  if (*names != *entries)
    ReportProtocolProblem(L"MS-OXOMSG 2.2.1.43", L"PidTagReplyRecipientNames lists " + std::to_wstring(*names) +
                                                     L" names, PidTagReplyRecipientEntries " +
                                                     std::to_wstring(*entries) + L" entries.");
}

void AuditDeferredSend(const PropBag& props) {
  if (const SPropValue* number = props.ValueOf(kDeferredSendNumber);
      number && (number->Value.l < 0 || number->Value.l > kMaxDeferredSendNumber))
    ReportProtocolProblem(L"MS-OXOMSG 2.2.3.2",
                          L"PidTagDeferredSendNumber " + std::to_wstring(number->Value.l) + L" lies outside 0 to 999.");
  if (const SPropValue* units = props.ValueOf(kDeferredSendUnits);
      units && (units->Value.l < 0 || units->Value.l > kLastDeferredSendUnit))
    ReportProtocolProblem(L"MS-OXOMSG 2.2.3.3", L"PidTagDeferredSendUnits " + Hex(static_cast<ULONG>(units->Value.l)) +
                                                    L" is none of minutes, hours, days, weeks (0 to 3).");
}

}  // namespace

void AuditSubmittedMessage(const PropBag& props) {
  AuditReplyRecipients(props);
  AuditDeferredSend(props);
}

}  // namespace mapisim
