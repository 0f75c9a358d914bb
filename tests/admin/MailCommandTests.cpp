// mapisim-admin's mail commands run as processes on the demo fixtures: folder listings, send through
// the simulator's SubmitMessage, deliver to a user, their errors, and the MAPISIM_TRACE file.
#include "BuildTree.h"
#include "ChildProcess.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace CorvaneTest;

namespace {

// kKimDN is the distinguished name under which a copy delivered inside the organisation lists the
// recipient resolved from "kortega". The copy shows this DN in place of the SMTP address that the
// send report printed.
const std::string kKimDN = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=kortega";
// kSamDN is used the same way as kKimDN, for the Cc recipient. It is also the address that the
// demo draft's Cc row shows.
const std::string kSamDN = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=swhitfield";

// Each test gets its own temporary data directory, seeded by SetUp. Every Admin call points the
// tool at that directory, so state carries from one command to the next within a test but never
// between tests.
class MailCommandTest : public testing::Test {
 protected:
  // SetUp asserts that seeding succeeds, so no test runs against a directory that lacks the demo
  // profile, users and messages.
  void SetUp() override { ASSERT_EQ(Admin({L"seed-demo"}).ExitCode, 0u); }

  // The admin tool on this test's data directory; standard error in the output.
  TRun Admin(std::vector<std::wstring> AArguments, std::vector<std::wstring> AEnvironment = {}) const {
    // --data and the directory are appended after the caller's arguments, so every command in
    // these tests ends with them, after its positional arguments and options.
    AArguments.push_back(L"--data");
    AArguments.push_back(FDir.Path());
    // The caller's NAME=value entries, such as MAPISIM_TRACE and MAPISIM_FAULTS, are handed to
    // this child process's options. Standard error is folded into Output, so error texts can be
    // searched there.
    return RunProgramWith(BuiltFile(CORVANE_ADMIN_EXE), AArguments,
                          TChildOptions{false, {}, std::move(AEnvironment), true, false});
  }

  // Everything the tool writes lands in this directory. The save-attachment tests list it to prove
  // that no extra file is left behind.
  TTempDirectory FDir;
};

// Each case compares the whole listing. With no folder argument the Inbox is listed, as in the
// first and fourth cases. A user may be named by alias or by display name, and "--user" reaches a
// user's mailbox without a profile.
TEST_F(MailCommandTest, FolderListsTheDemoMailbox) {
  struct TCase {
    std::vector<std::wstring> Arguments;
    std::string Output;
  };
  // The third case mixes '/' and '\\' in one path, and the listing echoes the path exactly as it
  // was typed.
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
    // SCOPED_TRACE attaches the argument vector to any failure inside the loop, so the failing
    // case can be identified.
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
  // An ASSERT is used so that the listings below are not checked after a failed send. The tool's
  // output is streamed with the failure.
  ASSERT_EQ(sent.ExitCode, 0u) << sent.Output;
  EXPECT_EQ(sent.Output,
            "Sent \"Plans\" from Mailbox - Robin Hale.\r\n"
            "  To: Kim Ortega <kim.ortega@corvane.example>: delivered to Kim Ortega\r\n"
            "  To: nobody@corvane.example: no such user in the organisation, reported undeliverable\r\n"
            "  Cc: Sam Whitfield <sam.whitfield@corvane.example>: delivered to Sam Whitfield\r\n"
            "  Bcc: lee@example.org: leaves the organisation\r\n");
  // A recipient's copy lists organisation users by DN, repeats the unresolved address as both name
  // and address, and has no Bcc row. Both inboxes must hold exactly this text.
  const std::string copy =
      "  \"Plans\"  IPM.Note  unread\r\n"
      "      From: Robin Hale\r\n"
      "      To: Kim Ortega <" +
      kKimDN +
      ">\r\n"
      "      To: nobody@corvane.example <nobody@corvane.example>\r\n"
      "      Cc: Sam Whitfield <" +
      kSamDN + ">\r\n";
  // The upper-case alias still finds the user, so user lookup ignores case. The next lookup finds
  // a user by SMTP address.
  const TRun kim = Admin({L"folder", L"--user", L"KORTEGA"});
  EXPECT_EQ(kim.Output, "Inbox of Mailbox - Kim Ortega: 1 message(s)\r\n" + copy);
  const TRun sam = Admin({L"folder", L"--user", L"sam.whitfield@corvane.example"});
  EXPECT_EQ(sam.Output, "Inbox of Mailbox - Sam Whitfield: 1 message(s)\r\n" + copy);

  const TRun kept = Admin({L"folder", L"MAPISim Demo", L"Sent Items"});
  // find is used instead of a full comparison, so the read state and later rows of the sent copy
  // are not pinned down.
  EXPECT_NE(kept.Output.find("Sent Items of Mailbox - Robin Hale: 1 message(s)\r\n  \"Plans\"  IPM.Note  "),
            std::string::npos)
      << kept.Output;
  // Unlike the demo draft, the copy in Sent Items carries no "unsent" state.
  EXPECT_EQ(kept.Output.find("unsent"), std::string::npos) << kept.Output;
  // The sender's own copy keeps the Bcc row that the recipients' copies lack.
  EXPECT_NE(kept.Output.find("      Bcc: lee@example.org <lee@example.org>\r\n"), std::string::npos) << kept.Output;
  // The Outbox is empty after the command returns, so the send leaves nothing queued.
  EXPECT_EQ(Admin({L"folder", L"MAPISim Demo", L"Outbox"}).Output, "Outbox of Mailbox - Robin Hale: 0 message(s)\r\n");
  const TRun inbox = Admin({L"folder", L"MAPISim Demo"});
  // The non-delivery report for the unknown address arrives in the sender's Inbox as
  // REPORT.IPM.Note.NDR and names that address as its recipient.
  EXPECT_NE(inbox.Output.find("  \"Undeliverable: Plans\"  REPORT.IPM.Note.NDR  unread\r\n"
                              "      From: Microsoft Exchange\r\n"
                              "      To: nobody@corvane.example <nobody@corvane.example>\r\n"),
            std::string::npos)
      << inbox.Output;
}

TEST_F(MailCommandTest, DeliverToAUser) {
  // deliver needs no profile. It writes straight into the named user's Inbox, with --from as the
  // sender text.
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
  // The PST-only profile is created so that the "Home" case reaches the simulator's refusal in
  // SubmitMessage, instead of failing on an unknown profile.
  ASSERT_EQ(Admin({L"create-profile", L"Home", L"--kind", L"pst-only"}).ExitCode, 0u);
  struct TCase {
    std::vector<std::wstring> Arguments;
    std::string Error;
  };
  // Each case is matched as a substring. Some cases pin the "mapisim-admin:" prefix and the
  // trailing code, while others pin only the core message.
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
  // Every refusal, whether an unknown name, a usage error or the simulator's own error, exits with
  // code 1.
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    const TRun run = Admin(c.Arguments);
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_NE(run.Output.find(c.Error), std::string::npos) << run.Output;
  }
  // Nothing was sent: no copy reached Kim.
  EXPECT_EQ(Admin({L"folder", L"--user", L"kortega"}).Output, "Inbox of Mailbox - Kim Ortega: 0 message(s)\r\n");
}

// Lines splits text on CRLF and keeps a final piece that has no CRLF. A trailing CRLF adds no
// empty line: for "a\r\nb\r\n", start moves 0→3→6, which equals the size, so the result is
// {"a","b"}. Empty text gives an empty vector, and a lone "\n" is not a separator.
std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < AText.size();) {
    const size_t end = AText.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(AText.substr(start));
      break;
    }
    lines.push_back(AText.substr(start, end - start));
    // Adding 2 skips both characters of the separator.
    start = end + 2;
  }
  return lines;
}

// Each failed free-function call of each process is appended at once; what the file held stays, a
// reader may hold it open, and calls that succeed add nothing.
TEST_F(MailCommandTest, TraceFileCollectsFailedFunctionCalls) {
  const std::wstring trace = FDir.File(L"trace.log");
  // The existing line must survive, which shows that the tool appends to the file rather than
  // truncating it.
  WriteFileBytes(trace, "kept from before\r\n");
  // A read handle is held open for the whole test with every share mode. The tool's own opens for
  // appending must allow this reader, or the trace writes would fail.
  const THandle reader(::CreateFileW(trace.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
  ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
  const std::wstring traced = L"MAPISIM_TRACE=" + trace;
  const std::vector<std::wstring> send = {L"send", L"MAPISim Demo", L"--to", L"kortega", L"--subject", L"Traced"};
  // The injected fault makes MAPILogonEx fail with the given code. The tool reports that code
  // together with the profile name.
  const TRun refused = Admin(send, {traced, L"MAPISIM_FAULTS=MAPILogonEx=0x80040111"});
  EXPECT_EQ(refused.ExitCode, 1u);
  EXPECT_NE(refused.Output.find("MAPILogonEx failed for profile 'MAPISim Demo' (0x80040111)"), std::string::npos)
      << refused.Output;
  // A fault list that cannot be parsed makes MAPIInitialize fail, which adds the second trace
  // line.
  EXPECT_EQ(Admin(send, {traced, L"MAPISIM_FAULTS=nonsense"}).ExitCode, 1u);
  // The clean run succeeds and adds no line, which is why the file ends with exactly three lines.
  EXPECT_EQ(Admin(send, {traced}).ExitCode, 0u);

  const std::vector<std::string> lines = Lines(ReadFileBytes(trace));
  // The three lines are the kept line plus one line for each failed run. Any line added by a
  // successful call would break this count.
  ASSERT_EQ(lines.size(), 3u) << ReadFileBytes(trace);
  EXPECT_EQ(lines[0], "kept from before");
  const struct {
    const char* Code;
    const char* Text;
  } expected[] = {{"0x80040111", "MAPILogonEx: injected fault"},
                  {"0x80070057", "MAPIInitialize: MAPISIM_FAULTS is malformed at entry 1"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i + 1]);
    // rfind with position 0 checks that the line begins with "pid ".
    EXPECT_EQ(lines[i + 1].rfind("pid ", 0), 0u);
    // The code and the text follow the pid, separated by tabs.
    EXPECT_NE(lines[i + 1].find(std::string("\t") + expected[i].Code + "\t" + expected[i].Text), std::string::npos);
  }
}

// The names of the files in a directory, sorted.
std::vector<std::wstring> SortedFiles(const std::wstring& ADirectory) {
  // The order that FileNames returns is not relied on; the names are sorted so that two listings
  // compare equal.
  std::vector<std::wstring> names = FileNames(ADirectory);
  std::sort(names.begin(), names.end());
  return names;
}

// message lists each attachment of the demo messages; save-attachment writes the bytes the line counts.
TEST_F(MailCommandTest, MessageListsTheAttachments) {
  // message without a folder argument searches the Inbox; the second call names the Inbox
  // explicitly.
  const TRun figures = Admin({L"message", L"MAPISim Demo", L"--subject", L"Quarterly figures"});
  EXPECT_EQ(figures.ExitCode, 0u);
  EXPECT_EQ(figures.Output,
            "  \"Quarterly figures\"  IPM.Note  unread\r\n"
            "      From: Kim Ortega\r\n"
            "      Attachments: 4\r\n"
            "        0: by value \"Q3 figures.csv\" (text/csv), 75 bytes, position -1\r\n"
            "        1: by value \"logo.png\" (image/png), 85 bytes, hidden, position -1, content id "
            "<logo@corvane.example>\r\n"
            "        2: embedded message \"Second quarter figures\", 364 bytes, position -1\r\n"
            "        3: by reference \"Quarterly report.docx\" "
            "(application/vnd.openxmlformats-officedocument.wordprocessingml.document), no data, position -1\r\n");

  const TRun notes = Admin({L"message", L"MAPISim Demo", L"Inbox", L"--subject", L"Site visit notes"});
  EXPECT_EQ(notes.ExitCode, 0u);
  const std::vector<std::string> lines = Lines(notes.Output);
  // Eight lines are expected: subject, From, the attachment count and five attachment lines.
  ASSERT_EQ(lines.size(), 8u) << notes.Output;
  EXPECT_EQ(lines[2], "      Attachments: 5");
  // The OLE objects' sizes are those of the bytes save-attachment writes.
  const struct {
    int Number;
    std::string Line;  // before the size
    std::string Rest;  // after it
  } cases[] = {{0, "        0: OLE 2 \"Package\", ", " bytes, position 51"},
               {1, "        1: OLE 2 \"Picture (Device Independent Bitmap)\", ", " bytes, position 105"},
               {2, "        2: OLE 1 \"Package\", ", " bytes, position 105"}};
  for (const auto& c : cases) {
    const std::wstring out = FDir.File(L"ole" + std::to_wstring(c.Number));
    ASSERT_EQ(Admin({L"save-attachment", L"MAPISim Demo", L"--subject", L"Site visit notes", L"--num",
                     std::to_wstring(c.Number), L"--out", out})
                  .ExitCode,
              0u);
    // Attachment N's line is at index 3 + N. The size that the listing prints must equal the byte
    // count of the saved file.
    EXPECT_EQ(lines[3 + c.Number], c.Line + std::to_string(ReadFileBytes(out).size()) + c.Rest);
  }
  EXPECT_EQ(lines[6], "        3: by value \"signature.png\" (image/png), 85 bytes, hidden, position 0");
  EXPECT_EQ(lines[7], "        4: by value \"checklist.txt\" (text/plain), 37 bytes, no position");
}

TEST_F(MailCommandTest, SaveAttachmentWritesTheDataInPlaceOfTheFile) {
  const std::wstring out = FDir.File(L"saved.bin");
  // A longer file there before keeps no tail.
  WriteFileBytes(out, std::string(4096, 'x'));
  // The listing is taken after saved.bin exists, so the final comparison only catches files
  // created by the saves.
  const std::vector<std::wstring> before = SortedFiles(FDir.Path());
  const TRun saved =
      Admin({L"save-attachment", L"MAPISim Demo", L"--subject", L"Quarterly figures", L"--num", L"0", L"--out", out});
  EXPECT_EQ(saved.ExitCode, 0u);
  // The wide path is narrowed element by element to compare it with the tool's byte output.
  EXPECT_EQ(saved.Output, "Saved attachment 0 of \"Quarterly figures\" (by value, 75 bytes) to " +
                              std::string(out.begin(), out.end()) + ".\r\n");
  // The exact 75-byte content is compared, so any of the earlier 4096 'x' bytes left behind would
  // fail the check.
  EXPECT_EQ(ReadFileBytes(out), "Quarter,Revenue,Costs\r\nQ1,118400,97250\r\nQ2,123150,98900\r\nQ3,131720,101340\r\n");

  ASSERT_EQ(
      Admin({L"save-attachment", L"MAPISim Demo", L"--subject", L"Quarterly figures", L"--num", L"1", L"--out", out})
          .ExitCode,
      0u);
  const std::string png = ReadFileBytes(out);
  EXPECT_EQ(png.size(), 85u);
  // The first eight bytes are compared against the PNG file signature.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");

  // An OLE 2 object is its compound file, of the object's class.
  ASSERT_EQ(
      Admin({L"save-attachment", L"MAPISim Demo", L"--subject", L"Site visit notes", L"--num", L"0", L"--out", out})
          .ExitCode,
      0u);
  IStorage* storage = nullptr;
  // StgOpenStorage succeeds only if the saved file is a compound file.
  ASSERT_EQ(::StgOpenStorage(out.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage), S_OK);
  STATSTG stat{};
  // STATFLAG_NONAME asks for no name string, so nothing needs to be freed after Stat.
  EXPECT_EQ(storage->Stat(&stat, STATFLAG_NONAME), S_OK);
  // The storage is released before the comparison. stat holds its own copy of the class ID.
  storage->Release();
  const CLSID package = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_TRUE(IsEqualCLSID(stat.clsid, package));

  // An OLE 1 object is its bytes: an embedded object of class "Package" (MS-OLEDS 2.2.5).
  ASSERT_EQ(
      Admin({L"save-attachment", L"MAPISim Demo", L"--subject", L"Site visit notes", L"--num", L"2", L"--out", out})
          .ExitCode,
      0u);
  // The length constructor keeps the embedded zero bytes; a plain literal would stop at the first
  // one.
  EXPECT_EQ(ReadFileBytes(out).substr(0, 20), std::string("\x01\x05\0\0\x02\0\0\0\x08\0\0\0Package\0", 20));
  // Four saves into the same target leave the directory listing exactly as it was before the first
  // one.
  EXPECT_EQ(SortedFiles(FDir.Path()), before);  // no temporary file left behind
}

TEST_F(MailCommandTest, SaveAttachmentRefusesWhatIsNoFile) {
  // Every refused save must leave this file's content, "kept", unchanged.
  const std::wstring out = FDir.File(L"kept.txt");
  WriteFileBytes(out, "kept");
  struct TCase {
    std::wstring Subject;
    std::wstring Number;
    std::string Error;
  } cases[] = {
      {L"Quarterly figures", L"3",
       "mapisim-admin: attachment 3 of \"Quarterly figures\" is attached by reference: its data is the file "
       "'\\\\files.corvane.example\\finance\\Quarterly report.docx', which the store does not keep (0x8004010F)"},
      {L"Quarterly figures", L"2",
       "mapisim-admin: attachment 2 of \"Quarterly figures\" is an embedded message, not a file; open it through MAPI "
       "(0x80040102)"},
      {L"Quarterly figures", L"9", "mapisim-admin: \"Quarterly figures\" has no attachment 9 (0x8004010F)"},
      {L"Nothing like it", L"0",
       "mapisim-admin: the folder 'Inbox' of 'Mailbox - Robin Hale' has no message \"Nothing like it\" (0x8004010F)"},
      {L"Quarterly figures", L"-1", "mapisim-admin: usage: save-attachment"},
      {L"Quarterly figures", L"one", "mapisim-admin: usage: save-attachment"},
  };
  // The listing taken here lets the final check show that no refusal left a temporary file.
  const std::vector<std::wstring> before = SortedFiles(FDir.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    const TRun run =
        Admin({L"save-attachment", L"MAPISim Demo", L"--subject", c.Subject, L"--num", c.Number, L"--out", out});
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_NE(run.Output.find(c.Error), std::string::npos) << run.Output;
  }
  EXPECT_EQ(ReadFileBytes(out), "kept");
  EXPECT_EQ(SortedFiles(FDir.Path()), before);  // no temporary file left behind
}

// deliver --attach makes by-value attachments of files; they come back byte for byte.
TEST_F(MailCommandTest, DeliverAttachesFiles) {
  // The upper-case ".TXT" still gets text/plain, while "raw" has no extension and gets
  // application/octet-stream.
  const std::wstring notes = FDir.File(L"Meeting notes.TXT"), data = FDir.File(L"raw");
  WriteFileBytes(notes, "Agenda\r\n1. Figures\r\n");
  // The length constructor keeps the leading zero byte and the 0xFF byte, so the round trip checks
  // binary data.
  WriteFileBytes(data, std::string("\0\x01\x02\xFF", 4));
  const TRun delivered =
      Admin({L"deliver", L"--user", L"kortega", L"--subject", L"Files", L"--attach", notes, L"--attach", data});
  ASSERT_EQ(delivered.ExitCode, 0u) << delivered.Output;
  // Without --from, deliver uses a default sender name.
  EXPECT_EQ(Admin({L"message", L"--user", L"kortega", L"--subject", L"Files"}).Output,
            "  \"Files\"  IPM.Note  unread\r\n"
            "      From: Pat Sender\r\n"
            "      Attachments: 2\r\n"
            "        0: by value \"Meeting notes.TXT\" (text/plain), 20 bytes, position -1\r\n"
            "        1: by value \"raw\" (application/octet-stream), 4 bytes, position -1\r\n");
  const std::wstring out = FDir.File(L"back");
  // The same output file is reused for both attachments, so each save must replace the previous
  // content.
  for (const auto& [number, file] : {std::pair{L"0", notes}, std::pair{L"1", data}}) {
    ASSERT_EQ(
        Admin({L"save-attachment", L"--user", L"kortega", L"--subject", L"Files", L"--num", number, L"--out", out})
            .ExitCode,
        0u);
    EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(file));
  }
  // An unreadable --attach file makes the whole delivery fail.
  const TRun missing =
      Admin({L"deliver", L"--user", L"kortega", L"--subject", L"None", L"--attach", FDir.File(L"absent.txt")});
  EXPECT_EQ(missing.ExitCode, 1u);
  EXPECT_NE(missing.Output.find("absent.txt' cannot be read (Windows error 2)"), std::string::npos) << missing.Output;
  // No message "None" reached the user, so the file is read before anything is delivered.
  EXPECT_EQ(Admin({L"folder", L"--user", L"kortega"}).Output.find("None"), std::string::npos);
}

}  // namespace
