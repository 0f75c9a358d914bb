// Profiles in a data directory: the rules of create, delete and the default, persistence across
// stores, and concurrent writers that never lose each other's changes.
#include "SimStore.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace mapisim;
using namespace SimStore;

namespace {

// "name:kind" per profile, a '*' before the default.
std::vector<std::wstring> Listing(const ProfileStore& AStore) {
  std::vector<Profile> profiles;
  const Outcome listed = AStore.List(profiles);
  EXPECT_TRUE(listed.Ok()) << Narrow(listed.message);
  std::vector<std::wstring> out;
  for (const Profile& p : profiles) out.push_back((p.isDefault ? L"*" : L"") + p.name + L":" + p.kind);
  return out;
}

}  // namespace

TEST(Profiles, ChangesAndTheirRules) {
  CorvaneTest::TTempDirectory dir;
  const ProfileStore store(dir.Path());
  enum class TOp { Create, CreateDefault, Delete, Default };
  struct TStep {
    TOp Op;
    std::wstring Name;
    std::wstring Kind;
    HRESULT Expected;
    std::vector<std::wstring> After;
  };
  const TStep steps[] = {
      {TOp::Create, L"Work", L"exchange-online", S_OK, {L"Work:exchange-online"}},
      {TOp::CreateDefault, L"Home", L"pst-only", S_OK, {L"Work:exchange-online", L"*Home:pst-only"}},
      {TOp::Create, L"WORK", L"empty", MAPI_E_NO_ACCESS, {L"Work:exchange-online", L"*Home:pst-only"}},
      {TOp::Create, L"", L"empty", MAPI_E_INVALID_PARAMETER, {L"Work:exchange-online", L"*Home:pst-only"}},
      {TOp::Create,
       std::wstring(cchProfileNameMax + 1, L'x'),
       L"empty",
       MAPI_E_INVALID_PARAMETER,
       {L"Work:exchange-online", L"*Home:pst-only"}},
      {TOp::Create,
       std::wstring(cchProfileNameMax, L'x'),
       L"demo",
       S_OK,
       {L"Work:exchange-online", L"*Home:pst-only", std::wstring(cchProfileNameMax, L'x') + L":demo"}},
      {TOp::Create,
       L"Lab",
       L"exchange",
       MAPI_E_INVALID_PARAMETER,
       {L"Work:exchange-online", L"*Home:pst-only", std::wstring(cchProfileNameMax, L'x') + L":demo"}},
      {TOp::Delete, std::wstring(cchProfileNameMax, L'X'), L"", S_OK, {L"Work:exchange-online", L"*Home:pst-only"}},
      {TOp::Default, L"work", L"", S_OK, {L"*Work:exchange-online", L"Home:pst-only"}},
      {TOp::Default, L"Nobody", L"", MAPI_E_NOT_FOUND, {L"*Work:exchange-online", L"Home:pst-only"}},
      {TOp::Delete, L"Nobody", L"", MAPI_E_NOT_FOUND, {L"*Work:exchange-online", L"Home:pst-only"}},
      {TOp::Delete, L"Work", L"", S_OK, {L"Home:pst-only"}},
      {TOp::CreateDefault, L"Cached", L"exchange-cached", S_OK, {L"Home:pst-only", L"*Cached:exchange-cached"}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(Narrow(s.Name));
    Outcome outcome;
    switch (s.Op) {
      case TOp::Create: outcome = store.Create(s.Name, s.Kind, false); break;
      case TOp::CreateDefault: outcome = store.Create(s.Name, s.Kind, true); break;
      case TOp::Delete: outcome = store.Delete(s.Name); break;
      case TOp::Default: outcome = store.SetDefault(s.Name); break;
    }
    EXPECT_EQ(outcome.hr, s.Expected) << Narrow(outcome.message);
    EXPECT_EQ(outcome.Ok(), outcome.message.empty()) << Narrow(outcome.message);
    EXPECT_EQ(Listing(store), s.After);
  }
  // Control characters (C0, DEL, C1, the line and paragraph separators) could fake lines of a listing.
  for (const wchar_t* name :
       {L"Fake\n* MAPISim Demo (demo)", L"Tab\there", L"Erase\x7F", L"C1\x85next", L"Line\u2028break"}) {
    SCOPED_TRACE(Narrow(name));
    const Outcome refused = store.Create(name, L"demo", false);
    EXPECT_EQ(refused.hr, MAPI_E_INVALID_PARAMETER);
    EXPECT_NE(refused.message.find(L"control characters"), std::wstring::npos) << Narrow(refused.message);
  }
  EXPECT_EQ(Listing(store), (std::vector<std::wstring>{L"Home:pst-only", L"*Cached:exchange-cached"}));
  // Another store on the same directory (as another process would) reads the same.
  EXPECT_EQ(Listing(ProfileStore(dir.Path() + L"\\")),
            (std::vector<std::wstring>{L"Home:pst-only", L"*Cached:exchange-cached"}));
}

TEST(Profiles, AnEmptyDirectoryHasNone) {
  CorvaneTest::TTempDirectory dir;
  EXPECT_TRUE(Listing(ProfileStore(dir.Path())).empty());
  EXPECT_EQ(::GetFileAttributesW(dir.File(L"profiles.dat").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Profiles, ConcurrentWritersLoseNothing) {
  CorvaneTest::TTempDirectory dir;
  constexpr int kWriters = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const ProfileStore store(dir.Path());  // each writer a store of its own
      for (int i = 0; i < kEach; ++i) {
        if (!store.Create(L"P" + std::to_wstring(w) + L"-" + std::to_wstring(i), L"empty", false).Ok()) ++failures[w];
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  const std::vector<std::wstring> listing = Listing(ProfileStore(dir.Path()));
  EXPECT_EQ(listing.size(), static_cast<size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) {
      const std::wstring expected = L"P" + std::to_wstring(w) + L"-" + std::to_wstring(i) + L":empty";
      EXPECT_TRUE(std::find(listing.begin(), listing.end(), expected) != listing.end()) << Narrow(expected);
    }
  }
}

TEST(Profiles, OwnStoresUidsAndLookups) {
  CorvaneTest::TTempDirectory dir;
  const ProfileStore store(dir.Path());
  // A directory that does not exist yet has no profiles, and no default.
  std::vector<Profile> none;
  EXPECT_EQ(ProfileStore(dir.File(L"later")).List(none).hr, S_OK);
  EXPECT_TRUE(none.empty());
  struct TStep {
    std::wstring Name;
    std::wstring Kind;
    uint32_t OwnStore;  // expected
  };
  const TStep steps[] = {
      {L"A", L"pst-only", kFirstProfileStore},
      {L"B", L"pst-ansi", kFirstProfileStore + 1},
      {L"C", L"exchange-online", 0},
      {L"D", L"pst-only", kFirstProfileStore + 3},  // after B's file, which outlives B
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(Narrow(s.Name));
    if (s.Name == L"D") {
      ASSERT_TRUE(store.Delete(L"B").Ok());
      CorvaneTest::WriteFileBytes(dir.File(OwnStoreFileName(kFirstProfileStore + 1)), "kept");
      CorvaneTest::WriteFileBytes(dir.File(OwnStoreFileName(kFirstProfileStore + 2)), "left by someone");
    }
    ASSERT_TRUE(store.Create(s.Name, s.Kind, s.Name == L"C").Ok());
    Profile found;
    ASSERT_TRUE(store.Find(s.Name, found).Ok());
    EXPECT_EQ(found.ownStore, s.OwnStore);
  }
  std::vector<Profile> first, second;
  ASSERT_TRUE(store.List(first).Ok());
  ASSERT_TRUE(ProfileStore(dir.Path()).List(second).Ok());
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(std::memcmp(first[i].uid.ab, second[i].uid.ab, 16), 0);                                // stable
    for (size_t j = 0; j < i; ++j) EXPECT_NE(std::memcmp(first[i].uid.ab, first[j].uid.ab, 16), 0);  // unique
  }
  Profile isDefault;
  ASSERT_TRUE(store.FindDefault(isDefault).Ok());
  EXPECT_EQ(isDefault.name, L"C");
  EXPECT_EQ(store.Find(L"B", isDefault).hr, MAPI_E_NOT_FOUND);
  ASSERT_TRUE(store.ClearDefault().Ok());
  EXPECT_EQ(store.FindDefault(isDefault).hr, MAPI_E_NOT_FOUND);
}
