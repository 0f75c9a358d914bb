#include "Corvane.Recipient.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Container.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"

#include <algorithm>

namespace Corvane {

using namespace MAPI;

namespace {

// The columns every recipient table wrapper shows first, in this order.
const std::vector<ULONG> kDefaultColumns = {PR_INSTANCE_KEY,
                                            PR_ROWID,
                                            PR_ENTRYID,
                                            PR_SEARCH_KEY,
                                            PR_DISPLAY_NAME_W,
                                            PR_TRANSMITABLE_DISPLAY_NAME_W,
                                            PR_7BIT_DISPLAY_NAME_W,
                                            PR_EMAIL_ADDRESS_W,
                                            PR_SMTP_ADDRESS_W,
                                            PR_ADDRTYPE_W,
                                            PR_RECIPIENT_TYPE,
                                            PR_RECIPIENT_FLAGS,
                                            PR_OBJECT_TYPE,
                                            PR_DISPLAY_TYPE,
                                            PR_DISPLAY_TYPE_EX,
                                            PR_SEND_INTERNET_ENCODING,
                                            PR_RECIPIENT_TRACKSTATUS,
                                            PR_RECIPIENT_TRACKSTATUS_TIME,
                                            PR_RECIPIENT_PROPOSED,
                                            PR_RECIPIENT_PROPOSEDSTARTTIME,
                                            PR_RECIPIENT_PROPOSEDENDTIME};

TComPtr<IMAPITable> OpenRecipientTable(IMessage* AMessage) {
  if (AMessage == nullptr) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_PARAMETER);
  TComPtr<IMAPITable> table;
  MAPICheck(AMessage, AMessage->GetRecipientTable(MAPI_UNICODE, table.put()));
  return table;
}

// The default columns, then the table's other columns (by property id) in the table's order.
std::vector<ULONG> RecipientColumns(IMAPITable* ATable) {
  std::vector<ULONG> columns = kDefaultColumns;
  TMAPIBuffer<SPropTagArray> all;
  if (FAILED(ATable->QueryColumns(TBL_ALL_COLUMNS, all.put()))) return columns;
  for (const ULONG tag : TagArrayToCardinals(all.get())) {
    const bool known =
        std::any_of(columns.begin(), columns.end(), [tag](ULONG c) { return PROP_ID(c) == PROP_ID(tag); });
    if (!known) columns.push_back(tag);
  }
  return columns;
}

int32_t RowLong(const TMAPITableRow& ARow, ULONG ATag, int32_t ADefault) {
  const SPropValue* value = ARow.FindValue(ATag);
  return value ? value->Value.l : ADefault;
}

TDateTime RowTime(TMAPITableRow& ARow, ULONG ATag) {
  const TMAPITableRowField* field = RowValueOf(ARow, ATag);
  return field ? field->GetAsDateTime() : 0;
}

}  // namespace

// ---- TMAPIRecipient -----------------------------------------------------------------------------

std::wstring TMAPIRecipient::GetAddress() { return RowTextOf(*this, PR_EMAIL_ADDRESS_W); }

std::wstring TMAPIRecipient::GetSmtpAddress() { return RowTextOf(*this, PR_SMTP_ADDRESS_W); }

std::wstring TMAPIRecipient::GetAddressType() { return RowTextOf(*this, PR_ADDRTYPE_W); }

TMAPIRecipientType TMAPIRecipient::GetRecipientType() {
  return RecipientTypeOf(RowLong(*this, PR_RECIPIENT_TYPE, rtUnspecified));
}

int32_t TMAPIRecipient::GetRecipientID() { return RowLong(*this, PR_ROWID, -1); }

bool TMAPIRecipient::GetSendable() { return (RowLong(*this, PR_RECIPIENT_FLAGS, 0) & recipSendable) != 0; }

bool TMAPIRecipient::GetIsOrganizer() { return (RowLong(*this, PR_RECIPIENT_FLAGS, 0) & recipOrganizer) != 0; }

TMeetingAttendeeType TMAPIRecipient::GetMeetingAttendeeType() {
  switch (GetRecipientType()) {
    case rtCC: return matOptional;
    case rtBCC: return matResource;
    case rtUnspecified:
    case rtTo: return matRequired;
  }
  return matRequired;
}

TResponseStatus TMAPIRecipient::GetTrackStatus() {
  const int32_t status = RowLong(*this, PR_RECIPIENT_TRACKSTATUS, olResponseNone);
  return status >= olResponseNone && status <= olResponseNotResponded ? static_cast<TResponseStatus>(status)
                                                                      : olResponseNone;
}

TDateTime TMAPIRecipient::GetTrackStatusTime() { return RowTime(*this, PR_RECIPIENT_TRACKSTATUS_TIME); }

bool TMAPIRecipient::GetProposed() {
  const SPropValue* value = FindValue(PR_RECIPIENT_PROPOSED);
  return value && value->Value.b;
}

TDateTime TMAPIRecipient::GetProposedStartTime() { return RowTime(*this, PR_RECIPIENT_PROPOSEDSTARTTIME); }

TDateTime TMAPIRecipient::GetProposedEndTime() { return RowTime(*this, PR_RECIPIENT_PROPOSEDENDTIME); }

// ---- TMAPIRecipients ----------------------------------------------------------------------------

TMAPIRecipients::TMAPIRecipients(IMessage* AMessage) : TMAPIRecipients(OpenRecipientTable(AMessage), AMessage) {}

TMAPIRecipients::TMAPIRecipients(const TComPtr<IMAPITable>& ATable, IMessage* AMessage)
    : TMAPIRecipients(ATable.get()) {
  FMessage = TComPtr<IMessage>::Share(AMessage);
}

TMAPIRecipients::TMAPIRecipients(IMAPITable* oTable) : TMAPITable(oTable) { SetColumnsTags(RecipientColumns(Table())); }

std::unique_ptr<TMAPITableRow> TMAPIRecipients::CreateRow(const TRowBatch& ABatch, ULONG AIndex) {
  return std::make_unique<TMAPIRecipient>(ABatch, AIndex);
}

TMAPIRecipient* TMAPIRecipients::GetRecipientRow(int Index) { return LinkedRow<TMAPIRecipient>(Index); }

IMessage* TMAPIRecipients::Message() const {
  if (!FMessage) throw EMAPIError::CreateMsg(L"this recipient table is not attached to a message", MAPI_E_NO_SUPPORT);
  return FMessage.get();
}

void TMAPIRecipients::Reload() {
  IMessage* message = Message();
  TComPtr<IMAPITable> table;
  MAPICheck(message, message->GetRecipientTable(MAPI_UNICODE, table.put()));
  ReplaceTable(table.get());
}

TMAPIRecipient* TMAPIRecipients::Add(const std::wstring& AName, const std::wstring& AAddress, TMAPIRecipientType AType,
                                     const std::wstring& AAddressType) {
  TRecipientsHeadList heads{{AName, AAddress, AAddressType, AType, {}, {}}};
  ModifyMessageRecipients(Message(), nullptr, heads, true, false, 0);
  Reload();
  return GetRecipientRow(GetCount() - 1);
}

void TMAPIRecipients::AddResolved(const TRecipientsHeadList& ARecipients) {
  AddResolvedRecipients(Message(), ARecipients);
  Reload();
}

void TMAPIRecipients::Remove(int Index) {
  IMessage* message = Message();
  TMAPIRecipient* row = GetRecipientRow(Index);
  if (row == nullptr)
    throw EMAPIError::CreateMsg(L"the recipient table has no row " + std::to_wstring(Index), MAPI_E_NOT_FOUND);
  RemoveRecipientsByRowID(message, {row->GetRecipientID()});
  Reload();
}

void TMAPIRecipients::Clear() {
  ClearRecipients(Message());
  Reload();
}

void TMAPIRecipients::Resolve(IAddrBook* AAddressBook, uint64_t AUIParam) {
  IMessage* message = Message();
  TRecipientsHeadList heads;
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TMAPIRecipient* row = GetRecipientRow(i);
    if (row == nullptr) continue;
    heads.push_back({row->GetDisplayName(), row->GetAddress(), row->GetAddressType(), row->GetRecipientType(), {}, {}});
  }
  ModifyMessageRecipients(message, AAddressBook, heads, false, true, AUIParam);
  Reload();
}

std::wstring TMAPIRecipients::Names(TMAPIRecipientType AType) {
  std::wstring names;
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TMAPIRecipient* row = GetRecipientRow(i);
    if (row == nullptr || row->GetRecipientType() != AType) continue;
    if (!names.empty()) names += L"; ";
    names += row->GetDisplayName();
  }
  return names;
}

}  // namespace Corvane
