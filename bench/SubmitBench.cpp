// SubmitMessage of a message to the three users of the organisation (each gets a copy in their
// Inbox, the sent message moves to Sent Items) against four SaveChanges of the same kind of message,
// each writing a changed subject. Every round starts from a fresh saved draft, made outside the
// timing; each side runs once untimed, then is timed over the same number of rounds. Prints the
// time ratio (goal: SubmitMessage within twice the four saves).
#include "Corvane.Folder.h"
#include "Corvane.Message.h"
#include "Corvane.Recipient.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "MAPIMacros.h"
#include "SimControl.h"
#include "TempDirectory.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kRounds = 20;
constexpr int kSaves = 4;

struct TUser {
  const wchar_t* Name;
  const wchar_t* Address;
};
constexpr TUser kUsers[] = {{L"Kim Ortega", L"kim.ortega@corvane.example"},
                            {L"Sam Whitfield", L"sam.whitfield@corvane.example"},
                            {L"Robin Hale", L"robin.hale@corvane.example"}};

IMessage* Raw(TMAPIMessage& AMessage) { return static_cast<IMessage*>(AMessage.GetMAPIObject()); }

// A saved draft to the three users that is filed in ASentItems once sent.
std::unique_ptr<TMAPIMessage> Draft(TMAPIFolder& ADrafts, const TBytes& ASentItems, int ANumber) {
  std::unique_ptr<TMAPIMessage> draft = ADrafts.CreateMessage(L"IPM.Note");
  draft->SetSubject(L"Submission " + std::to_wstring(ANumber));
  draft->SetAsBytes(PR_SENTMAIL_ENTRYID, ASentItems);
  TMAPIRecipients recipients(Raw(*draft));
  for (const TUser& user : kUsers) recipients.Add(user.Name, user.Address, rtTo, L"SMTP");
  draft->Save();
  return draft;
}

double Seconds(const std::function<void()>& AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Four saves, each of a new subject.
HRESULT SaveFourTimes(IMessage* AMessage, int ANumber) {
  for (int i = 0; i < kSaves; ++i) {
    std::wstring text = L"Saved " + std::to_wstring(ANumber) + L"." + std::to_wstring(i);
    SPropValue subject{};
    subject.ulPropTag = PR_SUBJECT_W;
    subject.Value.lpszW = text.data();
    if (const HRESULT hr = AMessage->SetProps(1, &subject, nullptr); FAILED(hr)) return hr;
    if (const HRESULT hr = AMessage->SaveChanges(KEEP_OPEN_READWRITE); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimSetDataDirectory) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  const CorvaneTest::TTempDirectory directory;
  SIM_FN(MAPISimSetDataDirectory)(directory.Path().c_str());
  SIM_FN(MAPISimCreateProfile)(L"Bench", L"exchange-online", TRUE);
  try {
    TMAPISession session(TInitFlags(), true);
    session.GetLogOnInfo().SetProfileName(L"Bench");
    session.LogOn(TLogonFlags());
    session.GetMsgStores().SetReadOnly(false);
    TMAPIStore& store = *session.GetMsgStores().GetExchangePrivateStore();
    TMAPIFolder& drafts = store.GetIPMFolder(Shared::oFolderDrafts);
    const TBytes sentItems = store.GetIPMFolder(Shared::oFolderSentMail).GetID();
    int number = 0;
    HRESULT failure = S_OK;
    const auto note = [&](HRESULT AResult) {
      if (FAILED(AResult) && SUCCEEDED(failure)) failure = AResult;
    };
    const auto submitting = [&] {
      double seconds = 0;
      for (int i = 0; i < kRounds; ++i) {
        const std::unique_ptr<TMAPIMessage> draft = Draft(drafts, sentItems, ++number);
        seconds += Seconds([&] { note(Raw(*draft)->SubmitMessage(0)); });
      }
      return seconds;
    };
    const auto saving = [&] {
      double seconds = 0;
      for (int i = 0; i < kRounds; ++i) {
        const std::unique_ptr<TMAPIMessage> draft = Draft(drafts, sentItems, ++number);
        seconds += Seconds([&] { note(SaveFourTimes(Raw(*draft), number)); });
      }
      return seconds;
    };
    submitting();  // untimed: the mailboxes are opened and the heaps grown once
    saving();
    const double submitted = submitting();
    const double saved = saving();
    if (FAILED(failure)) {
      std::printf("a call failed: 0x%08lX\n", static_cast<unsigned long>(failure));
      return 1;
    }
    std::printf("SubmitMessage to %zu users %.4f s, %d SaveChanges %.4f s, ratio %.2f (goal <= 2)\n", std::size(kUsers),
                submitted / kRounds, kSaves, saved / kRounds, submitted / saved);
  } catch (const Exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
