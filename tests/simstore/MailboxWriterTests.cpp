// A mailbox file is written only when its reader would take it back: a change that would break one
// of the reader's rules is refused and the file stays byte for byte; a stored rule condition that
// cannot be evaluated (from a file made elsewhere) skips its rule instead of failing deliveries.
#include "SimStore.h"

#include "exchange/Delivery.h"
#include "exchange/RuleValues.h"
#include "session/Fixtures.h"
#include "store/Mailbox.h"

#include <functional>
#include <memory>

using namespace mapisim;
using namespace SimStore;

namespace {

// A profile's mailbox in a directory of its own.
class TMailboxFile {
 public:
  TMailboxFile() {
    EXPECT_TRUE(CreateProfileWithStores(FDir.Path(), L"Work", L"exchange-online", true).Ok());
    EXPECT_TRUE(ProfileMailbox(FDir.Path(), L"Work", FConfig).Ok());
    EXPECT_TRUE(Mailbox::Open(FDir.Path(), FConfig.fileName, FMailbox).Ok());
  }
  std::wstring Path() const { return JoinPath(FDir.Path(), FConfig.fileName); }
  Mailbox& Opened() { return *FMailbox; }
  // Changes the mailbox as a file made elsewhere (or by an earlier version) may hold it.
  void Craft(const std::function<void(MailboxContent&)>& ACraft) {
    const Outcome crafted = FMailbox->Change([&](MailboxContent& content) {
      ACraft(content);
      return Outcome{};
    });
    EXPECT_TRUE(crafted.Ok()) << Narrow(crafted.message);
  }
  Outcome Deliver(const std::wstring& ASubject, DeliveryResult& AResult) const {
    return DeliverToInbox(FConfig, {ASubject, L"Sender", L"sender@example.org", L"", {}}, AResult);
  }

 private:
  CorvaneTest::TTempDirectory FDir;
  StoreConfig FConfig;
  std::shared_ptr<Mailbox> FMailbox;
};

// A message in the Inbox; its number.
uint32_t AddMessage(MailboxContent& AContent) {
  MailboxObject message;
  message.kind = ObjectKind::Message;
  message.parent = AContent.receiveFolder;
  return AContent.Add(std::move(message));
}

}  // namespace

TEST(MailboxWriter, AChangeTheReaderWouldRefuseIsNotWritten) {
  struct TCase {
    const char* Name;
    std::function<void(MailboxContent&)> Craft;  // still a file the reader takes
    std::function<Outcome(TMailboxFile&)> Change;
    HRESULT Expected;
    const wchar_t* Text;  // part of the message
  };
  const auto deliver = [](TMailboxFile& AFile) {
    DeliveryResult result;
    return AFile.Deliver(L"Lost", result);
  };
  const TCase cases[] = {
      {"a delivery into a receive folder that names a message",
       [](MailboxContent& c) { c.receiveFolder = AddMessage(c); }, deliver, MAPI_E_NOT_FOUND, L") is not a folder"},
      {"a delivery with the object counter at its maximum", [](MailboxContent& c) { c.lastNumber = 0xFFFFFFFF; },
       deliver, MAPI_E_CALL_FAILED, L"object counter has run out"},
      {"a folder moved into a message", [](MailboxContent&) {},
       [](TMailboxFile& AFile) {
         return AFile.Opened().Change([](MailboxContent& c) {
           const uint32_t message = AddMessage(c);
           c.Find(c.receiveFolder)->parent = message;
           return Outcome{};
         });
       },
       MAPI_E_CALL_FAILED, L", which is not a folder"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMailboxFile file;
    file.Craft(c.Craft);
    const std::string before = ReadFileBytes(file.Path());
    const Outcome refused = c.Change(file);
    EXPECT_EQ(refused.hr, c.Expected);
    EXPECT_NE(refused.message.find(c.Text), std::wstring::npos) << Narrow(refused.message);
    EXPECT_EQ(ReadFileBytes(file.Path()), before);
    MailboxContent content;
    EXPECT_EQ(ReadMailboxFile(file.Path(), content).hr, S_OK);
  }
}

TEST(MailboxWriter, AStoredConditionThatCannotBeEvaluatedSkipsItsRule) {
  TMailboxFile file;
  // CONTENT with a PT_LONG pattern: refused by ModifyTable, but a file made elsewhere may hold it.
  SPropValue pattern{PROP_TAG(PT_LONG, 0x0037), 0, {}};
  pattern.Value.l = 42;
  SRestriction condition{};
  condition.rt = RES_CONTENT;
  condition.res.resContent = {FL_SUBSTRING, PR_SUBJECT_W, &pattern};
  ACTION actions[2]{};
  actions[0].acttype = OP_DELETE;
  actions[1].acttype = OP_MARK_AS_READ;
  const auto rule = [&](LONG AId, LONG ASequence, const SRestriction* ACondition, ACTION* AAction) {
    PropBag bag;
    SPropValue id{PR_RULE_ID, 0, {}};
    id.Value.li.QuadPart = AId;
    SPropValue when{PR_RULE_CONDITION, 0, {}};
    SetRestriction(when, ACondition);
    ACTIONS list{EDK_RULES_VERSION, 1, AAction};
    SPropValue what{PR_RULE_ACTIONS, 0, {}};
    SetActions(what, &list);
    for (const SPropValue& v : {id, when, what}) {
      StoredValue stored;
      EXPECT_EQ(StoredValue::Make(v, stored), S_OK);
      bag.Put(v.ulPropTag, std::move(stored));
    }
    bag.Put(PR_RULE_SEQUENCE, StoredValue::Long(PR_RULE_SEQUENCE, ASequence));
    bag.Put(PR_RULE_STATE, StoredValue::Long(PR_RULE_STATE, ST_ENABLED));
    bag.Put(PR_RULE_PROVIDER_W, StoredValue::Unicode(PR_RULE_PROVIDER_W, L"Elsewhere"));
    return bag;
  };
  file.Craft([&](MailboxContent& c) {
    FolderTables& tables = c.tables[c.receiveFolder];
    tables.rules = {rule(1, 1, &condition, &actions[0]), rule(2, 2, nullptr, &actions[1])};
    tables.lastRuleId = 2;
  });

  for (const wchar_t* subject : {L"First", L"Second"}) {
    SCOPED_TRACE(Narrow(subject));
    DeliveryResult result;
    const Outcome delivered = file.Deliver(subject, result);
    ASSERT_TRUE(delivered.Ok()) << Narrow(delivered.message);
    // Not deleted by the broken rule; the next rule ran.
    ASSERT_NE(result.message, 0u);
    const std::shared_ptr<const MailboxContent> content = file.Opened().Content();
    const MailboxObject* message = content->Find(result.message);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->props.ValueOf(PR_MESSAGE_FLAGS)->Value.l & MSGFLAG_READ, 0);
    const std::vector<PropBag>& rules = content->tables.at(content->receiveFolder).rules;
    EXPECT_EQ(static_cast<ULONG>(rules[0].ValueOf(PR_RULE_STATE)->Value.l), ST_ENABLED | ST_ERROR);
    EXPECT_EQ(static_cast<ULONG>(rules[1].ValueOf(PR_RULE_STATE)->Value.l), ST_ENABLED);
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log[0], L"rule of Elsewhere skipped: its condition cannot be evaluated");
    // One deferred error message for the rule (MS-OXORULE 3.2.5.1.3): the second error adds none.
    const MailboxObject* deferred = content->ChildNamed(kRootFolder, kDeferredActionFolder);
    ASSERT_NE(deferred, nullptr);
    const std::vector<const MailboxObject*> errors = content->Messages(deferred->number, false);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->props.ValueOf(PR_RULE_ERROR)->Value.l, 0x00000004);
    EXPECT_EQ(errors[0]->props.ValueOf(PR_RULE_ID)->Value.li.QuadPart, 1);
    EXPECT_EQ(errors[0]->props.ValueOf(PR_RULE_ACTION_TYPE), nullptr);  // no action failed
  }
}
