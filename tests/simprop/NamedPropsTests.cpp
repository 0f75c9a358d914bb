// GetIDsFromNames and GetNamesFromIDs: one name map per simulated store, ids from 0x8000 up,
// MNID_ID and MNID_STRING, PS_MAPI, and PS_INTERNET_HEADERS names that match ignoring case.
#include "SimProp.h"

#include <optional>

using namespace SimProp;

namespace {

// A MAPINAMEID and the storage it points to.
struct TName {
  TName(const GUID& AGuid, LONG AId) : Guid(AGuid) {
    Id = MAPINAMEID{&Guid, MNID_ID, {}};
    Id.Kind.lID = AId;
  }
  TName(const GUID& AGuid, const wchar_t* AName) : Guid(AGuid), Text(AName) {
    Id = MAPINAMEID{&Guid, MNID_STRING, {}};
    Id.Kind.lpwstrName = Text.data();
  }
  TName(const TName&) = delete;
  GUID Guid;
  std::wstring Text;
  MAPINAMEID Id{};
};

// GetIDsFromNames of the names; the tags (empty on failure) and the result.
struct TIds {
  HRESULT Hr = E_FAIL;
  std::vector<ULONG> Tags;
};
TIds Ids(IMAPIProp* AProp, std::initializer_list<TName*> ANames, ULONG AFlags) {
  std::vector<LPMAPINAMEID> names;
  for (TName* name : ANames) names.push_back(&name->Id);
  LPSPropTagArray tags = nullptr;
  TIds ids;
  ids.Hr = AProp->GetIDsFromNames(static_cast<ULONG>(names.size()), names.data(), AFlags, &tags);
  TBuffer<SPropTagArray> owner(tags);
  if (tags) ids.Tags.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  return ids;
}

// A name as text: "{guid} id 0x8001" or "{guid} name X", "(none)" for NULL.
std::wstring NameText(const MAPINAMEID* AName) {
  if (!AName) return L"(none)";
  wchar_t guid[40] = {};
  StringFromGUID2(*AName->lpguid, guid, 40);
  if (AName->ulKind == MNID_ID) return std::wstring(guid) + L" id " + std::to_wstring(AName->Kind.lID);
  return std::wstring(guid) + L" name " + AName->Kind.lpwstrName;
}
std::wstring NameText(const TName& AName) { return NameText(&AName.Id); }

// GetNamesFromIDs of the tags (or all names with NULL); the names as text.
struct TNames {
  HRESULT Hr = E_FAIL;
  std::vector<std::wstring> Names;
  std::vector<ULONG> Tags;  // the tags answered for a NULL tag array
};
TNames Names(IMAPIProp* AProp, std::optional<std::vector<ULONG>> ATags, const GUID* ASet = nullptr, ULONG AFlags = 0) {
  std::vector<ULONG> data;
  LPSPropTagArray tags = nullptr;
  if (ATags) {
    data.push_back(static_cast<ULONG>(ATags->size()));
    data.insert(data.end(), ATags->begin(), ATags->end());
    tags = reinterpret_cast<LPSPropTagArray>(data.data());
  }
  ULONG count = 0;
  LPMAPINAMEID* names = nullptr;
  TNames out;
  out.Hr = AProp->GetNamesFromIDs(&tags, const_cast<GUID*>(ASet), AFlags, &count, &names);
  TBuffer<LPMAPINAMEID> owner(names);
  for (ULONG i = 0; i < count; ++i) out.Names.push_back(NameText(names[i]));
  if (!ATags) {
    TBuffer<SPropTagArray> tagOwner(tags);
    if (tags) out.Tags.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  }
  return out;
}

TEST(GetIDsFromNames, AnUnknownNameWithoutCreateIsAnErrorAndAllocatesNothing) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName name(kPSPublicStrings, L"Keywords");
  const TIds looked = Ids(prop.get(), {&name}, 0);
  EXPECT_EQ(looked.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(looked.Tags, std::vector<ULONG>{PROP_TAG(PT_ERROR, 0)});
  EXPECT_TRUE(Names(prop.get(), std::nullopt).Names.empty());
  TName other(kPSTest, 0x10);
  EXPECT_EQ(Ids(prop.get(), {&other}, MAPI_CREATE).Tags, std::vector<ULONG>{PROP_TAG(PT_UNSPECIFIED, 0x8000)});
}

TEST(GetIDsFromNames, CreateAssignsIdsFromTheFirstNamedIdOnePerName) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName a(kPSPublicStrings, L"Keywords"), b(kPSTest, 0x8501), c(kPSTest, L"0x8501"), again(kPSTest, 0x8501);
  const TIds created = Ids(prop.get(), {&a, &b, &c, &again}, MAPI_CREATE);
  EXPECT_EQ(created.Hr, S_OK);
  EXPECT_EQ(created.Tags, (std::vector<ULONG>{0x80000000, 0x80010000, 0x80020000, 0x80010000}));
  // Known and unknown together, without MAPI_CREATE.
  TName unknown(kPSPublicStrings, L"keywords");  // case matters outside PS_INTERNET_HEADERS
  const TIds mixed = Ids(prop.get(), {&c, &unknown, &a}, 0);
  EXPECT_EQ(mixed.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(mixed.Tags, (std::vector<ULONG>{0x80020000, PROP_TAG(PT_ERROR, 0), 0x80000000}));
}

TEST(GetIDsFromNames, InternetHeaderNamesMatchIgnoringCase) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName first(kPSInternetHeaders, L"X-Mailer"), lower(kPSInternetHeaders, L"x-mailer"),
      upper(kPSInternetHeaders, L"X-MAILER");
  const TIds created = Ids(prop.get(), {&first}, MAPI_CREATE);
  ASSERT_EQ(created.Hr, S_OK);
  EXPECT_EQ(Ids(prop.get(), {&lower, &upper}, 0).Tags, (std::vector<ULONG>{created.Tags[0], created.Tags[0]}));
  // The name keeps the case it was created with.
  EXPECT_EQ(Names(prop.get(), std::vector<ULONG>{created.Tags[0]}).Names[0], NameText(first));
}

TEST(GetIDsFromNames, OneMapPerStore) {
  const uint32_t storeA = FreshStore(), storeB = FreshStore();
  const TCom<IMAPIProp> a1 = NewProp(storeA), a2 = NewProp(storeA), b = NewProp(storeB);
  TName x(kPSTest, L"X"), y(kPSTest, L"Y");
  EXPECT_EQ(Ids(a1.get(), {&x, &y}, MAPI_CREATE).Tags, (std::vector<ULONG>{0x80000000, 0x80010000}));
  EXPECT_EQ(Ids(a2.get(), {&y}, 0).Tags, std::vector<ULONG>{0x80010000});  // shared by the store's objects
  EXPECT_EQ(Ids(b.get(), {&x}, 0).Tags, std::vector<ULONG>{PROP_TAG(PT_ERROR, 0)});
  EXPECT_EQ(Ids(b.get(), {&y, &x}, MAPI_CREATE).Tags, (std::vector<ULONG>{0x80000000, 0x80010000}));
}

TEST(GetIDsFromNames, PsMapiNamesAreTheirIds) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName subject(kPSMAPI, 0x0037);
  EXPECT_EQ(Ids(prop.get(), {&subject}, MAPI_CREATE).Tags, std::vector<ULONG>{PROP_TAG(PT_UNSPECIFIED, 0x0037)});
  EXPECT_EQ(Names(prop.get(), std::vector<ULONG>{PR_SUBJECT_W}).Names[0], NameText(subject));
  // A string name in PS_MAPI is never mapped, not even with MAPI_CREATE.
  TName text(kPSMAPI, L"Subject");
  const TIds refused = Ids(prop.get(), {&text}, MAPI_CREATE);
  EXPECT_EQ(refused.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(refused.Tags, std::vector<ULONG>{PROP_TAG(PT_ERROR, 0)});
  EXPECT_TRUE(Names(prop.get(), std::nullopt).Names.empty());
}

TEST(GetNamesFromIDs, RefusesAnEmptyTagArray) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  EXPECT_EQ(Names(prop.get(), std::vector<ULONG>{}).Hr, MAPI_E_INVALID_PARAMETER);
}

TEST(GetIDsFromNames, RefusesMalformedNames) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  MAPINAMEID noGuid{nullptr, MNID_ID, {}};
  LPMAPINAMEID names[] = {&noGuid};
  LPSPropTagArray tags = reinterpret_cast<LPSPropTagArray>(1);
  EXPECT_EQ(prop->GetIDsFromNames(1, names, MAPI_CREATE, &tags), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(tags, nullptr);
  GUID guid = kPSTest;
  MAPINAMEID badKind{&guid, 7, {}};
  names[0] = &badKind;
  EXPECT_EQ(prop->GetIDsFromNames(1, names, MAPI_CREATE, &tags), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(prop->GetIDsFromNames(1, nullptr, 0, &tags), MAPI_E_INVALID_PARAMETER);
}

TEST(GetNamesFromIDs, AnswersOneEntryPerIdAndNullForAnUnknownOne) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName a(kPSTest, 0x8501), b(kPSPublicStrings, L"Keywords");
  const TIds created = Ids(prop.get(), {&a, &b}, MAPI_CREATE);
  const TNames names =
      Names(prop.get(), std::vector<ULONG>{PROP_TAG(PT_LONG, 0x8001), 0x90000003, PROP_TAG(PT_BOOLEAN, 0x8000)});
  EXPECT_EQ(names.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(names.Names, (std::vector<std::wstring>{NameText(b), L"(none)", NameText(a)}));
  EXPECT_EQ(Names(prop.get(), created.Tags).Hr, S_OK);
}

TEST(GetNamesFromIDs, ANullTagArrayAnswersEveryNameOfTheSetAsked) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName a(kPSTest, 1), b(kPSPublicStrings, L"Keywords"), c(kPSTest, L"Text");
  ASSERT_EQ(Ids(prop.get(), {&a, &b, &c}, MAPI_CREATE).Hr, S_OK);
  struct TCase {
    const GUID* Set;
    ULONG Flags;
    std::vector<std::wstring> Names;
    std::vector<ULONG> Tags;
  };
  const TCase cases[] = {
      {nullptr, 0, {NameText(a), NameText(b), NameText(c)}, {0x80000000, 0x80010000, 0x80020000}},
      {&kPSTest, 0, {NameText(a), NameText(c)}, {0x80000000, 0x80020000}},
      {&kPSTest, MAPI_NO_STRINGS, {NameText(a)}, {0x80000000}},
      {nullptr, MAPI_NO_IDS, {NameText(b), NameText(c)}, {0x80010000, 0x80020000}},
      {&kPSInternetHeaders, 0, {}, {}},
  };
  for (const TCase& c : cases) {
    const TNames names = Names(prop.get(), std::nullopt, c.Set, c.Flags);
    EXPECT_EQ(names.Hr, S_OK);
    EXPECT_EQ(names.Names, c.Names);
    EXPECT_EQ(names.Tags, c.Tags);
  }
}

TEST(GetIDsFromNames, NoNamesAnswersEveryId) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  TName a(kPSTest, 1), b(kPSTest, 2);
  ASSERT_EQ(Ids(prop.get(), {&a, &b}, MAPI_CREATE).Hr, S_OK);
  LPSPropTagArray tags = nullptr;
  ASSERT_EQ(prop->GetIDsFromNames(0, nullptr, 0, &tags), S_OK);
  TBuffer<SPropTagArray> owner(tags);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues),
            (std::vector<ULONG>{0x80000000, 0x80010000}));
}

TEST(GetIDsFromNames, ResetStartsEveryStoreAfresh) {
  const uint32_t store = FreshStore();
  const TCom<IMAPIProp> before = NewProp(store);
  TName a(kPSTest, L"A"), b(kPSTest, L"B");
  ASSERT_EQ(Ids(before.get(), {&a}, MAPI_CREATE).Hr, S_OK);
  MAPISimReset();
  const TCom<IMAPIProp> after = NewProp(store);
  EXPECT_EQ(Ids(after.get(), {&a}, 0).Tags, std::vector<ULONG>{PROP_TAG(PT_ERROR, 0)});
  EXPECT_EQ(Ids(after.get(), {&b}, MAPI_CREATE).Tags, std::vector<ULONG>{0x80000000});
  // An object made before keeps its store and that store's names.
  EXPECT_EQ(Ids(before.get(), {&a}, 0).Tags, std::vector<ULONG>{0x80000000});
}

TEST(NamedValues, ANamedPropertyIsSharedThroughItsIdInTheStore) {
  const uint32_t store = FreshStore();
  const TCom<IMAPIProp> writer = NewProp(store), reader = NewProp(store);
  TName name(kPSPublicStrings, L"Colour");
  const ULONG id = PROP_ID(Ids(writer.get(), {&name}, MAPI_CREATE).Tags[0]);
  ASSERT_TRUE(Set(writer.get(), {Wide(PROP_TAG(PT_UNICODE, id), L"blue")}).empty());
  const TIds same = Ids(reader.get(), {&name}, 0);
  ASSERT_EQ(same.Hr, S_OK);
  EXPECT_EQ(PROP_ID(same.Tags[0]), id);
}

}  // namespace
