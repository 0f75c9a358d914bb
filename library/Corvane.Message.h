// TMAPIMessage: the wrapper of one IMessage. Typed envelope properties, categories, the read state,
// the sender and sent-representing identities, saving, deleting, moving and copying.
// TMAPIMessages is a contents table whose rows (TMAPIMessageRow) give the same envelope fields
// without opening the messages.
#pragma once

#include "Corvane.Attachment.h"
#include "Corvane.Common.Types.h"
#include "Corvane.PropertyObj.h"
#include "Corvane.Recipient.h"
#include "Corvane.Table.h"
#include "Shared.FollowUpFlags.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// The item kind of a message class: the first known class that is the whole class or a dotted
// prefix of it, ignoring case.
TMsgType ItemClassType(const std::wstring& AMessageClass);
// The same, except that a report ("REPORT.<class>.<kind>") has the kind of the class it reports on.
TMsgType MsgTypeOfClass(const std::wstring& AMessageClass);

class TMAPIMessage : public TMAPIProperty {
 public:
  // AIsNew: the message was just created by its folder and was never saved.
  explicit TMAPIMessage(MAPI::IMessage* AMessage, bool AIsNew = false);
  ~TMAPIMessage() override;

  MAPI::IMessage* GetMAPIObject() override;
  // SaveChanges, keeping the message open for writing; afterwards it is no longer new.
  void Update() override;

  // The message's recipient table, made on first use; the message owns it.
  TMAPIRecipients& GetRecipients();
  // The message's attachments, made on first use; the message owns them.
  TMAPIAttachments& GetAttachments();
  // AAttachment's embedded message, opened on first use and kept for that attachment; the message
  // owns it.
  TMAPIMessage& EmbeddedMessage(TMAPIAttachment& AAttachment);

  // False when the message lives in a store (PR_STORE_ENTRYID or PR_MDB_PROVIDER), read once.
  bool IsStoreless();
  bool IsNew() const { return FIsNew; }

  // Envelope. A missing property reads as empty, false or 0.
  std::wstring GetMessageClass();
  void SetMessageClass(const std::wstring& AValue);
  TMsgType GetMsgType();
  std::wstring GetSubject();
  void SetSubject(const std::wstring& AValue);
  std::wstring GetSenderName();
  std::wstring GetSenderEmailAddress();
  std::wstring GetSenderEmailType();
  // PR_SENDER_SMTP_ADDRESS, or the sender's address when its type is SMTP.
  std::wstring GetSenderSmtpAddress();
  std::wstring GetSentRepresentingName();
  std::wstring GetSentRepresentingEmailAddress();
  std::wstring GetSentRepresentingEmailType();
  std::wstring GetSentRepresentingSmtpAddress();
  TBytes GetSentRepresentingEntryID();
  std::wstring GetDisplayTo();
  std::wstring GetDisplayCc();
  std::wstring GetDisplayBcc();
  std::wstring GetInternetMessageHeaders();
  std::wstring GetConversationTopic();
  TBytes GetConversationIndex();
  TDateTime GetSentOn();
  TDateTime GetReceivedTime();
  LONG GetPriority();
  void SetPriority(LONG AValue);
  // Missing or out of range: miNormal.
  TMsgImportance GetImportance();
  void SetImportance(TMsgImportance AValue);
  // Out of range: olNormal.
  TMsgSensitivity GetSensitivity();
  void SetSensitivity(TMsgSensitivity AValue);
  LONG GetInternetCodepage();
  void SetInternetCodepage(LONG AValue);
  LONG GetSize();
  LONG GetMessageFlags();
  bool GetHasAttachment();
  // MSGFLAG_READ clear. Writing calls SetReadFlag, which the store applies at once.
  bool GetUnread();
  void SetUnread(bool AValue);
  bool GetReadReceiptRequested();
  void SetReadReceiptRequested(bool AValue);
  bool GetDeliveryReportRequested();
  void SetDeliveryReportRequested(bool AValue);

  // Categories: the Keywords property of PS_PUBLIC_STRINGS. Names are compared ignoring case;
  // each must be shorter than 256 characters, checked before anything is written.
  std::vector<std::wstring> GetCategories();
  // An empty list deletes the property.
  void SetCategories(const std::vector<std::wstring>& AValue);
  bool HasCategory(const std::wstring& ACategory);
  void AddCategory(const std::wstring& ACategory);
  void RemoveCategory(const std::wstring& ACategory);
  void ClearCategories();

  // The before-save hook, then SaveChanges; a message opened without write access is saved once
  // more without keeping it open. Another writer's newer change (MAPI_E_OBJECT_CHANGED) raises.
  void Save();
  // Saves and submits the message (FORCE_SUBMIT); afterwards the sent message lies in the store's
  // Sent Items folder (AMoveToSentItems) or is deleted. The store must have a Sent Items folder when
  // the message is to go there.
  void Send(bool AMoveToSentItems);
  // Moves the message to the store's Deleted Items folder, or deletes it for good when APermanent
  // or when it already lies there.
  void Delete(bool APermanent);
  // ADest must be a folder.
  void MoveTo(TMAPIProperty& ADest);
  void CopyTo(TMAPIProperty& ADest);

  // Whether someone other than the sender is named as the one the message was sent for.
  bool IsSentOnBehalf();
  // Names a one-off address as the one the message is sent for; AAddressType defaults to "SMTP",
  // AName to the address.
  void SetSentRepresenting(const std::wstring& AName, const std::wstring& AAddressType, const std::wstring& AAddress);
  // Names the address-book entry AEntryID (opened through the session's address book) as the one
  // the message is sent for: its name, address type, address and search key.
  void SetSentRepresenting(const TBytes& AEntryID);
  // As SetSentRepresenting(AEntryID), and the same entry becomes the sender.
  void SetSendAs(const TBytes& AEntryID);
  // Sent for the session's primary identity (IMAPISession::QueryIdentity); a profile without one
  // raises MAPI_E_NOT_FOUND.
  void SetSentRepresentingSelf();

  // Follow-up flags and reminders (MS-OXOFLAG, MS-OXORMDR). Date-time arguments are local time, 0
  // meaning no date; a refused target, a missing time, misordered dates, a date the swapped data
  // cannot hold and a message that is no draft raise before anything is written. None of them saves.
  Shared::TFollowUpFlag FollowUpFlag();
  void SetBasicFlag(const std::wstring& ARequest);
  void SetColorFlag(Shared::TFollowUpColor AColor, const std::wstring& ARequest);
  void SetTimeFlag(TDateTime AStartDate, TDateTime ADueDate, const std::wstring& ARequest,
                   const std::wstring& AToDoTitle);
  // Plain messages also lose PR_FOLLOWUP_ICON, which exists only while flagged.
  void MarkFlagComplete();
  void ClearFlag();
  void SetFlagReminder(TDateTime ATime);
  void ClearFlagReminder();
  // With a reminder, PR_REPLY_TIME carries it (the recipients' reminder), else AReplyBy.
  void SetRecipientFlag(const std::wstring& ARequest, TDateTime AReplyBy, TDateTime AReminder);
  void SetSenderFlag(TDateTime AStartDate, TDateTime ADueDate, const std::wstring& ARequest, TDateTime AReminder);
  // After sending: swaps the sender's flag in when PR_SWAPPED_TODO_STORE names this message's store
  // (same bytes, or the session's CompareEntryIDs says so); false without PR_SWAPPED_TODO_STORE.
  bool ProcessSentFlag();
  bool IsReminderIgnored();
  bool GetReminderSet();
  TDateTime GetReminderTime();
  TDateTime GetReminderSignalTime();
  // Whether SnoozeReminder gave a signal time since the wrapper was made.
  bool GetSignalTimeGiven() const { return FSignalTimeGiven; }
  virtual TDateTime ReminderDueTime(TDateTime AEndOfDay);
  virtual void DismissReminder();
  virtual void SnoozeReminder(TDateTime AUntil);

 protected:
  // Runs before every save; item classes complete their properties here.
  virtual void BeforeSave() {}

 private:
  MAPI::IMessage* Message() { return static_cast<MAPI::IMessage*>(RequireObject()); }
  // The SMTP address property, or else the address when its type is SMTP.
  std::wstring SmtpAddressOf(ULONG ASmtpTag, ULONG ATypeTag, ULONG AAddressTag);
  // The Keywords tag; false when the store does not know the name and ACreate is not set.
  bool CategoriesTag(bool ACreate, ULONG& ATag);
  // The folder the saved message lies in, opened for writing through the session.
  TComPtr<MAPI::IMAPIFolder> ParentFolder();
  void Transfer(TMAPIProperty& ADest, bool AMove);

  std::unique_ptr<TMAPIRecipients> FRecipients;
  std::unique_ptr<TMAPIAttachments> FAttachments;
  std::map<const TMAPIAttachment*, std::unique_ptr<TMAPIMessage>> FEmbedded;
  bool FIsNew;
  int FStoreless = 0;  // 0 not known yet, 1 without a store, 2 in a store
  bool FSignalTimeGiven = false;
};

// One row of a contents table; missing values read as empty, 0, false, miNormal, and a row
// without PR_MESSAGE_FLAGS as unread.
class TMAPIMessageRow : public TMAPITableRow {
 public:
  using TMAPITableRow::TMAPITableRow;

  std::wstring GetMessageClass();
  std::wstring GetSubject();
  std::wstring GetSentRepresentingName();
  std::wstring GetSenderName();
  TDateTime GetSentOn();
  TDateTime GetReceivedTime();
  LONG GetSize();
  bool GetHasAttachment();
  bool GetUnread();
  TMsgImportance GetImportance();
};

// A contents table with the envelope columns; its messages open through the folder it belongs to
// (TMAPIFolderMessages).
class TMAPIMessages : public TMAPITable {
 public:
  explicit TMAPIMessages(MAPI::IMAPITable* oTable);

  std::unique_ptr<TMAPITableRow> CreateRow(const TRowBatch& ABatch, ULONG AIndex) override;
  // The row with the table as owner and the table's session; null when there is no such row.
  TMAPIMessageRow* GetMessageRow(int Index);
  // The message of row Index; the caller owns it.
  std::unique_ptr<TMAPIMessage> OpenMessage(int Index);
  // Raises MAPI_E_NO_SUPPORT: a table of its own has no folder to open messages through.
  virtual std::unique_ptr<TMAPIMessage> OpenMessage(const TBytes& AEntryID);
};

}  // namespace Corvane
