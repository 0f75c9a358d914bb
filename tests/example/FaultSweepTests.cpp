// The example swept for its failure paths, as a process. The methods a run calls (its call log,
// MAPISIM_CALL_LOG) are failed in turn at their first call (MAPISIM_FAULTS), each in a process and
// a demo mailbox of its own: with MAPI_E_CALL_FAILED, and for a sample with MAPI_E_NETWORK_ERROR and
// E_OUTOFMEMORY. Every run must end with exit code 0 and its normal output cut short by one error
// line that names the failure (or, where the library documents a fallback for that call, kFallbacks,
// its normal output whole); the fault taken; the leak and protocol audit clean (MAPISIM_AUDIT); and
// the mailbox as the steps that completed left it.
#include "ExampleSandbox.h"

#include "Corvane.Common.Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace CorvaneTest;

namespace {

constexpr HRESULT kCallFailed = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kNetworkError = static_cast<HRESULT>(0x80040115);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
// Every kSampleEvery-th method is failed with the two sample codes as well.
constexpr size_t kSampleEvery = 3;
constexpr unsigned kParallelRuns = 2;

std::string Utf8(const std::wstring& AText) {
  return std::string(AText.begin(), AText.end());  // the names and codes here are ASCII
}

std::wstring Hex8(HRESULT AHr) {
  wchar_t text[11];
  std::swprintf(text, std::size(text), L"0x%08X", static_cast<unsigned>(AHr));
  return text;
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The line of a raised exception as the example prints it: its class name, ": ", its message.
bool IsErrorLine(const std::string& ALine) {
  static const std::regex pattern("^(E[A-Z][A-Za-z]*|Exception|std::exception): .*");
  return std::regex_match(ALine, pattern);
}

// The interface methods a call log names, in the order of their first call.
std::vector<std::wstring> InterfaceMethods(const std::string& ACallLog) {
  std::vector<std::wstring> methods;
  const std::vector<std::string> lines = Lines(ACallLog);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string method = lines[i].substr(0, lines[i].find('\t'));
    if (method.find("::") == std::string::npos) continue;
    const std::wstring name(method.begin(), method.end());
    if (std::find(methods.begin(), methods.end(), name) == methods.end()) methods.push_back(name);
  }
  return methods;
}

// What a plain report shows of the mailbox: its lines without the rules and the Out-of-Office
// state, the providers of its rules, and the Out-of-Office state.
struct TMailboxView {
  std::vector<std::string> OtherLines;
  std::vector<std::string> RuleProviders;
  std::string Oof;
};

TMailboxView ViewOf(const std::string& AReport) {
  TMailboxView view;
  std::vector<std::string> lines = Lines(AReport);
  if (!lines.empty()) {
    view.Oof = lines.back();
    lines.pop_back();
  }
  static const std::regex rule("^  #\\d+ .* provider \"([^\"]*)\".*");
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, rule))
      view.RuleProviders.push_back(match[1]);
    else if (line.rfind("      -> ", 0) != 0)
      view.OtherLines.push_back(line);
  }
  return view;
}

// Calls whose failure the library handles as documented, so that the run's output stays the normal
// one: the first call of each of these methods in the example's runs is such a call.
struct TFallback {
  const wchar_t* Method;
  const char* Why;
};
const TFallback kFallbacks[] = {
    {L"IMAPITable::SetColumns", "the store table's Unicode columns are refused: it is read with 8-bit columns"},
    {L"IMAPISession::CompareEntryIDs", "opening a store asks whether it is cached; a failed test means not cached"},
    {L"IMAPISession::OpenProfileSection", "the same test reads the cached-mode flags from the profile"},
    {L"IMAPIProp::GetProps", "the same test reads the profile section's properties"},
    {L"IMAPISession::Logoff", "the session's destructor logs off and never raises"},
};

const TFallback* FallbackOf(const std::wstring& AMethod) {
  const auto found = std::find_if(std::begin(kFallbacks), std::end(kFallbacks),
                                  [&](const TFallback& AFallback) { return AMethod == AFallback.Method; });
  return found == std::end(kFallbacks) ? nullptr : found;
}

struct TSweptCommand {
  const char* Name;
  std::vector<std::wstring> Arguments;
  bool ChangesTheMailbox;
};

const TSweptCommand kPlain{"plain report", {}, false};
const TSweptCommand kChanges{"--add-rule --oof-on", {L"--add-rule", L"--oof-on=Away"}, true};
constexpr char kExampleProvider[] = "Corvane.Examples";
constexpr char kOofProvider[] = "MSFT:TDX OOF Rules";

// What an unfaulted run of a command prints, and the interface methods it calls.
struct TReference {
  std::string Output;
  std::string ReportBefore;  // a plain report of the fresh mailbox
  std::vector<std::wstring> Methods;
};

struct TJob {
  const TSweptCommand* Command;
  const TReference* Reference;
  std::wstring Method;
  HRESULT Code;
  std::string Problem;    // empty when the run ended cleanly
  bool Fallback = false;  // it ended in the documented fallback, with the normal output
};

class FaultSweep : public ::testing::Test {
 protected:
  static TReference Reference(const TSweptCommand& ACommand) {
    TReference reference;
    const TExampleSandbox sandbox;
    EXPECT_TRUE(sandbox.Ready());
    reference.ReportBefore = sandbox.Example({}).Output;
    const TRun run = sandbox.Example(ACommand.Arguments, {L"MAPISIM_CALL_LOG=" + sandbox.CallLogFile()});
    EXPECT_EQ(run.ExitCode, 0u);
    reference.Output = run.Output;
    const std::vector<std::string> lines = Lines(run.Output);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsErrorLine), 0) << run.Output;
    const std::string callLog = ReadFileBytes(sandbox.CallLogFile());
    // The whole run is in the log: nothing was dropped to make room.
    unsigned long long calls = 0, kept = 1;
    EXPECT_EQ(std::sscanf(callLog.c_str(), "mapisim call log: %llu calls, the last %llu kept", &calls, &kept), 2);
    EXPECT_EQ(calls, kept);
    reference.Methods = InterfaceMethods(callLog);
    return reference;
  }

  // Runs AJob and records what was wrong with it.
  static void Sweep(TJob& AJob) {
    const TExampleSandbox sandbox;
    if (!sandbox.Ready()) {
      AJob.Problem = "the sandbox could not be set up";
      return;
    }
    const auto filesBefore = sandbox.DataFiles();
    const std::wstring fault = AJob.Method + L"=" + Hex8(AJob.Code);
    const TRun run = sandbox.Example(AJob.Command->Arguments, {L"MAPISIM_FAULTS=" + fault});
    std::string problem;
    const auto complain = [&](const std::string& AText) { problem += "  " + AText + "\n"; };
    if (run.ExitCode != 0) complain("exit code " + std::to_string(run.ExitCode));
    const std::string audit = ReadFileBytes(sandbox.AuditFile());
    if (audit.find("\r\nfault: " + Utf8(fault.substr(0, fault.find(L'='))) + "#1=" + Utf8(Hex8(AJob.Code)) +
                   " taken\r\n") == std::string::npos)
      complain("the fault was not taken");
    if (audit.find("\r\nresult: clean\r\n") == std::string::npos) complain("the audit is not clean:\n" + audit);
    AJob.Fallback = CheckOutput(AJob, run.Output, complain);
    if (AJob.Command->ChangesTheMailbox)
      CheckNextReport(run.Output, sandbox.Example({}).Output, AJob.Reference->ReportBefore, complain);
    else if (sandbox.DataFiles() != filesBefore)
      complain("a run that changes nothing changed the data files");
    if (!problem.empty())
      AJob.Problem = Utf8(fault) + " (" + AJob.Command->Name + "):\n" + problem + "  output:\n" + run.Output;
  }

  // The normal output cut short by one error line that names the failure, or the normal output
  // whole after a documented fallback (then true).
  template <class TComplain>
  static bool CheckOutput(const TJob& AJob, const std::string& AOutput, TComplain AComplain) {
    const std::vector<std::string> lines = Lines(AOutput);
    const auto errors = std::count_if(lines.begin(), lines.end(), IsErrorLine);
    if (errors == 0) {
      if (!FallbackOf(AJob.Method)) AComplain("no error line, and no documented fallback for this call");
      if (AOutput != AJob.Reference->Output) AComplain("no error line, and not the normal output");
      return true;
    }
    if (errors > 1) AComplain(std::to_string(errors) + " error lines");
    const size_t at = static_cast<size_t>(std::find_if(lines.begin(), lines.end(), IsErrorLine) - lines.begin());
    const std::vector<std::string> normal = Lines(AJob.Reference->Output);
    if (at > normal.size() || !std::equal(lines.begin(), lines.begin() + at, normal.begin()))
      AComplain("the lines before the error are not the normal output's first lines");
    const std::string code = Utf8(Corvane::MAPIErrorText(AJob.Code));
    if (AOutput.find(code) == std::string::npos) AComplain("the error does not name " + code);
    return false;
  }

  // The next plain report shows the mailbox as the completed steps left it: the example's rule when
  // it said it added it; Out of Office on, with its reply rule, when it said so; otherwise off, its
  // reply rule present only if that step got as far as installing it.
  template <class TComplain>
  static void CheckNextReport(const std::string& AFaultedOutput, const std::string& ANextReport,
                              const std::string& AReportBefore, TComplain AComplain) {
    const bool added = AFaultedOutput.find("Added the rule") != std::string::npos;
    const bool oofOn = AFaultedOutput.find("Out of Office is ON") != std::string::npos;
    const TMailboxView before = ViewOf(AReportBefore);
    const TMailboxView next = ViewOf(ANextReport);
    const auto count = [&](const char* AProvider) {
      return std::count(next.RuleProviders.begin(), next.RuleProviders.end(), AProvider);
    };
    const auto oofRules = count(kOofProvider);
    const bool rulesRight = count(kExampleProvider) == (added ? 1 : 0) && (oofOn ? oofRules == 1 : oofRules <= 1) &&
                            next.RuleProviders.size() ==
                                before.RuleProviders.size() + count(kExampleProvider) + static_cast<size_t>(oofRules);
    if (next.OtherLines != before.OtherLines || !rulesRight || next.Oof != (oofOn ? "  ON" : "  off"))
      AComplain("the next plain report does not show what the completed steps did:\n" + ANextReport);
  }
};

TEST_F(FaultSweep, EveryMethodOfTheExampleFailsCleanly) {
  const TReference plain = Reference(kPlain);
  const TReference changes = Reference(kChanges);
  ASSERT_FALSE(plain.Methods.empty());
  ASSERT_FALSE(changes.Methods.empty());
  std::vector<TJob> jobs;
  for (const auto& [command, reference] : {std::make_pair(&kPlain, &plain), std::make_pair(&kChanges, &changes)}) {
    for (size_t i = 0; i < reference->Methods.size(); ++i) {
      jobs.push_back({command, reference, reference->Methods[i], kCallFailed, {}});
      if (i % kSampleEvery == 0) jobs.push_back({command, reference, reference->Methods[i], kNetworkError, {}});
      if (i % kSampleEvery == 1) jobs.push_back({command, reference, reference->Methods[i], kOutOfMemory, {}});
    }
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kParallelRuns; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();) Sweep(jobs[i]);
    });
  for (std::thread& worker : workers) worker.join();

  size_t unclean = 0;
  std::vector<std::wstring> fallbacks;
  for (const TJob& job : jobs) {
    if (job.Fallback && std::find(fallbacks.begin(), fallbacks.end(), job.Method) == fallbacks.end())
      fallbacks.push_back(job.Method);
    if (job.Problem.empty()) continue;
    ++unclean;
    ADD_FAILURE() << job.Problem;
  }
  std::cout << "fault sweep: the plain report calls " << plain.Methods.size() << " interface methods, " << kChanges.Name
            << " " << changes.Methods.size() << "; failed each at its first call in " << jobs.size()
            << " runs (MAPI_E_CALL_FAILED, a sample also MAPI_E_NETWORK_ERROR and E_OUTOFMEMORY); ";
  if (unclean == 0)
    std::cout << "every run ended cleanly\n";
  else
    std::cout << unclean << " run(s) did not end cleanly\n";
  for (const std::wstring& method : fallbacks)
    std::cout << "  " << Utf8(method) << " failing left the normal output: " << FallbackOf(method)->Why << "\n";
}

}  // namespace
