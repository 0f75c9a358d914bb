// SetProps, DeleteProps and SaveChanges: problem arrays, read-only objects, KEEP_OPEN_* and the
// control API that creates the objects.
#include "SimProp.h"

using namespace SimProp;

namespace {

struct TSetCase {
  const char* Name;
  SPropValue Value;
  SCODE Problem;  // S_OK: stored
};
void PrintTo(const TSetCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SetOne : public ::testing::TestWithParam<TSetCase> {};

TEST_P(SetOne, StoresTheValueOrReportsItsProblem) {
  const TSetCase& c = GetParam();
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  // The bad value sits between two good ones: its problem carries its index, the others are stored.
  const std::vector<SPropProblem> problems =
      Set(prop.get(), {Long(PR_IMPORTANCE, 1), c.Value, Wide(PR_SUBJECT_W, L"after")});
  EXPECT_EQ(GetOne(prop.get(), PR_IMPORTANCE).Hr, S_OK);
  EXPECT_EQ(GetOne(prop.get(), PR_SUBJECT_W).Hr, S_OK);
  if (c.Problem == S_OK) {
    EXPECT_TRUE(problems.empty());
    return;
  }
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].ulIndex, 1u);
  EXPECT_EQ(problems[0].ulPropTag, c.Value.ulPropTag);
  EXPECT_EQ(problems[0].scode, c.Problem);
}

SPropValue NullString() {
  SPropValue v{PR_BODY_W, 0, {}};
  v.Value.lpszW = nullptr;
  return v;
}
SPropValue ErrorValue() {
  SPropValue v{PROP_TAG(PT_ERROR, 0x1000), 0, {}};
  v.Value.err = MAPI_E_NOT_FOUND;
  return v;
}

const TSetCase kSetCases[] = {
    {"Plain", Long(PR_SENSITIVITY, 2), S_OK},
    {"NullIsIgnored", SPropValue{PR_NULL, 0, {}}, S_OK},
    {"Computed", Long(PR_OBJECT_TYPE, 3), MAPI_E_COMPUTED},
    {"ComputedAccess", Long(PR_ACCESS_LEVEL, 1), MAPI_E_COMPUTED},
    {"ErrorType", ErrorValue(), MAPI_E_INVALID_TYPE},
    {"ObjectType", Long(PROP_TAG(PT_OBJECT, 0x3701), 0), MAPI_E_INVALID_TYPE},
    {"UnspecifiedType", Long(PROP_TAG(PT_UNSPECIFIED, 0x1000), 0), MAPI_E_INVALID_TYPE},
    {"MissingString", NullString(), MAPI_E_INVALID_PARAMETER},
    {"IdZero", Long(PROP_TAG(PT_LONG, 0), 1), MAPI_E_INVALID_PARAMETER},
};

INSTANTIATE_TEST_SUITE_P(SetProps, SetOne, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SetProps, ReplacesAValueAndAcceptsNoProblemPointer) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  SPropValue first = Wide(PR_SUBJECT_W, L"first");
  ASSERT_EQ(prop->SetProps(1, &first, nullptr), S_OK);
  SPropValue second = Ansi(PR_SUBJECT_A, "second");
  SPropValue computed = Long(PR_OBJECT_TYPE, 1);
  SPropValue both[] = {second, computed};
  ASSERT_EQ(prop->SetProps(2, both, nullptr), S_OK);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_SUBJECT_W).Value), L"second");
}

TEST(DeleteProps, RemovesPresentPropertiesAndReportsTheOthers) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"gone"), Long(PR_IMPORTANCE, 2), Ansi(PR_BODY_A, "body")}).empty());
  // By id, in either string width or PT_UNSPECIFIED; another type of the id is not that property.
  TTags tags{PR_SUBJECT_A, PR_DISPLAY_TO_W, PR_OBJECT_TYPE, PROP_TAG(PT_UNSPECIFIED, 0x0017),
             PROP_TAG(PT_LONG, 0x1000)};
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(prop->DeleteProps(tags.get(), &problems), S_OK);
  TBuffer<SPropProblemArray> owner(problems);
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->cProblem, 3u);
  const SPropProblem expected[] = {{1, PR_DISPLAY_TO_W, MAPI_E_NOT_FOUND},
                                   {2, PR_OBJECT_TYPE, MAPI_E_COMPUTED},
                                   {4, PROP_TAG(PT_LONG, 0x1000), MAPI_E_NOT_FOUND}};
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_EQ(problems->aProblem[i].ulIndex, expected[i].ulIndex) << i;
    EXPECT_EQ(problems->aProblem[i].ulPropTag, expected[i].ulPropTag) << i;
    EXPECT_EQ(problems->aProblem[i].scode, expected[i].scode) << i;
  }
  EXPECT_EQ(GetOne(prop.get(), PR_SUBJECT_W).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(prop.get(), PR_IMPORTANCE).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(prop.get(), PR_BODY_A).Hr, S_OK);
}

// Every write to an object opened read-only is refused with E_ACCESSDENIED (MAPI_E_NO_ACCESS).
struct TWriteCase {
  const char* Name;
  HRESULT (*Write)(IMAPIProp*);
};
void PrintTo(const TWriteCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ReadOnly : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(ReadOnly, RefusesWrites) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore(), MAPISIM_PROP_READONLY);
  EXPECT_EQ(GetParam().Write(prop.get()), E_ACCESSDENIED);
  EXPECT_EQ(GetOne(prop.get(), PR_SUBJECT_W).Value->Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(GetOne(prop.get(), PR_ACCESS_LEVEL).Value->Value.l, 0);
  EXPECT_EQ(GetOne(prop.get(), PR_ACCESS).Value->Value.l, static_cast<LONG>(MAPI_ACCESS_READ));
}

const TWriteCase kWriteCases[] = {
    {"SetProps",
     [](IMAPIProp* p) {
       SPropValue v = Wide(PR_SUBJECT_W, L"x");
       return p->SetProps(1, &v, nullptr);
     }},
    {"DeleteProps",
     [](IMAPIProp* p) {
       TTags tags{PR_SUBJECT_W};
       return p->DeleteProps(tags.get(), nullptr);
     }},
    {"SaveChanges", [](IMAPIProp* p) { return p->SaveChanges(KEEP_OPEN_READWRITE); }},
    {"OpenPropertyToWrite",
     [](IMAPIProp* p) {
       IUnknown* stream = nullptr;
       return p->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, &stream);
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, ReadOnly, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReadOnlyStream, BestAccessOpensForReading) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"text")}).empty());
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READONLY), S_OK);
  EXPECT_FALSE(OpenStream(prop.get(), PR_SUBJECT_W, MAPI_MODIFY, E_ACCESSDENIED));
  // MAPI_BEST_ACCESS falls back to reading, and the stream refuses writes.
  const TCom<IStream> reader = OpenStream(prop.get(), PR_SUBJECT_W, MAPI_MODIFY | MAPI_BEST_ACCESS);
  ASSERT_TRUE(reader);
  ULONG written = 9;
  EXPECT_EQ(reader->Write("ab", 2, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  ULARGE_INTEGER size{};
  EXPECT_EQ(reader->SetSize(size), STG_E_ACCESSDENIED);
  EXPECT_EQ(ReadAll(reader.get()).size(), 4 * sizeof(wchar_t));
}

struct TSaveCase {
  const char* Name;
  ULONG Flags;
  HRESULT Expected;
  bool WritableAfter;
};
void PrintTo(const TSaveCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Save : public ::testing::TestWithParam<TSaveCase> {};

TEST_P(Save, KeepsTheObjectOpenAsAsked) {
  const TSaveCase& c = GetParam();
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"saved")}).empty());
  EXPECT_EQ(prop->SaveChanges(c.Flags), c.Expected);
  EXPECT_EQ(GetOne(prop.get(), PR_ENTRYID).Hr, SUCCEEDED(c.Expected) ? S_OK : MAPI_W_ERRORS_RETURNED);
  SPropValue v = Long(PR_IMPORTANCE, 2);
  EXPECT_EQ(prop->SetProps(1, &v, nullptr), c.WritableAfter ? S_OK : E_ACCESSDENIED);
  EXPECT_EQ(GetOne(prop.get(), PR_ACCESS_LEVEL).Value->Value.l, c.WritableAfter ? MAPI_MODIFY : 0);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_SUBJECT_W).Value), L"saved");
}

const TSaveCase kSaveCases[] = {
    {"ReadWrite", KEEP_OPEN_READWRITE, S_OK, true},
    {"ReadWriteForced", KEEP_OPEN_READWRITE | FORCE_SAVE, S_OK, true},
    {"ReadOnly", KEEP_OPEN_READONLY, S_OK, false},
    {"NeitherKeepsItWritable", 0, S_OK, false},
    {"BothKeepOpenFlags", KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE, MAPI_E_INVALID_PARAMETER, true},
    {"UnknownFlag", 0x100, MAPI_E_UNKNOWN_FLAGS, true},
};

INSTANTIATE_TEST_SUITE_P(SaveChanges, Save, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SaveChanges, EntryIdStaysTheSameAcrossSaves) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TOne first = GetOne(prop.get(), PR_ENTRYID);
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  const TOne second = GetOne(prop.get(), PR_ENTRYID);
  ASSERT_EQ(first.Value->Value.bin.cb, second.Value->Value.bin.cb);
  EXPECT_EQ(std::memcmp(first.Value->Value.bin.lpb, second.Value->Value.bin.lpb, first.Value->Value.bin.cb), 0);
  // Flags (4 zero bytes), then the provider's UID.
  ASSERT_GE(first.Value->Value.bin.cb, 20u);
  EXPECT_EQ(std::memcmp(first.Value->Value.bin.lpb, "\0\0\0\0", 4), 0);
}

TEST(Control, CreatePropObjectChecksItsArguments) {
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(MAPISimCreatePropObject(1, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(MAPISimCreatePropObject(1, 0x80, &object), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(MAPISimCreatePropObject(1, 0, &object), S_OK);
  const TCom<IUnknown> owner(object);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(kIID_IMessage, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &other), S_OK);
  EXPECT_EQ(other, static_cast<void*>(object));
  object->Release();
}

TEST(Control, ObjectsAndStreamsCountInTheAudit) {
  const MAPISimAudit before = Audit();
  {
    const TCom<IMAPIProp> prop = NewProp(FreshStore());
    ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"counted")}).empty());
    const TCom<IStream> stream = OpenStream(prop.get(), PR_SUBJECT_W, 0);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    const TCom<IStream> cloneOwner(clone);
    EXPECT_EQ(Audit().liveObjects, before.liveObjects + 3);
  }
  const MAPISimAudit after = Audit();
  EXPECT_EQ(after.liveObjects, before.liveObjects);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(Control, SetModeKnowsItsNames) {
  EXPECT_EQ(MAPISimSetMode(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(MAPISimSetMode(L"NoSuchMode", 1), MAPI_E_NOT_FOUND);
  EXPECT_EQ(MAPISimSetMode(L"ansionly", 1), S_OK);
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  EXPECT_EQ(GetOne(prop.get(), PR_OBJECT_TYPE, MAPI_UNICODE).Hr, MAPI_E_BAD_CHARWIDTH);
  MAPISimReset();  // restores the defaults
  EXPECT_EQ(GetOne(prop.get(), PR_OBJECT_TYPE, MAPI_UNICODE).Hr, S_OK);
}

}  // namespace
