// TMAPIRecipients and the recipient-list helpers against the simulator: Add and the lists it builds,
// Names, Remove, UpdateRecipientProps, ReadRecipientList, the refusals, and a saved draft's recipients
// read again by another process.
#include "../exchange/ExchangeFixture.h"

#include "BuildTree.h"
#include "ChildProcess.h"
#include "Corvane.MsgUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Recipient.h"
#include "MAPIMacros.h"
#include "ScriptedAddrBook.h"

#include "Shared.Util.CodePages.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

using namespace ExchangeTest;
using CorvaneTest::SimCallLog;
using CorvaneTest::SimCallLogClear;
using Shared::WideToUtf8;

constexpr wchar_t kChildDraft[] = L"CORVANE_RECIPIENT_CHILD_DRAFT";
constexpr wchar_t kChildData[] = L"CORVANE_RECIPIENT_CHILD_DATA";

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

// The IMessage a wrapper stands for, with a reference of its own.
TComPtr<IMessage> MessageOf(TMAPIProperty& AWrapper) {
  TComPtr<IMessage> message;
  TComPtr<IMAPIProp>::Share(AWrapper.GetMAPIObject()).QueryInterface(IID_IMessage, message);
  return message;
}

std::wstring DumpRecipients(TMAPIRecipients& ARecipients) {
  std::wstringstream out;
  for (int i = 0; i < ARecipients.GetCount(); ++i) {
    TMAPIRecipient* row = ARecipients.GetRecipientRow(i);
    out << row->GetRecipientID() << L"|" << row->GetDisplayName() << L"|" << row->GetAddress() << L"|"
        << row->GetAddressType() << L"|" << static_cast<int>(row->GetRecipientType()) << L"|"
        << BytesToHex(row->GetEntryID().size(), row->GetEntryID().data()) << L";";
  }
  return out.str();
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring Environment(const wchar_t* AName) {
  wchar_t value[1024] = {};
  return ::GetEnvironmentVariableW(AName, value, 1024) ? value : L"";
}

// A session on an Exchange profile of a data directory of the test's own (a child process: the one
// its parent names), with a new draft and its recipient table.
class RecipientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    const std::wstring inherited = Environment(kChildData);
    ASSERT_EQ(MAPISIM_FN(MAPISimSetDataDirectory)(inherited.empty() ? FData.Path().c_str() : inherited.c_str()), S_OK);
    if (inherited.empty()) ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Exchange", L"exchange-online", TRUE), S_OK);
    FSession = std::make_unique<TMAPISession>(TInitFlags(), true);
    FSession->GetLogOnInfo().SetProfileName(L"Exchange");
    FSession->LogOn(TLogonFlags());
    FSession->GetMsgStores().SetReadOnly(false);
    FDraft = Drafts().CreateMessage(L"IPM.Note");
    FMessage = MessageOf(*FDraft);
    FRecipients = std::make_unique<TMAPIRecipients>(FMessage.get());
  }
  void TearDown() override {
    FRecipients.reset();
    FMessage.reset();
    FDraft.reset();
    FSession.reset();
    MAPISIM_FN(MAPISimSetDataDirectory)(L"");
  }
  TMAPIStore& Mailbox() { return *FSession->GetMsgStores().GetExchangePrivateStore(); }
  TMAPIFolder& Drafts() { return Mailbox().GetIPMFolder(Shared::oFolderDrafts); }

  CorvaneTest::TTempDirectory FData;
  std::unique_ptr<TMAPISession> FSession;
  std::unique_ptr<TMAPIProperty> FDraft;
  TComPtr<IMessage> FMessage;
  std::unique_ptr<TMAPIRecipients> FRecipients;
};

TEST_F(RecipientTest, AddStoresAOneOffRecipientAndReturnsTheLastRow) {
  const struct {
    const wchar_t *Name, *Address;
    TMAPIRecipientType Type;
    const wchar_t *AddressType, *DisplayName, *StoredType;
  } cases[] = {
      {L"Kim Ortega", L"kortega@corvane.example", rtTo, L"", L"Kim Ortega", L"SMTP"},
      {L"", L"sam@corvane.example", rtCC, L"", L"sam@corvane.example", L"SMTP"},
      {L"Pat", L"pat@example.org", rtBCC, L" smtp ", L"Pat", L"SMTP"},
      {L"Lee", L"/o=Corvane/cn=lee", rtTo, L"ex", L"Lee", L"EX"},
  };
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.Address)));
    TMAPIRecipient* row = FRecipients->Add(c.Name, c.Address, c.Type, c.AddressType);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(FRecipients->GetCount(), ++count);
    EXPECT_EQ(row, FRecipients->GetRecipientRow(count - 1));
    EXPECT_EQ(row->GetDisplayName(), c.DisplayName);
    EXPECT_EQ(row->GetAddress(), c.Address);
    EXPECT_EQ(row->GetAddressType(), c.StoredType);
    EXPECT_EQ(row->GetRecipientType(), c.Type);
    EXPECT_EQ(row->GetRecipientID(), count - 1);
    const TBytes id = row->GetEntryID();
    ASSERT_GT(id.size(), 24u);
    const TBytes uid(id.begin() + 4, id.begin() + 20);
    EXPECT_EQ(uid,
              (TBytes{0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02}));
    EXPECT_EQ(id, OneOffEntryID(c.DisplayName, c.StoredType, c.Address, 0x8001));
  }
  EXPECT_EQ(FRecipients->GetColumnsTags(), kDefaultColumns);
}

TEST_F(RecipientTest, AnEmptyAddressIsRefusedAndChangesNothing) {
  FRecipients->Add(L"Kim Ortega", L"kortega@corvane.example", rtTo, L"");
  SimCallLogClear();
  for (const wchar_t* address : {L"", L"  "}) {
    EXPECT_EQ(CodeOf([&] { FRecipients->Add(L"Nobody", address, rtTo, L""); }), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(FRecipients->GetCount(), 1);
  }
  EXPECT_TRUE(CallsOf(L"IMessage::ModifyRecipients").empty());
  FRecipients->Reload();
  EXPECT_EQ(FRecipients->GetCount(), 1);
}

TEST_F(RecipientTest, BuiltListsHoldTheirValuesInOrder) {
  const TRecipientsHeadList heads = {{L"Kim", L"k@corvane.example", L"", rtTo, {}, {}},
                                     {L"", L"s@corvane.example", L"EX", rtCC, TBytes{1, 2, 3}, {}}};
  const struct {
    const char* Case;
    std::function<TAdrList()> Build;
    std::vector<ULONG> Tags;
  } cases[] = {
      {"plain",
       [&] { return BuildRecipientList(heads, false); },
       {PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_DISPLAY_NAME_W}},
      {"one-off",
       [&] { return BuildRecipientList(heads, true); },
       {PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_DISPLAY_NAME_W, PR_ENTRYID, PR_OBJECT_TYPE}},
      {"resolved",
       [&] { return BuildResolvedRecipientList(heads); },
       {PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W, PR_ENTRYID}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const TAdrList list = c.Build();
    ASSERT_EQ(list->cEntries, 2u);
    for (ULONG e = 0; e < 2; ++e) {
      const ADRENTRY& entry = list->aEntries[e];
      std::vector<ULONG> tags;
      for (ULONG v = 0; v < entry.cValues; ++v) tags.push_back(entry.rgPropVals[v].ulPropTag);
      EXPECT_EQ(tags, c.Tags);
    }
    TRecipientsHeadList read;
    ReadRecipientList(list.get(), read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].DisplayName, L"Kim");
    EXPECT_EQ(read[1].DisplayName, L"s@corvane.example");
    EXPECT_EQ(read[1].AddressType, L"EX");
    EXPECT_EQ(read[1].RecipientType, rtCC);
  }
  // The resolved list keeps a given entry id and makes a one-off one only where none is given.
  TRecipientsHeadList read;
  const TAdrList resolved = BuildResolvedRecipientList(heads);
  ReadRecipientList(resolved.get(), read);
  EXPECT_EQ(read[1].EntryID, (TBytes{1, 2, 3}));
  EXPECT_EQ(read[0].EntryID, OneOffEntryID(L"Kim", L"SMTP", L"k@corvane.example", 0x8001));
  EXPECT_EQ(CodeOf([] { BuildResolvedRecipientList({{L"Kim", L"", L"", rtTo, {}, {}}}); }), MAPI_E_INVALID_PARAMETER);
}

TEST_F(RecipientTest, ReadRecipientListTakesWhatEachEntryHas) {
  std::string ansiName = "Ren\xE9";
  std::wstring smtpType = L"smtp", address = L"ren@example.org", explicitSmtp = L"ren.s@example.org";
  const struct {
    LONG Type;
    TMAPIRecipientType Expected;
  } types[] = {{1, rtTo},          {0x10000002, rtCC}, {0x103, rtBCC},
               {0, rtUnspecified}, {4, rtUnspecified}, {0x13, rtUnspecified}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.Type);
    SPropValue values[4] = {};
    values[0].ulPropTag = PR_RECIPIENT_TYPE;
    values[0].Value.l = t.Type;
    values[1].ulPropTag = PR_DISPLAY_NAME_A;
    values[1].Value.lpszA = ansiName.data();
    values[2].ulPropTag = PR_ADDRTYPE_W;
    values[2].Value.lpszW = smtpType.data();
    values[3].ulPropTag = PR_EMAIL_ADDRESS_W;
    values[3].Value.lpszW = address.data();
    ADRLIST list{1, {{0, 4, values}}};
    TRecipientsHeadList heads = {{L"old", L"", L"", rtTo, TBytes{9}, L""}};
    ReadRecipientList(&list, heads);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].RecipientType, t.Expected);
    EXPECT_EQ(heads[0].DisplayName, L"Ren\u00E9");
    EXPECT_EQ(heads[0].SmtpAddress, address);  // the address of an SMTP recipient
    EXPECT_EQ(heads[0].EntryID, TBytes{9});    // not in the entry: kept
  }
  SPropValue values[2] = {};
  values[0].ulPropTag = PR_SMTP_ADDRESS_W;
  values[0].Value.lpszW = explicitSmtp.data();
  values[1].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(PR_DISPLAY_NAME_W));
  values[1].Value.err = MAPI_E_NOT_FOUND;
  ADRLIST list{1, {{0, 2, values}}};
  TRecipientsHeadList heads(3);
  heads[0].DisplayName = L"kept";
  ReadRecipientList(&list, heads);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].SmtpAddress, explicitSmtp);
  EXPECT_EQ(heads[0].DisplayName, L"kept");
}

TEST_F(RecipientTest, NamesJoinsTheNamesOfOneType) {
  FRecipients->Add(L"Kim Ortega", L"kortega@corvane.example", rtTo, L"");
  FRecipients->Add(L"Ann", L"ann@example.org", rtCC, L"");
  FRecipients->Add(L"Ben", L"ben@example.org", rtCC, L"");
  EXPECT_EQ(FRecipients->Names(rtCC), L"Ann; Ben");
  EXPECT_EQ(FRecipients->Names(rtTo), L"Kim Ortega");
  EXPECT_EQ(FRecipients->Names(rtBCC), L"");
}

TEST_F(RecipientTest, RemoveSendsTheRowIdAndARowWithoutOneSendsMinusOne) {
  FRecipients->Add(L"Ann", L"ann@example.org", rtTo, L"");
  FRecipients->Add(L"Ben", L"ben@example.org", rtCC, L"");
  FRecipients->Remove(0);
  ASSERT_EQ(FRecipients->GetCount(), 1);
  EXPECT_EQ(FRecipients->GetRecipientRow(0)->GetDisplayName(), L"Ben");
  // Without PR_ROWID in the column set the row has none: MAPI is asked to remove row -1 and refuses.
  std::vector<ULONG> columns = FRecipients->GetColumnsTags();
  columns.erase(std::find(columns.begin(), columns.end(), PR_ROWID));
  FRecipients->SetColumnsTags(columns);
  SimCallLogClear();
  EXPECT_EQ(CodeOf([&] { FRecipients->Remove(0); }), MAPI_E_NOT_FOUND);
  const auto calls = CallsOf(L"IMessage::ModifyRecipients");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Detail, L"remove entries=1 rowid=-1");
}

TEST_F(RecipientTest, UpdateRecipientPropsFindsTheRowBehindManyShortBatches) {
  TRecipientsHeadList heads;
  for (int i = 0; i < 60; ++i)
    heads.push_back({L"R" + std::to_wstring(i), L"r" + std::to_wstring(i) + L"@example.org", L"", rtTo, {}, {}});
  ModifyMessageRecipients(FMessage.get(), nullptr, heads, true, false, 0);
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"RowsPerQueryCap", 3), S_OK);
  std::wstring name = L"Changed";
  SPropValue values[3] = {};
  values[0].ulPropTag = PR_DISPLAY_NAME_W;
  values[0].Value.lpszW = name.data();
  values[1].ulPropTag = PR_RECIPIENT_FLAGS;
  values[1].Value.l = 0x3;
  values[2].ulPropTag = PR_RECIPIENT_TRACKSTATUS;
  values[2].Value.l = olResponseAccepted;
  UpdateRecipientProps(FMessage.get(), 59, {values, values + 3}, {PR_OBJECT_TYPE});
  const std::wstring raised = Raised([&] { UpdateRecipientProps(FMessage.get(), 7000, {values, values + 1}, {}); });
  EXPECT_EQ(raised, L"EMAPIError: no recipient has the row id 7000");
  EXPECT_EQ(CodeOf([&] { UpdateRecipientProps(FMessage.get(), 7000, {}, {}); }), MAPI_E_NOT_FOUND);
  FRecipients->Reload();
  ASSERT_EQ(FRecipients->GetCount(), 60);
  TMAPIRecipient* last = FRecipients->GetRecipientRow(59);
  EXPECT_EQ(last->GetRecipientID(), 59);
  EXPECT_EQ(last->GetDisplayName(), L"Changed");
  EXPECT_EQ(last->GetAddress(), L"r59@example.org");
  EXPECT_EQ(last->GetEntryID(), OneOffEntryID(L"R59", L"SMTP", L"r59@example.org", 0x8001));
  EXPECT_FALSE(last->PropExists(PR_OBJECT_TYPE));
  EXPECT_TRUE(last->GetSendable());
  EXPECT_TRUE(last->GetIsOrganizer());
  EXPECT_EQ(last->GetTrackStatus(), olResponseAccepted);
  TMAPIRecipient* other = FRecipients->GetRecipientRow(58);
  EXPECT_EQ(other->GetDisplayName(), L"R58");
  EXPECT_FALSE(other->GetSendable());
  EXPECT_EQ(other->GetTrackStatus(), olResponseNone);
}

TEST_F(RecipientTest, RowPropertiesReadTheirDefaults) {
  FRecipients->Add(L"To", L"to@example.org", rtTo, L"");
  FRecipients->Add(L"Cc", L"cc@example.org", rtCC, L"");
  FRecipients->Add(L"Bcc", L"bcc@example.org", rtBCC, L"");
  const TMeetingAttendeeType expected[] = {matRequired, matOptional, matResource};
  for (int i = 0; i < 3; ++i) {
    TMAPIRecipient* row = FRecipients->GetRecipientRow(i);
    EXPECT_EQ(row->GetMeetingAttendeeType(), expected[i]);
    EXPECT_EQ(row->GetSmtpAddress(), L"");
    EXPECT_FALSE(row->GetProposed());
    EXPECT_EQ(row->GetTrackStatusTime(), 0);
    EXPECT_EQ(row->GetProposedStartTime(), 0);
    EXPECT_EQ(row->GetProposedEndTime(), 0);
    EXPECT_EQ(row->DumpElementName(), L"Recipient");
  }
  // A stored track status outside the defined ones reads as none.
  SPropValue status{PR_RECIPIENT_TRACKSTATUS, 0, {}};
  status.Value.l = 9;
  UpdateRecipientProps(FMessage.get(), 0, {status}, {});
  FRecipients->Reload();
  EXPECT_EQ(FRecipients->GetRecipientRow(0)->GetTrackStatus(), olResponseNone);
}

TEST_F(RecipientTest, ClearAndAddResolved) {
  FRecipients->Add(L"Ann", L"ann@example.org", rtTo, L"");
  FRecipients->AddResolved({{kKimName, L"", L"EX", rtCC, KimEntryId(), {}}});
  ASSERT_EQ(FRecipients->GetCount(), 2);
  EXPECT_EQ(FRecipients->GetRecipientRow(1)->GetEntryID(), KimEntryId());
  FRecipients->Clear();
  EXPECT_EQ(FRecipients->GetCount(), 0);
  FRecipients->AddResolved({});
  EXPECT_EQ(FRecipients->GetCount(), 0);
}

TEST_F(RecipientTest, RefusalsRaiseTheDocumentedErrors) {
  TRecipientsHeadList heads = {{L"Ann", L"ann@example.org", L"", rtTo, {}, {}}};
  const struct {
    const char* Case;
    std::function<void()> Call;
    HRESULT Expected;
  } cases[] = {
      {"TMAPIRecipients of no message", [] { TMAPIRecipients recipients(static_cast<IMessage*>(nullptr)); },
       MAPI_E_INVALID_PARAMETER},
      {"ModifyMessageRecipients of no message",
       [&] { ModifyMessageRecipients(nullptr, nullptr, heads, true, false, 0); }, MAPI_E_INVALID_PARAMETER},
      {"resolving without an address book",
       [&] { ModifyMessageRecipients(FMessage.get(), nullptr, heads, false, true, 0); }, MAPI_E_INVALID_PARAMETER},
      {"AddResolvedRecipients of no message", [&] { AddResolvedRecipients(nullptr, heads); }, MAPI_E_INVALID_PARAMETER},
      {"RemoveRecipientsByRowID of no message", [] { RemoveRecipientsByRowID(nullptr, {1}); },
       MAPI_E_INVALID_PARAMETER},
      {"ClearRecipients of no message", [] { ClearRecipients(nullptr); }, MAPI_E_INVALID_PARAMETER},
      {"UpdateRecipientProps of no message", [] { UpdateRecipientProps(nullptr, 0, {}, {}); },
       MAPI_E_INVALID_PARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.Call), c.Expected) << c.Case;
  // A table that came without its message can be read, not changed.
  TComPtr<IMAPITable> bare;
  ASSERT_EQ(FMessage->GetRecipientTable(MAPI_UNICODE, bare.put()), S_OK);
  TMAPIRecipients detached(bare.get());
  const std::vector<std::function<void()>> changes = {
      [&] { detached.Add(L"Ann", L"ann@example.org", rtTo, L""); }, [&] { detached.Clear(); },
      [&] { detached.Reload(); }, [&] { detached.AddResolved(heads); }, [&] { detached.Remove(0); }};
  for (const auto& change : changes) {
    EXPECT_EQ(Raised(change), L"EMAPIError: this recipient table is not attached to a message");
    EXPECT_EQ(CodeOf(change), MAPI_E_NO_SUPPORT);
  }
  EXPECT_EQ(FRecipients->GetCount(), 0);
  EXPECT_EQ(Raised([&] { FRecipients->Remove(0); }), L"EMAPIError: Index was out of range.");
}

TEST_F(RecipientTest, ResolvingGoesThroughTheAddressBookWithDialogsOnlyForAWindow) {
  FRecipients->Add(L"Kim", L"kortega@corvane.example", rtTo, L"");
  FRecipients->Add(L"Sam", L"slee@corvane.example", rtCC, L"");
  const struct {
    uint64_t UIParam;
    ULONG Flags;
  } cases[] = {{0, MAPI_UNICODE}, {0x1234, MAPI_UNICODE | MAPI_DIALOG}};
  for (const auto& c : cases) {
    RecipientFakes::TScriptedAddrBook book;
    TRecipientsHeadList heads = {{L"Robin", L"rhale@corvane.example", L"", rtBCC, {}, {}}};
    ModifyMessageRecipients(FMessage.get(), &book, heads, true, true, c.UIParam);
    EXPECT_EQ(book.PreparedTags, (std::vector<ULONG>{PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W, PR_DISPLAY_NAME_W}));
    EXPECT_EQ(book.ResolvedFlags, c.Flags);
    EXPECT_EQ(book.ResolvedUIParam, c.UIParam);
    // The caller's list now holds what the address book made of it.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].DisplayName, L"Robin (resolved)");
    EXPECT_EQ(heads[0].AddressType, L"EX");
    EXPECT_EQ(heads[0].EMailAddress, L"/o=Corvane/cn=resolved");
    EXPECT_EQ(heads[0].EntryID, (TBytes{1, 2, 3}));
    EXPECT_EQ(heads[0].SmtpAddress, L"resolved@corvane.example");
    EXPECT_EQ(heads[0].RecipientType, rtBCC);
  }
  FRecipients->Reload();
  EXPECT_EQ(FRecipients->Names(rtBCC), L"Robin (resolved); Robin (resolved)");
  // Resolve replaces every recipient with itself resolved.
  RecipientFakes::TScriptedAddrBook book;
  FRecipients->Resolve(&book, 0);
  EXPECT_EQ(FRecipients->Names(rtTo), L"Kim (resolved)");
  EXPECT_EQ(FRecipients->Names(rtCC), L"Sam (resolved)");
  EXPECT_EQ(FRecipients->GetRecipientRow(0)->GetEntryID(), (TBytes{1, 2, 3}));
  // A name the book cannot resolve raises its answer and changes nothing.
  TRecipientsHeadList unknown = {{L"Nobody", L"nobody@example.org", L"", rtTo, {}, {}}};
  EXPECT_EQ(CodeOf([&] { ModifyMessageRecipients(FMessage.get(), &book, unknown, false, true, 0); }), MAPI_E_NOT_FOUND);
  FRecipients->Reload();
  EXPECT_EQ(FRecipients->GetCount(), 4);
}

// What a process reads of a saved draft: its recipients and PR_DISPLAY_TO, between markers.
std::wstring DraftAsRead(TMAPIStore& AStore, const TBytes& AEntryID) {
  TComPtr<IMessage> message;
  AStore.OpenEntry(AEntryID, true).QueryInterface(IID_IMessage, message);
  if (!message) return L"(not a message)";
  TMAPIRecipients recipients(message.get());
  TMAPIProperty draft(message.get());
  return L"<<" + DumpRecipients(recipients) + draft.GetAsString(PR_DISPLAY_TO_W) + L">>";
}

TEST_F(RecipientTest, ASavedDraftReadsTheSameInAnotherProcess) {
  FRecipients->Add(L"Kim Ortega", L"kortega@corvane.example", rtTo, L"");
  FRecipients->AddResolved({{L"Sam Lee", L"/o=Corvane/cn=slee", L"EX", rtCC, {}, {}}});
  FRecipients->Add(L"Outside", L"someone@example.org", rtBCC, L"");
  FRecipients->Add(L"Robin Hale", L"rhale@corvane.example", rtTo, L"");
  FDraft->SetAsString(PR_SUBJECT_W, L"Draft");
  FDraft->Update();
  const TBytes id = FDraft->GetID();
  const std::wstring mine = DraftAsRead(Mailbox(), id);
  EXPECT_NE(mine.find(L">>"), std::wstring::npos);
  EXPECT_NE(mine.find(L"Kim Ortega; Robin Hale>>"), std::wstring::npos) << WideToUtf8(mine);
  const CorvaneTest::TRun run =
      CorvaneTest::RunProgramWith(ThisProgram(), {L"--gtest_filter=RecipientTest.ChildReadsTheSavedDraft"},
                                  {.Environment = {std::wstring(kChildDraft) + L"=" + BytesToHex(id.size(), id.data()),
                                                   std::wstring(kChildData) + L"=" + FData.Path()}});
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(WideToUtf8(mine)), std::string::npos) << run.Output << "\nexpected " << WideToUtf8(mine);
}

TEST_F(RecipientTest, TheAdminToolListsEachInboxMessagesRecipients) {
  std::unique_ptr<TMAPIProperty> message = Mailbox().GetIPMFolder(Shared::oFolderInbox).CreateMessage(L"IPM.Note");
  message->SetAsString(PR_SUBJECT_W, L"With recipients");
  TRecipientsHeadList heads = {{L"Kim Ortega", L"kortega@corvane.example", L"", rtTo, {}, {}},
                               {L"Sam Lee", L"slee@corvane.example", L"", rtCC, {}, {}}};
  ModifyMessageRecipients(MessageOf(*message).get(), nullptr, heads, false, false, 0);
  message->Update();
  const CorvaneTest::TRun run = CorvaneTest::RunProgram(CorvaneTest::BuiltFile(CORVANE_ADMIN_EXE),
                                                        {L"inbox", L"Exchange", L"--data", FData.Path()});
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find("With recipients  (from )\r\n"
                            "          To: Kim Ortega <kortega@corvane.example>\r\n"
                            "          Cc: Sam Lee <slee@corvane.example>\r\n"),
            std::string::npos)
      << run.Output;
}

// Run by the test above in a process of its own: prints what it reads of the parent's saved draft.
TEST_F(RecipientTest, ChildReadsTheSavedDraft) {
  const std::wstring draft = Environment(kChildDraft);
  if (draft.empty()) GTEST_SKIP() << "run by another test";
  TBytes id;
  for (size_t i = 0; i + 1 < draft.size(); i += 2)
    id.push_back(static_cast<uint8_t>(std::stoi(draft.substr(i, 2), nullptr, 16)));
  std::fputs(WideToUtf8(DraftAsRead(Mailbox(), id)).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace
