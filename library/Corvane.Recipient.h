// TMAPIRecipients: a message's recipient table (IMessage::GetRecipientTable) as a table wrapper whose
// rows are TMAPIRecipient objects; its changes go through IMessage::ModifyRecipients (Corvane.MsgUtils)
// and the table is read again after each.
#pragma once

#include "Corvane.Common.Types.h"
#include "Corvane.MsgUtils.h"
#include "Corvane.Table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// How a meeting invites an attendee, from the recipient type.
enum TMeetingAttendeeType : uint8_t { matRequired = 0, matOptional = 1, matResource = 2 };

// One recipient row. A missing or error value reads as the default of its type.
class TMAPIRecipient : public TMAPITableRow {
 public:
  using TMAPITableRow::TMAPITableRow;
  std::wstring DumpElementName() const override { return L"Recipient"; }

  std::wstring GetAddress();
  std::wstring GetSmtpAddress();
  std::wstring GetAddressType();
  TMAPIRecipientType GetRecipientType();
  // PR_ROWID; -1 for a row without one.
  int32_t GetRecipientID();
  bool GetSendable();
  bool GetIsOrganizer();
  TMeetingAttendeeType GetMeetingAttendeeType();
  TResponseStatus GetTrackStatus();
  TDateTime GetTrackStatusTime();
  bool GetProposed();
  TDateTime GetProposedStartTime();
  TDateTime GetProposedEndTime();
};

class TMAPIRecipients : public TMAPITable {
 public:
  // The recipient table of AMessage (a null message raises MAPI_E_INVALID_PARAMETER).
  explicit TMAPIRecipients(MAPI::IMessage* AMessage);
  // A bare recipient table: it can be read, not changed. Columns: the default recipient columns,
  // then every other column the table has.
  explicit TMAPIRecipients(MAPI::IMAPITable* oTable);

  std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex) override;
  TMAPIRecipient* GetRecipientRow(int Index);
  // Reads the message's recipient table again, keeping the column set.
  void Reload();
  // Adds one recipient (with a one-off entry id) and returns its row, the table's last.
  TMAPIRecipient* Add(const std::wstring& AName, const std::wstring& AAddress, TMAPIRecipientType AType,
                      const std::wstring& AAddressType);
  void AddResolved(const TRecipientsHeadList& ARecipients);
  // Removes the recipient of row Index by its PR_ROWID.
  void Remove(int Index);
  void Clear();
  // Replaces every recipient with itself resolved through AAddressBook (AUIParam 0: no dialogs).
  void Resolve(MAPI::IAddrBook* AAddressBook, uint64_t AUIParam);
  // The display names of the recipients of type AType, in table order, joined by "; ".
  std::wstring Names(TMAPIRecipientType AType);

 private:
  TMAPIRecipients(const TComPtr<MAPI::IMAPITable>& ATable, MAPI::IMessage* AMessage);
  // The message, or "this recipient table is not attached to a message" (MAPI_E_NO_SUPPORT).
  MAPI::IMessage* Message() const;

  TComPtr<MAPI::IMessage> FMessage;
};

}  // namespace Corvane
