// The mailbox file's generation: each write bumps it (appending a journal entry), a process reads the
// file again only when another writer bumped it (or another program rewrote it) and then still finds
// damage, a mailbox stays loaded while nobody holds it, and a file of the first format version opens
// and is written in the current one.
#include "SimStore.h"

#include "store/Mailbox.h"

#include <memory>

using namespace mapisim;
using namespace SimStore;

namespace {

constexpr wchar_t kFile[] = L"store-1.mbx";

Outcome AddFolderTo(Mailbox& AMailbox, const std::wstring& AName) {
  return AMailbox.Change([&](MailboxContent& AContent) {
    AddFolder(AContent, AName);
    return Outcome{};
  });
}

bool HasFolder(const Mailbox& AMailbox, const std::wstring& AName) {
  return AMailbox.Content()->ChildNamed(kRootFolder, AName) != nullptr;
}

DataFileHeader HeaderOf(const std::wstring& APath) {
  DataFileHeader header;
  EXPECT_EQ(ReadDataFileHeader(APath, kMailboxContent, header, Trailer::Journal).hr, S_OK);
  return header;
}

// Where the file's journal ends, after reading it whole.
JournalPosition JournalOf(const std::wstring& APath) {
  MailboxContent content;
  JournalPosition position;
  EXPECT_EQ(ReadMailboxFile(APath, content, nullptr, &position).hr, S_OK);
  return position;
}

FILETIME LastWrite(const std::wstring& APath) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExW(APath.c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}

void SetLastWrite(const std::wstring& APath, const FILETIME& ATime) {
  const HANDLE file = ::CreateFileW(APath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &ATime));
  ::CloseHandle(file);
}

void SetU32(std::string& ABytes, size_t AAt, uint32_t AValue) {
  for (int i = 0; i < 4; ++i) ABytes[AAt + i] = static_cast<char>(AValue >> (8 * i));
}

class MailboxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Mailbox::CreateFile(FDir.Path(), kFile, RootOnly()).hr, S_OK);
    const Outcome opened = Mailbox::Open(FDir.Path(), kFile, FMailbox);
    ASSERT_EQ(opened.hr, S_OK) << Narrow(opened.message);
  }
  std::wstring Path() const { return FDir.File(kFile); }

  CorvaneTest::TTempDirectory FDir;
  std::shared_ptr<Mailbox> FMailbox;
};

TEST_F(MailboxFile, EachWriteAppendsAnEntryWithTheNextGeneration) {
  EXPECT_EQ(HeaderOf(Path()).version, kDataFormatVersion);
  EXPECT_EQ(HeaderOf(Path()).generation, 1u);
  const std::string created = ReadFileBytes(Path());
  ASSERT_EQ(AddFolderTo(*FMailbox, L"First").hr, S_OK);
  EXPECT_EQ(JournalOf(Path()).generation, 2u);
  ASSERT_EQ(AddFolderTo(*FMailbox, L"Second").hr, S_OK);
  EXPECT_EQ(JournalOf(Path()).generation, 3u);
  // The records stay as they were written; the entries follow them.
  const std::string grown = ReadFileBytes(Path());
  EXPECT_EQ(grown.substr(0, created.size()), created);
  EXPECT_EQ(grown.substr(created.size(), 4), "JRNL");
  EXPECT_EQ(HeaderOf(Path()).generation, 1u);
}

TEST_F(MailboxFile, AnotherWritersGenerationIsReadAgain) {
  // Another process's change: the file rewritten with the next generation.
  std::vector<PropBag> records;
  DataFileHeader header;
  ASSERT_EQ(ReadRecordFile(Path(), kMailboxContent, records, &header).hr, S_OK);
  MailboxContent theirs;
  ASSERT_TRUE(DecodeMailbox(records, theirs));
  AddFolder(theirs, L"Theirs");
  ASSERT_EQ(WriteRecordFile(Path(), kMailboxContent, EncodeMailbox(theirs), header.generation + 1).hr, S_OK);

  bool changed = false;
  ASSERT_EQ(FMailbox->Refresh(&changed).hr, S_OK);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(HasFolder(*FMailbox, L"Theirs"));
  // This process's next change comes after theirs and keeps it.
  ASSERT_EQ(AddFolderTo(*FMailbox, L"Mine").hr, S_OK);
  EXPECT_EQ(JournalOf(Path()).generation, header.generation + 2);
  std::shared_ptr<Mailbox> reopened;
  FMailbox.reset();
  ASSERT_EQ(Mailbox::Open(FDir.Path(), kFile, reopened).hr, S_OK);
  EXPECT_TRUE(HasFolder(*reopened, L"Theirs"));
  EXPECT_TRUE(HasFolder(*reopened, L"Mine"));
}

TEST_F(MailboxFile, AnUnchangedGenerationIsNotReadAgainAndDamageIsFoundOnceItIs) {
  const std::shared_ptr<const MailboxContent> before = FMailbox->Content();
  // The payload garbled in place under the same header and last-write time: nothing says the file
  // changed, so the payload is not read (and its damage not yet seen).
  const FILETIME written = LastWrite(Path());
  std::string bytes = ReadFileBytes(Path());
  bytes[bytes.size() - 3] ^= 0x5A;
  WriteFileBytes(Path(), bytes);
  SetLastWrite(Path(), written);
  bool changed = true;
  ASSERT_EQ(FMailbox->Refresh(&changed).hr, S_OK);
  EXPECT_FALSE(changed);
  EXPECT_EQ(FMailbox->Content(), before);

  // A header with another generation makes the next refresh and the next change read the file.
  SetU32(bytes, 20, 7);
  WriteFileBytes(Path(), bytes);
  const Outcome refreshed = FMailbox->Refresh(&changed);
  EXPECT_EQ(refreshed.hr, MAPI_E_CORRUPT_DATA);
  EXPECT_NE(refreshed.message.find(L"checksum"), std::wstring::npos) << Narrow(refreshed.message);
  EXPECT_NE(refreshed.message.find(kFile), std::wstring::npos) << Narrow(refreshed.message);
  EXPECT_EQ(AddFolderTo(*FMailbox, L"Refused").hr, MAPI_E_CORRUPT_DATA);
  EXPECT_EQ(ReadFileBytes(Path()), bytes);
}

// A mailbox nobody holds stays loaded, yet a file that another program rewrote under the same header
// (a restored copy, damage) is read again: its last-write time changed.
TEST_F(MailboxFile, AFileRewrittenUnderTheSameHeaderIsReadAgainEvenWhenNobodyHoldsTheMailbox) {
  const Mailbox* loaded = FMailbox.get();
  FMailbox.reset();
  std::string bytes = ReadFileBytes(Path());
  bytes[bytes.size() - 3] ^= 0x5A;
  FILETIME later = LastWrite(Path());
  later.dwHighDateTime += 1;
  WriteFileBytes(Path(), bytes);
  SetLastWrite(Path(), later);
  const Outcome opened = Mailbox::Open(FDir.Path(), kFile, FMailbox);
  EXPECT_EQ(opened.hr, MAPI_E_CORRUPT_DATA) << Narrow(opened.message);
  EXPECT_NE(opened.message.find(L"checksum"), std::wstring::npos) << Narrow(opened.message);
  // The same object all along: it was kept while nobody held it.
  bytes[bytes.size() - 3] ^= 0x5A;
  WriteFileBytes(Path(), bytes);
  ASSERT_EQ(Mailbox::Open(FDir.Path(), kFile, FMailbox).hr, S_OK);
  EXPECT_EQ(FMailbox.get(), loaded);
}

TEST_F(MailboxFile, AFileOfTheFirstFormatVersionOpensAndIsWrittenInTheCurrentOne) {
  // Version 1: the same header without the generation, and no journal.
  MailboxContent content = RootOnly();
  AddFolder(content, L"Kept");
  const std::wstring oldFile = L"store-2.mbx";
  ASSERT_EQ(WriteRecordFile(FDir.File(oldFile), kMailboxContent, EncodeMailbox(content)).hr, S_OK);
  const std::string current = ReadFileBytes(FDir.File(oldFile));
  std::string old = current.substr(0, kVersion1HeaderSize) + current.substr(kDataHeaderSize);
  SetU32(old, 4, 1);
  WriteFileBytes(FDir.File(oldFile), old);

  std::shared_ptr<Mailbox> opened;
  const Outcome outcome = Mailbox::Open(FDir.Path(), oldFile, opened);
  ASSERT_EQ(outcome.hr, S_OK) << Narrow(outcome.message);
  EXPECT_TRUE(HasFolder(*opened, L"Kept"));
  EXPECT_EQ(HeaderOf(FDir.File(oldFile)).version, 1u);
  ASSERT_EQ(AddFolderTo(*opened, L"Added").hr, S_OK);
  const DataFileHeader header = HeaderOf(FDir.File(oldFile));
  EXPECT_EQ(header.version, kDataFormatVersion);
  EXPECT_EQ(header.generation, 1u);
  EXPECT_TRUE(HasFolder(*opened, L"Kept"));
  EXPECT_TRUE(HasFolder(*opened, L"Added"));
}

}  // namespace
