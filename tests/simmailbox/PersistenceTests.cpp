// The mailbox file: content and named properties persist across loads and processes, concurrent
// writers lose nothing, and a damaged file fails the open and is kept as it was.
#include "SimMailbox.h"

#include "ChildProcess.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace SimMailbox;

constexpr wchar_t kChildDirectory[] = L"MAPISIM_MAILBOX_CHILD_DIRECTORY";
const GUID kPropSet = {0x1A2B3C4D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// The id of a string-named property of kPropSet; 0 when it has none.
ULONG NamedId(IMAPIProp* AObject, const wchar_t* AName, ULONG AFlags) {
  MAPINAMEID name{const_cast<GUID*>(&kPropSet), MNID_STRING, {}};
  name.Kind.lpwstrName = const_cast<wchar_t*>(AName);
  LPMAPINAMEID names[] = {&name};
  TBuffer<SPropTagArray> tags;
  const HRESULT hr = AObject->GetIDsFromNames(1, names, AFlags, tags.put());
  if (FAILED(hr) || !tags.get() || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) return 0;
  return PROP_ID(tags->aulPropTag[0]);
}

// Creates folders named APrefix0, APrefix1, ... under the Inbox, each in a call of its own: at least
// `ACount`, and more until ADone says so. Returns how many.
int CreateFolders(
    const std::wstring& ADirectory, const std::wstring& APrefix, int ACount,
    const std::function<bool()>& ADone = [] { return true; }) {
  TOpened opened = OpenStore(ADirectory, MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
  EXPECT_EQ(opened.Result, S_OK);
  if (!opened.Store) return 0;
  TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()), MAPI_MODIFY);
  int made = 0;
  while (made < ACount || !ADone()) NewFolder(inbox.get(), APrefix + std::to_wstring(made++));
  return made;
}

size_t CountPrefixed(const std::vector<std::wstring>& ANames, const std::wstring& APrefix) {
  size_t n = 0;
  for (const std::wstring& name : ANames) n += name.rfind(APrefix, 0) == 0;
  return n;
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

class PersistenceTest : public ::testing::Test {
 protected:
  CorvaneTest::TTempDirectory FData;
};

TEST_F(PersistenceTest, ContentAndNamedPropertiesSurviveAReload) {
  ULONG named = 0;
  TBytes messageId;
  {
    TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
    ASSERT_EQ(opened.Result, S_OK);
    TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()), MAPI_MODIFY);
    TRef<IMAPIFolder> kept = NewFolder(inbox.get(), L"Kept");
    messageId = NewMessage(kept.get(), L"kept message");
    named = NamedId(opened.Store.get(), L"Colour", MAPI_CREATE);
    EXPECT_GE(named, 0x8000u);
    EXPECT_EQ(NamedId(kept.get(), L"Colour", 0), named);  // one map per store
  }
  // Everything was released: the next open reads the file.
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  ASSERT_EQ(opened.Result, S_OK);
  TRef<IMessage> message = OpenAs<IMessage>(opened.Store.get(), messageId, 0, kIID_IMessage);
  EXPECT_EQ(GetProp(message.get(), PR_SUBJECT_W).Text, L"kept message");
  TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()));
  EXPECT_EQ(CountPrefixed(SubfolderNames(inbox.get()), L"Kept"), 1u);
  EXPECT_EQ(NamedId(message.get(), L"Colour", 0), named);
  EXPECT_EQ(NamedId(message.get(), L"Unknown", 0), 0u);
  // Another store of the same directory has a map of its own.
  TOpened second = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0, 0, 8);
  EXPECT_EQ(NamedId(second.Store.get(), L"Colour", 0), 0u);
}

TEST_F(PersistenceTest, TwoThreadsWritingAtOnceLoseNothing) {
  CreateFolders(FData.Path(), L"warmup", 0);
  std::thread first([this] { CreateFolders(FData.Path(), L"first-", 15); });
  std::thread second([this] { CreateFolders(FData.Path(), L"second-", 15); });
  first.join();
  second.join();
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  const std::vector<std::wstring> names =
      SubfolderNames(OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get())).get());
  EXPECT_EQ(CountPrefixed(names, L"first-"), 15u);
  EXPECT_EQ(CountPrefixed(names, L"second-"), 15u);
}

// Run by the next test in a process of its own; skipped in a normal run.
TEST(MailboxChildProcess, WritesFoldersAndANamedProperty) {
  wchar_t directory[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(kChildDirectory, directory, MAX_PATH)) GTEST_SKIP() << "run by another test";
  CreateFolders(directory, L"child-", 15);
  TOpened opened = OpenStore(directory, MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
  ASSERT_NE(NamedId(opened.Store.get(), L"FromChild", MAPI_CREATE), 0u);
}

TEST_F(PersistenceTest, AnotherProcessWritingAtOnceLosesNothingAndIsSeen) {
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
  ASSERT_EQ(opened.Result, S_OK);
  const ULONG named = NamedId(opened.Store.get(), L"FromParent", MAPI_CREATE);
  TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()));
  TRef<IMAPITable> hierarchy;
  ASSERT_EQ(inbox->GetHierarchyTable(0, hierarchy.put()), S_OK);
  ULONG before = 0;
  ASSERT_EQ(hierarchy->GetRowCount(0, &before), S_OK);
  ASSERT_TRUE(::SetEnvironmentVariableW(kChildDirectory, FData.Path().c_str()));
  CorvaneTest::TRun run;
  std::atomic<bool> childDone{false};
  std::thread child([&] {
    run = CorvaneTest::RunProgram(ThisProgram(), {L"--gtest_filter=MailboxChildProcess.*"});
    childDone = true;
  });
  // This process keeps writing for as long as the child runs, so the two overlap.
  const int mine = CreateFolders(FData.Path(), L"parent-", 15, [&] { return childDone.load(); });
  child.join();
  ::SetEnvironmentVariableW(kChildDirectory, nullptr);
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
  // The store still open in this process sees what the other process wrote; once it reads the file
  // again (any OpenEntry), its open table shows it too.
  EXPECT_EQ(Open(opened.Store.get(), {}, 0).first, S_OK);
  ULONG after = 0;
  ASSERT_EQ(hierarchy->GetRowCount(0, &after), S_OK);
  EXPECT_EQ(after, before + 15 + mine);
  const std::vector<std::wstring> names = SubfolderNames(inbox.get());
  EXPECT_EQ(CountPrefixed(names, L"child-"), 15u);
  EXPECT_EQ(CountPrefixed(names, L"parent-"), static_cast<size_t>(mine));
  const ULONG theirs = NamedId(inbox.get(), L"FromChild", 0);
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, named);
  EXPECT_EQ(NamedId(inbox.get(), L"FromParent", 0), named);
}

TEST_F(PersistenceTest, DamagedFileFailsTheOpenAndIsKept) {
  const std::wstring file = FData.File(L"store-7.mbx");
  const struct {
    const char* Damage;
    std::string (*Apply)(std::string);
  } cases[] = {
      {"cut short", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
      {"garbled",
       [](std::string bytes) {
         bytes[bytes.size() - 10] ^= 0x5A;
         return bytes;
       }},
  };
  ASSERT_EQ(OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0).Result, S_OK);
  const std::string good = CorvaneTest::ReadFileBytes(file);
  ASSERT_GT(good.size(), 100u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    const std::string damaged = c.Apply(good);
    CorvaneTest::WriteFileBytes(file, damaged);
    TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
    EXPECT_EQ(opened.Result, MAPI_E_CORRUPT_DATA);
    EXPECT_FALSE(opened.Store);
    EXPECT_NE(opened.Error.find(L"store-7.mbx"), std::wstring::npos);
    EXPECT_EQ(CorvaneTest::ReadFileBytes(file), damaged);
  }
}

}  // namespace

namespace {

// A large body stays in the mailbox file until it is read; an open message keeps its values even
// when another writer replaces the file afterwards, and the body reads back whole after a reload.
TEST_F(PersistenceTest, ALargeBodyReadsBackAndAnOpenMessageKeepsItWhenTheFileIsReplaced) {
  std::wstring body;
  while (body.size() < 5000) body += L"A body long enough to stay in the file until it is read. ";
  TBytes id;
  {
    TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE);
    ASSERT_EQ(opened.Result, S_OK);
    TRef<IMAPIFolder> inbox = OpenFolder(opened.Store.get(), ReceiveFolder(opened.Store.get()), MAPI_MODIFY);
    id = NewMessage(inbox.get(), L"long");
    TRef<IMessage> message = OpenAs<IMessage>(opened.Store.get(), id, MAPI_MODIFY, kIID_IMessage);
    ASSERT_EQ(SetText(message.get(), PR_BODY_W, body), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }
  // Another writer's whole write: the same records under the next generation.
  const std::wstring file = FData.File(L"store-7.mbx");
  const auto rewrite = [&file] {
    std::string bytes = CorvaneTest::ReadFileBytes(file);
    bytes[20] = static_cast<char>(bytes[20] + 1);
    CorvaneTest::WriteFileBytes(file, bytes);
  };
  rewrite();  // so that this process reads the body from the file, not from its own change
  TOpened opened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, 0);
  ASSERT_EQ(opened.Result, S_OK);
  TRef<IMessage> held = OpenAs<IMessage>(opened.Store.get(), id, 0, kIID_IMessage);
  ASSERT_TRUE(held);
  rewrite();
  TRef<IMessage> reopened = OpenAs<IMessage>(opened.Store.get(), id, 0, kIID_IMessage);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(GetProp(held.get(), PR_BODY_W).Text, body);
  EXPECT_EQ(GetProp(reopened.get(), PR_BODY_W).Text, body);
}

}  // namespace
