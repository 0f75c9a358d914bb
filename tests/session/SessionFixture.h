// Helpers of the session, store and folder tests: the simulator's call log and faults, and the code
// and message of the error an action raises.
#pragma once

#include "Corvane.PropUtils.h"
#include "Corvane.Session.h"
#include "MAPIMacros.h"
#include "RaisedError.h"
#include "SimAudit.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SessionTest {

using namespace Corvane;
using namespace Corvane::MAPI;

using CorvaneTest::CodeOf;
using CorvaneTest::MessageOf;

// The calls of one method ("MAPILogonEx", "IMAPISession::OpenMsgStore"), oldest first.
inline std::vector<CorvaneTest::TSimCall> CallsOf(const std::wstring& AMethod) {
  std::vector<CorvaneTest::TSimCall> calls;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == AMethod) calls.push_back(call);
  return calls;
}

// The position of the first call of AMethod in the log, or -1.
inline int PositionOf(const std::vector<CorvaneTest::TSimCall>& ALog, const std::wstring& AMethod) {
  for (size_t i = 0; i < ALog.size(); ++i)
    if (ALog[i].Method == AMethod) return static_cast<int>(i);
  return -1;
}

inline void Inject(const wchar_t* AMethod, HRESULT AResult) {
  const auto inject = MAPISIM_FN(MAPISimInjectFault);
  ASSERT_NE(inject, nullptr);
  ASSERT_EQ(inject(AMethod, AResult), S_OK) << AMethod;
}

inline uint32_t InitCount() {
  EnsureMAPILoaded();
  const auto count = MAPISIM_FN(MAPISimInitCount);
  EXPECT_NE(count, nullptr);
  return count ? count() : 0;
}

// A fresh data directory for the simulator's profiles and stores, and sessions logged on to them.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    const auto setDirectory = MAPISIM_FN(MAPISimSetDataDirectory);
    ASSERT_NE(setDirectory, nullptr);
    ASSERT_EQ(setDirectory(FData.Path().c_str()), S_OK);
  }

  void CreateProfile(const std::wstring& AName, const std::wstring& AKind, bool ADefault = false) {
    const auto create = MAPISIM_FN(MAPISimCreateProfile);
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(AName.c_str(), AKind.c_str(), ADefault ? TRUE : FALSE), S_OK);
  }

  // A session that initialised MAPI, logged on to AProfile as the example does with --profile=.
  std::unique_ptr<TMAPISession> LogOnTo(const std::wstring& AProfile) {
    auto session = std::make_unique<TMAPISession>(TInitFlags{}, true);
    session->SetProfileName(AProfile);
    session->GetLogOnInfo().SetNewSession(true);
    session->LogOn({});
    return session;
  }

  CorvaneTest::TTempDirectory FData;
};

// A writable Exchange mailbox of the test's own, logged on as profile "Work", and its Inbox.
class MailboxTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    CreateProfile(L"Work", L"exchange-online", true);
    FSession = LogOnTo(L"Work");
    FSession->GetMsgStores().SetReadOnly(false);
    FMailbox = FSession->GetMsgStores().GetExchangePrivateStore();
    ASSERT_NE(FMailbox, nullptr);
    FInbox = &FMailbox->GetIPMFolder(Shared::oFolderInbox);
  }

  std::unique_ptr<TMAPISession> FSession;
  TMAPIStore* FMailbox = nullptr;
  TMAPIFolder* FInbox = nullptr;
};

// The entry identifier of a subfolder by display name, from the hierarchy table.
inline TBytes SubFolderID(TMAPIFolder& AFolder, const std::wstring& AName) {
  TMAPIFolders& folders = AFolder.GetFolders();
  for (int i = 0; i < folders.GetCount(); ++i)
    if (TMAPIFolderFields* row = folders.GetMAPIFoldersField(i); row && row->GetDisplayName() == AName)
      return row->GetEntryID();
  return {};
}

// A message with a subject, saved in AFolder; its entry identifier.
inline TBytes SavedMessage(TMAPIFolder& AFolder, const std::wstring& ASubject) {
  const std::unique_ptr<TMAPIProperty> message = AFolder.CreateMessage(L"IPM.Note");
  message->SetAsString(PR_SUBJECT_W, ASubject);
  message->Update();
  return message->GetID();
}

}  // namespace SessionTest
