// mapisim-admin's mail commands run as processes on the demo fixtures: folder listings, send through
// the simulator's SubmitMessage, deliver to a user, their errors, and the MAPISIM_TRACE file.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CorvaneTest;

namespace {

const std::string kKimDN = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=kortega";
const std::string kSamDN = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=swhitfield";

class MailCommandTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Admin({L"seed-demo"}).ExitCode, 0u); }

  // The admin tool on this test's data directory; standard error in the output.
  TRun Admin(std::vector<std::wstring> AArguments, std::vector<std::wstring> AEnvironment = {}) const {
    AArguments.push_back(L"--data");
    AArguments.push_back(FDir.Path());
    return RunProgramWith(BuiltFile(CORVANE_ADMIN_EXE), AArguments,
                          TChildOptions{false, {}, std::move(AEnvironment), true, false});
  }

  TTempDirectory FDir;
};

TEST_F(MailCommandTest, FolderListsTheDemoMailbox) {
  struct TCase {
    std::vector<std::wstring> Arguments;
    std::string Output;
  };
  const TCase cases[] = {
      {{L"folder", L"MAPISim Demo"},
       "Inbox of Mailbox - Robin Hale: 5 message(s)\r\n"
       "  \"Welcome to your mailbox\"  IPM.Note  read\r\n"
       "      From: Corvane Administrator\r\n"
       "      Flag: complete\r\n"
       "  \"Project status for this week\"  IPM.Note  unread\r\n"
       "      From: Sam Whitfield on behalf of Kim Ortega\r\n"
       "      Categories: Projects; Status\r\n"
       "      Flag: flagged, icon 6 (red), \"Follow up\", reminder set\r\n"
       "  \"Lunch on Friday?\"  IPM.Note  unread\r\n"
       "      From: Bob Brennan\r\n"
       "      Flag: flagged, icon 6 (red), \"Reply\"\r\n"
       "  \"Quarterly figures\"  IPM.Note  unread\r\n"
       "      From: Kim Ortega\r\n"
       "  \"Site visit notes\"  IPM.Note  read\r\n"
       "      From: Sam Whitfield\r\n"},
      {{L"folder", L"MAPISim Demo", L"drafts"},
       "drafts of Mailbox - Robin Hale: 1 message(s)\r\n"
       "  \"Budget for the next quarter\"  IPM.Note  read unsent\r\n"
       "      To: Kim Ortega <kim.ortega@corvane.example>\r\n"
       "      Cc: Sam Whitfield <" +
           kSamDN +
           ">\r\n"
           "      Bcc: Lee Morgan <lee.morgan@example.org>\r\n"},
      {{L"folder", L"MAPISim Demo", L"Inbox/Projects\\2026"},
       "Inbox/Projects\\2026 of Mailbox - Robin Hale: 0 message(s)\r\n"},
      {{L"folder", L"--user", L"kortega"}, "Inbox of Mailbox - Kim Ortega: 0 message(s)\r\n"},
      {{L"folder", L"--user", L"Sam Whitfield", L"Inbox"}, "Inbox of Mailbox - Sam Whitfield: 0 message(s)\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    const TRun run = Admin(c.Arguments);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Output, c.Output);
  }
}

// Two users get a copy without the Bcc row, an unknown address of the organisation comes back as a
// report, the outside address leaves; the sender keeps the message, Bcc row included, in Sent Items.
TEST_F(MailCommandTest, SendDeliversInsideTheOrganisation) {
  const TRun sent =
      Admin({L"send", L"MAPISim Demo", L"--to", L"kortega; nobody@corvane.example", L"--cc", L"Sam Whitfield", L"--bcc",
             L"lee@example.org", L"--subject", L"Plans", L"--body", L"Soon."});
  ASSERT_EQ(sent.ExitCode, 0u) << sent.Output;
  EXPECT_EQ(sent.Output,
            "Sent \"Plans\" from Mailbox - Robin Hale.\r\n"
            "  To: Kim Ortega <kim.ortega@corvane.example>: delivered to Kim Ortega\r\n"
            "  To: nobody@corvane.example: no such user in the organisation, reported undeliverable\r\n"
            "  Cc: Sam Whitfield <sam.whitfield@corvane.example>: delivered to Sam Whitfield\r\n"
            "  Bcc: lee@example.org: leaves the organisation\r\n");
  const std::string copy =
      "  \"Plans\"  IPM.Note  unread\r\n"
      "      From: Robin Hale\r\n"
      "      To: Kim Ortega <" +
      kKimDN +
      ">\r\n"
      "      To: nobody@corvane.example <nobody@corvane.example>\r\n"
      "      Cc: Sam Whitfield <" +
      kSamDN + ">\r\n";
  const TRun kim = Admin({L"folder", L"--user", L"KORTEGA"});
  EXPECT_EQ(kim.Output, "Inbox of Mailbox - Kim Ortega: 1 message(s)\r\n" + copy);
  const TRun sam = Admin({L"folder", L"--user", L"sam.whitfield@corvane.example"});
  EXPECT_EQ(sam.Output, "Inbox of Mailbox - Sam Whitfield: 1 message(s)\r\n" + copy);

  const TRun kept = Admin({L"folder", L"MAPISim Demo", L"Sent Items"});
  EXPECT_NE(kept.Output.find("Sent Items of Mailbox - Robin Hale: 1 message(s)\r\n  \"Plans\"  IPM.Note  "),
            std::string::npos)
      << kept.Output;
  EXPECT_EQ(kept.Output.find("unsent"), std::string::npos) << kept.Output;
  EXPECT_NE(kept.Output.find("      Bcc: lee@example.org <lee@example.org>\r\n"), std::string::npos) << kept.Output;
  EXPECT_EQ(Admin({L"folder", L"MAPISim Demo", L"Outbox"}).Output, "Outbox of Mailbox - Robin Hale: 0 message(s)\r\n");
  const TRun inbox = Admin({L"folder", L"MAPISim Demo"});
  EXPECT_NE(inbox.Output.find("  \"Undeliverable: Plans\"  REPORT.IPM.Note.NDR  unread\r\n"
                              "      From: Microsoft Exchange\r\n"
                              "      To: nobody@corvane.example <nobody@corvane.example>\r\n"),
            std::string::npos)
      << inbox.Output;
}

TEST_F(MailCommandTest, DeliverToAUser) {
  const TRun delivered = Admin({L"deliver", L"--user", L"Kim Ortega", L"--subject", L"Hello Kim", L"--from", L"Ann"});
  EXPECT_EQ(delivered.ExitCode, 0u);
  EXPECT_EQ(delivered.Output, "Delivered \"Hello Kim\" to Mailbox - Kim Ortega.\r\n");
  EXPECT_EQ(Admin({L"folder", L"--user", L"kortega"}).Output,
            "Inbox of Mailbox - Kim Ortega: 1 message(s)\r\n"
            "  \"Hello Kim\"  IPM.Note  unread\r\n"
            "      From: Ann\r\n");
  // Robin's Inbox did not get it.
  EXPECT_EQ(Admin({L"folder", L"MAPISim Demo"}).Output.find("Hello Kim"), std::string::npos);
}

TEST_F(MailCommandTest, ErrorsNameWhatIsUnknown) {
  ASSERT_EQ(Admin({L"create-profile", L"Home", L"--kind", L"pst-only"}).ExitCode, 0u);
  struct TCase {
    std::vector<std::wstring> Arguments;
    std::string Error;
  };
  const TCase cases[] = {
      {{L"folder", L"--user", L"zed"},
       "mapisim-admin: no user of the organisation is called 'zed' (users: rhale, kortega, swhitfield) (0x8004010F)"},
      {{L"deliver", L"--user", L"zed", L"--subject", L"X"}, "no user of the organisation is called 'zed'"},
      {{L"folder", L"MAPISim Demo", L"Inbox\\Nowhere"},
       "mapisim-admin: the store 'Mailbox - Robin Hale' has no folder 'Inbox\\Nowhere' (0x8004010F)"},
      // Other users' mailboxes keep no Sent Items.
      {{L"folder", L"--user", L"kortega", L"Sent Items"},
       "the store 'Mailbox - Kim Ortega' has no folder 'Sent Items'"},
      {{L"folder", L"Nobody"}, "mapisim-admin: no profile named 'Nobody' (0x8004010F)"},
      {{L"send", L"Nobody", L"--to", L"kortega", L"--subject", L"X"}, "no profile named 'Nobody'"},
      {{L"send", L"MAPISim Demo", L"--to", L"kortega;bob", L"--subject", L"X"},
       "mapisim-admin: 'bob' is neither a user of the organisation nor an e-mail address (0x8004010F)"},
      // The simulator's own refusal, as the message's GetLastError says it.
      {{L"send", L"Home", L"--to", L"kortega", L"--subject", L"X"},
       "mapisim-admin: IMessage::SubmitMessage: the store 'Personal Folders' belongs to no user of the organisation "
       "and has no transport"},
      {{L"send", L"MAPISim Demo", L"--to", L" ; ", L"--subject", L"X"},
       "mapisim-admin: the message has no recipients (0x80040607)"},
      {{L"send", L"MAPISim Demo", L"--to", L"kortega"}, "mapisim-admin: usage: send PROFILE"},
      {{L"deliver", L"MAPISim Demo", L"--user", L"kortega", L"--subject", L"X"}, "mapisim-admin: usage: deliver"},
      {{L"folder", L"MAPISim Demo", L"Inbox", L"Drafts"}, "mapisim-admin: usage: folder"},
      {{L"folder", L"MAPISim Demo", L"--colour", L"red"}, "mapisim-admin: usage: folder"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    const TRun run = Admin(c.Arguments);
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_NE(run.Output.find(c.Error), std::string::npos) << run.Output;
  }
  // Nothing was sent: no copy reached Kim.
  EXPECT_EQ(Admin({L"folder", L"--user", L"kortega"}).Output, "Inbox of Mailbox - Kim Ortega: 0 message(s)\r\n");
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < AText.size();) {
    const size_t end = AText.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(AText.substr(start));
      break;
    }
    lines.push_back(AText.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Each failed free-function call of each process is appended at once; what the file held stays, a
// reader may hold it open, and calls that succeed add nothing.
TEST_F(MailCommandTest, TraceFileCollectsFailedFunctionCalls) {
  const std::wstring trace = FDir.File(L"trace.log");
  WriteFileBytes(trace, "kept from before\r\n");
  const THandle reader(::CreateFileW(trace.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
  ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
  const std::wstring traced = L"MAPISIM_TRACE=" + trace;
  const std::vector<std::wstring> send = {L"send", L"MAPISim Demo", L"--to", L"kortega", L"--subject", L"Traced"};
  const TRun refused = Admin(send, {traced, L"MAPISIM_FAULTS=MAPILogonEx=0x80040111"});
  EXPECT_EQ(refused.ExitCode, 1u);
  EXPECT_NE(refused.Output.find("MAPILogonEx failed for profile 'MAPISim Demo' (0x80040111)"), std::string::npos)
      << refused.Output;
  EXPECT_EQ(Admin(send, {traced, L"MAPISIM_FAULTS=nonsense"}).ExitCode, 1u);
  EXPECT_EQ(Admin(send, {traced}).ExitCode, 0u);

  const std::vector<std::string> lines = Lines(ReadFileBytes(trace));
  ASSERT_EQ(lines.size(), 3u) << ReadFileBytes(trace);
  EXPECT_EQ(lines[0], "kept from before");
  const struct {
    const char* Code;
    const char* Text;
  } expected[] = {{"0x80040111", "MAPILogonEx: injected fault"},
                  {"0x80070057", "MAPIInitialize: MAPISIM_FAULTS is malformed at entry 1"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i + 1]);
    EXPECT_EQ(lines[i + 1].rfind("pid ", 0), 0u);
    EXPECT_NE(lines[i + 1].find(std::string("\t") + expected[i].Code + "\t" + expected[i].Text), std::string::npos);
  }
}

}  // namespace
