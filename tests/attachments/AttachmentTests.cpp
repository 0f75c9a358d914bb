// TMAPIAttachments and TMAPIAttachment against the simulator: adding from streams and files (names,
// MIME type, content ids), finding by content id, indexes and numbers, refused writes that leave no
// attachment, exception attachments with their embedded message, by-reference attachments, copies
// and moves, and saved attachments read again by another process. Also the library's streams.
#include "../exchange/ExchangeFixture.h"

#include "ChildProcess.h"
#include "Corvane.Attachment.h"
#include "Corvane.Message.h"
#include "Corvane.MsgUtils.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Restriction.h"
#include "Corvane.Streams.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <cstdio>
#include <sstream>

namespace {

using namespace ExchangeTest;
using CorvaneTest::SimCallLogClear;
using Shared::WideToUtf8;

// Names of the two environment variables a parent test hands to the child process: the saved
// draft's entry id as hex, and the data directory the child must reuse. When the first is unset
// the child test skips; when the second is unset SetUp makes a directory and profile of its own.
constexpr wchar_t kChildMessage[] = L"CORVANE_ATTACHMENT_CHILD_MESSAGE";
constexpr wchar_t kChildData[] = L"CORVANE_ATTACHMENT_CHILD_DATA";

// Deterministic content, so each attachment can be checked byte for byte. Each byte is i * 31 + i
// / 509 + seed, wrapped to 8 bits. For example, Pattern(3, 1) is 1, 32, 63, and different seeds or
// lengths give different content, which lets the tests tell attachments apart.
TBytes Pattern(size_t ACount, uint8_t ASeed) {
  TBytes bytes(ACount);
  for (size_t i = 0; i < ACount; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 509 + ASeed);
  return bytes;
}

// FNV-1a: a short fingerprint of content too long to print.
std::wstring Fingerprint(const TBytes& ABytes) {
  // Each byte is XORed in, then multiplied, wrapping modulo 2^64. The size is put in front, so two
  // results match only when both the length and the hash match.
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : ABytes) hash = (hash ^ b) * 1099511628211ull;
  return std::to_wstring(ABytes.size()) + L":" + std::to_wstring(hash);
}

// Full path of the running test executable, so ChildDescription can start it again as the child.
std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// An unset variable comes back as an empty string, and both SetUp and the child test read that as
// "not a child".
std::wstring Environment(const wchar_t* AName) {
  wchar_t value[1024] = {};
  return ::GetEnvironmentVariableW(AName, value, 1024) ? value : L"";
}

// One attachment as another process is to read it: names, method, flags, content and, for an embedded
// message, its subject and whether it is opened once.
std::wstring Describe(TMAPIMessage& AMessage, TMAPIAttachment& AAttachment) {
  // Fields are joined by "|" in this order: long name, short name, extension, MIME tag, method as
  // a number, hidden, attachment flags, then content. The expected strings in the tests spell out
  // this order, so changing it means changing them too.
  std::wstringstream out;
  out << AAttachment.GetLongFileName() << L"|" << AAttachment.GetFileName() << L"|"
      << AAttachment.GetAsString(PR_ATTACH_EXTENSION_W) << L"|" << AAttachment.GetMimeTag() << L"|"
      << static_cast<int>(AAttachment.GetMethod()) << L"|" << AAttachment.GetHidden() << L"|"
      << AAttachment.GetAsInteger(PR_ATTACHMENT_FLAGS) << L"|";
  if (AAttachment.IsEmbeddedMessage()) {
    TMAPIMessage& embedded = AMessage.EmbeddedMessage(AAttachment);
    // ":once" needs two OpenAsMessage calls to give the same pointer, and a second EmbeddedMessage
    // call to give back the same wrapper object.
    const bool once = AAttachment.OpenAsMessage() == AAttachment.OpenAsMessage() &&
                      &AMessage.EmbeddedMessage(AAttachment) == &embedded;
    out << L"embedded:" << embedded.GetSubject() << (once ? L":once" : L":twice");
  } else {
    // Only the Fingerprint is printed, so a 200000-byte attachment still fits on one output line.
    out << Fingerprint(AAttachment.OpenAsStream()->Bytes());
  }
  return out.str();
}

std::wstring DescribeAll(TMAPIMessage& AMessage) {
  // The "<<" and ">>" markers let callers find the list inside output that also holds gtest's own
  // lines. Every attachment ends with ";", and a message with no attachments gives "<<>>".
  std::wstring text = L"<<";
  TMAPIAttachments& attachments = AMessage.GetAttachments();
  for (int i = 0; i < attachments.GetCount(); ++i) text += Describe(AMessage, *attachments.GetItem(i)) + L";";
  return text + L">>";
}

// A session on an Exchange profile of a data directory of the test's own (a child process: the one
// its parent names), with a new draft.
class AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    // In the child, the parent's directory already holds the "Exchange" profile. So the profile is
    // created only when nothing is inherited, and the child then finds the parent's saved draft
    // there.
    const std::wstring inherited = Environment(kChildData);
    ASSERT_EQ(MAPISIM_FN(MAPISimSetDataDirectory)(inherited.empty() ? FData.Path().c_str() : inherited.c_str()), S_OK);
    if (inherited.empty()) {
      ASSERT_EQ(MAPISIM_FN(MAPISimCreateProfile)(L"Exchange", L"exchange-online", TRUE), S_OK);
    }
    FSession = std::make_unique<TMAPISession>(TInitFlags(), true);
    FSession->GetLogOnInfo().SetProfileName(L"Exchange");
    FSession->LogOn(TLogonFlags());
    // The tests write to the mailbox, so the store list is switched out of read-only before the
    // draft is created in Drafts.
    FSession->GetMsgStores().SetReadOnly(false);
    FDraft = Drafts().CreateMessage(L"IPM.Note");
  }
  // The draft is released before the session it was opened through. Clearing the data directory
  // stops the next test from picking up this one's.
  void TearDown() override {
    FDraft.reset();
    FSession.reset();
    MAPISIM_FN(MAPISimSetDataDirectory)(L"");
  }
  TMAPIStore& Mailbox() { return *FSession->GetMsgStores().GetExchangePrivateStore(); }
  TMAPIFolder& Drafts() { return Mailbox().GetIPMFolder(Shared::oFolderDrafts); }
  TMAPIAttachments& Attachments() { return FDraft->GetAttachments(); }
  IMessage* Message() { return FDraft->GetMAPIObject(); }

  // An empty content id is the default, and an attachment added with it reports an empty content
  // id (checked in the first test).
  TMAPIAttachment* AddBytes(const TBytes& ABytes, const std::wstring& AName, const std::wstring& AContentId = L"") {
    TMemoryStream stream(ABytes);
    return Attachments().Add(stream, AName, AContentId);
  }
  // The saved draft's description as another process gives it.
  std::string ChildDescription() {
    // The draft must have been saved first, because the child opens it by this id in its own
    // Drafts folder.
    const TBytes id = FDraft->GetID();
    CorvaneTest::TChildOptions options;
    options.Environment = {std::wstring(kChildMessage) + L"=" + BytesToHex(id.size(), id.data()),
                           std::wstring(kChildData) + L"=" + FData.Path()};
    // The child runs only ChildDescribesTheSavedMessage. Its whole output comes back, gtest lines
    // included, so callers search it with find instead of comparing it whole.
    const CorvaneTest::TRun run = CorvaneTest::RunProgramWith(
        ThisProgram(), {L"--gtest_filter=AttachmentTest.ChildDescribesTheSavedMessage"}, options);
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    // An exit code of zero alone would also come from a skipped run, so the pass line is checked
    // as well.
    EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
    return run.Output;
  }

  // Declared first, so it is destroyed last, after the draft and the session that use files in it.
  CorvaneTest::TTempDirectory FData;
  std::unique_ptr<TMAPISession> FSession;
  std::unique_ptr<TMAPIMessage> FDraft;
};

TEST_F(AttachmentTest, AddNamesTheAttachmentAfterTheFileNamePart) {
  const struct {
    const wchar_t *Given, *Long, *Short, *Ext, *Mime;
  } cases[] = {
      {L"C:\\temp\\a b.txt", L"a b.txt", L"AB.TXT", L".txt", L"text/plain"},
      {L"Quarterly report.final.docx", L"Quarterly report.final.docx", L"QUARTE~1.DOC", L".docx",
       L"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {L"\x041E\x0442\x0447\x0451\x0442.pdf", L"\x041E\x0442\x0447\x0451\x0442.pdf", L"ATTACH.PDF", L".pdf",
       L"application/pdf"},
      {L"/srv/README", L"README", L"README", L"", L"application/octet-stream"},
  };
  // The seed is also the expected index and attach number, because each case adds one more
  // attachment to the same draft. It also makes each content 1000 + seed bytes long.
  uint8_t seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Given));
    const TBytes content = Pattern(1000 + seed, seed);
    TMAPIAttachment* added = AddBytes(content, c.Given);
    ASSERT_EQ(Attachments().GetCount(), seed + 1);
    EXPECT_EQ(added->GetAttachNum(), seed);
    EXPECT_EQ(added->GetDisplayName(), c.Long);
    EXPECT_EQ(added->GetLongFileName(), c.Long);
    // From the cases above: "a b.txt" loses its space to give "AB.TXT", a long stem becomes
    // "QUARTE~1.DOC", and a name with non-ASCII letters becomes "ATTACH.PDF".
    EXPECT_EQ(added->GetFileName(), c.Short);
    EXPECT_EQ(added->GetAsString(PR_ATTACH_EXTENSION_W), c.Ext);
    // The extension property is written only when there is one, so "/srv/README" has none at all
    // instead of an empty one.
    EXPECT_EQ(added->IsPropExists(PR_ATTACH_EXTENSION_W), *c.Ext != L'\0');
    EXPECT_EQ(added->GetMimeTag(), c.Mime);
    EXPECT_EQ(added->GetMethod(), amByValue);
    EXPECT_TRUE(added->IsFile());
    EXPECT_FALSE(added->GetHidden());
    // Hidden is stored even when it is false.
    EXPECT_TRUE(added->IsPropExists(PR_ATTACHMENT_HIDDEN));
    EXPECT_EQ(added->GetContentID(), L"");
    EXPECT_EQ(added->GetRenderingPosition(), -1);
    EXPECT_EQ(added->OpenAsStream()->Bytes(), content);
    ++seed;
  }
}

// A provider that takes no Unicode texts refuses them in the one SetProps that names an attachment;
// they are written again in its code page, and the other values stay as that SetProps wrote them.
TEST_F(AttachmentTest, AddOnAProviderWithoutUnicodeWritesTheNamesInEightBits) {
  // Switches the simulator's ANSI-only mode on for one scope and off again at scope end, so later
  // steps and tests run without it.
  struct TAnsiOnly {
    TAnsiOnly() { EXPECT_EQ(MAPISIM_FN(MAPISimSetMode)(L"AnsiOnly", 1), S_OK); }
    ~TAnsiOnly() { MAPISIM_FN(MAPISimSetMode)(L"AnsiOnly", 0); }
  };
  {
    const TAnsiOnly ansiOnly;
    SimCallLogClear();
    AddBytes(Pattern(10, 1), L"C:\\temp\\a b.txt", L"<part1.logo>");
    // 1 + 2 × 6 = 13 SetProps calls for one Add.
    EXPECT_EQ(CallsOf(L"IMAPIProp::SetProps").size(), 1u + 2u * 6u);  // the batch, then each text twice
  }
  // Reset drops the cached wrappers, so the values checked below are read back from the provider
  // rather than from memory.
  Attachments().Reset();
  TMAPIAttachment* added = Attachments().GetItem(0);
  EXPECT_EQ(added->GetDisplayName(), L"a b.txt");
  EXPECT_EQ(added->GetLongFileName(), L"a b.txt");
  EXPECT_EQ(added->GetFileName(), L"AB.TXT");
  EXPECT_EQ(added->GetAsString(PR_ATTACH_EXTENSION_W), L".txt");
  EXPECT_EQ(added->GetMimeTag(), L"text/plain");
  EXPECT_EQ(added->GetContentID(), L"<part1.logo>");
  EXPECT_EQ(added->GetMethod(), amByValue);
  // Flags 4 and hidden go with a content id; test 307 shows the same for a Unicode provider.
  EXPECT_EQ(added->GetAsInteger(PR_ATTACH_FLAGS), 4);
  EXPECT_TRUE(added->GetHidden());
}

TEST_F(AttachmentTest, AddOfAFileKeepsItsBytesAndAnotherProcessReadsThemAfterTheSave) {
  const TBytes fromStream = Pattern(200000, 7);  // more than one block each way
  const TBytes fromFile = Pattern(70000, 3);
  AddBytes(fromStream, L"C:\\temp\\a b.txt");
  const std::wstring file = FData.File(L"Site plan.png");
  CorvaneTest::WriteFileBytes(file, std::string(fromFile.begin(), fromFile.end()));
  // Adds straight from a path; the name, the short name and the MIME tag come from the file's
  // name.
  TMAPIAttachment* added = Attachments().Add(file);
  EXPECT_EQ(added->GetLongFileName(), L"Site plan.png");
  EXPECT_EQ(added->GetFileName(), L"SITEPLAN.PNG");
  EXPECT_EQ(added->GetMimeTag(), L"image/png");
  // The file was closed again: it can be replaced.
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
  FDraft->SetSubject(L"With attachments");
  FDraft->Save();

  // Method 1 is amByValue as a number, followed by hidden 0 and flags 0, for both the streamed
  // attachment and the file attachment.
  const std::wstring expected = L"<<a b.txt|AB.TXT|.txt|text/plain|1|0|0|" + Fingerprint(fromStream) +
                                L";Site plan.png|SITEPLAN.PNG|.png|image/png|1|0|0|" + Fingerprint(fromFile) + L";>>";
  EXPECT_NE(ChildDescription().find(WideToUtf8(expected)), std::string::npos) << WideToUtf8(expected);
}

TEST_F(AttachmentTest, AContentIdIsStoredAsGivenHiddenAndFoundInAnyForm) {
  AddBytes(Pattern(10, 1), L"plain.txt");
  TMAPIAttachment* logo = AddBytes(Pattern(300, 2), L"logo.png", L"<part1.logo>");
  EXPECT_EQ(logo->GetContentID(), L"<part1.logo>");
  EXPECT_EQ(logo->GetAsInteger(PR_ATTACH_FLAGS), 4);
  EXPECT_TRUE(logo->GetHidden());
  // The "cid:" prefix, letter case, a percent escape, angle brackets and surrounding spaces are
  // all ignored when ids are compared.
  for (const wchar_t* id : {L"cid:PART1.LOGO", L"cid:part1%2Elogo", L"  <Part1.Logo> ", L"part1.logo"})
    EXPECT_EQ(Attachments().FindByContentID(id), logo) << WideToUtf8(id);
  EXPECT_EQ(Attachments().FindByContentID(L"cid:part2.logo"), nullptr);

  Attachments().Reset();
  SimCallLogClear();
  // Each of these ids normalises to nothing. The empty call log afterwards shows that such a
  // lookup returns null without opening any attachment.
  for (const wchar_t* id : {L"", L"  ", L"cid:", L" <> "}) EXPECT_EQ(Attachments().FindByContentID(id), nullptr);
  EXPECT_TRUE(CallsOf(L"IMessage::OpenAttach").empty());
}

TEST_F(AttachmentTest, ContentIdsAreComparedNormalised) {
  const struct {
    const wchar_t *Given, *Normalised;
  } cases[] = {
      {L" cid:<a%20b> ", L"a b"},
      {L"CID:x@y", L"x@y"},
      {L"<  inner  >", L"inner"},
      {L"%E2%82%AC", L"\x20AC"},
      {L"100%", L"100%"},
      {L"%ZZ", L"%ZZ"},
      {L"%FF%FE", L"%FF%FE"},
      {L"<>", L""},
      {L"<", L"<"},
      {L"cid:%3Cwrapped%3E", L"wrapped"},
  };
  // Worked cases: "%E2%82%AC" is decoded as UTF-8 to one euro sign, while "%FF%FE" is not valid
  // UTF-8 and stays as it is. Incomplete escapes ("100%", "%ZZ") and a lone "<" are kept.
  // "cid:%3Cwrapped%3E" is decoded before its brackets are stripped.
  for (const auto& c : cases) EXPECT_EQ(NormalizeContentID(c.Given), c.Normalised) << WideToUtf8(c.Given);
  EXPECT_TRUE(SameContentID(L"cid:ABC", L"<abc>"));
  // Two empty ids never match, so an attachment without an id is never found by another one.
  EXPECT_FALSE(SameContentID(L"", L""));
  EXPECT_FALSE(SameContentID(L"abc", L"abd"));
  // Only ASCII letters fold.
  EXPECT_FALSE(SameContentID(L"\x00C4", L"\x00E4"));
}

TEST_F(AttachmentTest, IndexesOutsideTheListAreNotFoundAndNumbersAreNotReused) {
  EXPECT_EQ(Attachments().GetCount(), 0);
  // An empty list raises MAPI_E_NOT_FOUND for any index, and so does a negative index on Delete.
  EXPECT_EQ(CodeOf([&] { Attachments().GetItem(0); }), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { Attachments().Delete(-1); }), MAPI_E_NOT_FOUND);
  EXPECT_NE(Raised([&] { Attachments().GetItem(0); }).find(L"no attachment at index 0"), std::wstring::npos);

  TMAPIAttachment* first = AddBytes(Pattern(5, 1), L"first.txt");
  AddBytes(Pattern(5, 2), L"second.txt");
  // Taken before the Add, still usable after it.
  EXPECT_EQ(first->GetLongFileName(), L"first.txt");
  // The pointer returned by Add is not the wrapper the list hands out for the same index.
  EXPECT_NE(Attachments().GetItem(0), first);
  EXPECT_EQ(CodeOf([&] { Attachments().Delete(2); }), MAPI_E_NOT_FOUND);

  Attachments().Delete(0);
  ASSERT_EQ(Attachments().GetCount(), 1);
  EXPECT_EQ(Attachments().GetItem(0)->GetLongFileName(), L"second.txt");
  EXPECT_EQ(first->GetLongFileName(), L"first.txt");  // a deleted attachment's open handle stays safe
  TMAPIAttachment* third = AddBytes(Pattern(5, 3), L"third.txt");
  // Attach numbers are not reused: after number 0 is deleted, the next Add gets 2, not 0.
  EXPECT_EQ(third->GetAttachNum(), 2);
  EXPECT_EQ(Attachments().GetItem(0)->GetAttachNum(), 1);

  // Reset frees the wrappers; the list opens new ones.
  Attachments().GetItem(0);
  Attachments().Reset();
  SimCallLogClear();
  EXPECT_EQ(Attachments().GetItem(0)->GetLongFileName(), L"second.txt");
  EXPECT_EQ(Attachments().GetItem(0)->GetAttachNum(), 1);
  // Two GetItem(0) calls open the attachment only once, so the list keeps the wrapper it opened.
  EXPECT_EQ(CallsOf(L"IMessage::OpenAttach").size(), 1u);
}

TEST_F(AttachmentTest, ARefusedStepLeavesNoAttachment) {
  const struct {
    const wchar_t* Method;
    // Injected is what the simulator returns; Raised is what Add must throw. For the first case, a
    // Write that succeeds but writes nothing becomes STG_E_WRITEFAULT.
    HRESULT Injected, Raised;
  } cases[] = {
      {L"IStream::Write", S_OK, STG_E_WRITEFAULT},  // reports nothing written
      {L"IStream::Write", STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {L"IStream::Commit", STG_E_CANTSAVE, STG_E_CANTSAVE},
      {L"IMAPIProp::SetProps", MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS},
      {L"IMAPIProp::OpenProperty", MAPI_E_NO_SUPPORT, MAPI_E_NO_SUPPORT},
      {L"IMAPIProp::SaveChanges", MAPI_E_NOT_ENOUGH_DISK, MAPI_E_NOT_ENOUGH_DISK},
  };
  AddBytes(Pattern(10, 1), L"kept.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Method));
    SimCallLogClear();
    ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(c.Method, c.Injected), S_OK);
    EXPECT_EQ(CodeOf([&] { AddBytes(Pattern(100000, 2), L"refused.txt"); }), c.Raised);
    // Each refused step after CreateAttach deletes the half-made attachment exactly once.
    EXPECT_EQ(CallsOf(L"IMessage::DeleteAttach").size(), 1u);
    // Reload reads the list again from the message, so a leftover attachment would show up in the
    // count.
    Attachments().Reload();
    ASSERT_EQ(Attachments().GetCount(), 1);
    EXPECT_EQ(Attachments().GetItem(0)->GetLongFileName(), L"kept.txt");
  }
  // CreateAttach itself refused: nothing to delete.
  SimCallLogClear();
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IMessage::CreateAttach", MAPI_E_NO_ACCESS), S_OK);
  EXPECT_EQ(CodeOf([&] { AddBytes(Pattern(10, 3), L"refused.txt"); }), MAPI_E_NO_ACCESS);
  EXPECT_TRUE(CallsOf(L"IMessage::DeleteAttach").empty());
  // A file that cannot be opened names itself.
  const std::wstring missing = FData.File(L"missing.txt");
  EXPECT_NE(Raised([&] { Attachments().Add(missing); }).find(missing), std::wstring::npos);
  // A missing file gives both its path in the message and the Win32 code as an HRESULT, and adds
  // nothing.
  EXPECT_EQ(CodeOf([&] { Attachments().Add(missing); }), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  Attachments().Reload();
  EXPECT_EQ(Attachments().GetCount(), 1);
}

TEST_F(AttachmentTest, SaveToStreamReplacesTheTargetsContent) {
  const TBytes content = Pattern(20000, 9);
  TMAPIAttachment* added = AddBytes(content, L"data.bin");
  TMemoryStream reused(Pattern(50000, 1));
  reused.SetPosition(123);
  added->SaveToStream(reused);
  // The target's old 50000 bytes and its position of 123 do not matter: the content replaces them
  // and the position ends at 0.
  EXPECT_EQ(reused.Bytes(), content);
  EXPECT_EQ(reused.GetPosition(), 0u);

  const std::wstring path = FData.File(L"saved.bin");
  {
    TFileStream file(path, TFileMode::fmCreate);
    const TBytes longer = Pattern(60000, 4);
    file.Write(longer.data(), longer.size());
    added->SaveToStream(file);
    // The file shrinks from the 60000 bytes written first to the attachment's 20000.
    EXPECT_EQ(file.GetSize(), content.size());
    EXPECT_EQ(file.GetPosition(), 0u);
  }
  EXPECT_EQ(CorvaneTest::ReadFileBytes(path), std::string(content.begin(), content.end()));
}

TEST_F(AttachmentTest, AFailedReadRaisesItsCodeInsteadOfAShortCopy) {
  TMAPIAttachment* added = AddBytes(Pattern(40000, 5), L"data.bin");
  ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(L"IStream::Read#2", STG_E_READFAULT), S_OK);
  TMemoryStream target;
  // The injected failure reaches the caller as its own code, not as a shorter copy.
  EXPECT_EQ(CodeOf([&] { added->SaveToStream(target); }), STG_E_READFAULT);
  // A later OpenAsStream on the same attachment succeeds.
  EXPECT_EQ(CodeOf([&] { added->OpenAsStream(); }), S_OK);
}

TEST_F(AttachmentTest, AnExceptionAttachmentCarriesItsEmbeddedMessageIntoAnotherProcess) {
  TComPtr<IMessage> embedded;
  std::unique_ptr<TMAPIAttachment> exception = Attachments().AddExceptionAttachment(embedded);
  ASSERT_TRUE(embedded);
  // The exception attachment is listed only after its Update below.
  EXPECT_EQ(Attachments().GetCount(), 0);  // not saved yet, not listed
  {
    TMAPIProperty occurrence(embedded.get());
    occurrence.SetAsString(PR_MESSAGE_CLASS_W, L"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");
    occurrence.SetAsString(PR_SUBJECT_W, L"Moved occurrence");
    occurrence.Update();
  }
  // The embedded message is saved first, then the attachment that holds it, and only then does
  // Reload list it.
  exception->Update();
  Attachments().Reload();
  ASSERT_EQ(Attachments().GetCount(), 1);
  TMAPIAttachment* listed = Attachments().GetItem(0);
  EXPECT_TRUE(listed->GetHidden());
  // Flags 2 and hidden, where a content id gives flags 4.
  EXPECT_EQ(listed->GetAsInteger(PR_ATTACHMENT_FLAGS), 2);
  EXPECT_EQ(listed->GetMethod(), amEmbeddedMsg);
  EXPECT_TRUE(listed->IsEmbeddedMessage());
  EXPECT_EQ(FDraft->EmbeddedMessage(*listed).GetSubject(), L"Moved occurrence");
  EXPECT_EQ(CodeOf([&] { listed->OpenOleStorage(); }), MAPI_E_INTERFACE_NOT_SUPPORTED);
  // The handles to the embedded message and the attachment are released before the draft is saved.
  embedded.reset();
  exception.reset();
  FDraft->SetSubject(L"Series");
  FDraft->Save();

  // Empty name fields, method 5 (amEmbeddedMsg as a number), hidden 1, flags 2, and the subject
  // seen from the child after a single open.
  EXPECT_NE(ChildDescription().find("<<||||5|1|2|embedded:Moved occurrence:once;>>"), std::string::npos);
}

TEST_F(AttachmentTest, AByReferenceAttachmentIsAFileWithoutData) {
  const std::wstring path = L"\\\\fileserver\\share\\Budget 2027.xlsx";
  {
    ULONG number = 0;
    TComPtr<IAttach> attach;
    // Built with raw MAPI calls, because this test never creates a by-reference attachment through
    // the library.
    ASSERT_EQ(Message()->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
    WritePropInteger(attach.get(), PR_ATTACH_METHOD, ATTACH_BY_REFERENCE);
    WritePropString(attach.get(), PR_ATTACH_PATHNAME_W, path);
    WritePropString(attach.get(), PR_ATTACH_LONG_FILENAME_W, L"Budget 2027.xlsx");
    ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  }
  Attachments().Reload();
  TMAPIAttachment* reference = Attachments().GetItem(0);
  EXPECT_TRUE(reference->IsFile());
  EXPECT_EQ(reference->GetMethod(), amByReference);
  EXPECT_FALSE(reference->IsEmbeddedMessage());
  EXPECT_FALSE(reference->IsOLE());
  TMemoryStream target(Pattern(10, 1));
  EXPECT_EQ(CodeOf([&] { reference->SaveToStream(target); }), MAPI_E_NOT_FOUND);
  // The simulator's own explanation names the file that holds the data.
  EXPECT_NE(Raised([&] { reference->SaveToStream(target); }).find(path), std::wstring::npos);
  // A refused save leaves the target's earlier 10 bytes as they were.
  EXPECT_EQ(target.Bytes(), Pattern(10, 1));
  EXPECT_EQ(CodeOf([&] { reference->OpenAsStream(); }), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CodeOf([&] { reference->OpenAsMessage(); }), MAPI_E_NOT_FOUND);
}

TEST_F(AttachmentTest, HasAttachFollowsAddsAndDeletesAndCopiesKeepTheAttachments) {
  EXPECT_FALSE(FDraft->GetHasAttachment());
  AddBytes(Pattern(3000, 1), L"one.txt");
  EXPECT_TRUE(FDraft->GetHasAttachment());
  // The message flags carry the same has-attachment state as GetHasAttachment.
  EXPECT_NE(static_cast<ULONG>(FDraft->GetMessageFlags()) & MSGFLAG_HASATTACH, 0u);
  AddBytes(Pattern(4000, 2), L"two.txt", L"<two>");
  FDraft->SetSubject(L"Carried");
  FDraft->Save();
  // The saved draft's description is the reference that the copy and the moved message must match
  // exactly.
  const std::wstring before = DescribeAll(*FDraft);
  EXPECT_NE(before.find(L"one.txt|ONE.TXT|.txt|text/plain|1|0|0|" + Fingerprint(Pattern(3000, 1))), std::wstring::npos);

  TMAPIFolder& inbox = Mailbox().GetIPMFolder(Shared::oFolderInbox);
  TMAPIFolder& sent = Mailbox().GetIPMFolder(Shared::oFolderSentMail);
  const auto subject = NewEqualRestriction(PR_SUBJECT_W, TValue(std::wstring(L"Carried")));
  Drafts().CopyMessagesTo(inbox, {FDraft->GetID()});
  const std::unique_ptr<TMAPIMessage> copy = inbox.Find(subject.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->GetHasAttachment());
  EXPECT_EQ(DescribeAll(*copy), before);

  // A move takes the message out of the inbox; unlike the copy above, the source no longer finds
  // it.
  inbox.MoveMessagesTo(sent, {copy->GetID()});
  EXPECT_EQ(inbox.Find(subject.get()), nullptr);
  const std::unique_ptr<TMAPIMessage> moved = sent.Find(subject.get());
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(DescribeAll(*moved), before);

  // Deleting every attachment clears the flag, also once saved.
  while (moved->GetAttachments().GetCount() > 0) moved->GetAttachments().Delete(0);
  EXPECT_FALSE(moved->GetHasAttachment());
  moved->Save();
  const std::unique_ptr<TMAPIMessage> reread = sent.OpenMessage(moved->GetID());
  EXPECT_FALSE(reread->GetHasAttachment());
  EXPECT_EQ(reread->GetAttachments().GetCount(), 0);
  // The original keeps its own.
  EXPECT_EQ(Drafts().OpenMessage(FDraft->GetID())->GetAttachments().GetCount(), 2);
}

TEST_F(AttachmentTest, DeleteAttachmentSavesTheMessageWhenAsked) {
  AddBytes(Pattern(10, 1), L"one.txt");
  AddBytes(Pattern(10, 2), L"two.txt");
  FDraft->Save();
  // The second argument is an attach number, and true saves the message, so a reopened copy sees
  // the delete.
  DeleteAttachment(Message(), 0, true);
  EXPECT_EQ(Drafts().OpenMessage(FDraft->GetID())->GetAttachments().GetCount(), 1);
  // After number 0 is gone, the remaining attachment is number 1. Without a save the reopened
  // message still has it, so the count stays 1.
  DeleteAttachment(Message(), 1, false);
  EXPECT_EQ(Drafts().OpenMessage(FDraft->GetID())->GetAttachments().GetCount(), 1);
  // A null message gives E_INVALIDARG, and an attach number that does not exist gives
  // MAPI_E_NOT_FOUND.
  EXPECT_EQ(CodeOf([&] { DeleteAttachment(nullptr, 0, false); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { DeleteAttachment(Message(), 7, false); }), MAPI_E_NOT_FOUND);
}

TEST_F(AttachmentTest, TheMessageKeepsOneCollectionAndOneEmbeddedMessagePerAttachment) {
  // The same collection object comes back on every call.
  EXPECT_EQ(&FDraft->GetAttachments(), &FDraft->GetAttachments());
  TComPtr<IMessage> embedded;
  std::unique_ptr<TMAPIAttachment> made = Attachments().AddExceptionAttachment(embedded);
  WritePropString(embedded.get(), PR_SUBJECT_W, L"Inner");
  ASSERT_EQ(embedded->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  made->Update();
  Attachments().Reload();
  TMAPIAttachment* attachment = Attachments().GetItem(0);
  TMAPIMessage& first = FDraft->EmbeddedMessage(*attachment);
  // The same wrapper comes back for the same attachment, and it wraps the very IMessage that
  // OpenAsMessage returns.
  EXPECT_EQ(&FDraft->EmbeddedMessage(*attachment), &first);
  EXPECT_EQ(first.GetMAPIObject(), attachment->OpenAsMessage());
  EXPECT_EQ(first.GetSubject(), L"Inner");
  // A wrapper made again after Reset opens the message again.
  Attachments().Reset();
  EXPECT_EQ(FDraft->EmbeddedMessage(*Attachments().GetItem(0)).GetSubject(), L"Inner");
}

// Run by the tests above in a process of their own: prints what it reads of the parent's saved draft.
TEST_F(AttachmentTest, ChildDescribesTheSavedMessage) {
  const std::wstring hex = Environment(kChildMessage);
  if (hex.empty()) GTEST_SKIP() << "run by another test";
  TBytes id;
  // Each pair of hex digits becomes one byte of the entry id; an odd trailing character is ignored
  // by the i + 1 bound.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    id.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const std::unique_ptr<TMAPIMessage> message = Drafts().OpenMessage(id);
  std::fputs(WideToUtf8(DescribeAll(*message)).c_str(), stdout);
  // Flushed here so the text reaches the parent's captured output before gtest prints its own
  // lines.
  std::fflush(stdout);
}

// ---- Streams -------------------------------------------------------------------------------------

TEST(StreamTest, AMemoryStreamReadsWritesAndResizes) {
  TMemoryStream stream;
  const TBytes first = {1, 2, 3, 4, 5};
  stream.Write(first.data(), first.size());
  EXPECT_EQ(stream.GetPosition(), 5u);
  stream.SetPosition(7);
  const uint8_t tail = 9;
  // Writing past the end grows the stream, so the write at position 7 leaves bytes 5 and 6 as
  // zeros.
  stream.Write(&tail, 1);  // the gap fills with zeros
  EXPECT_EQ(stream.Bytes(), (TBytes{1, 2, 3, 4, 5, 0, 0, 9}));
  stream.SetPosition(3);
  uint8_t read[10] = {};
  // From position 3 only 5 of the 8 bytes are left, so a 10-byte read returns 5, and the read
  // after it returns 0.
  EXPECT_EQ(stream.Read(read, sizeof(read)), 5u);
  EXPECT_EQ(read[0], 4);
  EXPECT_EQ(stream.Read(read, sizeof(read)), 0u);
  stream.SetSize(2);
  // Shrinking below the position pulls the position back to the new end; growing, as below, keeps
  // the position and pads with zeros.
  EXPECT_EQ(stream.GetPosition(), 2u);
  EXPECT_EQ(stream.Bytes(), (TBytes{1, 2}));
  stream.SetSize(4);
  EXPECT_EQ(stream.Bytes(), (TBytes{1, 2, 0, 0}));
  EXPECT_EQ(stream.GetPosition(), 2u);
}

TEST(StreamTest, AFileStreamWritesReadsAndNamesAFileItCannotOpen) {
  CorvaneTest::TTempDirectory directory;
  const std::wstring path = directory.File(L"stream.bin");
  const TBytes content = Pattern(100000, 6);
  {
    TFileStream file(path, TFileMode::fmCreate);
    file.Write(content.data(), content.size());
    EXPECT_EQ(file.GetSize(), content.size());
    file.SetSize(60000);
    // Cutting 100000 bytes down to 60000 also moves the position to 60000.
    EXPECT_EQ(file.GetPosition(), 60000u);
    // Others cannot open a file being created.
    EXPECT_EQ(CodeOf([&] { TFileStream(path, TFileMode::fmOpenRead); }), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  }
  TFileStream reader(path, TFileMode::fmOpenRead);
  EXPECT_EQ(reader.GetSize(), 60000u);
  reader.SetPosition(59990);
  uint8_t read[32] = {};
  // Only 10 bytes remain after 59990, so a 32-byte read returns 10, the last of them being
  // content[59999].
  EXPECT_EQ(reader.Read(read, sizeof(read)), 10u);
  EXPECT_EQ(read[9], content[59999]);
  EXPECT_EQ(reader.FileName(), path);
  // Writers are denied while it is open for reading.
  EXPECT_EQ(CodeOf([&] { TFileStream(path, TFileMode::fmCreate); }), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));

  const std::wstring missing = directory.File(L"missing.bin");
  const std::wstring text = Raised([&] { TFileStream(missing, TFileMode::fmOpenRead); });
  EXPECT_NE(text.find(L"EMAPIError: Cannot open the file \"" + missing + L"\""), std::wstring::npos)
      << WideToUtf8(text);
}

TEST(StreamTest, AFileWrittenAsideReplacesTheTargetOnlyWhenComplete) {
  CorvaneTest::TTempDirectory directory;
  const std::wstring path = directory.File(L"report.bin");
  CorvaneTest::WriteFileBytes(path, "old content");
  const TBytes content = Pattern(70000, 2);
  // The content is written to another file first and replaces report.bin only once it is complete;
  // afterwards no other file is left in the directory.
  SaveFileAside(path, [&](TStream& AFile) { AFile.Write(content.data(), content.size()); });
  EXPECT_EQ(CorvaneTest::ReadFileBytes(path), std::string(content.begin(), content.end()));
  EXPECT_EQ(CorvaneTest::FileNames(directory.Path()), std::vector<std::wstring>{L"report.bin"});

  const auto failing = [&](TStream& AFile) {
    AFile.Write(content.data(), 100);
    throw EMAPIError::CreateMAPI(nullptr, STG_E_MEDIUMFULL);
  };
  EXPECT_EQ(CodeOf([&] { SaveFileAside(path, failing); }), STG_E_MEDIUMFULL);
  // A writer that throws leaves the earlier content and no leftover file, and its error reaches
  // the caller unchanged.
  EXPECT_EQ(CorvaneTest::ReadFileBytes(path), std::string(content.begin(), content.end()));
  EXPECT_EQ(CorvaneTest::FileNames(directory.Path()), std::vector<std::wstring>{L"report.bin"});
  // A file that does not exist yet is made; a folder that does not exist is refused.
  SaveFileAside(directory.File(L"new.bin"), [&](TStream& AFile) { AFile.Write(content.data(), 5); });
  EXPECT_EQ(CorvaneTest::ReadFileBytes(directory.File(L"new.bin")), std::string(content.begin(), content.begin() + 5));
  const std::wstring nowhere = directory.File(L"no\\such.bin");
  // A folder that does not exist is refused before the writer's own failure can be reached, and
  // the error names the path.
  EXPECT_NE(Raised([&] { SaveFileAside(nowhere, failing); }).find(L"Cannot write next to \"" + nowhere),
            std::wstring::npos);
}

TEST(StreamTest, CopiesBetweenStreamsKeepThePositionAndRefuseAShortWrite) {
  TComPtr<IStream> target;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, target.put()), S_OK);
  TMemoryStream source(Pattern(150000, 8));
  source.SetPosition(77);
  // The whole source is copied from its start, even though its position is 77, and that position
  // is restored afterwards.
  CopyStreamToIStream(source, target.get());
  EXPECT_EQ(source.GetPosition(), 77u);
  TMemoryStream back(Pattern(10, 1));
  back.SetPosition(10);
  // The target's full 150000 bytes are read from its start and land at the position 10, so 10 +
  // 150000 = 150010.
  CopyIStreamToStream(target.get(), back);  // appended at the position
  EXPECT_EQ(back.GetSize(), 150010u);
  EXPECT_EQ(TBytes(back.Bytes().begin() + 10, back.Bytes().end()), Pattern(150000, 8));
  // A null source stream copies nothing and raises nothing, while a null target on the other side
  // raises E_INVALIDARG.
  CopyIStreamToStream(nullptr, back);
  EXPECT_EQ(back.GetSize(), 150010u);
  EXPECT_EQ(CodeOf([&] { CopyStreamToIStream(source, nullptr); }), E_INVALIDARG);
}

}  // namespace
