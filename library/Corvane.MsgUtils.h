// Recipient lists: plain recipient records (TRecipientHead) as an ADRLIST and back, and the changes
// of a message's recipients made with them (add, replace, resolve, remove, clear, update one row).
#pragma once

#include "Corvane.Common.Holders.h"
#include "Corvane.Common.Types.h"
#include "Corvane.Streams.h"
#include "Corvane.Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

struct TRecipientHead {
  std::wstring DisplayName;
  std::wstring EMailAddress;
  std::wstring AddressType;
  TMAPIRecipientType RecipientType = rtUnspecified;
  TBytes EntryID;
  std::wstring SmtpAddress;
};
using TRecipientsHeadList = std::vector<TRecipientHead>;

// One entry per head: PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W (trimmed, upper case,
// "SMTP" when blank), PR_DISPLAY_NAME_W (the address when the name is empty); with AOneOff also a
// one-off PR_ENTRYID and PR_OBJECT_TYPE MAPI_MAILUSER. A head without an address raises
// MAPI_E_INVALID_PARAMETER. Each entry's values and texts lie in one MAPI block of their own.
TAdrList BuildRecipientList(const TRecipientsHeadList& AHeads, bool AOneOff);
// One entry per head: PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W and
// PR_ENTRYID (the head's, or a one-off id, which needs an address).
TAdrList BuildResolvedRecipientList(const TRecipientsHeadList& AHeads);
// AHeads gets one element per entry; a field whose property the entry lacks keeps its value.
void ReadRecipientList(const MAPI::ADRLIST* AList, TRecipientsHeadList& AHeads);

// Adds (AAdd) or replaces all recipients with AHeads, resolved through AAddressBook when AResolve
// (AUIParam 0: no dialogs); AHeads then holds what the list became.
void ModifyMessageRecipients(MAPI::IMessage* AMessage, MAPI::IAddrBook* AAddressBook, TRecipientsHeadList& AHeads,
                             bool AAdd, bool AResolve, uint64_t AUIParam);
void AddResolvedRecipients(MAPI::IMessage* AMessage, const TRecipientsHeadList& AHeads);
void RemoveRecipientsByRowID(MAPI::IMessage* AMessage, const std::vector<int32_t>& ARowIDs);
void ClearRecipients(MAPI::IMessage* AMessage);
// The recipient row ARowID gets ANewValues (which replace values of their property ids) and loses
// the properties of ADropTags; the rest of the row is kept. No such row: MAPI_E_NOT_FOUND.
void UpdateRecipientProps(MAPI::IMessage* AMessage, int32_t ARowID, const std::vector<MAPI::SPropValue>& ANewValues,
                          const std::vector<ULONG>& ADropTags);

// The 8.3 name of an attachment (PR_ATTACH_FILENAME_W) for the file-name part of AFileName: the base
// in upper case with only the characters 8.3 names allow ("ATTACH" when none is left, its first six
// and "~1" when longer than eight), then the extension cut to a dot and three characters.
std::wstring ShortAttachFileName(const std::wstring& AFileName);

// A new, saved by-value attachment of AMessage holding AStream's bytes, named after the file-name part
// of AFileName (display, long and short name, extension, MIME type). With AContentId it is an inline
// part: the id as given, ATT_MHTML_REF and hidden. The message is not saved. A failure after
// CreateAttach deletes the half-made attachment and leaves ANumber 0.
TComPtr<MAPI::IAttach> AddAttachmentFromStream(MAPI::IMessage* AMessage, TStream& AStream,
                                               const std::wstring& AFileName, ULONG& ANumber,
                                               const std::wstring& AContentId);
// The same with the bytes of the file AFileName, opened with other writers denied.
TComPtr<MAPI::IAttach> AddAttachmentFromFile(MAPI::IMessage* AMessage, const std::wstring& AFileName, ULONG& ANumber);
// Deletes attachment ANumber; with ASave the message is saved after it (kept open for writing).
void DeleteAttachment(MAPI::IMessage* AMessage, ULONG ANumber, bool ASave);

}  // namespace Corvane
