// TMAPIMessage over the simulator's mailbox: the item kind of a class, importance and sensitivity,
// categories, the read state (also as another process sees it), sent-on-behalf, saving, deleting,
// moving and copying; TMAPIMessages rows.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "Corvane.PropValues.h"
#include "SessionFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SessionTest {
namespace {

// The Keywords name of PS_PUBLIC_STRINGS, as the store resolved it; 0 when it does not know it.
ULONG KeywordsTag(TMAPIMessage& AMessage) {
  // TryNamedTag reports success through its return value; on false the function returns 0 whatever
  // tag holds, so callers treat 0 as "the store has no tag for Keywords" and must check it before
  // use.
  ULONG tag = 0;
  return AMessage.TryNamedTag(Shared::kplPublicStrings, Shared::npsKeywords, tag, false) ? tag : 0;
}

// Fixture over MailboxTest, whose FInbox, FMailbox and FData the helpers use; each helper reads
// back through the store or another process rather than trusting the object that did the writing.
class MessageTest : public MailboxTest {
 protected:
  // A saved IPM.Note in the Inbox, opened again as the folder opens it.
  std::unique_ptr<TMAPIMessage> Saved(const std::wstring& ASubject) {
    // The result of SavedMessage goes straight to OpenMessage, so callers get an object the folder
    // opened anew and read its properties from the store, not from the writer's cached values.
    return FInbox->OpenMessage(SavedMessage(*FInbox, ASubject));
  }

  // The Inbox as another process (mapisim-admin) lists it.
  std::string InboxListedByAnotherProcess() {
    // Runs the separately built admin program with the arguments inbox, Work and the fixture's
    // data path, so the listing shows only what was written to that shared data and nothing held
    // in this process.
    const CorvaneTest::TRun run = CorvaneTest::RunProgram(CorvaneTest::BuiltFile(CORVANE_ADMIN_EXE),
                                                          {L"inbox", L"Work", L"--data", FData.Path()});
    // A nonzero exit fails the test with the program's output attached, but the output is still
    // returned so the caller's own check can report on it too.
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    return run.Output;
  }

  // Reload comes before GetMessages so the count takes in moves, copies and deletes made through
  // other objects since the folder's rows were last read.
  int CountIn(TMAPIFolder& AFolder) {
    AFolder.Reload();
    return AFolder.GetMessages().GetCount();
  }
};

// The expectations show how MsgTypeOfClass matches: case is ignored (ipm.note.SMIME), a REPORT.
// prefix before IPM.Note still counts as a message, a known class matches only up to a dot or the
// end (IPM.Noteworthy is unknown), and classes with no listed kind, a bare REPORT. and the empty
// string are unknown.
TEST(MsgType, ByTheDottedPrefixOfTheClass) {
  const std::pair<const wchar_t*, TMsgType> cases[] = {
      {L"IPM.Note", oMessage},
      {L"ipm.note.SMIME", oMessage},
      {L"REPORT.IPM.Note.NDR", oMessage},
      {L"IPM.Noteworthy", oUnknown},
      {L"IPM.Schedule.Meeting.Request", oUnknown},
      {L"IPM.TaskRequest.Accept", oUnknown},
      {L"IPM.Task", oTask},
      {L"IPM.Appointment.Birthday", oAppointment},
      {L"IPM.Contact", oContact},
      {L"IPM.DistList", oDistList},
      {L"IPM.Activity", oJournal},
      {L"IPM.StickyNote", oStickyNote},
      {L"IPM.Post.Rss", oPost},
      {L"REPORT.", oUnknown},
      {L"", oUnknown},
  };
  // The class goes into the failure message, so a failing case names itself.
  for (const auto& [messageClass, type] : cases) EXPECT_EQ(MsgTypeOfClass(messageClass), type) << messageClass;
}

TEST_F(MessageTest, NewSavedAndStoredState) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Task");
  EXPECT_TRUE(message->IsNew());
  EXPECT_EQ(message->GetMsgType(), oTask);
  message->SetSubject(L"plan");
  // After Save the object must stop reporting new or storeless; only then does GetID give an id
  // that OpenMessage below accepts.
  message->Save();
  EXPECT_FALSE(message->IsNew());
  EXPECT_FALSE(message->IsStoreless());
  const std::unique_ptr<TMAPIMessage> reopened = FInbox->OpenMessage(message->GetID());
  EXPECT_FALSE(reopened->IsNew());
  EXPECT_EQ(reopened->GetSubject(), L"plan");
  EXPECT_EQ(reopened->GetMessageClass(), L"IPM.Task");
}

// Stored PR_IMPORTANCE / PR_SENSITIVITY values (nullopt: missing) and how the message and its
// contents-table row read them.
TEST_F(MessageTest, ImportanceAndSensitivityOutOfRangeReadAsNormal) {
  // Stored empty means neither property is written; otherwise the same number goes into both, so
  // one case checks both mappings.
  struct TCase {
    std::optional<LONG> Stored;
    TMsgImportance Importance;
    TMsgSensitivity Sensitivity;
  };
  // Traced: missing reads normal/normal; 0 is low importance but normal sensitivity; 2 is high and
  // private; 3 lies outside the importance range so it reads normal, yet is confidential; 7 and -1
  // lie outside both ranges and read normal for both.
  const TCase cases[] = {
      {std::nullopt, miNormal, olNormal}, {0, miLow, olNormal},    {2, miHigh, olPrivate},
      {3, miNormal, olConfidential},      {7, miNormal, olNormal}, {-1, miNormal, olNormal},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TMAPIMessage> created = FInbox->CreateMessage(L"IPM.Note");
    created->SetSubject(L"importance case");
    if (c.Stored) {
      created->SetAsInteger(PR_IMPORTANCE, *c.Stored);
      created->SetAsInteger(PR_SENSITIVITY, *c.Stored);
    }
    created->Save();
    const std::unique_ptr<TMAPIMessage> message = FInbox->OpenMessage(created->GetID());
    const std::wstring label = c.Stored ? std::to_wstring(*c.Stored) : L"missing";
    EXPECT_EQ(message->GetImportance(), c.Importance) << label;
    EXPECT_EQ(message->GetSensitivity(), c.Sensitivity) << label;
    // The rows reference is taken first and the folder reloaded after, so the test relies on that
    // same rows object being refreshed to include the message just saved.
    TMAPIFolderMessages& rows = FInbox->GetMessages();
    FInbox->Reload();
    // FindPositionByEntryID gives the position that GetMessageRow reads; the assertion covers a
    // row that could not be found.
    TMAPIMessageRow* row = rows.GetMessageRow(rows.FindPositionByEntryID(message->GetID()));
    ASSERT_NE(row, nullptr) << label;
    // The row reads importance from the contents-table column, and must map out-of-range values
    // the same way the opened message does.
    EXPECT_EQ(row->GetImportance(), c.Importance) << label;
    // Deleted for good (true) so the Inbox does not collect one leftover row per case.
    FInbox->DeleteMessages({message->GetID()}, true);
  }
}

TEST_F(MessageTest, CategoryNamesUpTo255CharactersAndIgnoringCase) {
  const std::unique_ptr<TMAPIMessage> message = Saved(L"categories");
  // 255 characters is the longest accepted name and 256 the shortest refused.
  const std::wstring longest(255, L'c'), tooLong(256, L'x');
  message->AddCategory(L"Projects");
  // Differing only in case, this is a duplicate: the expected list keeps the first spelling,
  // Projects, and adds nothing.
  message->AddCategory(L"projects");
  message->AddCategory(longest);
  EXPECT_EQ(message->GetCategories(), (std::vector<std::wstring>{L"Projects", longest}));
  EXPECT_TRUE(message->HasCategory(L"PROJECTS"));
  // HasCategory ignores case but compares whole names, so a prefix does not match.
  EXPECT_FALSE(message->HasCategory(L"Project"));

  const std::wstring expected =
      L"A category name must be shorter than 256 characters (MS-OXCMSG 2.2.1.17): \"" + tooLong + L"\".";
  // Both ways of writing the long name must refuse with the same text and code.
  const std::function<void()> refused[] = {
      [&] { message->AddCategory(tooLong); },
      [&] {
        // Travel alone would be valid, yet the whole call is refused: the check after each refusal
        // expects the earlier list unchanged, with Travel absent.
        message->SetCategories({L"Travel", tooLong});
      },
  };
  for (const auto& action : refused) {
    EXPECT_EQ(MessageOf(action), expected);
    // E_FAIL is expected here because the refusal is raised by the library itself, with no MAPI
    // call failing.
    EXPECT_EQ(CodeOf(action), E_FAIL) << "a message of the library's own, without a MAPI code";
    EXPECT_EQ(message->GetCategories(), (std::vector<std::wstring>{L"Projects", longest})) << "nothing written";
  }
  // Only the accepted categories are saved; reopening shows the refusals wrote nothing.
  message->Save();
  EXPECT_EQ(FInbox->OpenMessage(message->GetID())->GetCategories(), (std::vector<std::wstring>{L"Projects", longest}));
}

TEST_F(MessageTest, RemovingTheLastCategoryDeletesKeywords) {
  const std::unique_ptr<TMAPIMessage> message = Saved(L"categories");
  message->SetCategories({L"Travel", L"Budget"});
  // RemoveCategory ignores case, and removing a name that is not there is no error and changes
  // nothing.
  message->RemoveCategory(L"TRAVEL");
  message->RemoveCategory(L"not there");
  EXPECT_EQ(message->GetCategories(), std::vector<std::wstring>{L"Budget"});
  message->Save();
  const std::unique_ptr<TMAPIMessage> reopened = FInbox->OpenMessage(message->GetID());
  // The Keywords tag is resolved through the reopened message; 0 would mean unresolved, so the
  // assertion comes before any use.
  const ULONG keywords = KeywordsTag(*reopened);
  ASSERT_NE(keywords, 0u);
  ASSERT_TRUE(reopened->IsPropExists(keywords));
  // Removing the last category deletes the Keywords property at once on the object rather than
  // leaving an empty list behind.
  reopened->RemoveCategory(L"budget");
  EXPECT_FALSE(reopened->IsPropExists(keywords));
  reopened->Save();
  // After Save the property stays absent in the store, and GetCategories reads that as an empty
  // list.
  EXPECT_FALSE(FInbox->OpenMessage(message->GetID())->IsPropExists(keywords));
  EXPECT_TRUE(FInbox->OpenMessage(message->GetID())->GetCategories().empty());
}

TEST_F(MessageTest, UnreadCallsSetReadFlagAndPersistsAtOnce) {
  const std::unique_ptr<TMAPIMessage> message = Saved(L"Read state");
  struct TCase {
    bool Unread;
    uint32_t Flags;
    const char* Listed;
  };
  // Marking unread must call SetReadFlag with CLEAR_READ_FLAG and marking read with
  // SUPPRESS_RECEIPT; Listed is the read-state column text the admin program prints.
  const TCase cases[] = {{true, CLEAR_READ_FLAG, "  unread  "}, {false, SUPPRESS_RECEIPT, "  read    "}};
  for (const TCase& c : cases) {
    // Clearing the log means CallsOf sees only the calls this SetUnread makes.
    CorvaneTest::SimCallLogClear();
    message->SetUnread(c.Unread);
    const auto calls = CallsOf(L"IMessage::SetReadFlag");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Flags, c.Flags);
    EXPECT_EQ(message->GetUnread(), c.Unread);
    // Reopened without any Save, so the state must already be in the store when SetUnread returns.
    EXPECT_EQ(FInbox->OpenMessage(message->GetID())->GetUnread(), c.Unread) << "stored without SaveChanges";
    const std::string listed = InboxListedByAnotherProcess();
    // The listed line must hold the case's state text followed by normal and the subject, as
    // another process reads it.
    EXPECT_NE(listed.find(std::string(c.Listed) + "normal  Read state"), std::string::npos) << listed;
  }
  // With SetReadFlag failing, the MAPI code reaches the caller as the exception's code.
  Inject(L"IMessage::SetReadFlag", MAPI_E_NO_ACCESS);
  EXPECT_EQ(CodeOf([&] { message->SetUnread(true); }), MAPI_E_NO_ACCESS);
}

TEST_F(MessageTest, SaveKeepsAnotherWritersChange) {
  struct TCase {
    HRESULT Fault;
    HRESULT Raised;
    std::vector<uint32_t> SaveFlags;
  };
  // Each case names the fault injected into SaveChanges, the code Save is expected to raise and
  // the flags of every SaveChanges call in order.
  const TCase cases[] = {
      {S_OK, S_OK, {KEEP_OPEN_READWRITE}},
      // Opened without write access: saved once more without keeping it open.
      {MAPI_E_NO_ACCESS, S_OK, {KEEP_OPEN_READWRITE, 0}},
      // Another writer saved first: no FORCE_SAVE over its change.
      {MAPI_E_OBJECT_CHANGED, MAPI_E_OBJECT_CHANGED, {KEEP_OPEN_READWRITE}},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
    message->SetSubject(L"save case");
    CorvaneTest::SimCallLogClear();
    // In the no-access case the retry with flags 0 succeeds, so the expectations rely on the
    // injected fault hitting one call only.
    if (c.Fault != S_OK) Inject(L"IMAPIProp::SaveChanges", c.Fault);
    EXPECT_EQ(CodeOf([&] { message->Save(); }), c.Raised);
    std::vector<uint32_t> flags;
    // Gathers the flags of every SaveChanges logged since the clear, retries included.
    for (const auto& call : CallsOf(L"IMAPIProp::SaveChanges")) flags.push_back(call.Flags);
    EXPECT_EQ(flags, c.SaveFlags) << std::hex << c.Fault;
    // The message stays new exactly when Save raised, so a refused save is not reported as stored.
    EXPECT_EQ(message->IsNew(), c.Raised != S_OK);
  }
}

// Sender and sent-representing values and whether the message reads as sent on behalf.
TEST_F(MessageTest, IsSentOnBehalf) {
  // One-off entry ids for two different addresses, used to set the sender and sent-representing
  // entry ids.
  const TBytes kim = OneOffEntryID(L"Kim", L"SMTP", L"kim@corvane.example", MAPI_ONE_OFF_UNICODE);
  const TBytes sam = OneOffEntryID(L"Sam", L"SMTP", L"sam@corvane.example", MAPI_ONE_OFF_UNICODE);
  // Short byte strings used as search keys; the cases depend only on whether two of them are
  // equal.
  const TBytes kimKey{'S', 'M', 'T', 'P', ':', 'K', 0}, samKey{'S', 'M', 'T', 'P', ':', 'S', 0};
  struct TCase {
    const char* Name;
    std::vector<std::pair<ULONG, TValue>> Props;
    bool Expected;
  };
  // Wraps a literal as a text TValue so the loop below can tell text values from byte values.
  const auto text = [](const wchar_t* AText) { return TValue(std::wstring(AText)); };
  // The cases rank the evidence: entry ids decide over search keys, search keys decide over
  // addresses, addresses compare ignoring case, and a message with no sent-representing values is
  // not sent on behalf.
  const TCase cases[] = {
      {"nothing sent for anyone", {{PR_SENDER_EMAIL_ADDRESS_W, text(L"sam@corvane.example")}}, false},
      {"same address in another case",
       {{PR_SENDER_ADDRTYPE_W, text(L"SMTP")},
        {PR_SENDER_EMAIL_ADDRESS_W, text(L"sam@corvane.example")},
        {PR_SENT_REPRESENTING_ADDRTYPE_W, text(L"smtp")},
        {PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, text(L"Sam@Corvane.Example")}},
       false},
      {"another address",
       {{PR_SENDER_ADDRTYPE_W, text(L"SMTP")},
        {PR_SENDER_EMAIL_ADDRESS_W, text(L"sam@corvane.example")},
        {PR_SENT_REPRESENTING_ADDRTYPE_W, text(L"SMTP")},
        {PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, text(L"kim@corvane.example")}},
       true},
      {"equal search keys decide over the addresses",
       {{PR_SENDER_EMAIL_ADDRESS_W, text(L"sam@corvane.example")},
        {PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, text(L"kim@corvane.example")},
        {PR_SENDER_SEARCH_KEY, TValue(samKey)},
        {PR_SENT_REPRESENTING_SEARCH_KEY, TValue(samKey)}},
       false},
      {"different search keys",
       {{PR_SENDER_EMAIL_ADDRESS_W, text(L"sam@corvane.example")},
        {PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, text(L"sam@corvane.example")},
        {PR_SENDER_SEARCH_KEY, TValue(samKey)},
        {PR_SENT_REPRESENTING_SEARCH_KEY, TValue(kimKey)}},
       true},
      {"the same entry", {{PR_SENDER_ENTRYID, TValue(sam)}, {PR_SENT_REPRESENTING_ENTRYID, TValue(sam)}}, false},
      {"different entries decide over equal search keys",
       {{PR_SENDER_ENTRYID, TValue(sam)},
        {PR_SENT_REPRESENTING_ENTRYID, TValue(kim)},
        {PR_SENDER_SEARCH_KEY, TValue(samKey)},
        {PR_SENT_REPRESENTING_SEARCH_KEY, TValue(samKey)}},
       true},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
    for (const auto& [tag, value] : c.Props) {
      // Text values go through SetAsString and every other value through SetAsBytes; the message
      // is never saved, so IsSentOnBehalf reads the unsaved values.
      if (const std::wstring* s = value.AsText())
        message->SetAsString(tag, *s);
      else
        message->SetAsBytes(tag, value.As<TBytes>());
    }
    EXPECT_EQ(message->IsSentOnBehalf(), c.Expected) << c.Name;
  }
}

TEST_F(MessageTest, SetSentRepresentingWritesAOneOffIdentity) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  message->SetAsString(PR_SENDER_ADDRTYPE_W, L"SMTP");
  message->SetAsString(PR_SENDER_EMAIL_ADDRESS_W, L"sam@corvane.example");
  // With empty name and type, the expectations show the name falling back to the address and the
  // type to SMTP.
  message->SetSentRepresenting(L"", L"", L"kim@corvane.example");
  EXPECT_EQ(message->GetSentRepresentingName(), L"kim@corvane.example");
  EXPECT_EQ(message->GetSentRepresentingEmailType(), L"SMTP");
  EXPECT_EQ(message->GetSentRepresentingSmtpAddress(), L"kim@corvane.example");
  // The entry id is a one-off built from those derived values, with MAPI_ONE_OFF_NO_RICH_INFO
  // added to the Unicode flag.
  EXPECT_EQ(message->GetSentRepresentingEntryID(),
            OneOffEntryID(L"kim@corvane.example", L"SMTP", L"kim@corvane.example",
                          MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO));
  // Expected search key: the type, a colon and the upper-cased address, followed by one zero byte.
  const std::string key = "SMTP:KIM@CORVANE.EXAMPLE";
  TBytes expectedKey(key.begin(), key.end());
  expectedKey.push_back(0);
  EXPECT_EQ(message->GetAsBytes(PR_SENT_REPRESENTING_SEARCH_KEY), expectedKey);
  // The sender is another address, so the new sent-representing identity makes the message read as
  // sent on behalf.
  EXPECT_TRUE(message->IsSentOnBehalf());

  message->SetSentRepresenting(L"Sam Lee", L"EX", L"/o=Corvane/cn=sam");
  EXPECT_EQ(message->GetSentRepresentingName(), L"Sam Lee");
  // For an EX address no SMTP address is derived, so the getter returns empty text.
  EXPECT_EQ(message->GetSentRepresentingSmtpAddress(), L"") << "no SMTP fallback for an EX address";

  // MessageOf and CodeOf each run the action, so the empty address is refused twice; the second
  // check expects MAPI_E_INVALID_PARAMETER.
  EXPECT_EQ(MessageOf([&] { message->SetSentRepresenting(L"Kim", L"SMTP", L""); }),
            L"SetSentRepresenting: an address is needed");
  EXPECT_EQ(CodeOf([&] { message->SetSentRepresenting(L"Kim", L"SMTP", L""); }), MAPI_E_INVALID_PARAMETER);
}

TEST_F(MessageTest, DeleteMovesToDeletedItemsThenDeletesForGood) {
  TMAPIFolder& deletedItems = FMailbox->GetIPMFolder(Shared::oFolderDeletedItems);
  // Counts are taken before the message is saved, so the checks hold whatever the folders already
  // contain.
  const int inInbox = CountIn(*FInbox), inDeleted = CountIn(deletedItems);
  const std::unique_ptr<TMAPIMessage> message = Saved(L"to delete");
  // Delete(false) in the Inbox moves the message to Deleted Items: the Inbox falls back to its
  // earlier count and Deleted Items gains one.
  message->Delete(false);
  EXPECT_EQ(CountIn(*FInbox), inInbox);
  ASSERT_EQ(CountIn(deletedItems), inDeleted + 1);
  // Found again by subject, because the moved message is a different object in Deleted Items.
  const std::unique_ptr<TMAPIMessage> there =
      deletedItems.Find(NewEqualRestriction(PR_SUBJECT_W, TValue(std::wstring(L"to delete"))).get());
  ASSERT_NE(there, nullptr);
  // The same Delete(false) inside Deleted Items removes the message for good.
  there->Delete(false);
  EXPECT_EQ(CountIn(deletedItems), inDeleted) << "deleted for good in Deleted Items";

  const std::unique_ptr<TMAPIMessage> permanent = Saved(L"gone at once");
  // Delete(true) skips Deleted Items, so neither count changes.
  permanent->Delete(true);
  EXPECT_EQ(CountIn(*FInbox), inInbox);
  EXPECT_EQ(CountIn(deletedItems), inDeleted);
}

TEST_F(MessageTest, MoveAndCopyToAFolder) {
  const std::unique_ptr<TMAPIFolder> target = FInbox->CreateSubFolder(L"Target", Shared::oFolderUndefined, L"", L"");
  const int inInbox = CountIn(*FInbox);
  const std::unique_ptr<TMAPIMessage> message = Saved(L"travelling");
  // CopyTo leaves the original: the target holds one and the Inbox one more than at the start.
  message->CopyTo(*target);
  EXPECT_EQ(target->GetMessages().GetCount(), 1);
  EXPECT_EQ(CountIn(*FInbox), inInbox + 1);
  // Moving the same message afterwards leaves two in the target and brings the Inbox back to its
  // starting count.
  message->MoveTo(*target);
  EXPECT_EQ(target->GetMessages().GetCount(), 2);
  EXPECT_EQ(CountIn(*FInbox), inInbox);
}

TEST_F(MessageTest, RefusedDeletesMovesAndCopies) {
  const std::unique_ptr<TMAPIMessage> unsaved = FInbox->CreateMessage(L"IPM.Note");
  const std::unique_ptr<TMAPIMessage> saved = Saved(L"stays");
  TMAPIFolder& drafts = FMailbox->GetIPMFolder(Shared::oFolderDrafts);
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    HRESULT Code;
    std::wstring Message;
  };
  // All four actions on the never-saved message share this text and MAPI_E_NOT_FOUND.
  const std::wstring notSaved = L"the message has not been saved yet";
  const TCase cases[] = {
      {"delete unsaved", [&] { unsaved->Delete(false); }, MAPI_E_NOT_FOUND, notSaved},
      {"delete unsaved for good", [&] { unsaved->Delete(true); }, MAPI_E_NOT_FOUND, notSaved},
      {"move unsaved", [&] { unsaved->MoveTo(drafts); }, MAPI_E_NOT_FOUND, notSaved},
      {"copy unsaved", [&] { unsaved->CopyTo(drafts); }, MAPI_E_NOT_FOUND, notSaved},
      {"move to the store", [&] { saved->MoveTo(*FMailbox); }, MAPI_E_INVALID_PARAMETER, L""},
      {"copy to a message", [&] { saved->CopyTo(*unsaved); }, MAPI_E_INVALID_PARAMETER, L""},
  };
  for (const TCase& c : cases) {
    // CodeOf and MessageOf each run the action, so every refusal runs twice and must leave state
    // untouched both times.
    EXPECT_EQ(CodeOf(c.Action), c.Code) << c.Name;
    if (!c.Message.empty()) {
      EXPECT_EQ(MessageOf(c.Action), c.Message) << c.Name;
    }
  }
  // After all refusals the saved message is still in the Inbox with its subject.
  EXPECT_EQ(FInbox->OpenMessage(saved->GetID())->GetSubject(), L"stays");
}

TEST_F(MessageTest, RowsReadTheEnvelopeWithoutOpeningMessages) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note.Custom");
  message->SetSubject(L"row");
  message->SetAsString(PR_SENDER_NAME_W, L"Sam");
  message->SetAsString(PR_SENT_REPRESENTING_NAME_W, L"Kim");
  message->SetImportance(miHigh);
  message->Save();
  // SetUnread after Save stores at once, so the row must show unread without another Save.
  message->SetUnread(true);
  TMAPIFolderMessages& rows = FInbox->GetMessages();
  FInbox->Reload();
  // The log is cleared after Reload, so the checks below cover only the row getters.
  CorvaneTest::SimCallLogClear();
  TMAPIMessageRow* row = rows.GetMessageRow(rows.FindPositionByEntryID(message->GetID()));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetMessageClass(), L"IPM.Note.Custom");
  EXPECT_EQ(row->GetSubject(), L"row");
  EXPECT_EQ(row->GetSenderName(), L"Sam");
  EXPECT_EQ(row->GetSentRepresentingName(), L"Kim");
  EXPECT_EQ(row->GetImportance(), miHigh);
  EXPECT_TRUE(row->GetUnread());
  EXPECT_FALSE(row->GetHasAttachment());
  EXPECT_GT(row->GetSize(), 0);
  // A message that was never sent has a zero sent time on its row.
  EXPECT_EQ(row->GetSentOn(), 0.0);
  const auto log = CorvaneTest::SimCallLog();
  // Neither OpenEntry appears in the log, which shows the getters read table columns without
  // opening the message.
  EXPECT_EQ(PositionOf(log, L"IMAPIContainer::OpenEntry"), -1) << "no message opened";
  EXPECT_EQ(PositionOf(log, L"IMAPISession::OpenEntry"), -1) << "no message opened";
  // Opening through the rows object works because those rows belong to a folder.
  EXPECT_EQ(rows.OpenMessage(rows.FindPositionByEntryID(message->GetID()))->GetSubject(), L"row");

  // A contents table of its own has no folder to open messages through.
  TComPtr<IMAPITable> raw;
  // A contents table taken straight from the folder's MAPI object, with Unicode columns, outside
  // any folder object.
  ASSERT_EQ(FInbox->GetMAPIObject()->GetContentsTable(MAPI_UNICODE, raw.put()), S_OK);
  TMAPIMessages detached(raw.get());
  ASSERT_GT(detached.GetCount(), 0);
  // Only the first four characters are compared, since the first row may be any IPM message in the
  // Inbox.
  EXPECT_EQ(detached.GetMessageRow(0)->GetMessageClass().substr(0, 4), L"IPM.");
  // Rows of a detached collection can be read but not opened: MAPI_E_NO_SUPPORT with its own text.
  EXPECT_EQ(CodeOf([&] { detached.OpenMessage(0); }), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(MessageOf([&] { detached.OpenMessage(0); }), L"this message collection is not attached to a folder");
}

TEST_F(ProfileTest, TheDemoMailboxHoldsMailSentOnBehalfWithCategories) {
  CreateProfile(L"Demo", L"demo", true);
  const std::unique_ptr<TMAPISession> session = LogOnTo(L"Demo");
  // GetExchangePrivateStore can return null, so the assertion comes before any use.
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  TMAPIFolder& inbox = mailbox->GetIPMFolder(Shared::oFolderInbox);
  const auto bySubject = [&](const wchar_t* ASubject) {
    // Find with an equal restriction on the subject; the null checks below handle no match.
    return inbox.Find(NewEqualRestriction(PR_SUBJECT_W, TValue(std::wstring(ASubject))).get());
  };
  const std::unique_ptr<TMAPIMessage> status = bySubject(L"Project status for this week");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetSenderName(), L"Sam Whitfield");
  EXPECT_EQ(status->GetSentRepresentingName(), L"Kim Ortega");
  EXPECT_EQ(status->GetSentRepresentingEmailType(), L"EX");
  // Sender and sent-representing names differ and the representing type is EX, and the message
  // reads as sent on behalf.
  EXPECT_TRUE(status->IsSentOnBehalf());
  EXPECT_EQ(status->GetCategories(), (std::vector<std::wstring>{L"Projects", L"Status"}));
  const std::unique_ptr<TMAPIMessage> lunch = bySubject(L"Lunch on Friday?");
  ASSERT_NE(lunch, nullptr);
  // The second message has no on-behalf identity and no categories.
  EXPECT_FALSE(lunch->IsSentOnBehalf());
  EXPECT_TRUE(lunch->GetCategories().empty());
}

}  // namespace
}  // namespace SessionTest
