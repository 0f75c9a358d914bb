// Logon to the simulator's profiles: the flags MAPILogonEx receives, the guard while logged on, the
// profile name read from the live session, a failed logon, the profile list, and the order in
// which a session is taken down.
#include "SessionFixture.h"

namespace SessionTest {
namespace {

struct TLogonCase {
  const wchar_t* ProfileName;
  bool NewSession;
  ULONG Flags;
  const wchar_t* NameSent;
};

class LogonFlags : public ProfileTest, public ::testing::WithParamInterface<TLogonCase> {};

TEST_P(LogonFlags, ReachMAPILogonEx) {
  const TLogonCase& c = GetParam();
  CreateProfile(L"Work", L"exchange-online", true);
  TMAPISession session({}, true);
  session.GetLogOnInfo().SetProfileName(c.ProfileName);
  session.GetLogOnInfo().SetNewSession(c.NewSession);
  CorvaneTest::SimCallLogClear();
  session.LogOn({});
  EXPECT_TRUE(session.GetActive());
  const auto logons = CallsOf(L"MAPILogonEx");
  ASSERT_EQ(logons.size(), 1u);
  EXPECT_EQ(logons[0].Flags, c.Flags);
  EXPECT_EQ(logons[0].Detail, c.NameSent);
  EXPECT_EQ(logons[0].Result, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Session, LogonFlags,
                         ::testing::Values(TLogonCase{L"Work", true, 0x80008032, L"Work"},
                                           TLogonCase{L"", false, 0x00008060, L""}));

TEST_F(ProfileTest, LoggedOnTheSettingsAreGuarded) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto session = LogOnTo(L"Work");
  const std::wstring exists = L"MAPI Session \"Work\" already exists.";
  EXPECT_EQ(MessageOf([&] { session->LogOn({}); }), exists);
  EXPECT_EQ(MessageOf([&] { session->GetLogOnInfo().SetNoMail(false); }), exists);
  EXPECT_EQ(MessageOf([&] { session->GetLogOnInfo().SetProfileName(L"Other"); }), exists);
  EXPECT_EQ(MessageOf([&] { session->SetProfileName(L"Other"); }), exists);
  EXPECT_EQ(CallsOf(L"MAPILogonEx").size(), 1u) << "the second logon never reached MAPI";
  session->LogOff({});
  EXPECT_FALSE(session->GetActive());
  session->GetLogOnInfo().SetNoMail(false);
  EXPECT_FALSE(session->GetLogOnInfo().GetNoMail());
}

TEST_F(ProfileTest, ProfileNameOfADefaultLogonIsTheRealName) {
  CreateProfile(L"Other", L"empty");
  CreateProfile(L"Home Base", L"exchange-online", true);
  TMAPISession session({}, true);
  EXPECT_EQ(session.GetProfileName(), L"");
  session.SetActive(true);
  EXPECT_EQ(session.GetProfileName(), L"Home Base");
  EXPECT_EQ(session.GetLogOnInfo().GetProfileName(), L"Home Base");
}

TEST_F(ProfileTest, UnknownProfileFailsAndLeavesTheSessionInactive) {
  CreateProfile(L"Work", L"exchange-online", true);
  TMAPISession session({}, true);
  session.SetProfileName(L"Nowhere");
  HRESULT code = S_OK;
  std::wstring message;
  try {
    session.LogOn({});
  } catch (const EMAPIError& error) {
    code = error.GetErrorCode();
    message = error.Message();
  }
  HRESULT simCode = S_OK;
  wchar_t simText[512] = {};
  MAPISIM_FN(MAPISimGetLastFunctionError)(&simCode, simText, 512);
  EXPECT_EQ(code, simCode);
  EXPECT_EQ(code, MAPI_E_LOGON_FAILED);
  EXPECT_NE(message.find(L"MAPI_E_LOGON_FAILED"), std::wstring::npos) << message;
  EXPECT_NE(std::wstring(simText).find(L"Nowhere"), std::wstring::npos) << simText;
  EXPECT_FALSE(session.GetActive());
  EXPECT_EQ(session.GetLogOnInfo().GetFlags(), (TLogonFlags{EXPLICIT_PROFILE, NO_MAIL})) << "the flags that were tried";
  // Nothing was left logged on: the next logon to a real profile works.
  session.SetProfileName(L"Work");
  session.LogOn({});
  EXPECT_TRUE(session.GetActive());
}

TEST_F(ProfileTest, ProfilesListsNamesAndTheDefault) {
  CreateProfile(L"Work", L"exchange-online");
  CreateProfile(L"Archive", L"pst-only", true);
  TMAPISession session({}, false);
  const std::vector<TMAPIProfileName>& profiles = session.GetProfiles();
  ASSERT_EQ(profiles.size(), 2u);
  for (const TMAPIProfileName& profile : profiles)
    EXPECT_EQ(profile.IsDefault, profile.Name == L"Archive") << profile.Name;
  EXPECT_EQ(CallsOf(L"MAPIInitialize").size(), CallsOf(L"MAPIUninitialize").size()) << "MAPI only for the list";
}

TEST_F(ProfileTest, DestroyReleasesStoresAndFoldersBeforeLogoffAndUninitialize) {
  CreateProfile(L"Work", L"exchange-online", true);
  const uint32_t initCount = InitCount();
  auto session = LogOnTo(L"Work");
  const MAPISimAudit loggedOn = CorvaneTest::SimReadAudit();
  MAPISimAudit atLogoff{};
  session->OnBeforeLogoff = [&](TMAPISession&) { atLogoff = CorvaneTest::SimReadAudit(); };

  TMAPIStores& stores = session->GetMsgStores();
  TMAPIStore* mailbox = stores.GetExchangePrivateStore();
  ASSERT_NE(mailbox, nullptr);
  TMAPIFolder& inbox = mailbox->GetIPMFolder(Shared::oFolderInbox);
  ASSERT_NE(inbox.FindFolder(L"Projects\\2026"), nullptr);
  mailbox->GetRootFolder().GetMessages();
  ASSERT_NE(stores.GetExchangePublicStore(), nullptr);
  EXPECT_GT(CorvaneTest::SimReadAudit().liveObjects, loggedOn.liveObjects);

  CorvaneTest::SimCallLogClear();
  session.reset();
  EXPECT_EQ(atLogoff.liveObjects, loggedOn.liveObjects) << "only the session is left at Logoff";
  EXPECT_EQ(atLogoff.liveBlocks, loggedOn.liveBlocks);
  const auto log = CorvaneTest::SimCallLog();
  const int logoff = PositionOf(log, L"IMAPISession::Logoff");
  const int uninit = PositionOf(log, L"MAPIUninitialize");
  ASSERT_GE(logoff, 0);
  EXPECT_GT(uninit, logoff);
  EXPECT_EQ(InitCount(), initCount);
}

}  // namespace
}  // namespace SessionTest

namespace SessionTest {
namespace {

TEST_F(ProfileTest, AWrappedSessionIsNeverLoggedOffByTheWrapper) {
  CreateProfile(L"Work", L"exchange-online", true);
  const auto owner = LogOnTo(L"Work");
  {
    TMAPISession proxy(owner->GetMAPIObject().get());
    EXPECT_TRUE(proxy.GetActive());
    EXPECT_EQ(proxy.GetProfileName(), L"Work");
    ASSERT_NE(proxy.GetDefaultStore(), nullptr);
    proxy.LogOff({});
    EXPECT_TRUE(proxy.GetActive());
    CorvaneTest::SimCallLogClear();
  }
  EXPECT_TRUE(CallsOf(L"IMAPISession::Logoff").empty());
  EXPECT_TRUE(CallsOf(L"MAPIUninitialize").empty());
  EXPECT_NE(owner->GetDefaultStore(), nullptr) << "the owner's session still works";
}

}  // namespace
}  // namespace SessionTest
