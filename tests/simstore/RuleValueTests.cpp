// Rule conditions (PT_SRESTRICTION) and rule actions (PT_ACTIONS) as stored values and in data files:
// deep copies that keep every node, an encoding that reads back to the same tree, and damaged
// encodings refused.
#include "SimStore.h"

#include "props/PropBag.h"
#include "tables/Restriction.h"
#include "exchange/RuleValues.h"

#include <cstring>
#include <string>
#include <vector>

using namespace mapisim;

namespace {

constexpr ULONG kSubject = PROP_TAG(PT_UNICODE, 0x0037);
constexpr ULONG kImportance = PROP_TAG(PT_LONG, 0x0017);
constexpr ULONG kKeywords = PROP_TAG(PT_MV_UNICODE, 0x8001);

// A condition with every node kind, built in the test's own memory.
struct ConditionFixture {
  wchar_t text[32] = L"[Corvane example]";
  SPropValue subject{kSubject, 0, {}};
  SPropValue importance{kImportance, 0, {}};
  LPWSTR words[2] = {const_cast<LPWSTR>(L"a"), const_cast<LPWSTR>(L"b")};
  SPropValue comment[2]{};
  SRestriction nodes[11]{};  // the leaves, then the nodes with children
  SRestriction root{};

  ConditionFixture() {
    subject.Value.lpszW = text;
    importance.Value.l = 2;
    comment[0].ulPropTag = kKeywords;
    comment[0].Value.MVszW = SWStringArray{2, words};
    comment[1].ulPropTag = PROP_TAG(PT_LONG, 0x6000);
    comment[1].Value.l = 7;
    SRestriction* leaves = nodes;
    SRestriction* inner = nodes + 8;
    leaves[0].rt = RES_CONTENT;
    leaves[0].res.resContent = {FL_SUBSTRING | FL_IGNORECASE, kSubject, &subject};
    leaves[1].rt = RES_PROPERTY;
    leaves[1].res.resProperty = {RELOP_GE, kImportance, &importance};
    leaves[2].rt = RES_COMPAREPROPS;
    leaves[2].res.resCompareProps = {RELOP_EQ, kSubject, PROP_TAG(PT_UNICODE, 0x0E1D)};
    leaves[3].rt = RES_BITMASK;
    leaves[3].res.resBitMask = {BMR_NEZ, PROP_TAG(PT_LONG, 0x0E07), 0x1};
    leaves[4].rt = RES_SIZE;
    leaves[4].res.resSize = {RELOP_LT, PROP_TAG(PT_LONG, 0x0E08), 4};
    leaves[5].rt = RES_EXIST;
    leaves[5].res.resExist = {0, kImportance, 0};
    leaves[6].rt = RES_COUNT;
    leaves[6].res.resNot = {3, &leaves[5]};
    leaves[7].rt = RES_ANNOTATION;
    leaves[7].res.resComment = {1, &leaves[0], &comment[1]};
    inner[0].rt = RES_NOT;
    inner[0].res.resNot = {0, &leaves[3]};
    inner[1].rt = RES_SUBRESTRICTION;
    inner[1].res.resSub = {PR_MESSAGE_RECIPIENTS, &leaves[4]};
    inner[2].rt = RES_COMMENT;
    inner[2].res.resComment = {2, nullptr, comment};  // a comment without child
    root.rt = RES_OR;
    root.res.resOr = {11, nodes};
  }
  SPropValue Value() {
    SPropValue v{PROP_TAG(PT_SRESTRICTION, 0x6679), 0, {}};
    SetRestriction(v, &root);
    return v;
  }
};

// One action of every type, with payloads.
struct ActionsFixture {
  BYTE store[3] = {1, 2, 3};
  BYTE folder[2] = {4, 5};
  BYTE reply[4] = {6, 7, 8, 9};
  BYTE deferred[1] = {0xDD};
  wchar_t name[8] = L"Kim";
  wchar_t address[20] = L"kim@example.org";
  SPropValue recipient[2]{};
  ADRLIST recipients{1, {{0, 2, recipient}}};
  ACTION list[11]{};
  ACTIONS actions{EDK_RULES_VERSION, 11, list};

  ActionsFixture() {
    recipient[0].ulPropTag = PR_DISPLAY_NAME_W;
    recipient[0].Value.lpszW = name;
    recipient[1].ulPropTag = PR_EMAIL_ADDRESS_W;
    recipient[1].Value.lpszW = address;
    for (int i = 0; i < 11; ++i) list[i].acttype = static_cast<ACTTYPE>(i + 1);
    list[0].actMoveCopy = {3, reinterpret_cast<LPENTRYID>(store), 2, reinterpret_cast<LPENTRYID>(folder)};
    list[1].actMoveCopy = {0, nullptr, 2, reinterpret_cast<LPENTRYID>(folder)};
    list[2].actReply = {4, reinterpret_cast<LPENTRYID>(reply), {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}}};
    list[3].actReply = {4, reinterpret_cast<LPENTRYID>(reply), {}};
    list[4].actDeferAction = {1, deferred};
    list[5].scBounceCode = 0x0D;
    list[6].ulActionFlavor = 3;
    list[6].lpadrlist = &recipients;
    list[7].lpadrlist = &recipients;
    list[8].propTag.ulPropTag = kImportance;
    list[8].propTag.Value.l = 2;
  }
  SPropValue Value() {
    SPropValue v{PROP_TAG(PT_ACTIONS, 0x6680), 0, {}};
    SetActions(v, &actions);
    return v;
  }
};

std::string Encoded(const SPropValue& AValue) {
  PropBag bag;
  StoredValue stored;
  EXPECT_EQ(StoredValue::Make(AValue, stored), S_OK);
  bag.Put(AValue.ulPropTag, std::move(stored));
  PayloadWriter out;
  EXPECT_EQ(WriteBag(bag, out), S_OK);
  return out.Data();
}

// The value the encoding reads back as.
StoredValue Decoded(const std::string& AEncoding) {
  PropBag bag;
  PayloadReader in(AEncoding);
  EXPECT_TRUE(ReadBag(in, bag));
  EXPECT_EQ(bag.Entries().size(), 1u);
  return bag.Entries().begin()->second.value;
}

}  // namespace

TEST(RuleValues, ConditionsKeepEveryNodeThroughCopyAndFile) {
  ConditionFixture fixture;
  const std::string encoded = Encoded(fixture.Value());
  const StoredValue back = Decoded(encoded);
  // Written again, the copy gives the same bytes: nothing was lost or changed on the way.
  EXPECT_EQ(Encoded(back.Value()), encoded);
  const SRestriction* root = RestrictionIn(back.Value());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->rt, RES_OR);
  ASSERT_EQ(root->res.resOr.cRes, 11u);
  EXPECT_NE(root->res.resOr.lpRes, fixture.root.res.resOr.lpRes);  // a deep copy
  const SRestriction& content = root->res.resOr.lpRes[0];
  EXPECT_EQ(content.res.resContent.ulFuzzyLevel, static_cast<ULONG>(FL_SUBSTRING | FL_IGNORECASE));
  EXPECT_STREQ(content.res.resContent.lpProp->Value.lpszW, L"[Corvane example]");
  const SRestriction& count = root->res.resOr.lpRes[6];
  EXPECT_EQ(count.rt, RES_COUNT);
  EXPECT_EQ(count.res.resNot.ulReserved, 3u);
  EXPECT_EQ(count.res.resNot.lpRes->rt, RES_EXIST);
  const SRestriction& comment = root->res.resOr.lpRes[10];
  EXPECT_EQ(comment.rt, RES_COMMENT);
  EXPECT_EQ(comment.res.resComment.lpRes, nullptr);
  ASSERT_EQ(comment.res.resComment.cValues, 2u);
  EXPECT_STREQ(comment.res.resComment.lpProp[0].Value.MVszW.lppszW[1], L"b");
}

TEST(RuleValues, ActionsKeepEveryPayloadThroughCopyAndFile) {
  ActionsFixture fixture;
  const std::string encoded = Encoded(fixture.Value());
  const StoredValue back = Decoded(encoded);
  EXPECT_EQ(Encoded(back.Value()), encoded);
  const ACTIONS* actions = ActionsIn(back.Value());
  ASSERT_NE(actions, nullptr);
  ASSERT_EQ(actions->cActions, 11u);
  const ACTION* a = actions->lpAction;
  EXPECT_EQ(std::memcmp(a[0].actMoveCopy.lpStoreEntryId, fixture.store, 3), 0);
  EXPECT_EQ(a[1].actMoveCopy.cbStoreEntryId, 0u);
  EXPECT_EQ(a[2].actReply.guidReplyTemplate.Data1, 0x11u);
  EXPECT_EQ(a[4].actDeferAction.pbData[0], 0xDD);
  EXPECT_EQ(a[5].scBounceCode, 0x0D);
  ASSERT_EQ(a[6].lpadrlist->cEntries, 1u);
  EXPECT_STREQ(a[6].lpadrlist->aEntries[0].rgPropVals[1].Value.lpszW, L"kim@example.org");
  EXPECT_EQ(a[6].ulActionFlavor, 3u);
  EXPECT_EQ(a[8].propTag.ulPropTag, kImportance);
  EXPECT_EQ(a[8].propTag.Value.l, 2);
  EXPECT_EQ(a[10].acttype, OP_MARK_AS_READ);
}

TEST(RuleValues, NoConditionAndNoActionsAreValues) {
  for (ULONG tag : {PROP_TAG(PT_SRESTRICTION, 0x6679), PROP_TAG(PT_ACTIONS, 0x6680)}) {
    SPropValue none{tag, 0, {}};
    const StoredValue back = Decoded(Encoded(none));
    EXPECT_EQ(back.Tag(), tag);
    EXPECT_EQ(RestrictionIn(back.Value()), nullptr);
  }
}

TEST(RuleValues, DamagedEncodingsAreRefused) {
  ConditionFixture condition;
  ActionsFixture actions;
  for (const std::string& encoded : {Encoded(condition.Value()), Encoded(actions.Value())}) {
    for (size_t cut = 0; cut < encoded.size(); ++cut) {
      PropBag bag;
      PayloadReader in(std::string_view(encoded).substr(0, cut));
      EXPECT_FALSE(ReadBag(in, bag)) << "cut at " << cut;
    }
  }
}

TEST(RuleValues, MalformedTreesAreRefused) {
  SRestriction unknown{};
  unknown.rt = 0x42;
  SRestriction notWithoutChild{};
  notWithoutChild.rt = RES_NOT;
  std::vector<SRestriction> chain(300);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].rt = RES_NOT;
    chain[i].res.resNot.lpRes = &chain[i + 1];
  }
  chain.back().rt = RES_EXIST;
  const struct {
    const SRestriction* tree;
    SCODE expected;
  } cases[] = {{&unknown, MAPI_E_INVALID_PARAMETER},
               {&notWithoutChild, MAPI_E_INVALID_PARAMETER},
               {chain.data(), MAPI_E_TOO_COMPLEX}};
  for (const auto& c : cases) {
    SPropValue v{PROP_TAG(PT_SRESTRICTION, 0x6679), 0, {}};
    SetRestriction(v, c.tree);
    StoredValue stored;
    EXPECT_EQ(StoredValue::Make(v, stored), c.expected);
  }
  ACTIONS missingArray{EDK_RULES_VERSION, 2, nullptr};
  SPropValue v{PROP_TAG(PT_ACTIONS, 0x6680), 0, {}};
  SetActions(v, &missingArray);
  StoredValue stored;
  EXPECT_EQ(StoredValue::Make(v, stored), MAPI_E_INVALID_PARAMETER);
}
