// The store table of each profile kind, its columns in either width, and store entry ids: their
// equivalent forms, OpenMsgStore with the flags the store layer honours, and OpenEntry's routing.
#include "SimSession.h"

#include <functional>
#include <optional>

using namespace SimSession;

namespace {

const std::vector<ULONG> kColumns = {PR_ENTRYID,          PR_DISPLAY_NAME_W, PR_PROVIDER_DISPLAY_W, PR_DEFAULT_STORE,
                                     PR_MDB_PROVIDER,     PR_SERVICE_UID,    PR_RECORD_KEY,         PR_RESOURCE_FLAGS,
                                     kTagLongTermEntryId, PR_INSTANCE_KEY};

struct TStoreRow {
  std::wstring Name;
  std::wstring Provider;
  bool Default;
  std::vector<BYTE> Mdb;
};

// An Exchange store id's other form: its last byte (the form) flipped. A personal-folders id's other
// form carries the path in the other width.
std::vector<BYTE> OtherForm(const std::vector<BYTE>& AId, bool APersonal) {
  std::vector<BYTE> other = AId;
  if (!APersonal) {
    other.back() ^= 1;
    return other;
  }
  // Flags, wrapper UID, version/flag bytes (22), "mspst.dll\0", tag, number, kind, form.
  const size_t form = 22 + 10 + 4 + 4 + 1;
  other.resize(form + 1);
  other[form] ^= 1;
  for (size_t i = form + 1; i + 1 < AId.size(); i += 2) other.push_back(AId[i]);  // UTF-16 path to ANSI
  other.push_back(0);
  return other;
}

ULONG Compare(IMAPISession* ASession, std::vector<BYTE> A, std::vector<BYTE> B) {
  ULONG result = 7;
  EXPECT_EQ(ASession->CompareEntryIDs(static_cast<ULONG>(A.size()), reinterpret_cast<LPENTRYID>(A.data()),
                                      static_cast<ULONG>(B.size()), reinterpret_cast<LPENTRYID>(B.data()), 0, &result),
            S_OK);
  return result;
}

TRef<IMsgStore> OpenStore(IMAPISession* ASession, std::vector<BYTE> AId, ULONG AFlags, HRESULT AExpected = S_OK) {
  TRef<IMsgStore> store;
  EXPECT_EQ(ASession->OpenMsgStore(0, static_cast<ULONG>(AId.size()), reinterpret_cast<LPENTRYID>(AId.data()), nullptr,
                                   AFlags, reinterpret_cast<LPMDB*>(store.put())),
            AExpected);
  return store;
}

}  // namespace

TEST(StoreTable, RowsOfEachProfileKind) {
  TSimData data;
  const std::vector<TStoreRow> exchange = {
      {L"Mailbox - Robin Hale", L"Microsoft Exchange Message Store", true, kPrivateProvider},
      {L"Public Folders", L"Microsoft Exchange Message Store", false, kPublicProvider},
      {L"Mailbox - Kim Ortega", L"Microsoft Exchange Message Store", false, kDelegateProvider},
  };
  const std::vector<TStoreRow> personal = {{L"Personal Folders", L"Personal Folders", true, kPersonalProvider}};
  struct TCase {
    const wchar_t* Kind;
    std::vector<TStoreRow> Rows;
  };
  const TCase cases[] = {
      {L"exchange-online", exchange}, {L"exchange-cached", exchange}, {L"demo", exchange},
      {L"pst-only", personal},        {L"pst-ansi", personal},        {L"empty", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Kind));
    CreateProfile(c.Kind, c.Kind);
    TRef<IMAPISession> session = LogonTo(c.Kind);
    ASSERT_TRUE(session);
    TRows rows;
    ASSERT_NO_FATAL_FAILURE(ReadStoreTable(session.get(), MAPI_UNICODE, kColumns, rows));
    ASSERT_EQ(rows.Count(), c.Rows.size());
    std::vector<BYTE> service;
    for (ULONG i = 0; i < rows.Count(); ++i) {
      SCOPED_TRACE(i);
      const SRow& row = rows[i];
      const TStoreRow& expected = c.Rows[i];
      EXPECT_EQ(std::wstring(row.lpProps[1].Value.lpszW), expected.Name);
      EXPECT_EQ(std::wstring(row.lpProps[2].Value.lpszW), expected.Provider);
      EXPECT_EQ(row.lpProps[3].ulPropTag, PR_DEFAULT_STORE);
      EXPECT_EQ(row.lpProps[3].Value.b != 0, expected.Default);
      EXPECT_EQ(Bytes(&row.lpProps[4]), expected.Mdb);
      // One service holds every store of a profile.
      const std::vector<BYTE> uid = Bytes(&row.lpProps[5]);
      EXPECT_EQ(uid.size(), 16u);
      if (i == 0) service = uid;
      EXPECT_EQ(uid, service);
      EXPECT_EQ(Bytes(&row.lpProps[6]).size(), 16u);
      EXPECT_EQ(row.lpProps[7].Value.l & STATUS_DEFAULT_STORE, expected.Default ? STATUS_DEFAULT_STORE : 0u);
      // Exchange rows have a long-term id (the entry id); personal folders have none.
      if (expected.Mdb == kPersonalProvider) {
        EXPECT_EQ(row.lpProps[8].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kTagLongTermEntryId)));
        EXPECT_EQ(row.lpProps[8].Value.err, MAPI_E_NOT_FOUND);
      } else {
        EXPECT_EQ(Bytes(&row.lpProps[8]), Bytes(&row.lpProps[0]));
      }
      EXPECT_EQ(Bytes(&row.lpProps[9]).size(), 8u);
    }
  }
}

TEST(StoreTable, DefaultColumnsFollowTheWidthAndEachCallIsANewTable) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  for (const ULONG flags : {0ul, static_cast<ULONG>(MAPI_UNICODE)}) {
    SCOPED_TRACE(flags);
    TRef<IMAPITable> table;
    ASSERT_EQ(session->GetMsgStoresTable(flags, table.put()), S_OK);
    TBuffer<SPropTagArray> columns;
    ASSERT_EQ(table->QueryColumns(0, columns.put()), S_OK);
    const std::vector<ULONG> tags(columns->aulPropTag, columns->aulPropTag + columns->cValues);
    const bool wide = flags != 0;
    EXPECT_EQ(tags, (std::vector<ULONG>{PR_INSTANCE_KEY, PR_ENTRYID, wide ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A,
                                        wide ? PR_PROVIDER_DISPLAY_W : PR_PROVIDER_DISPLAY_A, PR_DEFAULT_STORE,
                                        PR_MDB_PROVIDER, PR_SERVICE_UID, PR_RECORD_KEY, PR_RESOURCE_FLAGS,
                                        kTagLongTermEntryId}));
    TRows rows;
    ASSERT_EQ(table->QueryRows(1, 0, rows.put()), S_OK);
    ASSERT_EQ(rows.Count(), 1u);
    if (wide)
      EXPECT_EQ(std::wstring(rows[0].lpProps[2].Value.lpszW), L"Mailbox - Robin Hale");
    else
      EXPECT_EQ(std::string(rows[0].lpProps[2].Value.lpszA), "Mailbox - Robin Hale");
  }
  // An ANSI-only provider refuses MAPI_UNICODE (the client asks again without it).
  ASSERT_EQ(MAPISimSetMode(L"AnsiOnly", 1), S_OK);
  TRef<IMAPITable> refused;
  EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, refused.put()), MAPI_E_BAD_CHARWIDTH);
  EXPECT_FALSE(refused);
  EXPECT_EQ(session->GetMsgStoresTable(0, refused.put()), S_OK);
  ASSERT_EQ(MAPISimSetMode(L"AnsiOnly", 0), S_OK);
  // Two tables: the same rows in the same order, rows of each their own, cursors apart.
  TRef<IMAPITable> first, second;
  ASSERT_EQ(session->GetMsgStoresTable(0, first.put()), S_OK);
  ASSERT_EQ(session->GetMsgStoresTable(0, second.put()), S_OK);
  TRows one, two;
  ReadAll(first.get(), {PR_ENTRYID, PR_INSTANCE_KEY}, one);
  ASSERT_EQ(second->QueryRows(10, 0, two.put()), S_OK);
  ASSERT_EQ(one.Count(), 3u);
  ASSERT_EQ(two.Count(), 3u);
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_EQ(Bytes(Find(one[i], PR_ENTRYID)), Bytes(Find(two[i], PR_ENTRYID)));
    EXPECT_NE(Bytes(Find(one[i], PR_INSTANCE_KEY)), Bytes(Find(two[i], PR_INSTANCE_KEY)));
  }
}

TEST(StoreIds, EquivalentFormsNameTheSameStore) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  CreateProfile(L"Home", L"pst-only");
  CreateProfile(L"Old", L"pst-ansi");
  TRef<IMAPISession> session = LogonTo(L"Work");
  TRef<IMAPISession> home = LogonTo(L"Home");
  TRef<IMAPISession> old = LogonTo(L"Old");
  ASSERT_TRUE(session && home && old);
  const auto ids = StoreIds(session.get());
  const auto pst = StoreIds(home.get());
  const auto ansiPst = StoreIds(old.get());
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(pst.size(), 1u);
  ASSERT_EQ(ansiPst.size(), 1u);
  // The path after the first zero byte at or after offset 22, in UTF-16 or ANSI.
  const std::wstring homePath = StoreFile(L"Home", 0);
  const std::wstring oldPath = StoreFile(L"Old", 0);
  std::vector<BYTE> wideTail, ansiTail;
  for (const wchar_t c : homePath) wideTail.insert(wideTail.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)});
  wideTail.insert(wideTail.end(), {0, 0});
  for (const wchar_t c : oldPath) ansiTail.push_back(static_cast<BYTE>(c));
  ansiTail.push_back(0);
  EXPECT_TRUE(std::equal(wideTail.rbegin(), wideTail.rend(), pst[0].rbegin()));
  EXPECT_TRUE(std::equal(ansiTail.rbegin(), ansiTail.rend(), ansiPst[0].rbegin()));

  std::vector<BYTE> longTerm = ids[0];
  longTerm[0] = 0x01;  // other flags, the same store
  struct TCase {
    const char* What;
    std::vector<BYTE> A, B;
    ULONG Same;
  };
  const TCase cases[] = {
      {"the same bytes", ids[0], ids[0], TRUE},
      {"the mailbox's other form", ids[0], OtherForm(ids[0], false), TRUE},
      {"the other form first", OtherForm(ids[2], false), ids[2], TRUE},
      {"other flags", ids[0], longTerm, TRUE},
      {"mailbox and public store", ids[0], ids[1], FALSE},
      {"mailbox and delegate", ids[0], OtherForm(ids[2], false), FALSE},
      {"personal folders, UTF-16 and ANSI path", pst[0], OtherForm(pst[0], true), TRUE},
      {"two personal-folders stores", pst[0], ansiPst[0], FALSE},
      {"not a store", {0, 0, 0, 0, 1, 2, 3}, {0, 0, 0, 0, 1, 2, 3}, TRUE},
      {"not stores, different", {0, 0, 0, 0, 1, 2, 3}, {0, 0, 0, 0, 1, 2, 4}, FALSE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Compare(session.get(), c.A, c.B), c.Same);
  }
  // The other form opens the same store, whose record key is the row's.
  TRef<IMsgStore> store = OpenStore(session.get(), OtherForm(ids[2], false), 0);
  ASSERT_TRUE(store);
  TValue name, recordKey;
  GetOne(store.get(), PR_DISPLAY_NAME_W, name);
  GetOne(store.get(), PR_RECORD_KEY, recordKey);
  ASSERT_EQ(name.Hr, S_OK);
  EXPECT_EQ(std::wstring(name.Value->Value.lpszW), L"Mailbox - Kim Ortega");
  TRows rows;
  ASSERT_NO_FATAL_FAILURE(ReadStoreTable(session.get(), 0, {PR_RECORD_KEY}, rows));
  ASSERT_EQ(rows.Count(), 3u);
  EXPECT_EQ(Bytes(recordKey.Value.get()), Bytes(Find(rows[2], PR_RECORD_KEY)));
}

TEST(OpenMsgStore, FlagsReachTheStore) {
  TSimData data;
  CreateProfile(L"Online", L"exchange-online", true);
  CreateProfile(L"Cached", L"exchange-cached");
  struct TCase {
    const wchar_t* Profile;
    ULONG Flags;
    bool Offline;  // PR_STORE_OFFLINE
    LONG Access;   // PR_ACCESS_LEVEL
  };
  const TCase cases[] = {
      {L"Online", MAPI_BEST_ACCESS, false, 0},
      {L"Online", MAPI_BEST_ACCESS | MDB_WRITE, false, MAPI_MODIFY},
      {L"Cached", MAPI_BEST_ACCESS, true, 0},
      {L"Cached", MAPI_BEST_ACCESS | kMdbOnline | MDB_WRITE | MDB_NO_DIALOG | MDB_NO_MAIL, false, MAPI_MODIFY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Profile) + " " + std::to_string(c.Flags));
    TRef<IMAPISession> session = LogonTo(c.Profile);
    ASSERT_TRUE(session);
    TRef<IMsgStore> store = OpenStore(session.get(), StoreIds(session.get())[0], c.Flags);
    ASSERT_TRUE(store);
    TValue offline, access;
    GetOne(store.get(), kTagStoreOffline, offline);
    GetOne(store.get(), PR_ACCESS_LEVEL, access);
    ASSERT_EQ(offline.Hr, S_OK);
    ASSERT_EQ(access.Hr, S_OK);
    EXPECT_EQ(offline.Value->Value.b != 0, c.Offline);
    EXPECT_EQ(access.Value->Value.l, c.Access);
  }
  TRef<IMAPISession> session = LogonTo(L"Online");
  ASSERT_TRUE(session);
  OpenStore(session.get(), StoreIds(session.get())[0], 0x00080000, MAPI_E_UNKNOWN_FLAGS);
  OpenStore(session.get(), {0, 0, 0, 0, 9, 9, 9, 9}, 0, MAPI_E_INVALID_ENTRYID);
  EXPECT_EQ(LastErrorText(session.get(), MAPI_E_INVALID_ENTRYID),
            L"IMAPISession::OpenMsgStore: the entry id names no message store (0x80040107)");
}

namespace {

const char kServerDN[] =
    "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Configuration/cn=Servers/cn=MBX1";
const char kRecipients[] = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=";

}  // namespace

TEST(OpenMsgStore, AnotherUsersMailbox) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  const auto ids = StoreIds(session.get());
  TRef<IMsgStore> own = OpenStore(session.get(), ids[0], MAPI_BEST_ACCESS);
  ASSERT_TRUE(own);
  TRef<IManageStore> manage;
  ASSERT_EQ(own->QueryInterface(kIID_IExchangeManageStore, reinterpret_cast<void**>(manage.put())), S_OK);
  struct TCase {
    const char* Alias;
    const wchar_t* Name;
    int SameAsRow;  // the store-table row naming the same store, or -1
  };
  const TCase cases[] = {{"swhitfield", L"Mailbox - Sam Whitfield", -1},
                         {"KORTEGA", L"Mailbox - Kim Ortega", 2},
                         {"rhale", L"Mailbox - Robin Hale", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Alias);
    std::string legacyDN = std::string(kRecipients) + c.Alias;
    ULONG cb = 0;
    TBuffer<ENTRYID> id;
    ASSERT_EQ(manage->CreateStoreEntryID(const_cast<char*>(kServerDN), legacyDN.data(), 0x4 /* OPENSTORE_HOME_LOGON */,
                                         &cb, id.put()),
              S_OK);
    const std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(id.get()), reinterpret_cast<BYTE*>(id.get()) + cb);
    for (size_t row = 0; row < ids.size(); ++row)
      EXPECT_EQ(Compare(session.get(), bytes, ids[row]), static_cast<ULONG>(static_cast<int>(row) == c.SameAsRow));
    TRef<IMsgStore> store = OpenStore(session.get(), bytes, MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL);
    ASSERT_TRUE(store);
    TValue name;
    GetOne(store.get(), PR_DISPLAY_NAME_W, name);
    ASSERT_EQ(name.Hr, S_OK);
    EXPECT_EQ(std::wstring(name.Value->Value.lpszW), c.Name);
  }
}

TEST(OpenEntry, RoutesStoreAndFolderIds) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  std::vector<BYTE> storeId = StoreIds(session.get())[0];
  ULONG type = 0;
  TRef<IUnknown> object;
  ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(storeId.size()), reinterpret_cast<LPENTRYID>(storeId.data()), nullptr,
                               MAPI_BEST_ACCESS, &type, object.put()),
            S_OK);
  EXPECT_EQ(type, static_cast<ULONG>(MAPI_STORE));
  TRef<IMsgStore> store;
  ASSERT_EQ(object->QueryInterface(kIID_IMsgStore, reinterpret_cast<void**>(store.put())), S_OK);
  TValue subtree;
  GetOne(store.get(), kTagIpmSubtree, subtree);
  ASSERT_EQ(subtree.Hr, S_OK);
  std::vector<BYTE> folderId = Bytes(subtree.Value.get());
  ASSERT_FALSE(folderId.empty());
  for (const ULONG flags : {0ul, static_cast<ULONG>(MAPI_MODIFY)}) {
    SCOPED_TRACE(flags);
    TRef<IUnknown> folder;
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(folderId.size()), reinterpret_cast<LPENTRYID>(folderId.data()),
                                 nullptr, flags, &type, folder.put()),
              S_OK);
    EXPECT_EQ(type, static_cast<ULONG>(MAPI_FOLDER));
    TRef<IMAPIProp> prop;
    ASSERT_EQ(folder->QueryInterface(kIID_IMAPIProp, reinterpret_cast<void**>(prop.put())), S_OK);
    TValue entryId, access;
    GetOne(prop.get(), PR_ENTRYID, entryId);
    GetOne(prop.get(), PR_ACCESS_LEVEL, access);
    EXPECT_EQ(Compare(session.get(), Bytes(entryId.Value.get()), folderId), static_cast<ULONG>(TRUE));
    ASSERT_EQ(access.Hr, S_OK);
    EXPECT_EQ(access.Value->Value.l, flags ? MAPI_MODIFY : 0);
  }
  std::vector<BYTE> unknown(24, 0x5A);
  TRef<IUnknown> nothing;
  EXPECT_EQ(session->OpenEntry(static_cast<ULONG>(unknown.size()), reinterpret_cast<LPENTRYID>(unknown.data()), nullptr,
                               0, &type, nothing.put()),
            MAPI_E_UNKNOWN_ENTRYID);
  EXPECT_FALSE(nothing);
}

namespace {

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> FileState(const std::wstring& APath) {
  if (::GetFileAttributesW(APath.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return CorvaneTest::ReadFileBytes(APath);
}

}  // namespace

// A garbled store file fails its open and is kept as it is; a missing one fails its open and is not
// made again in its place (that would hide a lost mailbox behind a fresh one): MAPILogonEx for the
// default store, OpenMsgStore for another, and delivery, each with a text naming the file.
TEST(StoreFiles, AGarbledOrMissingFileFailsItsOpenAndIsLeftAsItIs) {
  const struct {
    const char* Name;
    std::function<void(const std::wstring&)> Damage;
    HRESULT Expected;
    const wchar_t* Text;  // after the file's name
  } cases[] = {
      {"garbled",
       [](const std::wstring& APath) {
         std::string bytes = CorvaneTest::ReadFileBytes(APath);
         ASSERT_FALSE(bytes.empty()) << Narrow(APath);
         bytes.back() ^= 0x01;
         CorvaneTest::WriteFileBytes(APath, bytes);
       },
       MAPI_E_CORRUPT_DATA, L"': checksum mismatch"},
      {"missing", [](const std::wstring& APath) { ASSERT_TRUE(::DeleteFileW(APath.c_str())) << Narrow(APath); },
       MAPI_E_NOT_FOUND, L"' does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSimData data;
    CreateProfile(L"Work", L"exchange-online", true);
    // The default store: the logon itself fails, and so does a delivery.
    const std::wstring mailbox = StoreFile(L"Work", 0);
    const std::string original = CorvaneTest::ReadFileBytes(mailbox);
    c.Damage(mailbox);
    const std::optional<std::string> damaged = FileState(mailbox);
    TRef<IMAPISession> failed;
    EXPECT_EQ(Logon(L"Work", 0, failed), c.Expected);
    EXPECT_FALSE(failed);
    HRESULT hr = S_OK;
    const std::wstring logonText = LastFunctionError(&hr);
    EXPECT_EQ(hr, c.Expected);
    EXPECT_NE(logonText.find(mailbox + c.Text), std::wstring::npos) << Narrow(logonText);
    EXPECT_EQ(MAPISimDeliverMessage(L"Work", L"Lost?", L"Sender", L"sender@example.org"), c.Expected);
    EXPECT_EQ(FileState(mailbox), damaged);

    // Another store: the logon works; opening that store fails with the store's text.
    CorvaneTest::WriteFileBytes(mailbox, original);
    const std::wstring delegate = StoreFile(L"Work", 2);
    c.Damage(delegate);
    const std::optional<std::string> delegateState = FileState(delegate);
    TRef<IMAPISession> session = LogonTo(L"Work");
    ASSERT_TRUE(session);
    const auto ids = StoreIds(session.get());
    ASSERT_EQ(ids.size(), 3u);
    OpenStore(session.get(), ids[2], MAPI_BEST_ACCESS, c.Expected);
    const std::wstring text = LastErrorText(session.get(), c.Expected);
    EXPECT_NE(text.find(delegate + c.Text), std::wstring::npos) << Narrow(text);
    EXPECT_EQ(FileState(delegate), delegateState);
  }
}

// Only an explicit seed makes a missing file again: here another profile of the same mailbox.
TEST(StoreFiles, CreatingAProfileMakesItsMissingFiles) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  const std::wstring mailbox = StoreFile(L"Work", 0);
  ASSERT_TRUE(::DeleteFileW(mailbox.c_str()));
  CreateProfile(L"Again", L"exchange-online");
  EXPECT_TRUE(FileState(mailbox).has_value());
  EXPECT_TRUE(LogonTo(L"Work"));
}
