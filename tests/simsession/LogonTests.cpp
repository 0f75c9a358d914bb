// MAPILogonEx: profiles by name in either width and by default, the call log, failures and their
// texts, shared sessions, and the life of a session after Logoff.
#include "SimSession.h"

#include <algorithm>

using namespace SimSession;

namespace {

// PR_PROFILE_NAME_W of the session's instance section.
std::wstring ProfileNameOf(IMAPISession* ASession) {
  TRef<IProfSect> section;
  EXPECT_EQ(ASession->OpenProfileSection(const_cast<LPMAPIUID>(&kProfileInstance), nullptr, 0, section.put()), S_OK);
  if (!section) return L"";
  TValue name;
  GetOne(section.get(), PR_PROFILE_NAME_W, name);
  EXPECT_EQ(name.Hr, S_OK);
  return name.Value.get() && name.Value->ulPropTag == PR_PROFILE_NAME_W ? name.Value->Value.lpszW : L"";
}

CorvaneTest::TSimCall LastLogon() {
  const auto calls = CorvaneTest::SimCallLog();
  const auto it = std::find_if(calls.rbegin(), calls.rend(),
                               [](const CorvaneTest::TSimCall& ACall) { return ACall.Method == L"MAPILogonEx"; });
  return it == calls.rend() ? CorvaneTest::TSimCall{} : *it;
}

}  // namespace

TEST(Logon, ByNameInEitherWidthAndByDefault) {
  TSimData data;
  CreateProfile(L"Work", L"empty");
  CreateProfile(L"Home", L"empty", true);
  struct TCase {
    const char* Ansi;     // the name passed 8-bit, or nullptr
    const wchar_t* Wide;  // the name passed with MAPI_UNICODE, or nullptr
    ULONG Flags;
    const wchar_t* Expected;  // the profile logged on to
  };
  const TCase cases[] = {
      {nullptr, L"Work", MAPI_EXPLICIT_PROFILE, L"Work"},
      {nullptr, L"wORK", MAPI_EXPLICIT_PROFILE, L"Work"},  // names ignore case
      {"Work", nullptr, MAPI_EXPLICIT_PROFILE, L"Work"},
      {nullptr, nullptr, MAPI_USE_DEFAULT, L"Home"},
      // MAPI_USE_DEFAULT puts the default profile in place of the name given.
      {nullptr, L"Work", MAPI_USE_DEFAULT, L"Home"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Wide ? c.Wide : L"") + (c.Ansi ? c.Ansi : ""));
    const ULONG flags = c.Flags | MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL | (c.Wide ? MAPI_UNICODE : 0);
    LPTSTR name = c.Wide ? reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(c.Wide))
                         : reinterpret_cast<LPTSTR>(const_cast<char*>(c.Ansi));
    TRef<IMAPISession> session;
    ASSERT_EQ(MAPILogonEx(0, name, nullptr, flags, reinterpret_cast<LPMAPISESSION*>(session.put())), S_OK);
    EXPECT_EQ(ProfileNameOf(session.get()), c.Expected);
    const CorvaneTest::TSimCall logged = LastLogon();
    EXPECT_EQ(logged.Flags, flags);
    EXPECT_EQ(logged.Detail, c.Wide   ? std::wstring(c.Wide)
                             : c.Ansi ? std::wstring(c.Ansi, c.Ansi + strlen(c.Ansi))
                                      : L"");
    EXPECT_EQ(logged.Result, S_OK);
  }
}

TEST(Logon, FailuresAreExplained) {
  TSimData data;
  CreateProfile(L"Work", L"empty");  // not the default
  struct TCase {
    const wchar_t* Name;
    ULONG Flags;
    HRESULT Expected;
    std::wstring Text;
  };
  const TCase cases[] = {
      {L"Nobody", MAPI_EXPLICIT_PROFILE | MAPI_UNICODE, MAPI_E_LOGON_FAILED,
       L"MAPILogonEx: The profile \"Nobody\" does not exist."},
      {nullptr, MAPI_USE_DEFAULT, MAPI_E_LOGON_FAILED, L"MAPILogonEx: There is no default profile."},
      {L"Work", MAPI_USE_DEFAULT | MAPI_UNICODE, MAPI_E_LOGON_FAILED, L"MAPILogonEx: There is no default profile."},
      {nullptr, MAPI_EXPLICIT_PROFILE, MAPI_E_LOGON_FAILED,
       L"MAPILogonEx: No profile name was given and MAPI_USE_DEFAULT is not set; the simulator shows no logon dialog."},
      {L"Work", MAPI_EXPLICIT_PROFILE | MAPI_UNICODE | 0x04000000, MAPI_E_UNKNOWN_FLAGS,
       L"MAPILogonEx: unknown flags 0x04000000."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Text));
    IMAPISession* session = reinterpret_cast<IMAPISession*>(1);
    EXPECT_EQ(MAPILogonEx(0, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(c.Name)), nullptr,
                          c.Flags | MAPI_EXTENDED | MAPI_NEW_SESSION, &session),
              c.Expected);
    EXPECT_EQ(session, nullptr);
    HRESULT hr = S_OK;
    EXPECT_EQ(LastFunctionError(&hr), c.Text);
    EXPECT_EQ(hr, c.Expected);
    EXPECT_EQ(LastLogon().Result, c.Expected);
  }
  // Without MAPIInitialize there is no logon.
  MAPIUninitialize();
  IMAPISession* session = nullptr;
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED, &session), MAPI_E_NOT_INITIALIZED);
  EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
}

// A refused MAPIInitialize has no object to ask either: its text is the last function error.
TEST(Logon, RefusedInitializationIsExplained) {
  TSimData data;
  struct TCase {
    ULONG Version;
    ULONG Flags;
    HRESULT Expected;
    std::wstring Text;
  };
  const TCase cases[] = {
      {7, 0, MAPI_E_VERSION, L"MAPIInitialize: version 7 is not MAPI_INIT_VERSION."},
      {MAPI_INIT_VERSION, 0x00000100, MAPI_E_UNKNOWN_FLAGS, L"MAPIInitialize: unknown flags 0x00000100."},
  };
  const uint32_t before = MAPISimInitCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Text));
    MAPIINIT_0 init{c.Version, c.Flags};
    EXPECT_EQ(MAPIInitialize(&init), c.Expected);
    HRESULT hr = S_OK;
    EXPECT_EQ(LastFunctionError(&hr), c.Text);
    EXPECT_EQ(hr, c.Expected);
  }
  EXPECT_EQ(MAPISimInitCount(), before);
}

TEST(Logon, SharedSessionWithoutNewSession) {
  TSimData data;
  CreateProfile(L"Work", L"empty", true);
  const auto logon = [](ULONG AFlags) {
    IMAPISession* session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, AFlags | MAPI_USE_DEFAULT | MAPI_EXTENDED, &session), S_OK);
    return TRef<IMAPISession>(session);
  };
  const TRef<IMAPISession> shared = logon(MAPI_NEW_SESSION | MAPI_ALLOW_OTHERS);
  const TRef<IMAPISession> again = logon(0);
  EXPECT_EQ(again.get(), shared.get());
  const TRef<IMAPISession> fresh = logon(MAPI_NEW_SESSION);
  EXPECT_NE(fresh.get(), shared.get());
  // A logged-off session is shared no more.
  ASSERT_EQ(shared->Logoff(0, 0, 0), S_OK);
  const TRef<IMAPISession> after = logon(0);
  EXPECT_NE(after.get(), shared.get());
}

TEST(Session, LogoffEndsTheSessionButNotItsObjects) {
  TSimData data;
  CreateProfile(L"Work", L"empty", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  TRef<IMAPITable> table;
  ASSERT_EQ(session->GetMsgStoresTable(0, table.put()), S_OK);
  EXPECT_EQ(session->Logoff(0, MAPI_LOGOFF_UI, 0), S_OK);
  EXPECT_EQ(session->Logoff(0, 0, 0), MAPI_E_END_OF_SESSION);
  TRef<IMAPITable> late;
  EXPECT_EQ(session->GetMsgStoresTable(0, late.put()), MAPI_E_END_OF_SESSION);
  EXPECT_EQ(LastErrorText(session.get(), MAPI_E_END_OF_SESSION),
            L"IMAPISession::GetMsgStoresTable: the session was logged off (0x80040200)");
  ULONG count = 1;
  EXPECT_EQ(table->GetRowCount(0, &count), S_OK);  // the table handed out before stays usable
  EXPECT_EQ(count, 0u);
}

// The session's own events (no entry id) reach the sink as raised, on the raising thread; store
// events need a store's or an object's id. All 8 bytes of the published ULONG_PTR are written.
TEST(Session, AdviseWithoutAnIdTakesTheSessionsOwnEvents) {
  class TErrorSink : public SimTest::TStackSink {
   public:
    STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
      for (ULONG i = 0; i < cNotif; ++i) seen.push_back(lpNotifications[i]);
      return 0;
    }
    std::vector<NOTIFICATION> seen;
  } sink;
  TSimData data;
  CreateProfile(L"Work", L"empty", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  ULONG_PTR connection = ~ULONG_PTR{0};
  EXPECT_EQ(session->Advise(0, nullptr, fnevNewMail, &sink, reinterpret_cast<ULONG*>(&connection)),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(connection, 0u);
  ASSERT_EQ(session->Advise(0, nullptr, fnevCriticalError, &sink, reinterpret_cast<ULONG*>(&connection)), S_OK);
  EXPECT_NE(connection, 0u);
  MAPISimEvent event{};
  event.eventType = fnevCriticalError;
  event.scode = MAPI_E_NETWORK_ERROR;
  uint32_t reached = 0;
  ASSERT_EQ(MAPISimRaiseEvent(&event, &reached), S_OK);
  EXPECT_EQ(reached, 1u);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].info.err.scode, MAPI_E_NETWORK_ERROR);
  EXPECT_EQ(sink.seen[0].info.err.lpMAPIError, nullptr);
  event.eventType = fnevExtended;  // not asked for
  ASSERT_EQ(MAPISimRaiseEvent(&event, &reached), S_OK);
  EXPECT_EQ(reached, 0u);
  EXPECT_EQ(session->Unadvise(static_cast<ULONG>(connection)), S_OK);
  EXPECT_EQ(session->Unadvise(static_cast<ULONG>(connection)), MAPI_E_NOT_FOUND);
  EXPECT_EQ(sink.Refs(), 1u) << "the session let the sink go";
}

TEST(Session, MethodsNotSimulatedAnswerNoSupport) {
  TSimData data;
  CreateProfile(L"Work", L"empty", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  LPSERVICEADMIN admin = nullptr;
  EXPECT_EQ(session->AdminServices(0, &admin), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(LastErrorText(session.get(), MAPI_E_NO_SUPPORT),
            L"IMAPISession::AdminServices: message service administration is not simulated yet (0x80040102)");
  EXPECT_EQ(admin, nullptr);
}
