// Recipients of a message: the recipient table (live, PR_ROWID fresh per added row and never reused,
// PR_INSTANCE_KEY, every column on TBL_ALL_COLUMNS), ModifyRecipients (replace, add, modify,
// remove) and what it refuses, the recipients saved with the message, and PR_DISPLAY_TO/CC/BCC.
#include "SimMailbox.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace {

using namespace SimMailbox;

// One recipient entry as a client sends it (texts point into the test's own strings).
struct TEntry {
  std::wstring Name;
  LONG Type = MAPI_TO;
  LONG RowId = -1;             // -1: no PR_ROWID
  bool HasType = true;         // false: no PR_RECIPIENT_TYPE
  std::wstring Address = L"";  // empty: no PR_EMAIL_ADDRESS_W
};

// An ADRLIST over the entries, in memory the test owns (ModifyRecipients takes nothing over).
class TMods {
 public:
  explicit TMods(std::vector<TEntry> AEntries) : FEntries(std::move(AEntries)) {
    FBytes.resize(offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * std::max<size_t>(FEntries.size(), 1));
    ADRLIST* list = Get();
    list->cEntries = static_cast<ULONG>(FEntries.size());
    FValues.resize(FEntries.size());
    for (size_t i = 0; i < FEntries.size(); ++i) {
      TEntry& entry = FEntries[i];
      std::vector<SPropValue>& values = FValues[i];
      if (!entry.Name.empty()) values.push_back(Text(PR_DISPLAY_NAME_W, entry.Name));
      if (!entry.Address.empty()) values.push_back(Text(PR_EMAIL_ADDRESS_W, entry.Address));
      if (entry.HasType) values.push_back(Long(PR_RECIPIENT_TYPE, entry.Type));
      if (entry.RowId >= 0) values.push_back(Long(PR_ROWID, entry.RowId));
      list->aEntries[i] = ADRENTRY{0, static_cast<ULONG>(values.size()), values.data()};
    }
  }
  ADRLIST* Get() { return reinterpret_cast<ADRLIST*>(FBytes.data()); }

 private:
  static SPropValue Text(ULONG ATag, std::wstring& AText) {
    SPropValue value{ATag, 0, {}};
    value.Value.lpszW = AText.data();
    return value;
  }
  static SPropValue Long(ULONG ATag, LONG AValue) {
    SPropValue value{ATag, 0, {}};
    value.Value.l = AValue;
    return value;
  }

  std::vector<TEntry> FEntries;
  std::vector<std::vector<SPropValue>> FValues;
  std::vector<BYTE> FBytes;
};

HRESULT Modify(IMessage* AMessage, ULONG AFlags, std::vector<TEntry> AEntries) {
  TMods mods(std::move(AEntries));
  return AMessage->ModifyRecipients(AFlags, mods.Get());
}

struct TRecipientRow {
  LONG RowId = -1;
  std::wstring Name;
  TBytes InstanceKey;
  bool operator==(const TRecipientRow& AOther) const { return RowId == AOther.RowId && Name == AOther.Name; }
};

std::vector<TRecipientRow> RowsOf(IMAPITable* ATable) {
  SizedSPropTagArray(3, columns) = {3, {PR_ROWID, PR_DISPLAY_NAME_W, PR_INSTANCE_KEY}};
  EXPECT_EQ(ATable->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  EXPECT_EQ(ATable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  TRows rows;
  EXPECT_EQ(ATable->QueryRows(100, 0, rows.put()), S_OK);
  std::vector<TRecipientRow> result;
  for (ULONG i = 0; i < rows.Count(); ++i) {
    const SPropValue* values = rows[i].lpProps;
    TRecipientRow row;
    if (values[0].ulPropTag == PR_ROWID) row.RowId = values[0].Value.l;
    if (values[1].ulPropTag == PR_DISPLAY_NAME_W) row.Name = values[1].Value.lpszW;
    if (values[2].ulPropTag == PR_INSTANCE_KEY)
      row.InstanceKey.assign(values[2].Value.bin.lpb, values[2].Value.bin.lpb + values[2].Value.bin.cb);
    result.push_back(std::move(row));
  }
  return result;
}

std::vector<TRecipientRow> RecipientsOf(IMessage* AMessage) {
  TRef<IMAPITable> table;
  EXPECT_EQ(AMessage->GetRecipientTable(MAPI_UNICODE, table.put()), S_OK);
  return table ? RowsOf(table.get()) : std::vector<TRecipientRow>{};
}

class RecipientTest : public TInboxTest {
 protected:
  void SetUp() override {
    TInboxTest::SetUp();
    ASSERT_EQ(FInbox->CreateMessage(nullptr, 0, FMessage.put()), S_OK);
  }
  TRef<IMessage> FMessage;
};

TEST_F(RecipientTest, RowIdsAreFreshForEveryAddedRowAndNeverReused) {
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann"}, {L"Ben", MAPI_CC}}), S_OK);
  EXPECT_EQ(RecipientsOf(FMessage.get()), (std::vector<TRecipientRow>{{0, L"Ann"}, {1, L"Ben"}}));
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_REMOVE, {{L"", MAPI_TO, 1, false}}), S_OK);
  // A row id the entry brings along is not the message's to take.
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Cid", MAPI_TO, 1}}), S_OK);
  EXPECT_EQ(RecipientsOf(FMessage.get()), (std::vector<TRecipientRow>{{0, L"Ann"}, {2, L"Cid"}}));
  ASSERT_EQ(Modify(FMessage.get(), 0, {{L"Dee", MAPI_BCC}}), S_OK);
  const std::vector<TRecipientRow> rows = RecipientsOf(FMessage.get());
  EXPECT_EQ(rows, (std::vector<TRecipientRow>{{3, L"Dee"}}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].InstanceKey.empty());
  // Replacing with an empty list clears; the next row still gets a new id, also after a save.
  ASSERT_EQ(Modify(FMessage.get(), 0, {}), S_OK);
  EXPECT_TRUE(RecipientsOf(FMessage.get()).empty());
  ASSERT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  TRef<IMessage> reopened = OpenAs<IMessage>(FStore, Bytes(FMessage.get(), PR_ENTRYID), MAPI_MODIFY, kIID_IMessage);
  ASSERT_EQ(Modify(reopened.get(), MODRECIP_ADD, {{L"Eve"}}), S_OK);
  EXPECT_EQ(RecipientsOf(reopened.get()), (std::vector<TRecipientRow>{{4, L"Eve"}}));
}

TEST_F(RecipientTest, ARefusedChangeLeavesTheRecipientsAsTheyWere) {
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann"}, {L"Ben"}}), S_OK);
  const struct {
    const char* Case;
    ULONG Flags;
    std::vector<TEntry> Entries;
    HRESULT Expected;
  } cases[] = {
      {"an unknown flag", 0x1, {{L"New"}}, MAPI_E_UNKNOWN_FLAGS},
      {"two kinds at once", MODRECIP_ADD | MODRECIP_REMOVE, {{L"New"}}, MAPI_E_INVALID_PARAMETER},
      {"modify of a row id the message does not have", MODRECIP_MODIFY, {{L"New", MAPI_TO, 7}}, MAPI_E_NOT_FOUND},
      {"remove of a row id the message does not have", MODRECIP_REMOVE, {{L"", MAPI_TO, 7}}, MAPI_E_NOT_FOUND},
      {"remove without PR_ROWID", MODRECIP_REMOVE, {{L"Ann"}}, MAPI_E_INVALID_PARAMETER},
      {"modify without PR_ROWID", MODRECIP_MODIFY, {{L"Ann"}}, MAPI_E_INVALID_PARAMETER},
      {"add without PR_RECIPIENT_TYPE", MODRECIP_ADD, {{L"New", MAPI_TO, -1, false}}, MAPI_E_INVALID_PARAMETER},
      {"modify without PR_RECIPIENT_TYPE", MODRECIP_MODIFY, {{L"New", MAPI_TO, 0, false}}, MAPI_E_INVALID_PARAMETER},
      {"replace with a bad second entry", 0, {{L"New"}, {L"Bad", MAPI_TO, -1, false}}, MAPI_E_INVALID_PARAMETER},
      {"remove with a bad second entry", MODRECIP_REMOVE, {{L"", MAPI_TO, 0}, {L"", MAPI_TO, 9}}, MAPI_E_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Modify(FMessage.get(), c.Flags, c.Entries), c.Expected) << c.Case;
    EXPECT_EQ(RecipientsOf(FMessage.get()), (std::vector<TRecipientRow>{{0, L"Ann"}, {1, L"Ben"}})) << c.Case;
  }
  EXPECT_EQ(FMessage->ModifyRecipients(0, nullptr), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(LastErrorText(FMessage.get(), MAPI_E_INVALID_PARAMETER),
            L"IMessage::ModifyRecipients: no recipient list (0x80070057)");
  // A message opened read-only takes no change.
  ASSERT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  TRef<IMessage> readOnly = OpenAs<IMessage>(FStore, Bytes(FMessage.get(), PR_ENTRYID), 0, kIID_IMessage);
  EXPECT_EQ(Modify(readOnly.get(), MODRECIP_ADD, {{L"New"}}), MAPI_E_NO_ACCESS);
  EXPECT_EQ(RecipientsOf(readOnly.get()).size(), 2u);
}

TEST_F(RecipientTest, ModifyReplacesTheWholeRowAndAnOpenTableFollows) {
  TRef<IMAPITable> table;
  ASSERT_EQ(FMessage->GetRecipientTable(MAPI_UNICODE, table.put()), S_OK);
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann", MAPI_TO, -1, true, L"ann@example.org"}}), S_OK);
  EXPECT_EQ(RowsOf(table.get()), (std::vector<TRecipientRow>{{0, L"Ann"}}));
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_MODIFY, {{L"Ann Lee", MAPI_CC, 0}}), S_OK);
  EXPECT_EQ(RowsOf(table.get()), (std::vector<TRecipientRow>{{0, L"Ann Lee"}}));
  // The address the modifying entry left out is gone from the row.
  SizedSPropTagArray(2, columns) = {2, {PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE}};
  ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  TRows rows;
  ASSERT_EQ(table->QueryRows(10, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_EQ(PROP_TYPE(rows[0].lpProps[0].ulPropTag), static_cast<ULONG>(PT_ERROR));
  EXPECT_EQ(rows[0].lpProps[1].Value.l, MAPI_CC);
  // Every column a row has is listed, the table's instance key first.
  TBuffer<SPropTagArray> all;
  ASSERT_EQ(table->QueryColumns(TBL_ALL_COLUMNS, all.put()), S_OK);
  ASSERT_GT(all->cValues, 0u);
  EXPECT_EQ(all->aulPropTag[0], PR_INSTANCE_KEY);
  std::vector<ULONG> tags(all->aulPropTag + 1, all->aulPropTag + all->cValues);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<ULONG>{PR_RECIPIENT_TYPE, PR_ROWID, PR_DISPLAY_NAME_W}));
}

TEST_F(RecipientTest, SavedRecipientsComeBackWithTheMessageAndMakeTheDisplayLists) {
  ASSERT_EQ(
      Modify(FMessage.get(), 0, {{L"Kim Ortega"}, {L"Sam Lee", MAPI_CC}, {L"Robin Hale"}, {L"Outside", MAPI_BCC}}),
      S_OK);
  const struct {
    ULONG Tag;
    const wchar_t* Expected;
  } lists[] = {
      {PR_DISPLAY_TO_W, L"Kim Ortega; Robin Hale"}, {PR_DISPLAY_CC_W, L"Sam Lee"}, {PR_DISPLAY_BCC_W, L"Outside"}};
  for (const auto& list : lists) EXPECT_EQ(GetProp(FMessage.get(), list.Tag).Text, list.Expected);
  ASSERT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TBytes id = Bytes(FMessage.get(), PR_ENTRYID);
  // Changes after the save stay in this copy until it is saved again.
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_REMOVE, {{L"", MAPI_TO, 0}}), S_OK);
  TRef<IMessage> reopened = OpenAs<IMessage>(FStore, id, 0, kIID_IMessage);
  EXPECT_EQ(RecipientsOf(reopened.get()),
            (std::vector<TRecipientRow>{{0, L"Kim Ortega"}, {1, L"Sam Lee"}, {2, L"Robin Hale"}, {3, L"Outside"}}));
  for (const auto& list : lists) EXPECT_EQ(GetProp(reopened.get(), list.Tag).Text, list.Expected);
  // 8-bit text when the caller asks for it.
  SizedSPropTagArray(1, narrow) = {1, {PR_DISPLAY_TO_A}};
  ULONG count = 0;
  TBuffer<SPropValue> values;
  ASSERT_EQ(reopened->GetProps(reinterpret_cast<LPSPropTagArray>(&narrow), 0, &count, values.put()), S_OK);
  ASSERT_EQ(values->ulPropTag, PR_DISPLAY_TO_A);
  EXPECT_STREQ(values->Value.lpszA, "Kim Ortega; Robin Hale");
  // The folder's contents table shows the stored lists.
  TRef<IMAPITable> contents;
  ASSERT_EQ(FInbox->GetContentsTable(0, contents.put()), S_OK);
  SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_W, PR_DISPLAY_CC_W}};
  ASSERT_EQ(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  TRows rows;
  ASSERT_EQ(contents->QueryRows(100, 0, rows.put()), S_OK);
  int withList = 0;
  for (ULONG i = 0; i < rows.Count(); ++i)
    if (rows[i].lpProps[1].ulPropTag == PR_DISPLAY_CC_W && std::wstring(rows[i].lpProps[1].Value.lpszW) == L"Sam Lee")
      ++withList;
  EXPECT_EQ(withList, 1);
}

TEST_F(RecipientTest, CopiedMessagesKeepTheirRecipientsInThisAndAnotherStore) {
  ASSERT_EQ(Modify(FMessage.get(), 0, {{L"Ann"}, {L"Ben", MAPI_CC}}), S_OK);
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_REMOVE, {{L"", MAPI_TO, 0}}), S_OK);
  ASSERT_EQ(FMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TOpened other = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE, 0, 8);
  ASSERT_EQ(other.Result, S_OK);
  const struct {
    const char* Case;
    IMsgStore* Store;
  } targets[] = {{"this store", FStore}, {"another store", other.Store.get()}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.Case);
    TRef<IMAPIFolder> folder = NewFolder(OpenFolder(target.Store, ReceiveFolder(target.Store), MAPI_MODIFY).get(),
                                         target.Store == FStore ? L"Copies here" : L"Copies there");
    std::vector<TBytes> ids = {Bytes(FMessage.get(), PR_ENTRYID)};
    std::vector<SBinary> storage;
    ENTRYLIST list = ListOf(storage, ids);
    ASSERT_EQ(FInbox->CopyMessages(&list, nullptr, folder.get(), 0, nullptr, 0), S_OK);
    TRef<IMAPITable> contents;
    ASSERT_EQ(folder->GetContentsTable(0, contents.put()), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    ASSERT_EQ(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    TRows rows;
    ASSERT_EQ(contents->QueryRows(10, 0, rows.put()), S_OK);
    ASSERT_EQ(rows.Count(), 1u);
    const SBinary& id = rows[0].lpProps[0].Value.bin;
    TRef<IMessage> copy = OpenAs<IMessage>(target.Store, TBytes(id.lpb, id.lpb + id.cb), MAPI_MODIFY, kIID_IMessage);
    EXPECT_EQ(RecipientsOf(copy.get()), (std::vector<TRecipientRow>{{1, L"Ben"}}));
    ASSERT_EQ(Modify(copy.get(), MODRECIP_ADD, {{L"Cid"}}), S_OK);
    EXPECT_EQ(RecipientsOf(copy.get()), (std::vector<TRecipientRow>{{1, L"Ben"}, {2, L"Cid"}}));
  }
}

TEST_F(RecipientTest, ATableWithoutMapiUnicodeShows8BitText) {
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann Lee", MAPI_TO, -1, true, L"ann@example.org"}}), S_OK);
  TRef<IMAPITable> table;
  ASSERT_EQ(FMessage->GetRecipientTable(0, table.put()), S_OK);
  TRows rows;
  ASSERT_EQ(table->QueryRows(10, 0, rows.put()), S_OK);
  ASSERT_EQ(rows.Count(), 1u);
  std::vector<std::string> texts;
  for (ULONG i = 0; i < rows[0].cValues; ++i)
    if (PROP_TYPE(rows[0].lpProps[i].ulPropTag) == PT_STRING8) texts.emplace_back(rows[0].lpProps[i].Value.lpszA);
  EXPECT_EQ(texts, (std::vector<std::string>{"Ann Lee", "ann@example.org"}));
  // An ANSI-only provider refuses MAPI_UNICODE.
  ASSERT_EQ(MAPISimSetMode(L"AnsiOnly", 1), S_OK);
  TRef<IMAPITable> wide;
  EXPECT_EQ(FMessage->GetRecipientTable(MAPI_UNICODE, wide.put()), MAPI_E_BAD_CHARWIDTH);
  EXPECT_EQ(FMessage->GetRecipientTable(0x1, wide.put()), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(wide.get(), nullptr);
}

TEST_F(RecipientTest, ARecipientTypeOutsideToCcBccIsRecordedAsTheClientsFault) {
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann", 7}}), S_OK);
  EXPECT_EQ(CorvaneTest::SimTakeProtocolSections(), (std::vector<std::wstring>{L"MS-OXOMSG 2.2.3.1"}));
}

TEST_F(RecipientTest, TheCallLogShowsEachEntrysRowId) {
  CorvaneTest::SimCallLogClear();
  ASSERT_EQ(Modify(FMessage.get(), MODRECIP_ADD, {{L"Ann"}}), S_OK);
  EXPECT_EQ(Modify(FMessage.get(), MODRECIP_REMOVE, {{L"", MAPI_TO, 0}, {L"", MAPI_TO, 5}}), MAPI_E_NOT_FOUND);
  std::vector<std::wstring> details;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == L"IMessage::ModifyRecipients") details.push_back(call.Detail);
  EXPECT_EQ(details, (std::vector<std::wstring>{L"add entries=1", L"remove entries=2 rowid=0 rowid=5"}));
}

}  // namespace
