// The session without a profile: the logon-info flag rules, the MAPILogonEx flag translation, MAPI
// initialisation and its balance, and the argument checks of OpenObject.
#include "SessionFixture.h"

#include <utility>

namespace SessionTest {
namespace {

using TSetter = void (TMAPILogonInfo::*)(bool);

struct TSetterCase {
  const char* Name;
  TLogonFlags Before;
  TSetter Setter;
  bool Value;
  TLogonFlags After;
};

class LogonInfoSetters : public ::testing::TestWithParam<TSetterCase> {};

TEST_P(LogonInfoSetters, AddTheirElementAndDropTheConflictingOnes) {
  const TSetterCase& c = GetParam();
  TMAPISession session({}, false);
  TMAPILogonInfo& info = session.GetLogOnInfo();
  // Start from the case's set: clear the defaults, then switch on what it holds.
  info.SetDefaultProfile(false);
  info.SetShowLogonUI(false);
  info.SetNoMail(false);
  const std::pair<TLogonFlag, TSetter> all[] = {
      {ALLOW_OTHERS, &TMAPILogonInfo::SetSharedSession},    {EXPLICIT_PROFILE, &TMAPILogonInfo::SetExplicitProfile},
      {FORCE_DOWNLOAD, &TMAPILogonInfo::SetForceDownloads}, {LOGON_UI, &TMAPILogonInfo::SetShowLogonUI},
      {NEW_SESSION, &TMAPILogonInfo::SetNewSession},        {NO_MAIL, &TMAPILogonInfo::SetNoMail},
      {NT_SERVICE, &TMAPILogonInfo::SetNTService},          {PASSWORD_UI, &TMAPILogonInfo::SetShowPasswordUI},
      {S_UI_ALWAYS, &TMAPILogonInfo::SetShowServiceUI},     {TIMEOUT_SHORT, &TMAPILogonInfo::SetShortTimeOut},
  };
  for (const auto& [flag, setter] : all)
    if (c.Before.Contains(flag)) (info.*setter)(true);
  if (c.Before.Contains(USE_DEFAULT)) info.SetDefaultProfile(true);
  ASSERT_EQ(info.GetFlags().GetBits(), c.Before.GetBits()) << "setting up " << c.Name;

  (info.*c.Setter)(c.Value);
  EXPECT_EQ(info.GetFlags().GetBits(), c.After.GetBits()) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Session, LogonInfoSetters,
    ::testing::Values(
        TSetterCase{"ExplicitProfile",
                    {USE_DEFAULT, NO_MAIL},
                    &TMAPILogonInfo::SetExplicitProfile,
                    true,
                    {EXPLICIT_PROFILE, NO_MAIL}},
        TSetterCase{"ShowLogonUI", {NT_SERVICE}, &TMAPILogonInfo::SetShowLogonUI, true, {LOGON_UI}},
        TSetterCase{"NTService",
                    {LOGON_UI, PASSWORD_UI, S_UI_ALWAYS, NO_MAIL},
                    &TMAPILogonInfo::SetNTService,
                    true,
                    {NT_SERVICE, NO_MAIL}},
        TSetterCase{"ShowPasswordUI", {NT_SERVICE}, &TMAPILogonInfo::SetShowPasswordUI, true, {PASSWORD_UI}},
        TSetterCase{"ShowServiceUI", {NT_SERVICE}, &TMAPILogonInfo::SetShowServiceUI, true, {S_UI_ALWAYS}},
        TSetterCase{"DefaultProfile true", {LOGON_UI}, &TMAPILogonInfo::SetDefaultProfile, true, {USE_DEFAULT}},
        TSetterCase{"DefaultProfile false", {USE_DEFAULT}, &TMAPILogonInfo::SetDefaultProfile, false, {LOGON_UI}},
        TSetterCase{"NewSession", {NO_MAIL}, &TMAPILogonInfo::SetNewSession, true, {NO_MAIL, NEW_SESSION}},
        TSetterCase{"false only removes", {NT_SERVICE, NO_MAIL}, &TMAPILogonInfo::SetNTService, false, {NO_MAIL}},
        TSetterCase{"SharedSession", {}, &TMAPILogonInfo::SetSharedSession, true, {ALLOW_OTHERS}},
        TSetterCase{"ShortTimeOut", {}, &TMAPILogonInfo::SetShortTimeOut, true, {TIMEOUT_SHORT}},
        TSetterCase{"ForceDownloads", {}, &TMAPILogonInfo::SetForceDownloads, true, {FORCE_DOWNLOAD}}),
    [](const auto& AInfo) {
      std::string name = AInfo.param.Name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(Session, DefaultLogonFlagsAreNoMailAndUseDefault) {
  TMAPISession session({}, false);
  EXPECT_EQ(session.GetLogOnInfo().GetFlags().GetBits(), 0x0420);
  EXPECT_FALSE(session.GetActive());
  EXPECT_EQ(session.GetProfileName(), L"");
}

TEST(Session, ProfileNameIsTrimmedAndMakesTheProfileExplicit) {
  TMAPISession session({}, false);
  TMAPILogonInfo& info = session.GetLogOnInfo();
  info.SetShowLogonUI(true);
  info.SetProfileName(L"  Work Profile \t");
  EXPECT_EQ(info.GetProfileName(), L"Work Profile");
  EXPECT_EQ(session.GetProfileName(), L"Work Profile");
  EXPECT_EQ(info.GetFlags(), (TLogonFlags{EXPLICIT_PROFILE, NO_MAIL}));

  // Only a name changes the flags.
  info.SetDefaultProfile(true);
  const TLogonFlags before = info.GetFlags();
  session.SetProfileName(L"   ");
  EXPECT_EQ(session.GetProfileName(), L"");
  EXPECT_EQ(info.GetFlags(), before);
}

TEST(Session, LogonFlagsTranslateElementByElement) {
  const std::pair<TLogonFlag, ULONG> table[] = {
      {ALLOW_OTHERS, 0x00000008},  {EXPLICIT_PROFILE, 0x00000010}, {FORCE_DOWNLOAD, 0x00001000},
      {LOGON_UI, 0x00000001},      {NEW_SESSION, 0x00000002},      {NO_MAIL, 0x00008000},
      {NT_SERVICE, 0x00010000},    {PASSWORD_UI, 0x00020000},      {S_UI_ALWAYS, 0x00002000},
      {TIMEOUT_SHORT, 0x00100000}, {USE_DEFAULT, 0x00000040},      {BG_SESSION, 0x00200000},
  };
  for (const auto& [element, flag] : table) {
    EXPECT_EQ(LogonFlagsToMAPI({element}, false), flag | 0x20) << "element " << int(element);
    EXPECT_EQ(LogonFlagsToMAPI({element}, true), flag | 0x80000020) << "element " << int(element);
  }
  EXPECT_EQ(LogonFlagsToMAPI({}, false), 0x00000020u) << "MAPI_EXTENDED always";
  EXPECT_EQ(LogonFlagsToMAPI({EXPLICIT_PROFILE, NEW_SESSION, NO_MAIL}, true), 0x80008032u);
  EXPECT_EQ(LogonFlagsToMAPI({NO_MAIL, USE_DEFAULT}, false), 0x00008060u);
}

TEST(Session, WithoutInitMAPINothingIsInitialisedOrUninitialised) {
  const uint32_t before = InitCount();
  CorvaneTest::SimCallLogClear();
  { TMAPISession session({}, false); }
  EXPECT_EQ(InitCount(), before);
  EXPECT_TRUE(CallsOf(L"MAPIInitialize").empty());
  EXPECT_TRUE(CallsOf(L"MAPIUninitialize").empty());
}

TEST(Session, InitMAPIIsBalancedByDestroy) {
  struct TCase {
    TInitFlags Flags;
    ULONG Expected;
  };
  for (const TCase& c : {TCase{{}, 0x00000008}, TCase{{MULTITHREAD_NOTIFICATIONS}, 0x00000009},
                         TCase{{NO_COINIT}, 0x00000008}, TCase{{NT_SERV}, 0x00010008}}) {
    const uint32_t before = InitCount();
    CorvaneTest::SimCallLogClear();
    {
      TMAPISession session(c.Flags, true);
      EXPECT_EQ(InitCount(), before + 1);
    }
    EXPECT_EQ(InitCount(), before);
    const auto inits = CallsOf(L"MAPIInitialize");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].Flags, c.Expected) << "init flags " << int(c.Flags.GetBits());
    EXPECT_EQ(CallsOf(L"MAPIUninitialize").size(), 1u);
  }
}

TEST(Session, AFailedInitialisationLeavesNothingInitialised) {
  const uint32_t before = InitCount();
  Inject(L"MAPIInitialize", MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CodeOf([] { TMAPISession session({}, true); }), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(InitCount(), before);
  EXPECT_TRUE(CallsOf(L"MAPIUninitialize").empty());
}

TEST(Session, OpenObjectRefusesBadArgumentsWithoutCallingMAPI) {
  TMAPISession session({}, false);
  EnsureMAPILoaded();
  CorvaneTest::SimCallLogClear();
  const TBytes entryID{0, 0, 0, 0, 1, 2, 3};
  EXPECT_EQ(CodeOf([&] { session.OpenObject(entryID, omATTACH, alReadOnly); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { session.OpenObject({}, omFOLDER, alReadOnly); }), E_INVALIDARG);
  TMAPIObjType type = omUndefined;
  EXPECT_EQ(CodeOf([&] { session.OpenRawObject(entryID, type, omPROFSECT, alReadOnly); }), E_INVALIDARG);
  EXPECT_TRUE(CorvaneTest::SimCallLog().empty()) << "no MAPI call, no implicit logon";
  EXPECT_FALSE(session.GetActive());
}

}  // namespace
}  // namespace SessionTest
