// Notifications: the event mask of a set of kinds, registration and re-registration, and the
// simulator's store and session events reaching handlers on the subscribing thread with the right
// identifiers, including what another process changes.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "Corvane.Notification.h"
#include "MessagePump.h"
#include "Shared.Util.CodePages.h"
#include "../session/SessionFixture.h"

#include <chrono>
#include <stdexcept>

namespace SessionTest {
namespace {

// One event as a handler saw it.
struct TSeen {
  // Which recorder produced the entry, one of "created", "modified", "moved", "copied", "deleted"
  // or "search complete"; the tests print it when an expectation about the entry fails.
  std::wstring Kind;
  TMAPIObjType ObjType = omUndefined;
  // OldID and OldParentID are the source of a copy or move; the test expects OldID to be empty for
  // a created event.
  TBytes EntryID, ParentID, OldID, OldParentID;
  std::vector<uint32_t> PropTags;
  // Thread on which the handler ran; the tests compare it with their own thread to show that
  // events are handed over to the subscribing thread.
  DWORD Thread = 0;
};

// Handlers that record the message events of a notification object (the library also saves the
// folders it copies to, which the folders' own modified events tell).
void RecordMessageEvents(TMAPINotification& ANotification, std::vector<TSeen>& ASeen) {
  // Builds one handler per event kind; AKind always points to a string literal, so the captured
  // pointer outlives every handler.
  const auto recorder = [&ASeen](const wchar_t* AKind) {
    return [&ASeen, AKind](TMAPINotification&, TMAPIObjType AType, const TBytes& AEntryID, const TBytes& AParentID,
                           const TBytes& AOldID, const TBytes& AOldParentID, const std::vector<uint32_t>& ATags) {
      // Folder events are dropped so that each message operation adds exactly one entry and the
      // tests can count and index them.
      if (AType == omFOLDER) return;
      ASeen.push_back({AKind, AType, AEntryID, AParentID, AOldID, AOldParentID, ATags, ::GetCurrentThreadId()});
    };
  };
  ANotification.OnObjectCreated = recorder(L"created");
  ANotification.OnObjectModified = recorder(L"modified");
  ANotification.OnObjectMoved = recorder(L"moved");
  ANotification.OnObjectCopied = recorder(L"copied");
  ANotification.OnObjectDeleted = recorder(L"deleted");
}

// Each kind maps to its own MAPI bit, an empty set gives 0, and a mixed set ORs its bits: 0x2 |
// 0x200 | 0x80000000 = 0x80000202.
TEST(NotificationEvents, MaskOfEachKind) {
  const struct {
    TMAPIEvents Events;
    ULONG Mask;
  } cases[] = {
      {{evCriticalError}, 0x00000001},
      {{evNewMail}, 0x00000002},
      {{evObjectCreated}, 0x00000004},
      {{evObjectDeleted}, 0x00000008},
      {{evObjectModified}, 0x00000010},
      {{evObjectMoved}, 0x00000020},
      {{evObjectCopied}, 0x00000040},
      {{evSearchComplete}, 0x00000080},
      {{evStatusObjectModified}, 0x00000200},
      {{evExtended}, 0x80000000},
      {{}, 0},
      {{evNewMail, evExtended, evStatusObjectModified}, 0x80000202},
  };
  // GetBits is streamed on failure so the message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(EventsToMask(c.Events), c.Mask) << c.Events.GetBits();
}

TEST(NotificationEvents, NoAdviseCallIsRefused) {
  try {
    // Without an Advise callback the constructor throws E_INVALIDARG, so no object exists and the
    // FAIL line is never reached.
    TMAPINotification notification({}, nullptr, nullptr);
    FAIL() << "created without an Advise call";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.GetErrorCode(), E_INVALIDARG);
    EXPECT_EQ(e.Message(), L"No Advise call was given to register with (AAdvise was nil).");
  }
}

// A notification object whose Advise keeps the sink it is given, so that a test can call it as
// MAPI would; nothing of MAPI is involved but HrThisThreadAdviseSink.
class TDirectSink : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    // The callbacks stand in for the host's Advise and Unadvise and record every call for the
    // tests to inspect.
    FNotification = std::make_unique<TMAPINotification>(
        TComPtr<IUnknown>{},
        [this](ULONG AMask, IMAPIAdviseSink* ASink, uint64_t& AConnection) {
          ++FAdvises;
          FMasks.push_back(AMask);
          // The sink is kept so that Deliver can later call OnNotify on it as MAPI would.
          FSink = TComPtr<IMAPIAdviseSink>::Share(ASink);
          AConnection = 0x100000007ull;  // above 32 bits: the whole ULONG_PTR is kept
          return S_OK;
        },
        [this](uint64_t AConnection) {
          // Each connection passed to Unadvise is recorded, so a test can check which registration
          // was released and how many times.
          FUnadvised.push_back(AConnection);
          return S_OK;
        });
  }
  void TearDown() override {
    FNotification.reset();
    // The test's own reference to the sink is dropped as well, so it does not outlive the test.
    FSink.reset();
    CorvaneTest::Pump();  // the thread wrapper's window goes with its last sink
  }

  // Hands ANotifications to the sink as MAPI does and lets this thread deliver them.
  void Deliver(std::vector<NOTIFICATION> ANotifications) {
    // Deliver needs an earlier Advise call; without one the assertion fails and the batch is not
    // sent.
    ASSERT_TRUE(FSink);
    // OnNotify only queues the batch for this thread; the handlers run during the pump that
    // follows.
    FSink->OnNotify(static_cast<ULONG>(ANotifications.size()), ANotifications.data());
    CorvaneTest::Pump();
  }

  std::unique_ptr<TMAPINotification> FNotification;
  int FAdvises = 0;
  std::vector<ULONG> FMasks;
  std::vector<uint64_t> FUnadvised;
  TComPtr<IMAPIAdviseSink> FSink;
};

// With no event kinds, activation registers nothing and the object stays inactive.
TEST_F(TDirectSink, EmptyEventsRegisterNothing) {
  FNotification->SetActive(true);
  EXPECT_FALSE(FNotification->GetActive());
  EXPECT_EQ(FAdvises, 0);
}

// Trace: the first SetEvents only stores {evNewMail}; activation advises with mask 0x2 and gets
// connection 0x100000007; repeating the same set does nothing; a new set first unadvises that
// connection, then advises again with 0x2 | 0x4 = 0x6; deactivating unadvises a second time.
TEST_F(TDirectSink, ChangingEventsWhileActiveRegistersAgain) {
  FNotification->SetEvents({evNewMail});
  EXPECT_EQ(FAdvises, 0) << "inactive: only stored";
  FNotification->SetActive(true);
  // The connection returned by Advise is kept in full, including the bits above 32.
  EXPECT_EQ(FNotification->GetConnectionID(), 0x100000007ull);
  FNotification->SetEvents({evNewMail});
  EXPECT_EQ(FAdvises, 1) << "the same set changes nothing";
  FNotification->SetEvents({evNewMail, evObjectCreated});
  EXPECT_EQ(FMasks, (std::vector<ULONG>{0x2, 0x6}));
  EXPECT_EQ(FUnadvised, (std::vector<uint64_t>{0x100000007ull}));
  FNotification->SetActive(false);
  EXPECT_FALSE(FNotification->GetActive());
  // Two unadvises in total: one for the re-registration and one for the deactivation.
  EXPECT_EQ(FUnadvised.size(), 2u);
}

// Event 1 throws an EMAPIError, event 2 a std::runtime_error and event 3 returns normally; all
// three still reach the handler, and the last handler error holds the text of the most recent
// failure.
TEST_F(TDirectSink, AThrowingHandlerDoesNotStopTheNextEvent) {
  std::vector<uint32_t> seen;
  FNotification->OnExtended = [&seen](TMAPINotification&, uint32_t AEvent, const TBytes&) {
    seen.push_back(AEvent);
    if (AEvent == 1) throw EMAPIError(L"handler failed");
    if (AEvent == 2) throw std::runtime_error("plain failure");
  };
  FNotification->SetEvents({evExtended});
  FNotification->SetActive(true);
  // A batch of three extended events numbered 1 to 3, delivered in one OnNotify call.
  std::vector<NOTIFICATION> batch(3);
  for (ULONG i = 0; i < 3; ++i) {
    batch[i].ulEventType = fnevExtended;
    batch[i].info.ext.ulEvent = i + 1;
  }
  Deliver(batch);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
  // The narrow what() text of the runtime_error comes back as a wide string.
  EXPECT_EQ(FNotification->GetLastHandlerError(), L"plain failure");
}

// An event that is queued but not yet pumped when the object is deactivated never reaches the
// handler.
TEST_F(TDirectSink, AnEventQueuedBeforeUnregisteringDoesNotArrive) {
  int seen = 0;
  FNotification->OnExtended = [&seen](TMAPINotification&, uint32_t, const TBytes&) { ++seen; };
  FNotification->SetEvents({evExtended});
  FNotification->SetActive(true);
  NOTIFICATION n{};
  n.ulEventType = fnevExtended;
  // The sink stays reachable here because FSink holds its own reference.
  FSink->OnNotify(1, &n);  // posted to this thread, not yet delivered
  FNotification->SetActive(false);
  CorvaneTest::Pump();
  EXPECT_EQ(seen, 0);
}

// The MAPI_UNICODE flag decides whether the text pointers are read as wide strings or as ANSI text
// and converted.
TEST_F(TDirectSink, TextsByTheUnicodeBit) {
  std::vector<std::wstring> errors, classes;
  FNotification->OnCriticalError = [&errors](TMAPINotification&, const TBytes&, HRESULT, const std::wstring& AText) {
    errors.push_back(AText);
  };
  FNotification->OnNewMail = [&classes](TMAPINotification&, const TBytes&, const TBytes&, const std::wstring& AClass,
                                        uint32_t) { classes.push_back(AClass); };
  FNotification->SetEvents({evCriticalError, evNewMail});
  FNotification->SetActive(true);
  std::wstring wideText = L"Disk full", wideComponent = L"Store";
  // The literal is split because \xDF followed by 'e' would otherwise be read as one longer hex
  // escape, since 'e' is a hex digit.
  std::string ansiText = "Platte voll \xE4", ansiClass =
                                                 "IPM.Note.Gr\xF6\xDF"
                                                 "e";
  std::wstring wideClass = L"IPM.Note.\x4E2D";
  // Wide buffers travel through the LPSTR fields by cast, as MAPI does when MAPI_UNICODE is set.
  MAPIERROR wide{0, reinterpret_cast<LPSTR>(wideText.data()), reinterpret_cast<LPSTR>(wideComponent.data()), 0, 0};
  MAPIERROR ansi{0, ansiText.data(), nullptr, 0, 0};
  std::vector<NOTIFICATION> batch(5);
  batch[0].ulEventType = fnevCriticalError;
  batch[0].info.err.ulFlags = MAPI_UNICODE | 0x1;  // another bit beside it: still wide
  batch[0].info.err.lpMAPIError = &wide;
  batch[1].ulEventType = fnevCriticalError;
  // ulFlags stays 0 here, so the error text is read as ANSI, and this MAPIERROR has no component.
  batch[1].info.err.lpMAPIError = &ansi;
  batch[2].ulEventType = fnevCriticalError;  // no MAPIERROR
  // Without MAPI_UNICODE the message class is read as ANSI bytes.
  batch[3].ulEventType = fnevNewMail;
  batch[3].info.newmail.lpszMessageClass = ansiClass.data();
  batch[4].ulEventType = fnevNewMail;
  batch[4].info.newmail.ulFlags = MAPI_UNICODE;
  batch[4].info.newmail.lpszMessageClass = reinterpret_cast<LPSTR>(wideClass.data());
  Deliver(batch);
  // A component is appended in parentheses, ANSI text without one comes out alone with byte E4 as
  // U+00E4, and a missing MAPIERROR gives an empty text.
  EXPECT_EQ(errors, (std::vector<std::wstring>{L"Disk full (Store)", L"Platte voll \x00E4", L""}));
  EXPECT_EQ(classes, (std::vector<std::wstring>{L"IPM.Note.Gr\x00F6\x00DF"
                                                L"e",
                                                wideClass}));
}

// Notifications of the simulator's mailbox, through the store and through the session.
class MailboxNotify : public MailboxTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The notification is released and pumped before the fixture's session and store go.
  void TearDown() override {
    FNotification.reset();
    CorvaneTest::Pump();
  }

  // Through the session with the store's identifier (the parameter), or through the store.
  std::unique_ptr<TMAPINotification> Notify(TMAPIEvents AEvents) {
    // The parameter selects the host: true registers through the session, filtered by the store's
    // entry identifier; false registers on the store with no identifier.
    if (GetParam()) return FSession->Notify(AEvents, FMailbox->GetEntryID());
    return FMailbox->Notify(AEvents, {});
  }

  std::unique_ptr<TMAPINotification> FNotification;  // released before the session
};

// One message is saved, changed, copied to Sent Items, moved there and deleted; this should give
// exactly five message events, in that order, on this thread.
TEST_P(MailboxNotify, ObjectEventsArriveOnTheSubscribingThreadWithTheirIds) {
  std::vector<TSeen> seen;
  FNotification = Notify({evObjectCreated, evObjectModified, evObjectMoved, evObjectCopied, evObjectDeleted});
  ASSERT_TRUE(FNotification->GetActive());
  RecordMessageEvents(*FNotification, seen);
  TMAPIFolder& sent = FMailbox->GetIPMFolder(Shared::oFolderSentMail);
  const TBytes inboxID = FInbox->GetID(), sentID = sent.GetID();

  const TBytes id = SavedMessage(*FInbox, L"first");
  {
    // The inner scope releases the opened message before it is copied.
    const std::unique_ptr<TMAPIProperty> message = FInbox->GetObject(id, omMESSAGE, alReadWrite);
    message->SetAsString(PR_SUBJECT_W, L"second");
    message->Update();
  }
  FInbox->CopyMessagesTo(sent, {id});
  // Each wait lets the events so far arrive before the next operation, so the recorded order
  // follows the order of the operations.
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return seen.size() >= 3; }));
  FInbox->MoveMessagesTo(sent, {id});
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return seen.size() >= 4; }));
  sent.DeleteMessages({id}, true);
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return seen.size() >= 5; }));
  // A last pump catches any extra event before the count is checked to be exactly five.
  CorvaneTest::Pump();
  ASSERT_EQ(seen.size(), 5u);

  const DWORD self = ::GetCurrentThreadId();
  for (const TSeen& s : seen) {
    EXPECT_EQ(s.Thread, self) << s.Kind;
    EXPECT_EQ(s.ObjType, omMESSAGE) << s.Kind;
  }
  EXPECT_EQ(seen[0].Kind, L"created");
  EXPECT_EQ(seen[0].EntryID, id);
  EXPECT_EQ(seen[0].ParentID, inboxID);
  EXPECT_TRUE(seen[0].OldID.empty());

  EXPECT_EQ(seen[1].Kind, L"modified");
  EXPECT_EQ(seen[1].EntryID, id);
  EXPECT_NE(std::find(seen[1].PropTags.begin(), seen[1].PropTags.end(), PR_SUBJECT_W), seen[1].PropTags.end());

  EXPECT_EQ(seen[2].Kind, L"copied");
  // The copy gets a new identifier; the source's identifier and parent appear as OldID and
  // OldParentID.
  EXPECT_NE(seen[2].EntryID, id) << "the copy is a new object";
  EXPECT_EQ(seen[2].ParentID, sentID);
  EXPECT_EQ(seen[2].OldID, id);
  EXPECT_EQ(seen[2].OldParentID, inboxID);

  EXPECT_EQ(seen[3].Kind, L"moved");
  // A move keeps the message's identifier and only changes its parent.
  EXPECT_EQ(seen[3].EntryID, id);
  EXPECT_EQ(seen[3].ParentID, sentID);
  EXPECT_EQ(seen[3].OldParentID, inboxID);

  EXPECT_EQ(seen[4].Kind, L"deleted");
  EXPECT_EQ(seen[4].EntryID, id);
  // The parent is Sent Items because the message was moved there before it was deleted.
  EXPECT_EQ(seen[4].ParentID, sentID);
}

TEST_P(MailboxNotify, ChangingEventsWhileActiveUnadvisesThenAdvises) {
  FNotification = Notify({evNewMail});
  // The log is cleared so that only the calls made by the SetEvents below are searched.
  CorvaneTest::SimCallLogClear();
  FNotification->SetEvents({evNewMail, evObjectCreated});
  const std::wstring host = GetParam() ? L"IMAPISession::" : L"IMsgStore::";
  const auto log = CorvaneTest::SimCallLog();
  const int unadvise = PositionOf(log, host + L"Unadvise");
  const int advise = PositionOf(log, host + L"Advise");
  ASSERT_GE(unadvise, 0);
  // Unadvise must come before Advise, and the new Advise carries the combined mask.
  ASSERT_GT(advise, unadvise);
  EXPECT_EQ(log[advise].Flags, fnevNewMail | fnevObjectCreated);
  EXPECT_EQ(log[advise].Result, S_OK);
}

TEST_P(MailboxNotify, EmptyEventsMakeNoAdviseCall) {
  CorvaneTest::SimCallLogClear();
  FNotification = Notify({});
  EXPECT_FALSE(FNotification->GetActive());
  // Neither host receives an Advise call when the set is empty.
  EXPECT_TRUE(CallsOf(GetParam() ? L"IMAPISession::Advise" : L"IMsgStore::Advise").empty());
}

TEST_P(MailboxNotify, NewMailClassOfAnEightBitProviderThroughTheAnsiCodePage) {
  std::vector<std::wstring> classes;
  FNotification = Notify({evNewMail});
  FNotification->OnNewMail = [&classes](TMAPINotification&, const TBytes&, const TBytes&, const std::wstring& AClass,
                                        uint32_t) { classes.push_back(AClass); };
  // The provider speaks 8-bit text from here on: the class goes in the ANSI code page (1252).
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"AnsiOnly", 1), S_OK);
  TComPtr<IMessage> message;
  // The message is created through the raw IMessage rather than the library, so the ANSI property
  // goes to the provider exactly as given.
  ASSERT_EQ(FInbox->GetMAPIObject()->CreateMessage(nullptr, 0, message.put()), S_OK);
  std::string eightBit =
      "IPM.Note.Gr\xF6\xDF"
      "e";
  SPropValue values[2]{};
  values[0].ulPropTag = PR_MESSAGE_CLASS_A;
  values[0].Value.lpszA = eightBit.data();
  values[1].ulPropTag = PR_MESSAGE_FLAGS;
  values[1].Value.l = MSGFLAG_READ;  // a sent message: not a draft
  ASSERT_EQ(message->SetProps(2, values, nullptr), S_OK);
  // Saving the new message is expected to raise new mail; the wait below depends on it.
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return !classes.empty(); }));
  // The 8-bit class comes back as the same wide text as in the direct-sink test.
  EXPECT_EQ(classes, (std::vector<std::wstring>{L"IPM.Note.Gr\x00F6\x00DF"
                                                L"e"}));
}

TEST_P(MailboxNotify, ARefusedAdviseRaisesTheHostsError) {
  const std::wstring method = GetParam() ? L"IMAPISession::Advise" : L"IMsgStore::Advise";
  Inject(method.c_str(), MAPI_E_NOT_ENOUGH_MEMORY);
  // Notify throws, so the assignment never happens and FNotification stays null.
  EXPECT_EQ(CodeOf([&] { FNotification = Notify({evNewMail}); }), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(FNotification, nullptr);
  // The text is the host's own explanation (its GetLastError).
  Inject(method.c_str(), MAPI_E_NOT_ENOUGH_MEMORY);
  const std::wstring message = MessageOf([&] { Notify({evNewMail}); });
  // The host method's name and its fault text must appear in the exception message.
  EXPECT_NE(message.find(method + L": injected fault"), std::wstring::npos) << Shared::WideToUtf8(message);
}

TEST_P(MailboxNotify, SearchCompleteOfAFolder) {
  std::vector<TSeen> seen;
  FNotification = Notify({evSearchComplete});
  FNotification->OnSearchComplete = [&seen](TMAPINotification&, TMAPIObjType AType, const TBytes& AEntryID,
                                            const TBytes& AParentID, const TBytes&, const TBytes&,
                                            const std::vector<uint32_t>&) {
    // Only the type, identifiers and thread are recorded; search-complete events carry no old IDs
    // or tags.
    seen.push_back({L"search complete", AType, AEntryID, AParentID, {}, {}, {}, ::GetCurrentThreadId()});
  };
  TBytes folder = FInbox->GetID();
  MAPISimEvent event{};
  event.eventType = fnevSearchComplete;
  event.bytes = folder.data();
  event.cb = static_cast<uint32_t>(folder.size());
  uint32_t reached = 0;
  // reached receives the number of subscriptions the simulator handed the event to; one is
  // expected here.
  ASSERT_EQ(MAPISIM_FN(MAPISimRaiseEvent)(&event, &reached), S_OK);
  EXPECT_EQ(reached, 1u);
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].ObjType, omFOLDER);
  EXPECT_EQ(seen[0].EntryID, folder);
  EXPECT_EQ(seen[0].Thread, ::GetCurrentThreadId());
  // event.bytes still points into folder, so these changes alter the identifier that is raised
  // next.
  folder.back() ^= 0xFF;  // no folder of the store
  folder[5] ^= 0xFF;      // nor a store
  EXPECT_EQ(MAPISIM_FN(MAPISimRaiseEvent)(&event, &reached), MAPI_E_INVALID_ENTRYID);
}

// Every MailboxNotify test runs twice, named Session for true and Store for false.
INSTANTIATE_TEST_SUITE_P(Host, MailboxNotify, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& AInfo) { return AInfo.param ? "Session" : "Store"; });

// Session events without an entry identifier, raised by the provider.
class SessionNotify : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // A profile "Work" on exchange-online is created and logged on for each test.
    CreateProfile(L"Work", L"exchange-online", true);
    FSession = LogOnTo(L"Work");
  }
  void TearDown() override {
    // The notification is released and pumped before the session member is destroyed.
    FNotification.reset();
    CorvaneTest::Pump();
  }
  std::unique_ptr<TMAPISession> FSession;
  std::unique_ptr<TMAPINotification> FNotification;
};

// Three cases: no text gives an empty string, a component is appended in parentheses, and 8-bit
// text from an ANSI-only provider converts back to the same wide text.
TEST_F(SessionNotify, CriticalErrorTexts) {
  struct TSeenError {
    HRESULT Code;
    std::wstring Text;
  };
  std::vector<TSeenError> seen;
  FNotification = FSession->Notify({evCriticalError}, {});
  FNotification->OnCriticalError = [&seen](TMAPINotification&, const TBytes&, HRESULT ACode,
                                           const std::wstring& AText) {
    seen.push_back({ACode, AText});
  };
  const struct {
    const wchar_t* Text;
    const wchar_t* Component;
    bool Ansi;
    const wchar_t* Expected;
  } cases[] = {
      {nullptr, nullptr, false, L""},
      {L"The network is down", L"Exchange", false, L"The network is down (Exchange)"},
      {L"Netz gest\x00F6rt", nullptr, true, L"Netz gest\x00F6rt"},
  };
  for (const auto& c : cases) {
    // The mode is set per case, so only the third case sends 8-bit text.
    ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(L"AnsiOnly", c.Ansi ? 1 : 0), S_OK);
    MAPISimEvent event{};
    event.eventType = fnevCriticalError;
    event.scode = MAPI_E_NETWORK_ERROR;
    event.errorText = c.Text;
    event.component = c.Component;
    uint32_t reached = 0;
    ASSERT_EQ(MAPISIM_FN(MAPISimRaiseEvent)(&event, &reached), S_OK);
    EXPECT_EQ(reached, 1u);
    // The count before the event, so each wait is for this case's event only.
    const size_t before = seen.size();
    ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return seen.size() > before; })) << c.Expected;
    EXPECT_EQ(seen.back().Code, MAPI_E_NETWORK_ERROR);
    EXPECT_EQ(seen.back().Text, c.Expected);
  }
}

// The extended code and parameter bytes pass through unchanged, and the status properties arrive
// as TMAPINotifyProp entries with their tag and value.
TEST_F(SessionNotify, ExtendedAndStatusObjectEvents) {
  std::vector<std::pair<uint32_t, TBytes>> extended;
  std::vector<TMAPINotifyProp> status;
  FNotification = FSession->Notify({evExtended, evStatusObjectModified}, {});
  FNotification->OnExtended = [&extended](TMAPINotification&, uint32_t AEvent, const TBytes& AParameters) {
    extended.emplace_back(AEvent, AParameters);
  };
  FNotification->OnStatusObjectModified = [&status](TMAPINotification&, const TBytes&,
                                                    const std::vector<TMAPINotifyProp>& AProps) { status = AProps; };
  const uint8_t parameters[] = {1, 2, 3};
  MAPISimEvent ext{};
  ext.eventType = fnevExtended;
  ext.extendedEvent = 0x1234;
  ext.bytes = parameters;
  ext.cb = sizeof parameters;
  // A null pointer is passed because the count of subscriptions reached is not needed here.
  ASSERT_EQ(MAPISIM_FN(MAPISimRaiseEvent)(&ext, nullptr), S_OK);
  SPropValue code{};
  code.ulPropTag = PROP_TAG(PT_LONG, 0x3E04);  // PR_STATUS_CODE
  code.Value.l = 0x10;
  MAPISimEvent stat{};
  stat.eventType = fnevStatusObjectModified;
  stat.props = &code;
  stat.cProps = 1;
  ASSERT_EQ(MAPISIM_FN(MAPISimRaiseEvent)(&stat, nullptr), S_OK);
  // Both events are waited for in one loop, because their order of arrival is not checked.
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return !extended.empty() && !status.empty(); }));
  EXPECT_EQ(extended[0].first, 0x1234u);
  EXPECT_EQ(extended[0].second, (TBytes{1, 2, 3}));
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].PropTag, PROP_TAG(PT_LONG, 0x3E04));
  EXPECT_EQ(status[0].Value, TValue(int32_t{0x10}));
}

TEST_F(SessionNotify, ASessionRegistrationForStoreEventsIsRefused) {
  try {
    // Object events are not accepted on a session registration made without a store, and the call
    // throws MAPI_E_INVALID_PARAMETER.
    FNotification = FSession->Notify({evObjectCreated}, {});
    FAIL() << "registered";
  } catch (const EMAPIError& e) {
    EXPECT_EQ(e.GetErrorCode(), MAPI_E_INVALID_PARAMETER);
  }
}

// Mail that another process delivers reaches a subscriber that does nothing but pump messages.
TEST_F(ProfileTest, MailDeliveredByAnotherProcessReachesAPumpingSubscriber) {
  CreateProfile(L"Work", L"exchange-online", true);
  std::unique_ptr<TMAPISession> session = LogOnTo(L"Work");
  // The subscription is on the profile's Exchange private store; the test stops if the profile has
  // none.
  TMAPIStore* mailbox = session->GetMsgStores().GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  std::vector<std::wstring> classes;
  std::unique_ptr<TMAPINotification> notification = mailbox->Notify({evNewMail}, {});
  notification->OnNewMail = [&classes](TMAPINotification&, const TBytes&, const TBytes&, const std::wstring& AClass,
                                       uint32_t) { classes.push_back(AClass); };
  // A separate admin program delivers one message to the profile; its exit code and output are
  // checked before the wait begins.
  const CorvaneTest::TRun run =
      CorvaneTest::RunProgram(CorvaneTest::BuiltFile(CORVANE_ADMIN_EXE),
                              {L"deliver", L"Work", L"--subject", L"From afar", L"--data", FData.Path()});
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  // Timing starts only after the delivering process has finished.
  const auto delivered = std::chrono::steady_clock::now();
  // The wait allows more time than the limit checked below, so a slow arrival fails on the
  // measured time and not only on the wait.
  ASSERT_TRUE(CorvaneTest::PumpUntil([&] { return !classes.empty(); }, 5000));
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - delivered);
  EXPECT_LE(waited.count(), 2000);
  EXPECT_EQ(classes, (std::vector<std::wstring>{L"IPM.Note"}));
  // The subscription is released and pumped before the session goes at the end of the scope.
  notification.reset();
  CorvaneTest::Pump();
}

}  // namespace
}  // namespace SessionTest
