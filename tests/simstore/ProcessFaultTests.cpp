// Faults and audits for whole processes, below the DLL: the MAPISIM_FAULTS text, which call of a
// method a process fault fails, and the audit file's form read back.
#include "core/AuditFile.h"
#include "core/Faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mapisim;

namespace {

// Process faults are process-wide: each test sets its own and leaves none behind.
class ProcessFaultCalls : public ::testing::Test {
 protected:
  void TearDown() override {
    SetProcessFaults({});
    ClearFaults();
  }
};

TEST(FaultList, ReadsEveryEntry) {
  std::vector<ProcessFault> faults;
  std::wstring error;
  ASSERT_TRUE(ParseFaultList(
      L"IMAPITable::QueryRows#2=0x80040115;IMsgStore::OpenEntry=0x80070005;MAPILogonEx#10=0X8004011d", faults, error))
      << error;
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(FaultText(faults[0]), L"IMAPITable::QueryRows#2=0x80040115");
  EXPECT_EQ(FaultText(faults[1]), L"IMsgStore::OpenEntry#1=0x80070005");
  EXPECT_EQ(FaultText(faults[2]), L"MAPILogonEx#10=0x8004011D");
  EXPECT_FALSE(faults[0].taken);

  EXPECT_TRUE(ParseFaultList(L"", faults, error));
  EXPECT_TRUE(faults.empty());
}

TEST(FaultList, RefusesMalformedTextNamingTheEntry) {
  const struct {
    const wchar_t* text;
    const wchar_t* error;
  } cases[] = {
      {L"IMAPITable::QueryRows", L"entry 1 \"IMAPITable::QueryRows\": expected METHOD[#N]=0xHRESULT"},
      {L"A=0x80004005;", L"entry 2 \"\": expected METHOD[#N]=0xHRESULT"},
      {L"A=0x80004005;;B=0x80004005", L"entry 2 \"\": expected"},
      {L"=0x80004005", L"entry 1 \"=0x80004005\": the method name is empty"},
      {L"IMAPITable QueryRows=0x80004005", L"holds a character other than"},
      {L" A=0x80004005", L"holds a character other than"},
      {L"A#0=0x80004005", L"the call number after '#' is not a whole number from 1 to 4294967295"},
      {L"A#=0x80004005", L"the call number"},
      {L"A#-1=0x80004005", L"the call number"},
      {L"A#4294967296=0x80004005", L"the call number"},
      {L"A#2#3=0x80004005", L"the call number"},
      {L"A=80004005", L"the HRESULT is not \"0x\" and 1 to 8 hexadecimal digits"},
      {L"A=0x", L"the HRESULT is not"},
      {L"A=0x180004005", L"the HRESULT is not"},
      {L"A=0x8000400G", L"the HRESULT is not"},
      {L"A=0x80004005 ", L"the HRESULT is not"},
      {L"A=0x00040380", L"the HRESULT 0x00040380 is not a failure code"},
      {L"A=0x0", L"the HRESULT 0x00000000 is not a failure code"},
      {L"A#1=0x80004005;B=0x80004005;A=0x8007000E", L"entry 3 \"A=0x8007000E\": it names the same call as entry 1"},
  };
  for (const auto& c : cases) {
    std::vector<ProcessFault> faults{ProcessFault{}};
    std::wstring error;
    EXPECT_FALSE(ParseFaultList(c.text, faults, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::wstring::npos) << c.text << " -> " << error;
    EXPECT_TRUE(faults.empty()) << c.text;
  }
}

TEST_F(ProcessFaultCalls, FailTheNumberedCallOfTheirMethodOnly) {
  std::vector<ProcessFault> faults;
  std::wstring error;
  ASSERT_TRUE(ParseFaultList(L"M::A#2=0x80040115;M::A#4=0x8007000E;M::B=0x80004005", faults, error));
  SetProcessFaults(faults);
  std::vector<HRESULT> results;
  for (int call = 1; call <= 5; ++call) {
    HRESULT hr = S_OK;
    results.push_back(TakeInjectedFault(L"M::A", &hr) ? hr : S_OK);
  }
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, static_cast<HRESULT>(0x80040115), S_OK,
                                           static_cast<HRESULT>(0x8007000E), S_OK}));
  HRESULT hr = S_OK;
  EXPECT_FALSE(TakeInjectedFault(L"M::C", &hr));
  const std::vector<ProcessFault> states = ProcessFaults();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0].taken);
  EXPECT_TRUE(states[1].taken);
  EXPECT_FALSE(states[2].taken);
}

// A one-shot fault of the control API goes first; the call still counts for the process faults,
// which outlast a reset of the one-shot faults.
TEST_F(ProcessFaultCalls, OneShotFaultsComeFirstAndResetsKeepProcessFaults) {
  SetProcessFaults({ProcessFault{L"M::A", 2, static_cast<HRESULT>(0x80040115)}});
  InjectFault(L"M::A", E_ACCESSDENIED);
  HRESULT hr = S_OK;
  ASSERT_TRUE(TakeInjectedFault(L"M::A", &hr));
  EXPECT_EQ(hr, E_ACCESSDENIED);
  ClearFaults();
  ASSERT_TRUE(TakeInjectedFault(L"M::A", &hr));
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80040115));
  EXPECT_FALSE(TakeInjectedFault(L"M::A", &hr));
}

TEST(AuditFileForm, ReadsBackWhatItWrites) {
  AuditFile audit;
  audit.program = L"C:\\Programs\\Gr\u00fc\u00dfe\\client.exe";
  audit.processId = 4242;
  audit.written = L"at the last MAPIUninitialize";
  audit.faults = {ProcessFault{L"IMAPITable::QueryRows", 2, static_cast<HRESULT>(0x80040115), true},
                  ProcessFault{L"IMsgStore::OpenEntry", 1, E_ACCESSDENIED, false}};
  audit.clean = false;
  audit.report = L"memory problems: 0\nlive MAPI blocks: 1\n  0x0000000000A01000 (16 bytes)\n";
  const std::string bytes = FormatAuditFile(audit);
  EXPECT_EQ(bytes.substr(0, bytes.find("result")),
            "mapisim audit 1\r\nprogram: C:\\Programs\\Gr\xc3\xbc\xc3\x9f"
            "e\\client.exe\r\nprocess: 4242\r\n"
            "written: at the last MAPIUninitialize\r\nfault: IMAPITable::QueryRows#2=0x80040115 taken\r\n"
            "fault: IMsgStore::OpenEntry#1=0x80070005 not reached\r\n");

  AuditFile read;
  std::wstring error;
  ASSERT_TRUE(ParseAuditFile(bytes, read, error)) << error;
  EXPECT_EQ(read.program, audit.program);
  EXPECT_EQ(read.processId, audit.processId);
  EXPECT_EQ(read.written, audit.written);
  ASSERT_EQ(read.faults.size(), 2u);
  EXPECT_EQ(FaultText(read.faults[1]), L"IMsgStore::OpenEntry#1=0x80070005");
  EXPECT_TRUE(read.faults[0].taken);
  EXPECT_FALSE(read.faults[1].taken);
  EXPECT_FALSE(read.clean);
  EXPECT_EQ(read.report, audit.report);
}

TEST(AuditFileForm, RefusesOtherFiles) {
  const std::string head = "mapisim audit 1\r\nprogram: a.exe\r\nprocess: 7\r\nwritten: at process exit\r\n";
  const struct {
    std::string bytes;
    const wchar_t* error;
  } cases[] = {
      {"", L"it does not start with \"mapisim audit 1\""},
      {"MSIM\x01\x00\x00\x00", L"it does not start with"},
      {"mapisim audit 2\r\n", L"it does not start with"},
      {head, L"it ends before its \"result:\" line"},
      {head + "result: maybe\r\n", L"line 5 is not understood: \"result: maybe\""},
      {head + "colour: red\r\nresult: clean\r\n", L"line 5 is not understood"},
      {head + "fault: A=0x80004005\r\nresult: clean\r\n", L"line 5 is not understood"},
      {"mapisim audit 1\r\nprogram: a.exe\r\nprocess: 7x\r\n", L"line 3 is not understood"},
      {"mapisim audit 1\r\nprogram: a.exe\r\nresult: clean\r\nclean\r\n", L"it lacks the program, the process"},
  };
  for (const auto& c : cases) {
    AuditFile audit;
    std::wstring error;
    EXPECT_FALSE(ParseAuditFile(c.bytes, audit, error)) << c.bytes;
    EXPECT_NE(error.find(c.error), std::wstring::npos) << c.bytes << " -> " << error;
  }
}

}  // namespace
