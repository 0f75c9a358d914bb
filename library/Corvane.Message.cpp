/*
 * Wraps a MAPI message. TMAPIMessage reads and writes its properties and builds recipient,
 * attachment and embedded-message wrappers on first use. It also edits categories, saves, sends,
 * deletes, moves or copies the message, and sets the sent-representing and sender identity. Store
 * and address-book work goes through the session from GetMAPISession, which RequireSession insists
 * on. TMAPIMessageRow reads the common fields straight from a table row, from the columns
 * TMAPIMessages sets. Message classes map to item types by dotted prefix, after any leading
 * REPORT. is stripped.
 */
#include "Corvane.Message.h"

#include "Corvane.Container.h"
#include "Corvane.Folder.h"
#include "Corvane.PropUtils.h"
#include "Corvane.Store.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <algorithm>

namespace Corvane {

using namespace MAPI;

namespace {

// Category names are shorter than 256 characters (MS-OXCMSG 2.2.1.17).
constexpr size_t kMaxCategoryLength = 255;

struct TKnownClass {
  const wchar_t* Name;
  TMsgType Type;
};
// Checked in order, and the first entry whose name is the class or a dotted prefix of it wins. So
// "IPM.Note.SMIME" gives oMessage, while "IPM.Notes" matches nothing.
constexpr TKnownClass kKnownClasses[] = {
    {L"IPM.Note", oMessage},
    {L"IPM.Appointment", oAppointment},
    {L"IPM.Contact", oContact},
    {L"IPM.DistList", oDistList},
    {L"IPM.Task", oTask},
    {L"IPM.Activity", oJournal},
    {L"IPM.StickyNote", oStickyNote},
    {L"IPM.Post", oPost},
};

bool SameTextNoCase(const std::wstring& A, const std::wstring& B) {
  // An ordinal comparison with case ignored (the TRUE argument), so no locale rules apply.
  return ::CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

// AClass is APrefix or starts with APrefix and a dot, ignoring case.
bool HasClassPrefix(const std::wstring& AClass, const std::wstring& APrefix) {
  if (AClass.size() < APrefix.size()) return false;
  // The character right after the prefix must be a dot. "IPM.Tasks" against "IPM.Task" fails
  // because index 8 holds 's', while "ipm.task.x" passes.
  if (AClass.size() > APrefix.size() && AClass[APrefix.size()] != L'.') return false;
  return SameTextNoCase(AClass.substr(0, APrefix.size()), APrefix);
}

void CheckCategoryName(const std::wstring& AName) {
  // The length is counted in UTF-16 units of the wstring.
  if (AName.size() > kMaxCategoryLength)
    throw EMAPIError(L"A category name must be shorter than 256 characters (MS-OXCMSG 2.2.1.17): \"" + AName + L"\".");
}

std::vector<std::wstring>::const_iterator FindCategory(const std::vector<std::wstring>& AList,
                                                       const std::wstring& AName) {
  // The match ignores case, so "Red" finds "red". AddCategory relies on this to skip duplicates.
  return std::find_if(AList.begin(), AList.end(),
                      [&](const std::wstring& AItem) { return SameTextNoCase(AItem, AName); });
}

std::wstring UpperCase(std::wstring AText) {
  // Upper-cases in place. Empty text is returned without the call.
  if (!AText.empty()) ::CharUpperBuffW(AText.data(), static_cast<DWORD>(AText.size()));
  return AText;
}

// A sender or sent-representing identity, and the tags its properties are written under (a zero
// search-key tag leaves the search key alone).
struct TAddressIdentity {
  std::wstring Name, AddressType, Address;
  TBytes EntryID, SearchKey;
};
// The tag set for one identity. SetSendAs zeroes SearchKey in a copy of kSenderTags when the
// identity has no search key.
struct TIdentityTags {
  ULONG Name, Address, AddressType, EntryID, SearchKey;
};
constexpr TIdentityTags kSentRepresentingTags = {PR_SENT_REPRESENTING_NAME_W, PR_SENT_REPRESENTING_EMAIL_ADDRESS_W,
                                                 PR_SENT_REPRESENTING_ADDRTYPE_W, PR_SENT_REPRESENTING_ENTRYID,
                                                 PR_SENT_REPRESENTING_SEARCH_KEY};
constexpr TIdentityTags kSenderTags = {PR_SENDER_NAME_W, PR_SENDER_EMAIL_ADDRESS_W, PR_SENDER_ADDRTYPE_W,
                                       PR_SENDER_ENTRYID, PR_SENDER_SEARCH_KEY};

// Each empty value deletes its property instead of writing it.
void WriteIdentity(TMAPIProperty& AMessage, const TIdentityTags& ATags, const TAddressIdentity& AIdentity) {
  const auto text = [&](ULONG ATag, const std::wstring& AValue) {
    // An empty value deletes its property rather than writing an empty one. For example, an
    // identity without an entry id removes the entry-id property.
    AValue.empty() ? AMessage.DeleteProperty(ATag) : AMessage.SetAsString(ATag, AValue);
  };
  const auto bytes = [&](ULONG ATag, const TBytes& AValue) {
    AValue.empty() ? AMessage.DeleteProperty(ATag) : AMessage.SetAsBytes(ATag, AValue);
  };
  text(ATags.Name, AIdentity.Name);
  text(ATags.Address, AIdentity.Address);
  text(ATags.AddressType, AIdentity.AddressType);
  bytes(ATags.EntryID, AIdentity.EntryID);
  // A zero tag skips the search key entirely, leaving any stored key untouched.
  if (ATags.SearchKey != 0) bytes(ATags.SearchKey, AIdentity.SearchKey);
}

TComPtr<IMAPISession> RequireSession(TMAPIBase& AObject) {
  TComPtr<IMAPISession> session = AObject.GetMAPISession();
  // A missing session raises MAPI_E_INVALID_PARAMETER before any address-book or store call.
  if (!session) throw EMAPIError::CreateMsg(L"the MAPI session of this message is not known", MAPI_E_INVALID_PARAMETER);
  return session;
}

// The entry AEntryID as the session's address book describes it. The entry is opened without the
// offline address book first (MAPI_NO_CACHE), then as the provider likes.
TAddressIdentity AddressBookIdentity(IMAPISession* ASession, const TBytes& AEntryID) {
  TComPtr<IAddrBook> book;
  // AB_NO_DIALOG keeps the address-book open from showing any dialog.
  MAPICheck(ASession, ASession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()));
  auto* id = reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(AEntryID.data()));
  const auto size = static_cast<ULONG>(AEntryID.size());
  TComPtr<IUnknown> opened;
  ULONG type = 0;
  HRESULT result = book->OpenEntry(size, id, nullptr, MAPI_NO_CACHE, &type, opened.put());
  // The second open, with no flags, runs only when the first fails. MAPICheck then judges
  // whichever result came last.
  if (FAILED(result)) result = book->OpenEntry(size, id, nullptr, 0, &type, opened.put());
  MAPICheck(book.get(), result);
  // Mail users and distribution lists both answer IMAPIProp.
  auto* entry = static_cast<IMAPIProp*>(opened.get());
  // The search key may come back empty. SetSendAs then leaves the sender search key alone.
  return {ReadPropString(entry, PR_DISPLAY_NAME_W), ReadPropString(entry, PR_ADDRTYPE_W),
          ReadPropString(entry, PR_EMAIL_ADDRESS_W), AEntryID, ReadPropBytes(entry, PR_SEARCH_KEY)};
}

TMsgImportance ImportanceOf(bool AExists, LONG AValue) {
  // A missing value or one outside miLow..miHigh gives miNormal.
  return AExists && AValue >= miLow && AValue <= miHigh ? static_cast<TMsgImportance>(AValue) : miNormal;
}

// Rows are read in place: a walk over many rows makes no field objects.
std::wstring RowText(TMAPITableRow& ARow, ULONG AWideTag) {
  // A present wide column holding a null string gives empty text.
  if (const SPropValue* value = ARow.FindValue(AWideTag)) return value->Value.lpszW ? value->Value.lpszW : L"";
  return RowTextOf(ARow, AWideTag);  // the 8-bit column of a table without Unicode
}

TDateTime RowTime(TMAPITableRow& ARow, ULONG ATag) {
  const SPropValue* value = ARow.FindValue(ATag);
  // A missing column gives 0, the "no time" value.
  return value ? RowSysTime(&ARow, *value) : 0;
}

}  // namespace

TMsgType ItemClassType(const std::wstring& AMessageClass) {
  for (const TKnownClass& known : kKnownClasses)
    if (HasClassPrefix(AMessageClass, known.Name)) return known.Type;
  return oUnknown;
}

// The text after REPORT. is classified as an ordinary class.
TMsgType MsgTypeOfClass(const std::wstring& AMessageClass) {
  static const std::wstring kReport = L"REPORT.";
  // A longer class is required, so "REPORT.IPM.Note.NDR" gives oMessage. "REPORT." alone is looked
  // up whole and gives oUnknown.
  if (AMessageClass.size() > kReport.size() && SameTextNoCase(AMessageClass.substr(0, kReport.size()), kReport))
    return ItemClassType(AMessageClass.substr(kReport.size()));
  return ItemClassType(AMessageClass);
}

// ---- TMAPIMessage -------------------------------------------------------------------------------

TMAPIMessage::TMAPIMessage(IMessage* AMessage, bool AIsNew) : TMAPIProperty(AMessage), FIsNew(AIsNew) {}

TMAPIMessage::~TMAPIMessage() {
  // Companions go before the message they were made from: recipients, embedded messages, attachments.
  FRecipients.reset();
  FEmbedded.clear();
  FAttachments.reset();
}

IMessage* TMAPIMessage::GetMAPIObject() { return static_cast<IMessage*>(TMAPIProperty::GetMAPIObject()); }

void TMAPIMessage::Update() {
  TMAPIProperty::Update();
  FIsNew = false;
}

TMAPIRecipients& TMAPIMessage::GetRecipients() {
  // Built once and kept. The owner, IMI session and MAPI session are passed only at creation.
  if (!FRecipients) {
    auto recipients = std::make_unique<TMAPIRecipients>(Message());
    recipients->SetOwner(this);
    recipients->SetIMISession(FIMISession);
    recipients->SetMAPISession(GetMAPISession().get());
    FRecipients = std::move(recipients);
  }
  return *FRecipients;
}

TMAPIAttachments& TMAPIMessage::GetAttachments() {
  // Unlike recipients, the attachments wrapper is given no owner or sessions.
  if (!FAttachments) FAttachments = std::make_unique<TMAPIAttachments>(Message());
  return *FAttachments;
}

TMAPIMessage& TMAPIMessage::EmbeddedMessage(TMAPIAttachment& AAttachment) {
  IMessage* embedded = AAttachment.OpenAsMessage();
  // Keyed by the attachment wrapper's address. operator[] makes an empty slot on first use.
  std::unique_ptr<TMAPIMessage>& slot = FEmbedded[&AAttachment];
  // A wrapper freed and another made at its address holds a different message.
  if (!slot || slot->GetMAPIObject() != embedded) {
    // The new wrapper is owned by FEmbedded until it is replaced or this message is destroyed.
    auto message = std::make_unique<TMAPIMessage>(embedded);
    message->SetOwner(this);
    message->SetIMISession(FIMISession);
    message->SetMAPISession(GetMAPISession().get());
    slot = std::move(message);
  }
  return *slot;
}

bool TMAPIMessage::IsStoreless() {
  // A tri-state cache: 0 unknown, 1 storeless, 2 in a store. The two property checks run only on
  // the first call. A message with either a store id or a provider counts as in a store.
  if (FStoreless == 0) FStoreless = IsPropExists(PR_STORE_ENTRYID) || IsPropExists(PR_MDB_PROVIDER) ? 2 : 1;
  return FStoreless == 1;
}

std::wstring TMAPIMessage::GetMessageClass() { return GetAsString(PR_MESSAGE_CLASS_W); }
void TMAPIMessage::SetMessageClass(const std::wstring& AValue) { SetAsString(PR_MESSAGE_CLASS_W, AValue); }
TMsgType TMAPIMessage::GetMsgType() { return MsgTypeOfClass(GetMessageClass()); }
std::wstring TMAPIMessage::GetSubject() { return GetAsString(PR_SUBJECT_W); }
void TMAPIMessage::SetSubject(const std::wstring& AValue) { SetAsString(PR_SUBJECT_W, AValue); }
std::wstring TMAPIMessage::GetSenderName() { return GetAsString(PR_SENDER_NAME_W); }
std::wstring TMAPIMessage::GetSenderEmailAddress() { return GetAsString(PR_SENDER_EMAIL_ADDRESS_W); }
std::wstring TMAPIMessage::GetSenderEmailType() { return GetAsString(PR_SENDER_ADDRTYPE_W); }

std::wstring TMAPIMessage::SmtpAddressOf(ULONG ASmtpTag, ULONG ATypeTag, ULONG AAddressTag) {
  std::wstring address = GetAsString(ASmtpTag);
  // Falls back to the plain address only when the address type is "SMTP", compared without case. A
  // type such as "EX" leaves the result empty.
  if (address.empty() && SameTextNoCase(GetAsString(ATypeTag), L"SMTP")) address = GetAsString(AAddressTag);
  return address;
}

std::wstring TMAPIMessage::GetSenderSmtpAddress() {
  return SmtpAddressOf(PR_SENDER_SMTP_ADDRESS_W, PR_SENDER_ADDRTYPE_W, PR_SENDER_EMAIL_ADDRESS_W);
}

std::wstring TMAPIMessage::GetSentRepresentingName() { return GetAsString(PR_SENT_REPRESENTING_NAME_W); }
std::wstring TMAPIMessage::GetSentRepresentingEmailAddress() {
  return GetAsString(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W);
}
std::wstring TMAPIMessage::GetSentRepresentingEmailType() { return GetAsString(PR_SENT_REPRESENTING_ADDRTYPE_W); }

std::wstring TMAPIMessage::GetSentRepresentingSmtpAddress() {
  return SmtpAddressOf(PR_SENT_REPRESENTING_SMTP_ADDRESS_W, PR_SENT_REPRESENTING_ADDRTYPE_W,
                       PR_SENT_REPRESENTING_EMAIL_ADDRESS_W);
}

TBytes TMAPIMessage::GetSentRepresentingEntryID() { return GetAsBytes(PR_SENT_REPRESENTING_ENTRYID); }
std::wstring TMAPIMessage::GetDisplayTo() { return GetAsString(PR_DISPLAY_TO_W); }
std::wstring TMAPIMessage::GetDisplayCc() { return GetAsString(PR_DISPLAY_CC_W); }
std::wstring TMAPIMessage::GetDisplayBcc() { return GetAsString(PR_DISPLAY_BCC_W); }
std::wstring TMAPIMessage::GetInternetMessageHeaders() { return GetAsString(PR_TRANSPORT_MESSAGE_HEADERS_W); }
std::wstring TMAPIMessage::GetConversationTopic() { return GetAsString(PR_CONVERSATION_TOPIC_W); }
TBytes TMAPIMessage::GetConversationIndex() { return GetAsBytes(PR_CONVERSATION_INDEX); }
TDateTime TMAPIMessage::GetSentOn() { return GetAsDateTime(PR_CLIENT_SUBMIT_TIME); }
TDateTime TMAPIMessage::GetReceivedTime() { return GetAsDateTime(PR_MESSAGE_DELIVERY_TIME); }
LONG TMAPIMessage::GetPriority() { return GetAsInteger(PR_PRIORITY); }
void TMAPIMessage::SetPriority(LONG AValue) { SetAsInteger(PR_PRIORITY, AValue); }

TMsgImportance TMAPIMessage::GetImportance() {
  LONG value = 0;
  // The exists flag lets ImportanceOf tell a missing value from a stored one.
  const bool exists = TryReadPropInteger(RequireObject(), PR_IMPORTANCE, value);
  return ImportanceOf(exists, value);
}

void TMAPIMessage::SetImportance(TMsgImportance AValue) { SetAsInteger(PR_IMPORTANCE, AValue); }

TMsgSensitivity TMAPIMessage::GetSensitivity() {
  const LONG value = GetAsInteger(PR_SENSITIVITY);
  // Values outside olNormal..olConfidential fall back to olNormal.
  return value >= olNormal && value <= olConfidential ? static_cast<TMsgSensitivity>(value) : olNormal;
}

void TMAPIMessage::SetSensitivity(TMsgSensitivity AValue) { SetAsInteger(PR_SENSITIVITY, AValue); }
LONG TMAPIMessage::GetInternetCodepage() { return GetAsInteger(PR_INTERNET_CPID); }
void TMAPIMessage::SetInternetCodepage(LONG AValue) { SetAsInteger(PR_INTERNET_CPID, AValue); }
LONG TMAPIMessage::GetSize() { return GetAsInteger(PR_MESSAGE_SIZE); }
LONG TMAPIMessage::GetMessageFlags() { return GetAsInteger(PR_MESSAGE_FLAGS); }
bool TMAPIMessage::GetHasAttachment() { return GetAsBoolean(PR_HASATTACH); }
// Unread means MSGFLAG_READ is clear.
bool TMAPIMessage::GetUnread() { return (GetMessageFlags() & MSGFLAG_READ) == 0; }

void TMAPIMessage::SetUnread(bool AValue) {
  // Marking read passes SUPPRESS_RECEIPT so no read receipt goes out. Marking unread passes
  // CLEAR_READ_FLAG.
  hr = Message()->SetReadFlag(AValue ? CLEAR_READ_FLAG : SUPPRESS_RECEIPT);
  Check(hr);
}

bool TMAPIMessage::GetReadReceiptRequested() { return GetAsBoolean(PR_READ_RECEIPT_REQUESTED); }
void TMAPIMessage::SetReadReceiptRequested(bool AValue) { SetAsBoolean(PR_READ_RECEIPT_REQUESTED, AValue); }
bool TMAPIMessage::GetDeliveryReportRequested() { return GetAsBoolean(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED); }
void TMAPIMessage::SetDeliveryReportRequested(bool AValue) {
  SetAsBoolean(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, AValue);
}

// ---- Categories ---------------------------------------------------------------------------------

bool TMAPIMessage::CategoriesTag(bool ACreate, ULONG& ATag) {
  // Reads ask TryNamedTag with false. When no mapping exists the result is false, which
  // GetCategories and ClearCategories treat as no categories.
  if (!ACreate) return TryNamedTag(Shared::kplPublicStrings, Shared::npsKeywords, ATag, false);
  ATag = NamedTag(Shared::kplPublicStrings, Shared::npsKeywords);
  return true;
}

std::vector<std::wstring> TMAPIMessage::GetCategories() {
  ULONG tag = 0;
  return CategoriesTag(false, tag) ? GetPropMVString(tag) : std::vector<std::wstring>{};
}

void TMAPIMessage::SetCategories(const std::vector<std::wstring>& AValue) {
  // Every name is checked before anything is written, so one overlong name leaves the stored list
  // unchanged.
  std::for_each(AValue.begin(), AValue.end(), CheckCategoryName);
  // An empty list deletes the property rather than storing an empty one.
  if (AValue.empty()) return ClearCategories();
  ULONG tag = 0;
  CategoriesTag(true, tag);
  SetPropMVString(tag, &AValue);
}

bool TMAPIMessage::HasCategory(const std::wstring& ACategory) {
  const std::vector<std::wstring> categories = GetCategories();
  return FindCategory(categories, ACategory) != categories.end();
}

void TMAPIMessage::AddCategory(const std::wstring& ACategory) {
  CheckCategoryName(ACategory);
  std::vector<std::wstring> categories = GetCategories();
  // A duplicate that differs only in case is not added again.
  if (FindCategory(categories, ACategory) != categories.end()) return;
  categories.push_back(ACategory);
  SetCategories(categories);
}

void TMAPIMessage::RemoveCategory(const std::wstring& ACategory) {
  std::vector<std::wstring> categories = GetCategories();
  const auto found = FindCategory(categories, ACategory);
  if (found == categories.end()) return;
  // Only the first match is removed. SetCategories then rewrites the list, or deletes it when it
  // has become empty.
  categories.erase(found);
  SetCategories(categories);
}

void TMAPIMessage::ClearCategories() {
  ULONG tag = 0;
  if (CategoriesTag(false, tag)) DeleteProperty(tag);
}

// ---- Saving, deleting, moving -------------------------------------------------------------------

void TMAPIMessage::Save() {
  BeforeSave();
  IMessage* message = Message();
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  // Opened without write access, the message cannot stay open for writing after the save.
  if (hr == MAPI_E_NO_ACCESS) hr = message->SaveChanges(0);
  Check(hr);
  // The message stops counting as new once its changes are saved.
  FIsNew = false;
}

void TMAPIMessage::Send(bool AMoveToSentItems) {
  const TBytes storeID = GetAsBytes(PR_STORE_ENTRYID);
  // The message's own store is needed, both for the Sent Items folder and for the send.
  if (storeID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);
  const TComPtr<IMAPISession> session = RequireSession(*this);
  const TComPtr<IMsgStore> store = OpenMsgStore(session.get(), storeID, true, false, false, false, 0, false, false);
  if (AMoveToSentItems) {
    const TBytes sentItems = ReadPropBytes(store.get(), PR_IPM_SENTMAIL_ENTRYID);
    if (sentItems.empty()) throw EMAPIError::CreateMAPI(store.get(), MAPI_E_NOT_FOUND);
    // The two options exclude each other. One property is set and the other deleted, so an earlier
    // choice cannot linger.
    DeleteProperty(PR_DELETE_AFTER_SUBMIT);
    SetAsBytes(PR_SENTMAIL_ENTRYID, sentItems);
  } else {
    DeleteProperty(PR_SENTMAIL_ENTRYID);
    SetAsBoolean(PR_DELETE_AFTER_SUBMIT, true);
  }
  // Pending changes, including the two properties above, are saved before SubmitMessage.
  Save();
  Check(Message()->SubmitMessage(FORCE_SUBMIT));
}

TComPtr<IMAPIFolder> TMAPIMessage::ParentFolder() {
  const TComPtr<IMAPISession> session = RequireSession(*this);
  // A new or unsaved message has no parent to open.
  if (FIsNew || GetID().empty()) throw EMAPIError::CreateMsg(L"the message has not been saved yet", MAPI_E_NOT_FOUND);
  TBytes parentID = GetAsBytes(PR_PARENT_ENTRYID);
  if (parentID.empty()) RaiseLastResult(MAPI_E_NOT_FOUND);
  return OpenFolderForWriting(session.get(), std::move(parentID));
}

void TMAPIMessage::Delete(bool APermanent) {
  const TComPtr<IMAPIFolder> parent = ParentFolder();
  TMAPIFolder folder(parent.get());
  folder.SetMAPISession(GetMAPISession().get());
  // Deletion goes through the parent folder with this message's id as the only entry. APermanent
  // is passed on.
  folder.DeleteMessages({GetID()}, APermanent);
}

void TMAPIMessage::Transfer(TMAPIProperty& ADest, bool AMove) {
  TComPtr<IMAPIFolder> destIntf;
  // ADest must be a folder object that answers IMAPIFolder. Anything else raises
  // MAPI_E_INVALID_PARAMETER.
  if (IMAPIProp* dest = ADest.GetMAPIObject(); dest != nullptr && ADest.GetMAPIObjType() == omFOLDER)
    dest->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(destIntf.put()));
  if (!destIntf) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_PARAMETER);
  const TComPtr<IMAPIFolder> parent = ParentFolder();
  TMAPIFolder source(parent.get());
  // A folder wrapper of the caller's reloads its tables; any other folder object gets a passing one.
  std::unique_ptr<TMAPIFolder> passing;
  auto* dest = dynamic_cast<TMAPIFolder*>(&ADest);
  // passing owns the temporary wrapper until Transfer returns, after the move or copy.
  if (dest == nullptr) dest = (passing = std::make_unique<TMAPIFolder>(destIntf.get())).get();
  if (AMove)
    source.MoveMessagesTo(*dest, {GetID()});
  else
    source.CopyMessagesTo(*dest, {GetID()});
}

void TMAPIMessage::MoveTo(TMAPIProperty& ADest) { Transfer(ADest, true); }
void TMAPIMessage::CopyTo(TMAPIProperty& ADest) { Transfer(ADest, false); }

// ---- Sent representing --------------------------------------------------------------------------

bool TMAPIMessage::IsSentOnBehalf() {
  // With no entry id of any type and no address there is nothing to compare, so the message is not
  // sent on behalf.
  if (!IsPropExists(CHANGE_PROP_TYPE(PR_SENT_REPRESENTING_ENTRYID, PT_UNSPECIFIED)) &&
      GetSentRepresentingEmailAddress().empty())
    return false;
  // Entry ids are compared by the session first. On a failed comparison the search keys are tried,
  // then the address type and address without case.
  TBytes representing = GetAsBytes(PR_SENT_REPRESENTING_ENTRYID), sender = GetAsBytes(PR_SENDER_ENTRYID);
  if (!representing.empty() && !sender.empty()) {
    if (const TComPtr<IMAPISession> session = GetMAPISession()) {
      ULONG same = 0;
      const HRESULT result = session->CompareEntryIDs(
          static_cast<ULONG>(representing.size()), reinterpret_cast<LPENTRYID>(representing.data()),
          static_cast<ULONG>(sender.size()), reinterpret_cast<LPENTRYID>(sender.data()), 0, &same);
      // A same value of 0 means different identities, i.e. sent on behalf.
      if (SUCCEEDED(result)) return same == 0;
    }
  }
  if (IsPropExists(PR_SENT_REPRESENTING_SEARCH_KEY) && IsPropExists(PR_SENDER_SEARCH_KEY)) {
    const TBytes a = GetAsBytes(PR_SENT_REPRESENTING_SEARCH_KEY), b = GetAsBytes(PR_SENDER_SEARCH_KEY);
    // The search keys are compared byte for byte.
    return a != b;
  }
  return !(SameTextNoCase(GetSentRepresentingEmailType(), GetSenderEmailType()) &&
           SameTextNoCase(GetSentRepresentingEmailAddress(), GetSenderEmailAddress()));
}

void TMAPIMessage::SetSentRepresenting(const std::wstring& AName, const std::wstring& AAddressType,
                                       const std::wstring& AAddress) {
  if (AAddress.empty())
    throw EMAPIError::CreateMsg(L"SetSentRepresenting: an address is needed", MAPI_E_INVALID_PARAMETER);
  // With both defaults, ("", "", "a@b") gives name "a@b" and type "SMTP".
  const std::wstring type = AAddressType.empty() ? L"SMTP" : AAddressType;
  const std::wstring name = AName.empty() ? AAddress : AName;
  const TBytes entryID = OneOffEntryID(name, type, AAddress, MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO);
  // The search key is ADDRTYPE:ADDRESS in upper case, 8-bit and terminated (MS-OXCDATA 2.2.5.1).
  TBytes searchKey = Shared::TextToBytes(UpperCase(type) + L":" + UpperCase(AAddress), ::GetACP());
  searchKey.push_back(0);
  WriteIdentity(*this, kSentRepresentingTags, {name, type, AAddress, entryID, searchKey});
}

void TMAPIMessage::SetSentRepresenting(const TBytes& AEntryID) {
  if (AEntryID.empty()) throw EMAPIError::CreateMsg(L"an address-book entry id is needed", MAPI_E_INVALID_PARAMETER);
  WriteIdentity(*this, kSentRepresentingTags, AddressBookIdentity(RequireSession(*this).get(), AEntryID));
}

void TMAPIMessage::SetSendAs(const TBytes& AEntryID) {
  if (AEntryID.empty()) throw EMAPIError::CreateMsg(L"an address-book entry id is needed", MAPI_E_INVALID_PARAMETER);
  const TAddressIdentity identity = AddressBookIdentity(RequireSession(*this).get(), AEntryID);
  WriteIdentity(*this, kSentRepresentingTags, identity);
  // A copy with SearchKey 0 keeps the sender search key when the entry has none, while the
  // sent-representing one is deleted.
  TIdentityTags sender = kSenderTags;
  if (identity.SearchKey.empty()) sender.SearchKey = 0;
  WriteIdentity(*this, sender, identity);
}

void TMAPIMessage::SetSentRepresentingSelf() {
  const TComPtr<IMAPISession> session = RequireSession(*this);
  ULONG size = 0;
  TMAPIBuffer<ENTRYID> identity;  // freed on every path, the warning's entry id too
  const HRESULT result = session->QueryIdentity(&size, identity.put());
  if (FAILED(result))
    throw EMAPIError::CreateMsg(L"SetSentRepresentingSelf: the profile has no identity (IMAPISession.QueryIdentity)",
                                MAPI_E_NOT_FOUND);
  // MAPI_W_NO_SERVICE is a success code, so FAILED lets it through and it needs its own check.
  // Both cases raise MAPI_E_NOT_FOUND.
  if (result == MAPI_W_NO_SERVICE)
    throw EMAPIError::CreateMsg(L"SetSentRepresentingSelf: the profile has no primary identity (MAPI_W_NO_SERVICE)",
                                MAPI_E_NOT_FOUND);
  SetSentRepresenting(BufferToBytes(size, identity.get()));
}

// ---- TMAPIMessageRow ----------------------------------------------------------------------------

std::wstring TMAPIMessageRow::GetMessageClass() { return RowText(*this, PR_MESSAGE_CLASS_W); }
std::wstring TMAPIMessageRow::GetSubject() { return RowText(*this, PR_SUBJECT_W); }
std::wstring TMAPIMessageRow::GetSentRepresentingName() { return RowText(*this, PR_SENT_REPRESENTING_NAME_W); }
std::wstring TMAPIMessageRow::GetSenderName() { return RowText(*this, PR_SENDER_NAME_W); }
TDateTime TMAPIMessageRow::GetSentOn() { return RowTime(*this, PR_CLIENT_SUBMIT_TIME); }
TDateTime TMAPIMessageRow::GetReceivedTime() { return RowTime(*this, PR_MESSAGE_DELIVERY_TIME); }

LONG TMAPIMessageRow::GetSize() {
  // A missing size column gives 0.
  const SPropValue* value = FindValue(PR_MESSAGE_SIZE);
  return value ? value->Value.l : 0;
}

bool TMAPIMessageRow::GetHasAttachment() {
  const SPropValue* value = FindValue(PR_HASATTACH);
  // A missing column counts as no attachment.
  return value && value->Value.b;
}

bool TMAPIMessageRow::GetUnread() {
  const SPropValue* value = FindValue(PR_MESSAGE_FLAGS);
  // A row without the flags column counts as unread.
  return value == nullptr || (value->Value.l & MSGFLAG_READ) == 0;
}

TMsgImportance TMAPIMessageRow::GetImportance() {
  const SPropValue* value = FindValue(PR_IMPORTANCE);
  return ImportanceOf(value != nullptr, value ? value->Value.l : 0);
}

// ---- TMAPIMessages ------------------------------------------------------------------------------

TMAPIMessages::TMAPIMessages(IMAPITable* oTable) : TMAPITable(oTable) {
  // These are the columns the row getters read. A getter whose column is not listed finds no value
  // and returns its default.
  SetColumnsTags({PR_INSTANCE_KEY, PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_SUBJECT_W, PR_SENDER_NAME_W,
                  PR_SENT_REPRESENTING_NAME_W, PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_SIZE,
                  PR_MESSAGE_FLAGS, PR_HASATTACH, PR_IMPORTANCE});
}

std::unique_ptr<TMAPITableRow> TMAPIMessages::CreateRow(const TRowBatch& ABatch, ULONG AIndex) {
  // Rows are made as TMAPIMessageRow so GetMessageRow can hand them back typed.
  return std::make_unique<TMAPIMessageRow>(ABatch, AIndex);
}

TMAPIMessageRow* TMAPIMessages::GetMessageRow(int Index) { return LinkedRow<TMAPIMessageRow>(Index); }

std::unique_ptr<TMAPIMessage> TMAPIMessages::OpenMessage(int Index) {
  TMAPIMessageRow* row = GetMessageRow(Index);
  // A null row, e.g. an index outside the loaded rows, raises.
  if (row == nullptr) throw EMAPIError(L"Index was out of range.");
  return OpenMessage(row->GetEntryID());
}

std::unique_ptr<TMAPIMessage> TMAPIMessages::OpenMessage(const TBytes&) {
  // On this class, opening a message by entry id raises MAPI_E_NO_SUPPORT.
  throw EMAPIError::CreateMsg(L"this message collection is not attached to a folder", MAPI_E_NO_SUPPORT);
}

}  // namespace Corvane
