// The data directory's lock and its temporary files: every spelling of one folder shares one lock, a
// waiter that gives up names the holder, and what killed writers left behind is removed.
#include "SimStore.h"

#include "ChildProcess.h"

#include "exchange/Delivery.h"
#include "session/Fixtures.h"
#include "store/Mailbox.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using namespace mapisim;
using namespace SimStore;

namespace {

std::wstring Upper(std::wstring AText) {
  ::CharUpperBuffW(AText.data(), static_cast<DWORD>(AText.size()));
  return AText;
}

// Spellings of one directory: as given, with the "\\?\" prefix, upper case with a trailing
// backslash, and under Wine its Z: form (the host's own path).
std::vector<std::wstring> Spellings(const std::wstring& ADirectory) {
  std::vector<std::wstring> spellings{ADirectory, L"\\\\?\\" + ADirectory, Upper(ADirectory) + L"\\"};
  using TUnixName = char*(__cdecl*)(LPCWSTR);
  const auto unixName = reinterpret_cast<TUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (char* name = unixName ? unixName(ADirectory.c_str()) : nullptr) {
    std::wstring hostPath = L"Z:";
    for (const char* c = name; *c; ++c)
      hostPath += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    ::HeapFree(::GetProcessHeap(), 0, name);
    spellings.push_back(hostPath);
  }
  return spellings;
}

std::wstring ThisProgramName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, n);
  return full.substr(full.find_last_of(L"\\/") + 1);
}

// The status of a lock taken on another thread (a mutex is its own thread's).
Outcome TryLockElsewhere(const std::wstring& ADirectory, unsigned long ATimeoutMs) {
  Outcome status;
  std::thread([&] { status = DirectoryLock(ADirectory, ATimeoutMs).Status(); }).join();
  return status;
}

std::vector<std::wstring> FileNames(const std::wstring& ADirectory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = ::FindFirstFileW((ADirectory + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
      names.push_back(found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(DataDirectory, EverySpellingSharesOneLockAndAWaiterNamesItsHolder) {
  CorvaneTest::TTempDirectory dir;
  const std::vector<std::wstring> spellings = Spellings(dir.Path());
  const std::wstring holder = L"process " + std::to_wstring(::GetCurrentProcessId()) + L" (" + ThisProgramName() + L")";
  for (const std::wstring& held : spellings) {
    const DirectoryLock lock(held);
    ASSERT_TRUE(lock.Status().Ok()) << Narrow(lock.Status().message);
    for (const std::wstring& other : spellings) {
      SCOPED_TRACE(Narrow(held) + " / " + Narrow(other));
      const Outcome waited = TryLockElsewhere(other, 50);
      EXPECT_EQ(waited.hr, MAPI_E_TIMEOUT);
      EXPECT_NE(waited.message.find(L"'" + other + L"'"), std::wstring::npos) << Narrow(waited.message);
      EXPECT_NE(waited.message.find(holder + L" holds the data directory's lock"), std::wstring::npos)
          << Narrow(waited.message);
      EXPECT_NE(waited.message.find(L"within 50 ms"), std::wstring::npos) << Narrow(waited.message);
    }
  }
  // Released, it is free for every spelling.
  for (const std::wstring& spelling : spellings) EXPECT_TRUE(TryLockElsewhere(spelling, 0).Ok()) << Narrow(spelling);
}

TEST(DataDirectory, ParallelDeliveriesThroughEverySpellingLoseNothing) {
  CorvaneTest::TTempDirectory dir;
  ASSERT_TRUE(CreateProfileWithStores(dir.Path(), L"Work", L"exchange-online", true).Ok());
  const std::vector<std::wstring> spellings = Spellings(dir.Path());
  constexpr int kEach = 8;
  std::vector<int> delivered(spellings.size(), 0);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < spellings.size(); ++i)
    senders.emplace_back([&, i] {
      StoreConfig config;
      if (!ProfileMailbox(spellings[i], L"Work", config).Ok()) return;
      for (int n = 0; n < kEach; ++n) {
        DeliveryResult result;
        const IncomingMessage message{
            L"Parallel " + std::to_wstring(i) + L"-" + std::to_wstring(n), L"Sender", L"sender@example.org", L"", {}};
        delivered[i] += DeliverToInbox(config, message, result).Ok();
      }
    });
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(delivered, std::vector<int>(spellings.size(), kEach));

  StoreConfig config;
  ASSERT_TRUE(ProfileMailbox(dir.Path(), L"Work", config).Ok());
  MailboxContent content;
  ASSERT_EQ(ReadMailboxFile(JoinPath(dir.Path(), config.fileName), content).hr, S_OK);
  std::vector<std::wstring> subjects;
  for (const MailboxObject* message : content.Messages(content.receiveFolder, false))
    if (const SPropValue* subject = message->props.ValueOf(PR_SUBJECT_W)) subjects.emplace_back(subject->Value.lpszW);
  for (size_t i = 0; i < spellings.size(); ++i)
    for (int n = 0; n < kEach; ++n) {
      const std::wstring expected = L"Parallel " + std::to_wstring(i) + L"-" + std::to_wstring(n);
      EXPECT_EQ(std::count(subjects.begin(), subjects.end(), expected), 1) << Narrow(expected);
    }
}

// A process keeps one model of a store's file, whatever spelling of its directory (or case of its
// name) reaches it, and one companion object beside it for the COM side.
TEST(DataDirectory, EverySpellingOpensTheSameMailboxAndCompanion) {
  CorvaneTest::TTempDirectory dir;
  ASSERT_TRUE(CreateProfileWithStores(dir.Path(), L"Work", L"exchange-online", true).Ok());
  StoreConfig config;
  ASSERT_TRUE(ProfileMailbox(dir.Path(), L"Work", config).Ok());
  std::shared_ptr<Mailbox> first;
  ASSERT_TRUE(Mailbox::Open(dir.Path(), config.fileName, first).Ok());
  int made = 0;
  const auto make = [&made] {
    ++made;
    return std::make_shared<int>(made);
  };
  const std::shared_ptr<void> companion = first->Companion(make);
  for (const std::wstring& spelling : Spellings(dir.Path())) {
    SCOPED_TRACE(Narrow(spelling));
    std::shared_ptr<Mailbox> again;
    ASSERT_TRUE(Mailbox::Open(spelling, Upper(config.fileName), again).Ok());
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->Companion(make), companion);
  }
  EXPECT_EQ(made, 1);
}

// Temporary files of writers that died are removed when the directory is first locked in a process;
// files of other names stay. Writers pick names that cannot clash with such leftovers.
TEST(DataDirectory, StaleTemporaryFilesAreRemoved) {
  CorvaneTest::TTempDirectory dir;
  ASSERT_TRUE(ProfileStore(dir.Path()).Create(L"Work", L"empty", true).Ok());  // locks: the first cleaning
  const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
  const std::vector<std::wstring> stale = {L"profiles.dat.tmp" + pid + L"-0", L"profiles.dat.tmp" + pid + L"-1",
                                           L"mailbox-rhale.mbx.tmp-0123456789ABCDEF0123456789abcdef"};
  const std::vector<std::wstring> foreign = {L"notes.tmp", L"report.tmp-12", L"report.tmp12-ab", L"archive.tmp7-"};
  for (const auto& name : stale) WriteFileBytes(dir.File(name), std::string(1536, 'p'));
  for (const auto& name : foreign) WriteFileBytes(dir.File(name), "keep");
  ASSERT_TRUE(::CreateDirectoryW(dir.File(L"folder.tmp1-2").c_str(), nullptr));

  // Not the first lock of this directory here: the leftovers stay, and writes do not trip over them.
  ASSERT_TRUE(ProfileStore(dir.Path()).Create(L"Home", L"empty", false).Ok());
  ASSERT_TRUE(ProfileStore(dir.Path()).Create(L"Lab", L"empty", false).Ok());
  std::vector<std::wstring> expected = foreign;
  expected.insert(expected.end(), stale.begin(), stale.end());
  expected.push_back(L"folder.tmp1-2");
  expected.push_back(L"profiles.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.Path()), expected);

  // A directory new to this process is cleaned at its first lock.
  CorvaneTest::TTempDirectory fresh;
  for (const auto& name : stale) WriteFileBytes(fresh.File(name), std::string(1536, 'p'));
  for (const auto& name : foreign) WriteFileBytes(fresh.File(name), "keep");
  ASSERT_TRUE(ProfileStore(fresh.Path()).Create(L"Work", L"empty", true).Ok());
  expected = foreign;
  expected.push_back(L"profiles.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(fresh.Path()), expected);
}

namespace {

constexpr wchar_t kHolderDirectory[] = L"MAPISIM_LOCK_HOLDER_DIRECTORY";

}  // namespace

// Run by the next test in a process of its own, which it kills; skipped in a normal run. Holds the
// lock while a temporary file of its own is on disk, as a writer killed mid-write does.
TEST(DataDirectoryChild, HoldsTheLockUntilKilled) {
  wchar_t directory[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(kHolderDirectory, directory, MAX_PATH)) GTEST_SKIP() << "run by another test";
  const DirectoryLock lock(directory);
  ASSERT_TRUE(lock.Status().Ok());
  WriteFileBytes(JoinPath(directory, L"profiles.dat.tmp-00112233445566778899AABBCCDDEEFF"), "partial");
  WriteFileBytes(JoinPath(directory, L"held"), "");
  ::Sleep(60000);
}

TEST(DataDirectory, AHolderInAnotherProcessIsNamedAndItsLeftoversGoWhenItDies) {
  CorvaneTest::TTempDirectory dir;
  ASSERT_TRUE(ProfileStore(dir.Path()).Create(L"Work", L"empty", true).Ok());  // this process's first lock
  ASSERT_TRUE(::SetEnvironmentVariableW(kHolderDirectory, dir.Path().c_str()));
  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=DataDirectoryChild.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process) != FALSE;
  ::SetEnvironmentVariableW(kHolderDirectory, nullptr);
  ASSERT_TRUE(started);
  const CorvaneTest::THandle child(process.hProcess);
  const CorvaneTest::THandle thread(process.hThread);
  for (int i = 0; i < 600 && ::GetFileAttributesW(dir.File(L"held").c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    ::Sleep(50);
  ASSERT_NE(::GetFileAttributesW(dir.File(L"held").c_str()), INVALID_FILE_ATTRIBUTES);

  // Kept while the holder dies: a lock nobody has open anymore is gone, not abandoned.
  const DirectoryLock timedOut(dir.Path(), 100);
  const Outcome& waited = timedOut.Status();
  EXPECT_EQ(waited.hr, MAPI_E_TIMEOUT);
  const std::wstring holder = L"process " + std::to_wstring(process.dwProcessId) + L" (" + ThisProgramName() + L")";
  EXPECT_NE(waited.message.find(holder), std::wstring::npos) << Narrow(waited.message);

  ASSERT_TRUE(::TerminateProcess(child.get(), 9));
  ASSERT_EQ(::WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
  // The lock is taken over from the dead holder (abandoned); its temporary file goes, the rest stays.
  ASSERT_TRUE(DirectoryLock(dir.Path()).Status().Ok());
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::wstring>{L"held", L"profiles.dat"}));
}
