// A store file's journal: changes appended after the records, read back by a fresh reader and by a
// process that kept its place; a writer that died mid-append, a disk that fills up, damage and another
// history under the same header; the whole write once the journal outgrows its allowance.
#include "SimStore.h"

#include "core/Faults.h"
#include "store/Mailbox.h"

#include <memory>
#include <string>

using namespace mapisim;
using namespace SimStore;

namespace {

constexpr wchar_t kFile[] = L"store-1.mbx";

// A folder with a note of that many bytes (1 KB and more stay in the file until used).
void AddFolder(MailboxContent& AContent, const std::wstring& AName, size_t ANoteBytes) {
  const uint32_t number = SimStore::AddFolder(AContent, AName);
  if (ANoteBytes)
    AContent.Find(number)->props.Put(PR_COMMENT_A, StoredValue::String8(PR_COMMENT_A, std::string(ANoteBytes, 'n')));
}

std::vector<std::wstring> FolderNames(const MailboxContent& AContent) {
  std::vector<std::wstring> names;
  for (const MailboxObject* folder : AContent.Children(kRootFolder)) names.push_back(DisplayNameOf(*folder));
  return names;
}

DataFileHeader HeaderOf(const std::wstring& APath) {
  DataFileHeader header;
  EXPECT_EQ(ReadDataFileHeader(APath, kMailboxContent, header, Trailer::Journal).hr, S_OK);
  return header;
}

// What another process does: reads the file whole and appends its own change.
void AppendAsAnotherWriter(const std::wstring& APath, const std::wstring& AFolder, size_t ANoteBytes = 0) {
  MailboxContent before;
  DataFileHeader header;
  JournalPosition position;
  ASSERT_EQ(ReadMailboxFile(APath, before, &header, &position).hr, S_OK);
  MailboxContent after = before;
  AddFolder(after, AFolder, ANoteBytes);
  const auto entry = EncodeMailboxChange(before, after);
  ASSERT_TRUE(entry && !entry->empty());
  ASSERT_EQ(AppendJournal(APath, kMailboxContent, header, position, *entry).hr, S_OK);
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Mailbox::CreateFile(FDir.Path(), kFile, RootOnly()).hr, S_OK);
    ASSERT_EQ(Mailbox::Open(FDir.Path(), kFile, FMailbox).hr, S_OK);
  }
  std::wstring Path() const { return FDir.File(kFile); }
  Outcome Add(const std::wstring& AName, size_t ANoteBytes = 0) {
    return FMailbox->Change([&](MailboxContent& AContent) {
      AddFolder(AContent, AName, ANoteBytes);
      return Outcome{};
    });
  }
  std::vector<std::wstring> Stored() const {
    MailboxContent content;
    const Outcome read = ReadMailboxFile(Path(), content);
    EXPECT_EQ(read.hr, S_OK) << Narrow(read.message);
    return FolderNames(content);
  }

  CorvaneTest::TTempDirectory FDir;
  std::shared_ptr<Mailbox> FMailbox;
};

using Names = std::vector<std::wstring>;

TEST_F(Journal, ChangesOfEveryKindReadBackFromTheEntries) {
  ASSERT_EQ(Add(L"A").hr, S_OK);
  ASSERT_EQ(Add(L"B").hr, S_OK);
  ASSERT_EQ(FMailbox
                ->Change([](MailboxContent& AContent) {
                  const uint32_t a = AContent.ChildNamed(kRootFolder, L"A")->number;
                  AContent.Remove(a);
                  MailboxObject* b = AContent.Find(AContent.ChildNamed(kRootFolder, L"B")->number);
                  b->props.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, L"B2"));
                  AContent.storeProps.Put(PR_COMMENT_W, StoredValue::Unicode(PR_COMMENT_W, L"store"));
                  AContent.names.push_back(StoredName{GUID{1}, MNID_STRING, 0, L"Keywords"});
                  AContent.tables[b->number].rules.emplace_back().Put(PR_RULE_NAME_W,
                                                                      StoredValue::Unicode(PR_RULE_NAME_W, L"rule"));
                  AContent.tables[b->number].lastRuleId = 1;
                  return Outcome{};
                })
                .hr,
            S_OK);
  EXPECT_EQ(HeaderOf(Path()).generation, 1u);  // all of it in entries

  MailboxContent read;
  ASSERT_EQ(ReadMailboxFile(Path(), read).hr, S_OK);
  const MailboxContent& kept = *FMailbox->Content();
  EXPECT_EQ(FolderNames(read), Names{L"B2"});
  EXPECT_EQ(read.lastNumber, kept.lastNumber);
  ASSERT_NE(read.storeProps.ValueOf(PR_COMMENT_W), nullptr);
  EXPECT_STREQ(read.storeProps.ValueOf(PR_COMMENT_W)->Value.lpszW, L"store");
  ASSERT_EQ(read.names.size(), 1u);
  EXPECT_EQ(read.names[0].name, L"Keywords");
  const uint32_t b = read.ChildNamed(kRootFolder, L"B2")->number;
  ASSERT_TRUE(read.tables.contains(b));
  EXPECT_EQ(read.tables.at(b).rules.size(), 1u);
  EXPECT_EQ(read.tables.at(b).lastRuleId, 1);

  // Taking the rules back out leaves no tables behind.
  ASSERT_EQ(FMailbox
                ->Change([&](MailboxContent& AContent) {
                  AContent.tables.erase(b);
                  return Outcome{};
                })
                .hr,
            S_OK);
  ASSERT_EQ(ReadMailboxFile(Path(), read).hr, S_OK);
  EXPECT_FALSE(read.tables.contains(b));
}

TEST_F(Journal, AChangeThatChangesNothingWritesNothing) {
  ASSERT_EQ(Add(L"A").hr, S_OK);
  const std::string before = ReadFileBytes(Path());
  ASSERT_EQ(FMailbox->Change([](MailboxContent&) { return Outcome{}; }).hr, S_OK);
  EXPECT_EQ(ReadFileBytes(Path()), before);
}

TEST_F(Journal, AnotherWritersEntriesAreReadWithoutReadingTheRecordsAgain) {
  ASSERT_EQ(Add(L"Mine").hr, S_OK);
  // The records garbled in place: a reader that read them whole would refuse the file. This process
  // keeps its place and reads only what was appended after it.
  std::string bytes = ReadFileBytes(Path());
  const size_t recordsEnd = kDataHeaderSize + HeaderOf(Path()).length;
  AppendAsAnotherWriter(Path(), L"Theirs");
  bytes = ReadFileBytes(Path());
  bytes[recordsEnd - 2] ^= 0x5A;
  WriteFileBytes(Path(), bytes);

  bool changed = false;
  const Outcome refreshed = FMailbox->Refresh(&changed);
  ASSERT_EQ(refreshed.hr, S_OK) << Narrow(refreshed.message);
  EXPECT_TRUE(changed);
  EXPECT_EQ(FolderNames(*FMailbox->Content()), (Names{L"Mine", L"Theirs"}));
  MailboxContent whole;
  EXPECT_EQ(ReadMailboxFile(Path(), whole).hr, MAPI_E_CORRUPT_DATA);
}

TEST_F(Journal, AnEntryCutShortIsLeftOutAndCutOffByTheNextWrite) {
  ASSERT_EQ(Add(L"A").hr, S_OK);
  const std::string whole = ReadFileBytes(Path());
  ASSERT_EQ(Add(L"Lost").hr, S_OK);
  const std::string withLost = ReadFileBytes(Path());

  struct TCase {
    const char* Name;
    std::string Tail;
  };
  const TCase cases[] = {
      {"a header cut short", withLost.substr(whole.size(), 10)},
      {"records cut short", withLost.substr(whole.size(), withLost.size() - whole.size() - 5)},
      {"the last byte garbled", withLost.substr(whole.size(), withLost.size() - whole.size() - 1) + "?"},
      {"claimed space left zero", std::string(100, '\0')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Path(), whole + c.Tail);
    EXPECT_EQ(Stored(), Names{L"A"});
    bool changed = false;
    ASSERT_EQ(FMailbox->Refresh(&changed).hr, S_OK);
    EXPECT_EQ(FolderNames(*FMailbox->Content()), Names{L"A"});
    ASSERT_EQ(Add(L"B").hr, S_OK);
    EXPECT_EQ(Stored(), (Names{L"A", L"B"}));
    // Back to the state before, for the next case.
    ASSERT_EQ(FMailbox
                  ->Change([](MailboxContent& AContent) {
                    AContent.Remove(AContent.ChildNamed(kRootFolder, L"B")->number);
                    return Outcome{};
                  })
                  .hr,
              S_OK);
    WriteFileBytes(Path(), whole);
    ASSERT_EQ(FMailbox->Refresh().hr, S_OK);
  }
}

TEST_F(Journal, DamageBeforeTheLastEntryIsReported) {
  ASSERT_EQ(Add(L"A").hr, S_OK);
  const size_t firstEntry = ReadFileBytes(Path()).size() - 0;
  ASSERT_EQ(Add(L"B").hr, S_OK);
  ASSERT_EQ(Add(L"C").hr, S_OK);
  const std::string good = ReadFileBytes(Path());
  const size_t secondEntry = firstEntry;  // the entry of B starts where the file ended after A
  struct TCase {
    const char* Name;
    size_t At;
    const wchar_t* Text;
  };
  const size_t recordsEnd = kDataHeaderSize + HeaderOf(Path()).length;
  const TCase cases[] = {
      {"a byte of an entry's records", secondEntry + 30, L"checksum mismatch"},
      {"an entry's magic", recordsEnd, L"bad magic"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = good;
    bytes[c.At] ^= 0x5A;
    WriteFileBytes(Path(), bytes);
    MailboxContent content;
    const Outcome read = ReadMailboxFile(Path(), content);
    EXPECT_EQ(read.hr, MAPI_E_CORRUPT_DATA);
    EXPECT_NE(read.message.find(c.Text), std::wstring::npos) << Narrow(read.message);
    EXPECT_NE(read.message.find(kFile), std::wstring::npos) << Narrow(read.message);
    // A change is refused and the file stays as it is.
    EXPECT_EQ(Add(L"Refused").hr, MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(ReadFileBytes(Path()), bytes);
  }
}

TEST_F(Journal, AnotherHistoryUnderTheSameHeaderIsReadWhole) {
  const std::string base = ReadFileBytes(Path());
  ASSERT_EQ(Add(L"Mine").hr, S_OK);
  // Another program puts back the file as it was and another writer appends two changes of its own:
  // same header, a longer file, but entries that do not follow what this process read.
  WriteFileBytes(Path(), base);
  AppendAsAnotherWriter(Path(), L"First");
  AppendAsAnotherWriter(Path(), L"Second");
  bool changed = false;
  const Outcome refreshed = FMailbox->Refresh(&changed);
  ASSERT_EQ(refreshed.hr, S_OK) << Narrow(refreshed.message);
  EXPECT_TRUE(changed);
  EXPECT_EQ(FolderNames(*FMailbox->Content()), (Names{L"First", L"Second"}));
}

TEST_F(Journal, AFullDiskMidAppendLeavesTheFileAsItWas) {
  ASSERT_EQ(Add(L"A").hr, S_OK);
  const std::string before = ReadFileBytes(Path());
  InjectFault(kShortWriteFault, MAPI_E_DISK_ERROR);
  const Outcome failed = Add(L"B");
  EXPECT_EQ(failed.hr, MAPI_E_DISK_ERROR);
  EXPECT_NE(failed.message.find(L"journal entry"), std::wstring::npos) << Narrow(failed.message);
  EXPECT_EQ(ReadFileBytes(Path()), before);
  EXPECT_EQ(FolderNames(*FMailbox->Content()), Names{L"A"});
  ASSERT_EQ(Add(L"C").hr, S_OK);
  EXPECT_EQ(Stored(), (Names{L"A", L"C"}));
}

TEST_F(Journal, LargeValuesInEntriesStayInTheFileAndMoveWithAWholeWrite) {
  constexpr size_t kNote = 5000;
  AppendAsAnotherWriter(Path(), L"Noted", kNote);
  ASSERT_EQ(FMailbox->Refresh().hr, S_OK);
  MailboxContent read;
  ASSERT_EQ(ReadMailboxFile(Path(), read).hr, S_OK);
  const PropBag::Entry* note = read.ChildNamed(kRootFolder, L"Noted")->props.Find(PROP_ID(PR_COMMENT_A));
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->value.Source(), nullptr);  // left in the entry until used
  EXPECT_EQ(std::string(note->value.Value().Value.lpszA), std::string(kNote, 'n'));

  // A change past the journal's allowance writes the whole file: a new generation in the header, no
  // entries after the records, and the value this process left in the entry is copied along.
  ASSERT_EQ(Add(L"Big", 600 * 1024).hr, S_OK);
  const DataFileHeader header = HeaderOf(Path());
  EXPECT_EQ(header.generation, 3u);
  EXPECT_EQ(ReadFileBytes(Path()).size(), kDataHeaderSize + header.length);
  ASSERT_EQ(ReadMailboxFile(Path(), read).hr, S_OK);
  EXPECT_EQ(FolderNames(read), (Names{L"Noted", L"Big"}));
  const SPropValue* again = read.ChildNamed(kRootFolder, L"Noted")->props.ValueOf(PR_COMMENT_A);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again->Value.lpszA), std::string(kNote, 'n'));
}

}  // namespace
