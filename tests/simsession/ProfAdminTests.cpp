// IProfAdmin over the data directory's profiles, and profiles made by another process (the admin
// tool) seen by a logon in this one.
#include "SimSession.h"

#include "BuildTree.h"
#include "ChildProcess.h"

using namespace SimSession;

namespace {

// "name" per profile in table order, a '*' before the default; PR_DISPLAY_NAME in the width asked.
std::vector<std::wstring> Listing(IProfAdmin* AAdmin, ULONG AFlags) {
  TRef<IMAPITable> table;
  EXPECT_EQ(AAdmin->GetProfileTable(AFlags, table.put()), S_OK);
  std::vector<std::wstring> out;
  if (!table) return out;
  const ULONG nameTag = AFlags & MAPI_UNICODE ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A;
  TRows rows;
  ReadAll(table.get(), {nameTag, PR_DEFAULT_PROFILE, PR_INSTANCE_KEY}, rows);
  for (ULONG i = 0; i < rows.Count(); ++i) {
    const SPropValue* name = Find(rows[i], nameTag);
    const SPropValue* isDefault = Find(rows[i], PR_DEFAULT_PROFILE);
    EXPECT_TRUE(name && isDefault && Find(rows[i], PR_INSTANCE_KEY));
    if (!name || !isDefault) continue;
    std::wstring text = AFlags & MAPI_UNICODE
                            ? std::wstring(name->Value.lpszW)
                            : std::wstring(name->Value.lpszA, name->Value.lpszA + strlen(name->Value.lpszA));
    out.push_back((isDefault->Value.b ? L"*" : L"") + text);
  }
  return out;
}

LPTSTR Wide(const wchar_t* AText) { return reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(AText)); }

}  // namespace

TEST(ProfAdmin, CreateDeleteAndTheDefault) {
  TSimData data;
  TRef<IProfAdmin> admin;
  ASSERT_EQ(MAPIAdminProfiles(0, admin.put()), S_OK);
  CreateProfile(L"Work", L"exchange-online", true);
  enum class TOp { Create, Delete, Default };
  struct TStep {
    TOp Op;
    const wchar_t* Name;  // nullptr: no name
    bool WideName;
    HRESULT Expected;
    std::vector<std::wstring> After;
  };
  const TStep steps[] = {
      {TOp::Create, L"Alpha", false, S_OK, {L"*Work", L"Alpha"}},
      {TOp::Create, L"Beta", true, S_OK, {L"*Work", L"Alpha", L"Beta"}},
      {TOp::Create, L"ALPHA", true, MAPI_E_NO_ACCESS, {L"*Work", L"Alpha", L"Beta"}},
      {TOp::Default, L"beta", false, S_OK, {L"Work", L"Alpha", L"*Beta"}},
      {TOp::Delete, L"Alpha", true, S_OK, {L"Work", L"*Beta"}},
      {TOp::Delete, L"Alpha", false, MAPI_E_NOT_FOUND, {L"Work", L"*Beta"}},
      {TOp::Default, L"Nobody", true, MAPI_E_NOT_FOUND, {L"Work", L"*Beta"}},
      {TOp::Default, nullptr, false, S_OK, {L"Work", L"Beta"}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(Narrow(s.Name ? s.Name : L"(none)"));
    const std::string ansi = s.Name ? Narrow(s.Name) : "";
    LPTSTR name = !s.Name      ? nullptr
                  : s.WideName ? Wide(s.Name)
                               : reinterpret_cast<LPTSTR>(const_cast<char*>(ansi.c_str()));
    const ULONG flags = s.WideName ? MAPI_UNICODE : 0;
    HRESULT hr = E_FAIL;
    switch (s.Op) {
      case TOp::Create: hr = admin->CreateProfile(name, nullptr, 0, flags); break;
      case TOp::Delete: hr = admin->DeleteProfile(name, flags); break;
      case TOp::Default: hr = admin->SetDefaultProfile(name, flags); break;
    }
    EXPECT_EQ(hr, s.Expected);
    if (FAILED(hr)) {
      EXPECT_FALSE(LastErrorText(admin.get(), hr).empty());
    }
    EXPECT_EQ(Listing(admin.get(), 0), s.After);
    EXPECT_EQ(Listing(admin.get(), MAPI_UNICODE), s.After);
  }
  // A profile made by IProfAdmin has no store; a logon to it works.
  TRef<IMAPISession> session = LogonTo(L"Beta");
  ASSERT_TRUE(session);
  EXPECT_TRUE(StoreIds(session.get()).empty());
  EXPECT_EQ(LastErrorText(admin.get(), MAPI_E_NOT_FOUND),
            L"IProfAdmin::SetDefaultProfile: no profile named 'Nobody' (0x8004010F)");
  for (const HRESULT hr : {admin->CopyProfile(Wide(L"Work"), nullptr, Wide(L"Copy"), 0, MAPI_UNICODE),
                           admin->RenameProfile(Wide(L"Work"), nullptr, Wide(L"Other"), 0, MAPI_UNICODE),
                           admin->ChangeProfilePassword(Wide(L"Work"), nullptr, nullptr, MAPI_UNICODE)})
    EXPECT_EQ(hr, MAPI_E_NO_SUPPORT);
  LPSERVICEADMIN services = nullptr;
  EXPECT_EQ(admin->AdminServices(Wide(L"Work"), nullptr, 0, MAPI_UNICODE, &services), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(services, nullptr);
}

TEST(Profiles, MadeByTheAdminToolAreSeenHere) {
  TSimData data;
  const std::wstring admin = CorvaneTest::BuiltFile(CORVANE_ADMIN_EXE);
  const std::wstring directory = data.Directory().Path();
  const auto run = [&](std::vector<std::wstring> AArguments) {
    AArguments.insert(AArguments.end(), {L"--data", directory});
    const CorvaneTest::TRun result = CorvaneTest::RunProgram(admin, AArguments);
    EXPECT_EQ(result.ExitCode, 0u) << result.Output;
    return result.Output;
  };
  EXPECT_EQ(run({L"seed-demo"}), "Created profile 'MAPISim Demo' (demo), the default.\r\n");
  EXPECT_EQ(run({L"seed-demo"}), "Profile 'MAPISim Demo' exists; nothing changed.\r\n");
  run({L"create-profile", L"Lab", L"--kind", L"pst-only"});
  // The default is the demo profile: a mailbox, the public store and the delegate's mailbox.
  TRef<IMAPISession> demo;
  ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NEW_SESSION,
                        reinterpret_cast<LPMAPISESSION*>(demo.put())),
            S_OK);
  EXPECT_EQ(StoreIds(demo.get()).size(), 3u);
  TRef<IMAPISession> lab = LogonTo(L"Lab");
  ASSERT_TRUE(lab);
  EXPECT_EQ(StoreIds(lab.get()).size(), 1u);
  for (const wchar_t* profile : {L"MAPISim Demo", L"Lab"}) {
    const std::wstring file = StoreFile(profile, 0);
    EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(file);
  }
  // And the other way: a profile made here is listed by the tool.
  CreateProfile(L"Made Here", L"empty");
  EXPECT_NE(run({L"profiles"}).find("  Made Here (empty)\r\n"), std::string::npos);
}
