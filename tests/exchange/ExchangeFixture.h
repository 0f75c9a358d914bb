// A logged-on session on a profile of the simulator in a data directory of the test's own, with the
// mailbox's Inbox at hand; and the simulator's view of the calls made.
#pragma once

#include "Corvane.Exchange.Rules.h"
#include "Corvane.Folder.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "SimAudit.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ExchangeTest {

using namespace Corvane;
using namespace Corvane::MAPI;

// The organisation's second user, as the address book names him (MS-OXCDATA 2.2.5.2).
inline const wchar_t kKimName[] = L"Kim Ortega";
inline TBytes KimEntryId() {
  const std::string dn = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=kortega";
  TBytes id = {0,    0,    0,    0,    0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A, 0xB4, 0xB9,
               0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82, 1,    0,    0,    0,    0,    0,    0,    0};
  for (const char c : dn) id.push_back(static_cast<uint8_t>(c));
  id.push_back(0);
  return id;
}

class TMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    ASSERT_EQ(MAPISIM_FN(MAPISimSetDataDirectory)(FData.Path().c_str()), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Exchange", L"exchange-online", TRUE), S_OK);
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Personal", L"pst-only", FALSE), S_OK);
  }
  void TearDown() override {
    FSession.reset();
    MAPISIM_FN(MAPISimSetDataDirectory)(L"");
  }

  // Logs on to AProfile with the mailbox opened for writing unless AReadOnly.
  void LogOn(const std::wstring& AProfile = L"Exchange", bool AReadOnly = false) {
    FSession = std::make_unique<TMAPISession>(TInitFlags(), true);
    FSession->GetLogOnInfo().SetProfileName(AProfile);
    FSession->LogOn(TLogonFlags());
    FSession->GetMsgStores().SetReadOnly(AReadOnly);
  }
  TMAPIStore& Mailbox() {
    TMAPIStore* store = FSession->GetMsgStores().GetExchangePrivateStore();
    if (store == nullptr) throw std::runtime_error("no Exchange mailbox");
    return *store;
  }
  TMAPIFolder& Inbox() { return Mailbox().GetIPMFolder(Shared::oFolderInbox); }
  // A new session, so that what is read comes from the mailbox's file.
  void LogOnAgain(bool AReadOnly = false) {
    FSession.reset();
    LogOn(L"Exchange", AReadOnly);
  }

  // The data directory the simulator keeps this test's mailboxes in.
  const std::wstring& DataDirectory() const { return FData.Path(); }

  std::unique_ptr<TMAPISession> FSession;

 private:
  CorvaneTest::TTempDirectory FData;
};

// A rule of AFolder, named AKeyword, for mail whose subject contains AKeyword (ignoring case).
inline void AddSubjectRule(TMAPIFolder& AFolder, const std::wstring& AKeyword, std::vector<TMAPIRuleAction> AActions,
                           ULONG AState = ST_ENABLED) {
  TMAPIRule rule;
  rule.Name = AKeyword;
  rule.Provider = L"Corvane.Tests";
  rule.State = AState;
  rule.Condition = NewContentRestriction(PR_SUBJECT_W, AKeyword, true, true);
  rule.Actions = std::move(AActions);
  TMAPIRulesTable(AFolder).Add(rule);
}

inline std::vector<CorvaneTest::TSimCall> CallsOf(const std::wstring& AMethod) {
  std::vector<CorvaneTest::TSimCall> calls;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == AMethod) calls.push_back(call);
  return calls;
}

// The class name and message of what AAction raises; empty when it raises nothing.
inline std::wstring Raised(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.ClassName() + L": " + e.Message();
  }
  return L"";
}

inline HRESULT CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EMAPIError& e) {
    return e.GetErrorCode();
  }
  return S_OK;
}

}  // namespace ExchangeTest
