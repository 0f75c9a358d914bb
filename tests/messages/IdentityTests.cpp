// The sent-representing and sender identities a message takes from the address book: by entry id
// (organisation users and one-off addresses), send-as, the session's own identity, their refusals;
// and the message's recipient table.
#include "Corvane.PropValues.h"
#include "SessionFixture.h"
#include "Shared.Util.CodePages.h"

#include <string>
#include <vector>

namespace SessionTest {
namespace {

const std::string kRecipients = "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=";

// An organisation user's address-book entry id as MS-OXCDATA 2.2.5.2 lays it out.
TBytes ExEntryID(const std::string& AAlias) {
  TBytes id = {0,    0,    0,    0,    0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A, 0xB4, 0xB9,
               0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82, 1,    0,    0,    0,    0,    0,    0,    0};
  const std::string dn = kRecipients + AAlias;
  id.insert(id.end(), dn.begin(), dn.end());
  id.push_back(0);
  return id;
}

// "TYPE:ADDRESS" in upper case with its terminating zero, as MAPI builds a search key.
TBytes SearchKey(const std::string& AType, const std::string& AAddress) {
  TBytes key;
  for (const char c : AType + ":" + AAddress)
    key.push_back(static_cast<uint8_t>(toupper(static_cast<unsigned char>(c))));
  key.push_back(0);
  return key;
}

std::wstring Wide(const std::string& AText) { return std::wstring(AText.begin(), AText.end()); }

// The five sent-representing (or sender) values of a message; "-" for a missing text.
struct TIdentity {
  std::wstring Name, Type, Address;
  TBytes EntryID, SearchKey;
  bool operator==(const TIdentity&) const = default;
};

std::wstring TextOrDash(TMAPIMessage& AMessage, ULONG ATag) {
  return AMessage.IsPropExists(ATag) ? AMessage.GetAsString(ATag) : L"-";
}

TIdentity SentRepresenting(TMAPIMessage& AMessage) {
  return {TextOrDash(AMessage, PR_SENT_REPRESENTING_NAME_W), TextOrDash(AMessage, PR_SENT_REPRESENTING_ADDRTYPE_W),
          TextOrDash(AMessage, PR_SENT_REPRESENTING_EMAIL_ADDRESS_W), AMessage.GetAsBytes(PR_SENT_REPRESENTING_ENTRYID),
          AMessage.GetAsBytes(PR_SENT_REPRESENTING_SEARCH_KEY)};
}

TIdentity Sender(TMAPIMessage& AMessage) {
  return {TextOrDash(AMessage, PR_SENDER_NAME_W), TextOrDash(AMessage, PR_SENDER_ADDRTYPE_W),
          TextOrDash(AMessage, PR_SENDER_EMAIL_ADDRESS_W), AMessage.GetAsBytes(PR_SENDER_ENTRYID),
          AMessage.GetAsBytes(PR_SENDER_SEARCH_KEY)};
}

TIdentity ExIdentity(const wchar_t* AName, const std::string& AAlias) {
  return {AName, L"EX", Wide(kRecipients + AAlias), ExEntryID(AAlias), SearchKey("EX", kRecipients + AAlias)};
}

class IdentityTest : public MailboxTest {};

// Robin sends; each entry is named as the one the message is sent for.
TEST_F(IdentityTest, SentRepresentingAnAddressBookEntry) {
  const TBytes annID = OneOffEntryID(L"Ann Lee", L"SMTP", L"Ann.Lee@outside.example", MAPI_ONE_OFF_UNICODE);
  struct TCase {
    const char* Name;
    TBytes EntryID;
    TIdentity Expected;
    bool OnBehalf;
  };
  const TCase cases[] = {
      {"Kim, a directory user", ExEntryID("kortega"), ExIdentity(L"Kim Ortega", "kortega"), true},
      {"a one-off address",
       annID,
       {L"Ann Lee", L"SMTP", L"Ann.Lee@outside.example", annID, SearchKey("SMTP", "Ann.Lee@outside.example")},
       true},
      {"Robin, the sender himself", ExEntryID("rhale"), ExIdentity(L"Robin Hale", "rhale"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
    message->SetSendAs(ExEntryID("rhale"));
    CorvaneTest::SimCallLogClear();
    message->SetSentRepresenting(c.EntryID);
    EXPECT_EQ(SentRepresenting(*message), c.Expected);
    EXPECT_EQ(Sender(*message), ExIdentity(L"Robin Hale", "rhale"));
    EXPECT_EQ(message->IsSentOnBehalf(), c.OnBehalf);
    const auto opens = CallsOf(L"IAddrBook::OpenEntry");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].Flags, MAPI_NO_CACHE);
  }
}

// The address book's search key of a one-off address is the one the library builds itself.
TEST_F(IdentityTest, OneOffSearchKeysMatchByteForByte) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  for (const std::wstring& address :
       {std::wstring(L"sam@corvane.example"), std::wstring(L"J\u00F6rg@Caf\u00E9.example")}) {
    message->SetSentRepresenting(L"Sam", L"smtp", address);
    const TIdentity own = SentRepresenting(*message);
    message->SetSentRepresenting(own.EntryID);
    EXPECT_EQ(SentRepresenting(*message), own) << Shared::WideToUtf8(address);
  }
}

TEST_F(IdentityTest, SendAsMakesTheEntryTheSender) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  message->SetSendAs(ExEntryID("swhitfield"));
  EXPECT_EQ(Sender(*message), ExIdentity(L"Sam Whitfield", "swhitfield"));
  EXPECT_EQ(SentRepresenting(*message), ExIdentity(L"Sam Whitfield", "swhitfield"));
  EXPECT_FALSE(message->IsSentOnBehalf());
  message->SetSentRepresenting(ExEntryID("kortega"));
  EXPECT_TRUE(message->IsSentOnBehalf()) << "Sam on behalf of Kim";
}

// A one-off entry without a display name deletes the name the message had.
TEST_F(IdentityTest, EmptyValuesDeleteTheirProperties) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  message->SetSentRepresenting(ExEntryID("kortega"));
  ASSERT_TRUE(message->IsPropExists(PR_SENT_REPRESENTING_NAME_W));
  // OneOffEntryID makes no id without a name: drop the name "x" (bytes 24-25) from one.
  TBytes nameless = OneOffEntryID(L"x", L"SMTP", L"noname@outside.example", MAPI_ONE_OFF_UNICODE);
  nameless.erase(nameless.begin() + 24, nameless.begin() + 26);
  message->SetSentRepresenting(nameless);
  EXPECT_EQ(SentRepresenting(*message), (TIdentity{L"-", L"SMTP", L"noname@outside.example", nameless,
                                                   SearchKey("SMTP", "noname@outside.example")}));
  message->SetSendAs(nameless);
  EXPECT_FALSE(message->IsPropExists(PR_SENDER_NAME_W));
  EXPECT_EQ(message->GetAsBytes(PR_SENDER_SEARCH_KEY), SearchKey("SMTP", "noname@outside.example"));
}

TEST_F(IdentityTest, SentRepresentingSelfIsTheMailboxOwner) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  message->SetSentRepresentingSelf();
  EXPECT_EQ(SentRepresenting(*message), ExIdentity(L"Robin Hale", "rhale"));
}

// Each refusal raises its text and code and leaves the message as it was; the audit after the test
// shows that nothing leaked on the way out (the warning's entry id included).
TEST_F(IdentityTest, RefusalsRaiseAndChangeNothing) {
  const std::unique_ptr<TMAPIMessage> message = FInbox->CreateMessage(L"IPM.Note");
  message->SetSentRepresenting(ExEntryID("kortega"));
  const TIdentity before = SentRepresenting(*message);
  TBytes unknownDN = ExEntryID("nobody");
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    HRESULT Code;
    std::wstring Text;  // the whole message, or a part of it for the provider's own text
    bool Whole;
  };
  const TCase cases[] = {
      {"no entry id", [&] { message->SetSentRepresenting(TBytes{}); }, MAPI_E_INVALID_PARAMETER,
       L"an address-book entry id is needed", true},
      {"send-as without entry id", [&] { message->SetSendAs(TBytes{}); }, MAPI_E_INVALID_PARAMETER,
       L"an address-book entry id is needed", true},
      {"an id of no provider",
       [&] {
         message->SetSentRepresenting(TBytes{1, 2, 3, 4, 5});
       },
       MAPI_E_UNKNOWN_ENTRYID,
       L"IAddrBook::OpenEntry: the entry id belongs to no address-book provider of this session", false},
      {"a user the organisation lacks", [&] { message->SetSendAs(unknownDN); }, MAPI_E_NOT_FOUND,
       L"the organisation has no mail user", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CorvaneTest::SimCallLogClear();
    EXPECT_EQ(CodeOf(c.Action), c.Code);
    const std::wstring text = MessageOf(c.Action);
    if (c.Whole)
      EXPECT_EQ(text, c.Text);
    else
      EXPECT_NE(text.find(c.Text), std::wstring::npos) << Shared::WideToUtf8(text);
    EXPECT_EQ(SentRepresenting(*message), before);
  }
  // The second open, without MAPI_NO_CACHE, fails as well before the call raises.
  CorvaneTest::SimCallLogClear();
  EXPECT_EQ(CodeOf([&] { message->SetSentRepresenting(TBytes{1, 2, 3}); }), MAPI_E_UNKNOWN_ENTRYID);
  std::vector<uint32_t> flags;
  for (const auto& call : CallsOf(L"IAddrBook::OpenEntry")) flags.push_back(call.Flags);
  EXPECT_EQ(flags, (std::vector<uint32_t>{MAPI_NO_CACHE, 0}));

  Inject(L"IMAPISession::OpenAddressBook", MAPI_E_NETWORK_ERROR);
  EXPECT_EQ(CodeOf([&] { message->SetSentRepresenting(ExEntryID("kortega")); }), MAPI_E_NETWORK_ERROR);
  Inject(L"IMAPISession::QueryIdentity", MAPI_E_CALL_FAILED);
  EXPECT_EQ(MessageOf([&] { message->SetSentRepresentingSelf(); }),
            L"SetSentRepresentingSelf: the profile has no identity (IMAPISession.QueryIdentity)");
  EXPECT_EQ(SentRepresenting(*message), before);
}

// A personal-folders profile has no primary identity: QueryIdentity answers MAPI_W_NO_SERVICE with an
// entry id, which is freed before the call raises.
TEST_F(ProfileTest, SentRepresentingSelfWithoutAPrimaryIdentity) {
  CreateProfile(L"Local", L"pst-only", true);
  const std::unique_ptr<TMAPISession> session = LogOnTo(L"Local");
  session->GetMsgStores().SetReadOnly(false);
  TMAPIStore* store = session->GetMsgStores().GetDefaultStore();
  ASSERT_NE(store, nullptr);
  const std::unique_ptr<TMAPIMessage> message = store->GetIPMFolder(Shared::oFolderInbox).CreateMessage(L"IPM.Note");
  const auto action = [&] { message->SetSentRepresentingSelf(); };
  EXPECT_EQ(MessageOf(action), L"SetSentRepresentingSelf: the profile has no primary identity (MAPI_W_NO_SERVICE)");
  EXPECT_EQ(CodeOf(action), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(message->IsPropExists(PR_SENT_REPRESENTING_ENTRYID));
}

// The recipient table is made once and belongs to the message; a saved draft's recipients read the
// same when the message is opened again.
TEST_F(IdentityTest, RecipientsAreTheMessagesOwnTable) {
  const std::unique_ptr<TMAPIMessage> draft = FInbox->CreateMessage(L"IPM.Note");
  TMAPIRecipients& recipients = draft->GetRecipients();
  EXPECT_EQ(&draft->GetRecipients(), &recipients);
  EXPECT_EQ(recipients.GetCount(), 0);
  recipients.Add(L"Kim Ortega", L"kim.ortega@corvane.example", rtTo, L"");
  recipients.Add(L"", L"sam.whitfield@corvane.example", rtCC, L"smtp");
  draft->Save();
  const std::unique_ptr<TMAPIMessage> reopened = FInbox->OpenMessage(draft->GetID());
  EXPECT_EQ(reopened->GetRecipients().Names(rtTo), L"Kim Ortega");
  EXPECT_EQ(reopened->GetRecipients().Names(rtCC), L"sam.whitfield@corvane.example");
  EXPECT_EQ(reopened->GetDisplayTo(), L"Kim Ortega");
}

}  // namespace
}  // namespace SessionTest
