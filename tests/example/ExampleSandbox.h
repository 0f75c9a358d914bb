// One run of the example as a process in a data directory of its own: the demo profile as the
// default, reached by the child through LOCALAPPDATA as on a real machine, and beside it the files
// the simulator writes for the whole process (MAPISIM_AUDIT, MAPISIM_CALL_LOG). Sandboxes of one
// test may run their children at the same time.
#pragma once

#include "BuildTree.h"
#include "ChildProcess.h"
#include "SimAudit.h"
#include "TempDirectory.h"

#include "ExtendedMAPI.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace CorvaneTest {

class TExampleSandbox {
 public:
  TExampleSandbox() {
    // The control API's data directory belongs to this whole process: one sandbox at a time sets up.
    static std::mutex settingUp;
    std::lock_guard lock(settingUp);
    Corvane::EnsureMAPILoaded();
    FReady = MAPISIM_FN(MAPISimSetDataDirectory)(DataDirectory().c_str()) == S_OK &&
             MAPISIM_FN(MAPISimCreateProfile)(L"MAPISim Demo", L"demo", TRUE) == S_OK;
    MAPISIM_FN(MAPISimSetDataDirectory)(L"");
  }

  bool Ready() const { return FReady; }
  std::wstring DataDirectory() const { return FRoot.File(L"MAPISim"); }
  std::wstring AuditFile() const { return FRoot.File(L"audit.txt"); }
  std::wstring CallLogFile() const { return FRoot.File(L"calls.txt"); }
  std::wstring File(const std::wstring& AName) const { return FRoot.File(AName); }

  // The example with AArguments; AEnvironment adds MAPISIM_FAULTS and the like. The audit is
  // always asked for.
  TRun Example(const std::vector<std::wstring>& AArguments, std::vector<std::wstring> AEnvironment = {},
               bool ACaptureErrors = false) const {
    AEnvironment.push_back(L"LOCALAPPDATA=" + FRoot.Path());
    AEnvironment.push_back(L"MAPISIM_AUDIT=" + AuditFile());
    return RunProgramWith(BuiltFile(CORVANE_EXAMPLE_EXE), AArguments,
                          TChildOptions{false, {}, std::move(AEnvironment), ACaptureErrors});
  }

  // Every file of the data directory with its bytes.
  std::map<std::wstring, std::string> DataFiles() const {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& name : FileNames(DataDirectory()))
      files[name] = ReadFileBytes(DataDirectory() + L"\\" + name);
    return files;
  }

 private:
  TTempDirectory FRoot;
  bool FReady = false;
};

}  // namespace CorvaneTest
