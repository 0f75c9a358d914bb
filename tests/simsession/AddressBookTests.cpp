// The session's address book: organisation users and one-off addresses opened as read-only mail
// users, the refusals of IAddrBook::OpenEntry, and the session's primary identity.
#include "SimSession.h"

using namespace SimSession;

namespace {

using TBytes = std::vector<BYTE>;

constexpr ULONG kTagSmtpAddress = PROP_TAG(PT_UNICODE, 0x39FE);  // PR_SMTP_ADDRESS_W

const std::wstring kRecipients = L"/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=";

// An Exchange user's address-book entry id as MS-OXCDATA 2.2.5.2 lays it out.
TBytes ExEntryId(const std::string& ADN, ULONG AVersion = 1, ULONG AType = 0) {
  TBytes id = {0,    0,    0,    0,    0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42,
               0x10, 0x1A, 0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
  for (int i = 0; i < 4; ++i) id.push_back(static_cast<BYTE>(AVersion >> (8 * i)));
  for (int i = 0; i < 4; ++i) id.push_back(static_cast<BYTE>(AType >> (8 * i)));
  id.insert(id.end(), ADN.begin(), ADN.end());
  id.push_back(0);
  return id;
}

// A one-off entry id (MS-OXCDATA 2.2.5.1): UTF-16 strings with MAPI_ONE_OFF_UNICODE, else bytes.
TBytes OneOffId(const std::wstring& AName, const std::wstring& AType, const std::wstring& AAddress, bool AUnicode,
                USHORT AVersion = 0) {
  TBytes id = {0,    0,    0,    0,    0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3,
               0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
  const USHORT flags = AUnicode ? MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO : MAPI_ONE_OFF_NO_RICH_INFO;
  for (const USHORT word : {AVersion, flags}) {
    id.push_back(static_cast<BYTE>(word & 0xFF));
    id.push_back(static_cast<BYTE>(word >> 8));
  }
  for (const std::wstring& text : {AName, AType, AAddress}) {
    for (const wchar_t c : text) {
      id.push_back(static_cast<BYTE>(c & 0xFF));
      if (AUnicode) id.push_back(static_cast<BYTE>(c >> 8));
    }
    id.push_back(0);
    if (AUnicode) id.push_back(0);
  }
  return id;
}

TBytes Key(const std::string& AText) {
  TBytes key(AText.begin(), AText.end());
  key.push_back(0);
  return key;
}

// The GetLastError text of a refused IAddrBook::OpenEntry.
std::wstring OpenEntryError(const wchar_t* AWhy, HRESULT AResult) {
  wchar_t code[16];
  swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(AResult));
  return std::wstring(L"IAddrBook::OpenEntry: ") + AWhy + L" (" + code + L")";
}

TRef<IAddrBook> OpenBook(IMAPISession* ASession) {
  TRef<IAddrBook> book;
  EXPECT_EQ(ASession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()), S_OK);
  return book;
}

HRESULT OpenEntry(IAddrBook* ABook, TBytes AId, ULONG AFlags, TRef<IMailUser>& AUser, ULONG* AType = nullptr) {
  ULONG type = 0;
  const HRESULT hr = ABook->OpenEntry(static_cast<ULONG>(AId.size()), reinterpret_cast<LPENTRYID>(AId.data()), nullptr,
                                      AFlags, &type, reinterpret_cast<LPUNKNOWN*>(AUser.put()));
  if (AType) *AType = type;
  return hr;
}

// The values of a mail user, read in one GetProps.
struct TEntry {
  std::wstring Name, Type, Address, Smtp;
  TBytes SearchKey, EntryID, RecordKey;
  LONG ObjectType = -1, DisplayType = -1;
};

std::wstring Text(const SPropValue& AValue) {
  return PROP_TYPE(AValue.ulPropTag) == PT_UNICODE ? AValue.Value.lpszW : L"(absent)";
}

TEntry ReadEntry(IMailUser* AUser) {
  SizedSPropTagArray(9, tags) = {9,
                                 {PR_DISPLAY_NAME_W, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W, kTagSmtpAddress, PR_SEARCH_KEY,
                                  PR_ENTRYID, PR_RECORD_KEY, PR_OBJECT_TYPE, PR_DISPLAY_TYPE}};
  TBuffer<SPropValue> values;
  ULONG count = 0;
  TEntry entry;
  const HRESULT hr = AUser->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, values.put());
  EXPECT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED);
  if (count != 9) return entry;
  const SPropValue* v = values.get();
  entry = {Text(v[0]),
           Text(v[1]),
           Text(v[2]),
           Text(v[3]),
           Bytes(&v[4]),
           Bytes(&v[5]),
           Bytes(&v[6]),
           v[7].ulPropTag == PR_OBJECT_TYPE ? v[7].Value.l : -1,
           v[8].ulPropTag == PR_DISPLAY_TYPE ? v[8].Value.l : -1};
  return entry;
}

// An Exchange profile's session and its address book.
class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateProfile(L"Work", L"exchange-online", true);
    FSession = LogonTo(L"Work");
    ASSERT_TRUE(FSession);
    FBook = OpenBook(FSession.get());
    ASSERT_TRUE(FBook);
  }

  TSimData FData;
  TRef<IMAPISession> FSession;
  TRef<IAddrBook> FBook;
};

}  // namespace

TEST_F(AddressBookTest, OpensEachOrganisationUserByItsEntryId) {
  struct TCase {
    const char* Alias;
    const wchar_t* Name;
    const wchar_t* Smtp;
    ULONG Flags;
  };
  const TCase cases[] = {
      {"rhale", L"Robin Hale", L"robin.hale@corvane.example", 0},
      {"kortega", L"Kim Ortega", L"kim.ortega@corvane.example", 0x200},  // MAPI_NO_CACHE
      {"swhitfield", L"Sam Whitfield", L"sam.whitfield@corvane.example", MAPI_BEST_ACCESS},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Alias);
    const std::string dn = Narrow(kRecipients) + c.Alias;
    const TBytes id = ExEntryId(dn);
    TRef<IMailUser> user;
    ULONG type = 0;
    ASSERT_EQ(OpenEntry(FBook.get(), id, c.Flags, user, &type), S_OK);
    EXPECT_EQ(type, static_cast<ULONG>(MAPI_MAILUSER));
    const TEntry entry = ReadEntry(user.get());
    EXPECT_EQ(entry.Name, c.Name);
    EXPECT_EQ(entry.Type, L"EX");
    EXPECT_EQ(Narrow(entry.Address), dn);
    EXPECT_EQ(entry.Smtp, c.Smtp);
    std::string upper = "EX:" + dn;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(entry.SearchKey, Key(upper));
    EXPECT_EQ(entry.EntryID, id);
    EXPECT_EQ(entry.RecordKey, id);
    EXPECT_EQ(entry.ObjectType, MAPI_MAILUSER);
    EXPECT_EQ(entry.DisplayType, static_cast<LONG>(DT_MAILUSER));
    // Directory entries are read-only, whatever access was asked for.
    SPropValue name{PR_DISPLAY_NAME_W, 0, {}};
    name.Value.lpszW = const_cast<wchar_t*>(L"Someone else");
    EXPECT_EQ(user->SetProps(1, &name, nullptr), MAPI_E_NO_ACCESS);
  }
}

TEST_F(AddressBookTest, OpensOneOffAddressesInBothWidths) {
  struct TCase {
    bool Unicode;
    const wchar_t* Type;
    const wchar_t* Smtp;  // PR_SMTP_ADDRESS only for SMTP addresses
    const char* SearchKey;
  };
  const TCase cases[] = {
      {true, L"SMTP", L"Ann.Lee@outside.example", "SMTP:ANN.LEE@OUTSIDE.EXAMPLE"},
      {false, L"smtp", L"Ann.Lee@outside.example", "SMTP:ANN.LEE@OUTSIDE.EXAMPLE"},
      {true, L"FAX", L"(absent)", "FAX:ANN.LEE@OUTSIDE.EXAMPLE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Type) + (c.Unicode ? " wide" : " 8-bit"));
    const TBytes id = OneOffId(L"Ann Lee", c.Type, L"Ann.Lee@outside.example", c.Unicode);
    TRef<IMailUser> user;
    ULONG type = 0;
    ASSERT_EQ(OpenEntry(FBook.get(), id, 0, user, &type), S_OK);
    EXPECT_EQ(type, static_cast<ULONG>(MAPI_MAILUSER));
    const TEntry entry = ReadEntry(user.get());
    EXPECT_EQ(entry.Name, L"Ann Lee");
    EXPECT_EQ(entry.Type, c.Type);
    EXPECT_EQ(entry.Address, L"Ann.Lee@outside.example");
    EXPECT_EQ(entry.Smtp, c.Smtp);
    EXPECT_EQ(entry.SearchKey, Key(c.SearchKey));
    EXPECT_EQ(entry.EntryID, id);
    EXPECT_EQ(entry.RecordKey, id);
    EXPECT_EQ(entry.ObjectType, MAPI_MAILUSER);
  }
}

TEST_F(AddressBookTest, AnsiOnlyProviderAnswersEightBitText) {
  const struct TAnsiOnly {
    TAnsiOnly() { EXPECT_EQ(MAPISimSetMode(L"AnsiOnly", 1), S_OK); }
    ~TAnsiOnly() { MAPISimSetMode(L"AnsiOnly", 0); }
  } ansiOnly;
  TRef<IMailUser> user;
  ASSERT_EQ(OpenEntry(FBook.get(), ExEntryId(Narrow(kRecipients) + "kortega"), 0, user), S_OK);
  SizedSPropTagArray(2, tags) = {2, {PROP_TAG(PT_UNSPECIFIED, 0x3001), kTagSmtpAddress}};
  TBuffer<SPropValue> values;
  ULONG count = 0;
  EXPECT_EQ(user->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.put()), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(values->ulPropTag, PR_DISPLAY_NAME_A);
  EXPECT_STREQ(values->Value.lpszA, "Kim Ortega");
  EXPECT_EQ(values.get()[1].ulPropTag, PROP_TAG(PT_ERROR, 0x39FE));
  EXPECT_EQ(values.get()[1].Value.err, MAPI_E_BAD_CHARWIDTH);
}

TEST_F(AddressBookTest, OpenEntryRefusals) {
  const TBytes oneOff = OneOffId(L"Ann", L"SMTP", L"ann@outside.example", true);
  TBytes trailing = oneOff;
  trailing.push_back(0x41);
  TBytes unterminated = ExEntryId(Narrow(kRecipients) + "kortega");
  unterminated.pop_back();
  TBytes store = ExEntryId("x");
  store[4] = 0x00;  // another provider's UID
  struct TCase {
    const char* Name;
    TBytes Id;
    ULONG Flags;
    HRESULT Expected;
    const wchar_t* Why;
  };
  const TCase cases[] = {
      {"unknown DN", ExEntryId(Narrow(kRecipients) + "nobody"), 0, MAPI_E_NOT_FOUND,
       L"the organisation has no mail user '/o=Corvane/ou=Exchange Administrative Group "
       L"(FYDIBOHF23SPDLT)/cn=Recipients/cn=nobody'"},
      {"distribution list type", ExEntryId(Narrow(kRecipients) + "kortega", 1, 1), 0, MAPI_E_NOT_FOUND, nullptr},
      {"EX version 2", ExEntryId(Narrow(kRecipients) + "kortega", 2), 0, MAPI_E_UNKNOWN_ENTRYID,
       L"the address-book entry id is malformed (MS-OXCDATA 2.2.5.2)"},
      {"EX without terminator", unterminated, 0, MAPI_E_UNKNOWN_ENTRYID, nullptr},
      {"one-off version 1", OneOffId(L"Ann", L"SMTP", L"ann@outside.example", true, 1), 0, MAPI_E_UNKNOWN_ENTRYID,
       L"the one-off entry id is malformed (MS-OXCDATA 2.2.5.1)"},
      {"one-off with trailing bytes", trailing, 0, MAPI_E_UNKNOWN_ENTRYID, nullptr},
      {"one-off cut short", TBytes(oneOff.begin(), oneOff.end() - 2), 0, MAPI_E_UNKNOWN_ENTRYID, nullptr},
      {"other provider", store, 0, MAPI_E_UNKNOWN_ENTRYID,
       L"the entry id belongs to no address-book provider of this session"},
      {"three bytes", TBytes{1, 2, 3}, 0, MAPI_E_UNKNOWN_ENTRYID, nullptr},
      {"MAPI_MODIFY, directory", ExEntryId(Narrow(kRecipients) + "kortega"), MAPI_MODIFY, MAPI_E_NO_ACCESS,
       L"address-book entries are read-only"},
      {"MAPI_MODIFY, one-off", oneOff, MAPI_MODIFY | MAPI_BEST_ACCESS, MAPI_E_NO_ACCESS, nullptr},
      {"unknown flag", oneOff, 0x00100000, MAPI_E_UNKNOWN_FLAGS, L"unknown flags 0x00100000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRef<IMailUser> user;
    ULONG type = 99;
    EXPECT_EQ(OpenEntry(FBook.get(), c.Id, c.Flags, user, &type), c.Expected);
    EXPECT_FALSE(user);
    EXPECT_EQ(type, 0u);
    if (c.Why) {
      EXPECT_EQ(LastErrorText(FBook.get(), c.Expected), OpenEntryError(c.Why, c.Expected));
    }
  }
  // Another interface than a mail user's.
  TRef<IUnknown> other;
  ULONG type = 0;
  TBytes id = oneOff;
  EXPECT_EQ(FBook->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &kIID_IMsgStore, 0,
                             &type, other.put()),
            MAPI_E_INTERFACE_NOT_SUPPORTED);
  EXPECT_FALSE(other);
}

TEST_F(AddressBookTest, OtherMethodsAnswerNoSupport) {
  ULONG_PTR connection = ~ULONG_PTR{0};
  EXPECT_EQ(FBook->Advise(0, nullptr, fnevObjectModified, nullptr, reinterpret_cast<ULONG*>(&connection)),
            MAPI_E_NO_SUPPORT);
  EXPECT_EQ(connection, 0u) << "the whole published connection slot is cleared";
  EXPECT_EQ(LastErrorText(FBook.get(), MAPI_E_NO_SUPPORT),
            L"IAddrBook::Advise: the address book beyond opening mail users is not simulated yet (0x80040102)");
  ULONG cb = 7;
  LPENTRYID pab = reinterpret_cast<LPENTRYID>(&cb);
  EXPECT_EQ(FBook->GetPAB(&cb, &pab), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(pab, nullptr);
  EXPECT_EQ(FBook->ResolveName(0, MAPI_UNICODE, nullptr, nullptr), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(LastErrorText(FBook.get(), MAPI_E_NO_SUPPORT),
            L"IAddrBook::ResolveName: the address book beyond opening mail users is not simulated yet (0x80040102)");
  SizedSPropTagArray(1, tags) = {1, {PR_DISPLAY_NAME_W}};
  TBuffer<SPropValue> values;
  ULONG count = 5;
  EXPECT_EQ(FBook->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.put()), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(values.get(), nullptr);
  // The root container comes with the rest of the address book.
  TRef<IUnknown> root;
  ULONG type = 0;
  EXPECT_EQ(FBook->OpenEntry(0, nullptr, nullptr, 0, &type, root.put()), MAPI_E_NO_SUPPORT);
  // Opening the book: only AB_NO_DIALOG is a flag, only IAddrBook an interface.
  TRef<IAddrBook> refused;
  EXPECT_EQ(FSession->OpenAddressBook(0, nullptr, 0x10, refused.put()), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(FSession->OpenAddressBook(0, &kIID_IMsgStore, 0, refused.put()), MAPI_E_INTERFACE_NOT_SUPPORTED);
  EXPECT_FALSE(refused);
}

TEST(AddressBook, QueryIdentityNamesTheMailboxOwner) {
  TSimData data;
  struct TCase {
    const wchar_t* Kind;
    HRESULT Expected;
  };
  const TCase cases[] = {
      {L"exchange-online", S_OK},
      {L"exchange-cached", S_OK},
      {L"pst-only", MAPI_W_NO_SERVICE},
      {L"empty", MAPI_W_NO_SERVICE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Kind));
    CreateProfile(c.Kind, c.Kind);
    TRef<IMAPISession> session = LogonTo(c.Kind);
    ASSERT_TRUE(session);
    ULONG cb = 0;
    TBuffer<ENTRYID> id;
    ASSERT_EQ(session->QueryIdentity(&cb, id.put()), c.Expected);
    ASSERT_NE(id.get(), nullptr) << "an entry id even without a primary identity";
    const TBytes bytes(reinterpret_cast<BYTE*>(id.get()), reinterpret_cast<BYTE*>(id.get()) + cb);
    if (c.Expected == S_OK) {
      EXPECT_EQ(bytes, ExEntryId(Narrow(kRecipients) + "rhale"));
      TRef<IAddrBook> book = OpenBook(session.get());
      TRef<IMailUser> user;
      ASSERT_EQ(OpenEntry(book.get(), bytes, 0, user), S_OK);
      EXPECT_EQ(ReadEntry(user.get()).Name, L"Robin Hale");
    } else {
      EXPECT_EQ(bytes, OneOffId(L"", L"", L"", true));
      EXPECT_EQ(LastErrorText(session.get(), MAPI_W_NO_SERVICE),
                L"IMAPISession::QueryIdentity: the profile has no Exchange mailbox to supply a primary identity "
                L"(0x00040203)");
    }
  }
}
