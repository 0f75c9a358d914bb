// A benchmark's own mailbox: a logged-on session on a new Exchange profile of the simulator whose
// data lie in a directory of the benchmark's.
#pragma once

#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "SimControl.h"

#include <cstdio>
#include <memory>
#include <string>

namespace Bench {

// Loads MAPI; false (said on the output) when the simulator is not the MAPI that was loaded.
inline bool LoadSimulator() {
  Corvane::EnsureMAPILoaded();
  if (SIM_FN(MAPISimSetDataDirectory) != nullptr) return true;
  std::printf("the MAPI simulator is not loaded\n");
  return false;
}

// The profile "Bench" in ADirectory, logged on with the mailbox open for writing.
inline std::unique_ptr<Corvane::TMAPISession> NewBenchSession(const std::wstring& ADirectory) {
  SIM_FN(MAPISimSetDataDirectory)(ADirectory.c_str());
  SIM_FN(MAPISimCreateProfile)(L"Bench", L"exchange-online", TRUE);
  auto session = std::make_unique<Corvane::TMAPISession>(Corvane::TInitFlags(), true);
  session->GetLogOnInfo().SetProfileName(L"Bench");
  session->LogOn(Corvane::TLogonFlags());
  session->GetMsgStores().SetReadOnly(false);
  return session;
}

}  // namespace Bench
