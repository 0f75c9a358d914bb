// Opens a 128 MB mailbox and makes one change, against the same on the demo mailbox: the example
// program's plain run and its --add-rule run, and a child of this benchmark that opens the mailbox,
// adds a rule and reports its own peak memory (GetProcessMemoryInfo). Each is a process of its own,
// timed from start to end; the best of three runs counts. Prints the time ratios (goal: within 3x)
// and the peak memory over the mailbox file's size (goal: under 1.5).
#include "BuildTree.h"
#include "ChildProcess.h"
#include "TempDirectory.h"

#include "Corvane.Exchange.Rules.h"
#include "Corvane.Folder.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "MAPIMacros.h"
#include "MAPISimControl.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr uint64_t kTargetBytes = uint64_t{128} << 20;
constexpr size_t kBodyCharacters = 4000;  // an 8 KB body: the big mailbox holds some 16 000 messages
constexpr int kRuns = 3;
constexpr wchar_t kProfile[] = L"MAPISim Demo";
constexpr char kChildSwitch[] = "--open-and-change";

template <class TFunction>
TFunction SimFunction(const char* AName) {
  const HMODULE module = ::GetModuleHandleW(L"mapisim.dll");
  return module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(module, AName))) : nullptr;
}
#define SIM_FN(name) (SimFunction<PFN_##name>(#name))

std::unique_ptr<TMAPISession> LogOn() {
  auto session = std::make_unique<TMAPISession>(TInitFlags{}, true);
  session->SetProfileName(kProfile);
  session->GetLogOnInfo().SetNewSession(true);
  session->LogOn({});
  session->GetMsgStores().SetReadOnly(false);
  return session;
}

TMAPIFolder& Inbox(TMAPISession& ASession) {
  return ASession.GetMsgStores().GetExchangePrivateStore()->GetIPMFolder(Shared::oFolderInbox);
}

// The child: opens the mailbox, adds a rule, and prints its peak working set and private bytes.
int OpenAndChange() {
  {
    const std::unique_ptr<TMAPISession> session = LogOn();
    TMAPIRule rule;
    rule.Name = L"Benchmark";
    rule.Provider = L"Corvane.Bench";
    rule.State = ST_ENABLED;
    rule.Actions = {TMAPIRuleAction::NewTag(PR_IMPORTANCE, int32_t{2})};
    TMAPIRulesTable(Inbox(*session)).Add(rule);
  }
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 1;
  std::printf("%llu %llu\n", static_cast<unsigned long long>(counters.PeakWorkingSetSize),
              static_cast<unsigned long long>(counters.PeakPagefileUsage));
  return 0;
}

// A data directory with the demo profile, reached by child processes through LOCALAPPDATA.
class TMailbox {
 public:
  TMailbox() {
    Use();
    SIM_FN(MAPISimCreateProfile)(kProfile, L"demo", TRUE);
  }
  void Use() const {
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", FRoot.Path().c_str());
    SIM_FN(MAPISimSetDataDirectory)(Directory().c_str());
  }
  std::wstring Directory() const { return FRoot.File(L"MAPISim"); }
  // The mailbox file: the largest *.mbx file of the directory.
  std::wstring File() const {
    std::wstring largest;
    uint64_t most = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((Directory() + L"\\*.mbx").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return largest;
    do {
      const uint64_t size = uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
      if (size >= most) {
        most = size;
        largest = Directory() + L"\\" + found.cFileName;
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return largest;
  }
  uint64_t Size() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(File().c_str(), GetFileExInfoStandard, &data)) return 0;
    return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
  }

 private:
  CorvaneTest::TTempDirectory FRoot;
};

// Fills the Inbox with copies of one message with an 8 KB body until the file holds ATarget bytes.
void Grow(const TMailbox& AMailbox, uint64_t ATarget) {
  AMailbox.Use();
  const std::unique_ptr<TMAPISession> session = LogOn();
  TMAPIFolder& inbox = Inbox(*session);
  const uint64_t before = AMailbox.Size();
  const std::unique_ptr<TMAPIProperty> message = inbox.CreateMessage(L"IPM.Note");
  message->SetAsString(PR_SUBJECT_W, L"Quarterly figures and the plan for the next quarter");
  std::wstring body;
  while (body.size() < kBodyCharacters) body += L"The figures of this quarter are in the attached sheet. ";
  message->SetAsString(PR_BODY_W, body.substr(0, kBodyCharacters));
  message->Update();
  const uint64_t perMessage = std::max<uint64_t>(AMailbox.Size() - before, 1);
  const size_t copies = static_cast<size_t>((ATarget - std::min(ATarget, AMailbox.Size())) / perMessage + 1);
  inbox.CopyMessagesTo(inbox, std::vector<TBytes>(copies, message->GetID()));
}

struct TMeasure {
  double Seconds = 0;
  uint64_t PeakWorkingSet = 0;
  uint64_t PeakPrivate = 0;
};

// The best of kRuns runs of AProgram on AMailbox; the memory figures come from the child's own report.
TMeasure Measure(const TMailbox& AMailbox, const std::wstring& AProgram, const std::vector<std::wstring>& AArguments) {
  AMailbox.Use();
  TMeasure best;
  best.Seconds = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const CorvaneTest::TRun run = CorvaneTest::RunProgram(AProgram, AArguments);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.ExitCode != 0) {
      std::printf("run failed (exit code %lu): %s\n", run.ExitCode, run.Output.c_str());
      return {};
    }
    best.Seconds = std::min(best.Seconds, seconds);
    unsigned long long workingSet = 0;
    unsigned long long privateBytes = 0;
    if (std::sscanf(run.Output.c_str(), "%llu %llu", &workingSet, &privateBytes) == 2) {
      best.PeakWorkingSet = std::max<uint64_t>(best.PeakWorkingSet, workingSet);
      best.PeakPrivate = std::max<uint64_t>(best.PeakPrivate, privateBytes);
    }
  }
  return best;
}

double MB(uint64_t ABytes) { return static_cast<double>(ABytes) / (1 << 20); }

void PrintTimes(const char* AWhat, const TMeasure& ADemo, const TMeasure& ABig) {
  std::printf("%-34s demo %6.2f s   128 MB %6.2f s   ratio %5.2f (goal: at most 3)\n", AWhat, ADemo.Seconds,
              ABig.Seconds, ABig.Seconds / ADemo.Seconds);
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  EnsureMAPILoaded();
  if (argc > 1 && std::string(argv[1]) == kChildSwitch) return OpenAndChange();
  const std::wstring childSwitch(std::begin(kChildSwitch), std::end(kChildSwitch) - 1);

  const TMailbox demo;
  const TMailbox big;
  std::printf("Filling a mailbox to %.0f MB...\n", MB(kTargetBytes));
  Grow(big, kTargetBytes);
  SIM_FN(MAPISimSetDataDirectory)(L"");
  const uint64_t file = big.Size();
  std::printf("The mailbox file holds %.1f MB; the demo mailbox's %.1f KB.\n\n", MB(file), demo.Size() / 1024.0);

  const std::wstring example = CorvaneTest::BuiltFile(CORVANE_EXAMPLE_EXE);
  PrintTimes("example, plain run", Measure(demo, example, {}), Measure(big, example, {}));
  PrintTimes("example --add-rule", Measure(demo, example, {L"--add-rule"}), Measure(big, example, {L"--add-rule"}));
  const TMeasure child = Measure(big, ThisProgram(), {childSwitch});
  PrintTimes("open and add a rule (this program)", Measure(demo, ThisProgram(), {childSwitch}), child);
  std::printf("\nPeak memory opening the 128 MB mailbox and adding a rule (goal: under 1.5x the file):\n");
  std::printf("  working set   %7.1f MB = %4.2fx the file\n", MB(child.PeakWorkingSet),
              static_cast<double>(child.PeakWorkingSet) / file);
  std::printf("  private bytes %7.1f MB = %4.2fx the file\n", MB(child.PeakPrivate),
              static_cast<double>(child.PeakPrivate) / file);
  return 0;
}
