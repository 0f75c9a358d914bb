// The store layer reached as a client reaches it: a profile, a logon, the store table, OpenMsgStore.
#include "SimMailbox.h"

namespace {

using namespace SimMailbox;

class LogonTest : public ::testing::Test {
 protected:
  // The data directory and MAPIInitialize are checked as FSim is made; nothing runs past a failure.
  void SetUp() override { ASSERT_FALSE(HasFailure()); }

  // A session on `AProfile`; empty (and the test failed) when the logon fails.
  TRef<IMAPISession> Logon(const std::wstring& AProfile) {
    TRef<IMAPISession> session;
    const HRESULT hr =
        MAPILogonEx(0, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(AProfile.c_str())), nullptr,
                    MAPI_EXPLICIT_PROFILE | MAPI_UNICODE | MAPI_NEW_SESSION | MAPI_NO_MAIL, session.put());
    if (FAILED(hr)) {
      const std::wstring why = LastFunctionError();
      ADD_FAILURE() << "MAPILogonEx failed: " << std::string(why.begin(), why.end());
      session.Reset();
    }
    return session;
  }

  // The entry id of the store-table row named `AName`.
  static TBytes StoreId(IMAPISession* ASession, const std::wstring& AName) {
    TRef<IMAPITable> table;
    EXPECT_EQ(ASession->GetMsgStoresTable(MAPI_UNICODE, table.put()), S_OK);
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_W, PR_ENTRYID}};
    EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    TRows rows;
    EXPECT_EQ(table->QueryRows(100, 0, rows.put()), S_OK);
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* v = rows->aRow[i].lpProps;
      if (PROP_TYPE(v[0].ulPropTag) == PT_UNICODE && AName == v[0].Value.lpszW)
        return TBytes(v[1].Value.bin.lpb, v[1].Value.bin.lpb + v[1].Value.bin.cb);
    }
    ADD_FAILURE() << "no store of that name";
    return {};
  }

  static std::pair<HRESULT, TRef<IMsgStore>> OpenMsgStore(IMAPISession* ASession, TBytes AId, ULONG AFlags) {
    TRef<IMsgStore> store;
    const HRESULT hr = ASession->OpenMsgStore(0, static_cast<ULONG>(AId.size()),
                                              reinterpret_cast<LPENTRYID>(AId.data()), nullptr, AFlags, store.put());
    return {hr, std::move(store)};
  }

  TSimData FSim;
};

TEST_F(LogonTest, DefaultMailboxKeepsWhatOneSessionWroteForTheNext) {
  ASSERT_EQ(MAPISimCreateProfile(L"Online", L"exchange-online", FALSE), S_OK);
  {
    TRef<IMAPISession> session = Logon(L"Online");
    ASSERT_TRUE(session);
    auto [hr, store] =
        OpenMsgStore(session.get(), StoreId(session.get(), L"Mailbox - Robin Hale"), MDB_WRITE | MAPI_BEST_ACCESS);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Name(OpenFolder(store.get(), {}).get()), L"Root Container");
    TRef<IMAPIFolder> inbox = OpenFolder(store.get(), ReceiveFolder(store.get()), MAPI_MODIFY);
    EXPECT_EQ(Name(inbox.get()), L"Inbox");
    NewFolder(inbox.get(), L"Made in session one");
    EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
  }
  TRef<IMAPISession> session = Logon(L"Online");
  ASSERT_TRUE(session);
  auto [hr, store] = OpenMsgStore(session.get(), StoreId(session.get(), L"Mailbox - Robin Hale"), MAPI_BEST_ACCESS);
  ASSERT_EQ(hr, S_OK);
  TRef<IMAPIFolder> inbox = OpenFolder(store.get(), ReceiveFolder(store.get()));
  const std::vector<std::wstring> names = SubfolderNames(inbox.get());
  EXPECT_NE(std::find(names.begin(), names.end(), L"Made in session one"), names.end());
  EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
}

TEST_F(LogonTest, CachedMailboxIsOfflineUnlessOpenedWithMdbOnline) {
  ASSERT_EQ(MAPISimCreateProfile(L"Cached", L"exchange-cached", FALSE), S_OK);
  TRef<IMAPISession> session = Logon(L"Cached");
  ASSERT_TRUE(session);
  const TBytes id = StoreId(session.get(), L"Mailbox - Robin Hale");
  for (const auto& [flags, offline] : {std::pair<ULONG, bool>{0, true}, {kMdbOnline, false}}) {
    auto [hr, store] = OpenMsgStore(session.get(), id, flags);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(GetProp(store.get(), kStoreOffline).Bool, offline);
  }
  EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
}

TEST_F(LogonTest, ManageStoreBuildsTheIdOfAnotherMailbox) {
  ASSERT_EQ(MAPISimCreateProfile(L"Online", L"exchange-online", FALSE), S_OK);
  TRef<IMAPISession> session = Logon(L"Online");
  ASSERT_TRUE(session);
  auto [hr, store] = OpenMsgStore(session.get(), StoreId(session.get(), L"Mailbox - Robin Hale"), MAPI_BEST_ACCESS);
  ASSERT_EQ(hr, S_OK);
  TRef<IManageStore> manage;
  ASSERT_EQ(store->QueryInterface(kIID_IExchangeManageStore, reinterpret_cast<void**>(manage.put())), S_OK);
  char kim[] = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=KORTEGA";
  char server[] = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Configuration/cn=Servers/cn=MBX1";
  ULONG cb = 0;
  TBuffer<ENTRYID> id;
  ASSERT_EQ(manage->CreateStoreEntryID(server, kim, 0, &cb, id.put()), S_OK);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(id.get());
  const TBytes kimId(bytes, bytes + cb);
  auto [opened, other] = OpenMsgStore(session.get(), kimId, MDB_TEMPORARY | MDB_NO_MAIL);
  ASSERT_EQ(opened, S_OK);
  EXPECT_EQ(Name(other.get()), L"Mailbox - Kim Ortega");
  char nobody[] = "/o=Corvane/cn=Recipients/cn=nobody";
  TBuffer<ENTRYID> none;
  EXPECT_EQ(manage->CreateStoreEntryID(server, nobody, 0, &cb, none.put()), MAPI_E_NOT_FOUND);

  // IExchangeManageStoreEx names the mailbox by PR_PROFILE_MAILBOX among other properties.
  TRef<IManageStoreEx> manageEx;
  ASSERT_EQ(store->QueryInterface(kIID_IExchangeManageStoreEx, reinterpret_cast<void**>(manageEx.put())), S_OK);
  SPropValue props[3] = {{PROP_TAG(PT_STRING8, 0x660B), 0, {}},
                         {PROP_TAG(PT_STRING8, 0x7CFF), 0, {}},
                         {PROP_TAG(PT_BOOLEAN, 0x7CFE), 0, {}}};
  props[0].Value.lpszA = kim;
  props[1].Value.lpszA = server;
  props[2].Value.b = TRUE;
  ULONG cb2 = 0;
  TBuffer<ENTRYID> id2;
  ASSERT_EQ(manageEx->CreateStoreEntryID2(3, props, 0, &cb2, id2.put()), S_OK);
  EXPECT_EQ(TBytes(reinterpret_cast<const BYTE*>(id2.get()), reinterpret_cast<const BYTE*>(id2.get()) + cb2), kimId);
  EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
}

TEST_F(LogonTest, MailboxDamagedDuringASessionFailsOpenMsgStoreWithItsText) {
  ASSERT_EQ(MAPISimCreateProfile(L"Online", L"exchange-online", FALSE), S_OK);
  wchar_t file[MAX_PATH] = {};
  ASSERT_GT(MAPISimGetStoreFile(L"Online", 0, file, MAX_PATH), 0u);
  TRef<IMAPISession> session = Logon(L"Online");
  ASSERT_TRUE(session);
  TBytes id = StoreId(session.get(), L"Mailbox - Robin Hale");
  std::string bytes = CorvaneTest::ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 40u);
  bytes.resize(bytes.size() - 7);
  CorvaneTest::WriteFileBytes(file, bytes);
  auto [hr, store] = OpenMsgStore(session.get(), id, MAPI_BEST_ACCESS);
  EXPECT_EQ(hr, MAPI_E_CORRUPT_DATA);
  EXPECT_FALSE(store);
  const std::wstring text = LastErrorText(session.get(), hr);
  const std::wstring name = std::wstring(file).substr(std::wstring(file).find_last_of(L'\\') + 1);
  EXPECT_NE(text.find(name), std::wstring::npos) << std::string(text.begin(), text.end());
  EXPECT_EQ(CorvaneTest::ReadFileBytes(file), bytes);
  EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
}

}  // namespace
