// The data file format: every stored type round trips, records larger than a read piece too, the
// checksum is the standard CRC-32, damaged files are reported and kept, and a replacement that fails
// leaves the old file as it was; large values stay in the file until they are used.
#include "SimStore.h"

#include "core/Faults.h"

#include <functional>
#include <string_view>
#include <vector>

using namespace mapisim;
using namespace SimStore;

namespace {

// The content kind stamped into each file's header by the writers below; a reader given a
// different kind refuses the file, as the "another kind of data" case shows by writing this value
// over a profile file's kind.
constexpr uint32_t kTestContent = 0x54534554;  // "TEST"

// Two distinct GUIDs so the multi-valued CLSID case holds two different elements; kGuidA is also
// the single PT_CLSID value checked after decoding.
const GUID kGuidA = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kGuidB = {0x0F0E0D0C, 0x0B0A, 0x0908, {8, 7, 6, 5, 4, 3, 2, 1}};

// A value with only its tag set and the pad and union value-initialised, so each case fills just
// the member its type uses.
SPropValue Prop(ULONG ATag) { return SPropValue{ATag, 0, {}}; }

template <class T>
SPropValue MultiValued(ULONG ATag, T* AArray, ULONG ACount) {
  SPropValue v = Prop(ATag);
  v.Value.MVl.cValues = ACount;
  v.Value.MVl.lpl = reinterpret_cast<LONG*>(AArray);
  return v;
}

// Serialises a bag so two bags can be compared byte for byte; a WriteBag failure is recorded as a
// test failure and whatever was written is still returned.
std::string Encoded(const PropBag& ABag) {
  PayloadWriter out;
  EXPECT_EQ(WriteBag(ABag, out), S_OK);
  return out.Data();
}

}  // namespace

TEST(DataFile, EveryStoredTypeRoundTrips) {
  short i2s[] = {1, -2, 32767};
  LONG longs[] = {7, -8};
  float r4s[] = {1.5f, -0.25f};
  double doubles[] = {3.25, -1e300};
  CURRENCY currencies[] = {{.int64 = 123456789}, {.int64 = -5}};
  FILETIME times[] = {{0x89ABCDEF, 0x01234567}};
  LARGE_INTEGER i8s[] = {{.QuadPart = -9}, {.QuadPart = 1LL << 62}};
  GUID guids[] = {kGuidA, kGuidB};
  // Empty strings, an empty binary and an empty array sit beside non-empty ones, so zero lengths
  // are round-tripped for each variable-length type.
  char a1[] = "one", a2[] = "";
  char* strings8[] = {a1, a2};
  wchar_t w1[] = L"zwei \u00FC\u4E2D", w2[] = L"";
  wchar_t* stringsW[] = {w1, w2};
  BYTE b1[] = {0, 1, 2, 0xFF};
  // The second binary has no bytes and a null pointer, the form an empty binary takes here.
  SBinary binaries[] = {{4, b1}, {0, nullptr}};
  GUID guid = kGuidA;

  struct TCase {
    const char* Name;
    // Differs from Value.ulPropTag only in the object case, where the bag's tag and the stored
    // value's tag are checked separately.
    ULONG StoredTag;  // the bag's tag (PT_OBJECT for an object property)
    SPropValue Value;
  };
  std::vector<TCase> cases;
  // AStoredTag of 0 means the value is filed under its own tag.
  const auto add = [&](const char* AName, SPropValue AValue, ULONG AStoredTag = 0) {
    cases.push_back({AName, AStoredTag ? AStoredTag : AValue.ulPropTag, AValue});
  };
  SPropValue v = Prop(PROP_TAG(PT_I2, 0x6601));
  v.Value.i = -12345;
  add("PT_I2", v);
  v = Prop(PROP_TAG(PT_LONG, 0x6602));
  v.Value.l = -7;
  add("PT_LONG", v);
  v = Prop(PROP_TAG(PT_R4, 0x6603));
  v.Value.flt = 2.5f;
  add("PT_R4", v);
  v = Prop(PROP_TAG(PT_DOUBLE, 0x6604));
  v.Value.dbl = -0.125;
  add("PT_DOUBLE", v);
  v = Prop(PROP_TAG(PT_CURRENCY, 0x6605));
  v.Value.cur.int64 = 987654321012LL;
  add("PT_CURRENCY", v);
  v = Prop(PROP_TAG(PT_APPTIME, 0x6606));
  v.Value.at = 45000.5;
  add("PT_APPTIME", v);
  v = Prop(PROP_TAG(PT_ERROR, 0x6607));
  v.Value.err = MAPI_E_NOT_FOUND;
  add("PT_ERROR", v);
  v = Prop(PROP_TAG(PT_BOOLEAN, 0x6608));
  v.Value.b = 1;
  add("PT_BOOLEAN", v);
  v = Prop(PROP_TAG(PT_I8, 0x6609));
  v.Value.li.QuadPart = -(1LL << 40);
  add("PT_I8", v);
  v = Prop(PROP_TAG(PT_SYSTIME, 0x660A));
  v.Value.ft = times[0];
  add("PT_SYSTIME", v);
  v = Prop(PROP_TAG(PT_NULL, 0x660B));
  add("PT_NULL", v);
  v = Prop(PROP_TAG(PT_STRING8, 0x660C));
  v.Value.lpszA = a1;
  add("PT_STRING8", v);
  v = Prop(PROP_TAG(PT_STRING8, 0x660D));
  v.Value.lpszA = a2;
  add("PT_STRING8 empty", v);
  v = Prop(PROP_TAG(PT_UNICODE, 0x660E));
  v.Value.lpszW = w1;
  add("PT_UNICODE", v);
  v = Prop(PROP_TAG(PT_BINARY, 0x660F));
  v.Value.bin = binaries[0];
  add("PT_BINARY", v);
  v = Prop(PROP_TAG(PT_BINARY, 0x6610));
  v.Value.bin = binaries[1];
  add("PT_BINARY empty", v);
  v = Prop(PROP_TAG(PT_CLSID, 0x6611));
  v.Value.lpguid = &guid;
  add("PT_CLSID", v);
  v = Prop(PROP_TAG(PT_SVREID, 0x6612));
  v.Value.bin = binaries[0];
  add("PT_SVREID", v);
  v = Prop(PROP_TAG(PT_BINARY, 0x6613));
  v.Value.bin = binaries[0];
  // The value is binary but the bag entry is tagged PT_OBJECT, so after reading the entry's tag
  // must stay PT_OBJECT while the value's tag stays PT_BINARY.
  add("PT_OBJECT content", v, PROP_TAG(PT_OBJECT, 0x6613));
  add("PT_MV_I2", MultiValued(PROP_TAG(PT_MV_I2, 0x6620), i2s, 3));
  add("PT_MV_LONG", MultiValued(PROP_TAG(PT_MV_LONG, 0x6621), longs, 2));
  add("PT_MV_R4", MultiValued(PROP_TAG(PT_MV_R4, 0x6622), r4s, 2));
  add("PT_MV_DOUBLE", MultiValued(PROP_TAG(PT_MV_DOUBLE, 0x6623), doubles, 2));
  add("PT_MV_CURRENCY", MultiValued(PROP_TAG(PT_MV_CURRENCY, 0x6624), currencies, 2));
  // The doubles array serves for PT_MV_APPTIME too, since both are arrays of double.
  add("PT_MV_APPTIME", MultiValued(PROP_TAG(PT_MV_APPTIME, 0x6625), doubles, 2));
  add("PT_MV_SYSTIME", MultiValued(PROP_TAG(PT_MV_SYSTIME, 0x6626), times, 1));
  add("PT_MV_I8", MultiValued(PROP_TAG(PT_MV_I8, 0x6627), i8s, 2));
  add("PT_MV_CLSID", MultiValued(PROP_TAG(PT_MV_CLSID, 0x6628), guids, 2));
  add("PT_MV_STRING8", MultiValued(PROP_TAG(PT_MV_STRING8, 0x6629), strings8, 2));
  add("PT_MV_UNICODE", MultiValued(PROP_TAG(PT_MV_UNICODE, 0x662A), stringsW, 2));
  add("PT_MV_BINARY", MultiValued(PROP_TAG(PT_MV_BINARY, 0x662B), binaries, 2));
  // A zero count with a non-null pointer: an empty multi-valued property must round-trip as empty.
  add("PT_MV_LONG empty", MultiValued(PROP_TAG(PT_MV_LONG, 0x662C), longs, 0));

  CorvaneTest::TTempDirectory dir;
  PropBag all;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StoredValue stored;
    ASSERT_EQ(StoredValue::Make(c.Value, stored), S_OK);
    PropBag one;
    one.Put(c.StoredTag, stored);
    // Collects every case under its own property id, so the later three-record file holds all
    // types at once.
    all.Put(c.StoredTag, stored);
    // The same file is rewritten for each case, so every pass reads back exactly one record.
    const std::wstring path = dir.File(L"one.dat");
    ASSERT_EQ(WriteRecordFile(path, kTestContent, {one}).hr, S_OK);
    std::vector<PropBag> read;
    const Outcome outcome = ReadRecordFile(path, kTestContent, read);
    ASSERT_EQ(outcome.hr, S_OK) << Narrow(outcome.message);
    ASSERT_EQ(read.size(), 1u);
    // Looked up by id alone, so a reader that changed the type would still be found and then
    // caught by the tag checks.
    const PropBag::Entry* entry = read[0].Find(PROP_ID(c.StoredTag));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tag, c.StoredTag);
    EXPECT_EQ(entry->value.Tag(), c.Value.ulPropTag);
    EXPECT_EQ(entry->value.Size(), stored.Size());
    // Equal encodings cover the content of every type, not just its tag and size.
    EXPECT_EQ(Encoded(read[0]), Encoded(one));
  }
  // Spot checks of decoded content, beyond the encoding comparing equal.
  const std::wstring path = dir.File(L"all.dat");
  // An empty bag between two full ones shows that a record with no entries keeps its place and
  // does not merge with its neighbours.
  ASSERT_EQ(WriteRecordFile(path, kTestContent, {all, PropBag{}, all}).hr, S_OK);
  std::vector<PropBag> read;
  ASSERT_EQ(ReadRecordFile(path, kTestContent, read).hr, S_OK);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_TRUE(read[1].Entries().empty());
  // Each case used its own property id, so no Put replaced another and the count equals the number
  // of cases.
  EXPECT_EQ(read[0].Entries().size(), cases.size());
  EXPECT_STREQ(read[2].Find(0x660E)->value.Value().Value.lpszW, w1);
  EXPECT_EQ(read[2].Find(0x6601)->value.Value().Value.i, -12345);
  EXPECT_EQ(*read[2].Find(0x6611)->value.Value().Value.lpguid, kGuidA);
  const SWStringArray& mvw = read[2].Find(0x662A)->value.Value().Value.MVszW;
  ASSERT_EQ(mvw.cValues, 2u);
  EXPECT_STREQ(mvw.lppszW[0], w1);
  EXPECT_STREQ(mvw.lppszW[1], L"");
  const SBinaryArray& mvb = read[2].Find(0x662B)->value.Value().Value.MVbin;
  ASSERT_EQ(mvb.cValues, 2u);
  // The bytes include a zero and 0xFF, compared over the full four bytes rather than as a C
  // string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mvb.lpbin[0].lpb), 4), std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(mvb.lpbin[1].cb, 0u);
}

TEST(DataFile, Crc32MatchesKnownValuesInOneGoAndInParts) {
  const struct {
    std::string_view Text;
    uint32_t Crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text));
    // Each text must give its expected value in one call.
    EXPECT_EQ(Crc32(c.Text), c.Crc);
    // Splits the text at every point, empty prefix and empty suffix included, and feeds the second
    // part with the first part's CRC as the running value; e.g. for "a", cut 0 computes Crc32("a",
    // Crc32("")), which must still equal 0xE8B7BE43.
    for (size_t cut = 0; cut <= c.Text.size(); ++cut)
      EXPECT_EQ(Crc32(c.Text.substr(cut), Crc32(c.Text.substr(0, cut))), c.Crc) << "cut at " << cut;
  }
}

TEST(DataFile, RecordsAcrossManyReadPiecesRoundTripAndDamageFarInIsFound) {
  // Small records around one of 3 MB: records straddle the pieces a file is read in, and one is
  // larger than a piece.
  constexpr ULONG kNumber = PROP_TAG(PT_LONG, 0x6601);
  constexpr ULONG kBytes = PROP_TAG(PT_BINARY, 0x6602);
  // 3 << 20 is 3,145,728 bytes, filled with the low byte of i * 7 so that slices taken from
  // different offsets differ.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::vector<PropBag> records(20000);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Put(kNumber, StoredValue::Long(kNumber, static_cast<LONG>(i)));
    // Record i takes 100 bytes starting at offset i, so neighbouring records overlap in content;
    // record 10000 takes the rest of the buffer, 3,145,728 - 10,000 = 3,135,728 bytes, larger than
    // a read piece.
    records[i].Put(kBytes, StoredValue::Binary(kBytes, big.data() + i, i == 10000 ? big.size() - i : 100));
  }
  CorvaneTest::TTempDirectory dir;
  const std::wstring path = dir.File(L"big.dat");
  DataFileHeader written;
  // Generation 9 is handed to the writer and must come back both in the header it reports and in
  // the header read later.
  ASSERT_EQ(WriteRecordFile(path, kTestContent, records, 9, &written).hr, S_OK);
  EXPECT_EQ(written.generation, 9u);
  const std::string bytes = ReadFileBytes(path);
  // The header's length and checksum cover only the payload after the kDataHeaderSize header
  // bytes.
  EXPECT_EQ(written.length, bytes.size() - kDataHeaderSize);
  EXPECT_EQ(written.crc, Crc32(std::string_view(bytes).substr(kDataHeaderSize)));

  std::vector<PropBag> read;
  DataFileHeader header;
  const Outcome outcome = ReadRecordFile(path, kTestContent, read, &header);
  ASSERT_EQ(outcome.hr, S_OK) << Narrow(outcome.message);
  EXPECT_EQ(header, written);
  ASSERT_EQ(read.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(Encoded(read[i]), Encoded(records[i])) << "record " << i;

  std::string damaged = bytes;
  // One bit flipped 1 MB before the end, far past the first piece, must still fail the checksum,
  // and the failed read must leave the output empty.
  damaged[damaged.size() - (1 << 20)] ^= 0x01;
  WriteFileBytes(path, damaged);
  const Outcome failed = ReadRecordFile(path, kTestContent, read);
  EXPECT_EQ(failed.hr, MAPI_E_CORRUPT_DATA);
  EXPECT_NE(failed.message.find(L"checksum"), std::wstring::npos) << Narrow(failed.message);
  EXPECT_TRUE(read.empty());
}

TEST(DataFile, MissingFileIsEmpty) {
  CorvaneTest::TTempDirectory dir;
  // Pre-filled with one bag so the test shows that a missing file clears the output.
  std::vector<PropBag> read{PropBag{}};
  const Outcome outcome = ReadRecordFile(dir.File(L"none.dat"), kTestContent, read);
  // A missing file is S_FALSE, not an error: it reads as a file with no records.
  EXPECT_EQ(outcome.hr, S_FALSE);
  EXPECT_TRUE(read.empty());
}

TEST(DataFile, DamagedFilesAreReportedAndKept) {
  CorvaneTest::TTempDirectory dir;
  const std::wstring path = dir.File(L"profiles.dat");
  ProfileStore store(dir.Path());
  ASSERT_TRUE(store.Create(L"Work", L"exchange-online", true).Ok());
  ASSERT_TRUE(store.Create(L"Home", L"pst-only", false).Ok());
  const std::string good = ReadFileBytes(path);
  // A valid file has at least one payload byte after the header, which the payload-flip case
  // relies on to stay inside the payload.
  ASSERT_GT(good.size(), kDataHeaderSize);

  // Stores a 32-bit value little-endian: 0x7FFFFFF0 at offset 12 becomes the bytes F0 FF FF 7F at
  // offsets 12 to 15.
  const auto setU32 = [](std::string& AB, size_t AAt, uint32_t AV) {
    for (int i = 0; i < 4; ++i) AB[AAt + i] = static_cast<char>(AV >> (8 * i));
  };
  struct TCase {
    const char* Name;
    std::function<void(std::string&)> Damage;
    const wchar_t* Expected;  // part of the message
  };
  // The cases treat offset 0 as the magic, 4 as the format version, 8 as the content kind, 12 as
  // the payload length and 16 as the checksum; the flipped payload byte at size / 2 +
  // kDataHeaderSize / 2 always lies between the header and the end, because size >
  // kDataHeaderSize.
  const TCase cases[] = {
      {"cut short by a byte", [](std::string& b) { b.pop_back(); }, L"cut short"},
      {"cut inside the header", [](std::string& b) { b.resize(10); }, L"cut short"},
      {"empty", [](std::string& b) { b.clear(); }, L"cut short"},
      {"a payload byte flipped", [](std::string& b) { b[b.size() / 2 + kDataHeaderSize / 2] ^= 0x20; }, L"checksum"},
      {"the checksum changed", [&](std::string& b) { b[16] ^= 1; }, L"checksum"},
      {"wrong magic", [](std::string& b) { b[0] = 'X'; }, L"bad magic"},
      {"wrong version", [&](std::string& b) { setU32(b, 4, kDataFormatVersion + 1); }, L"unsupported format version"},
      {"another kind of data", [&](std::string& b) { setU32(b, 8, kTestContent); }, L"another kind"},
      {"bytes past the end", [](std::string& b) { b += "xyz"; }, L"past its end"},
      {"a length beyond the file", [&](std::string& b) { setU32(b, 12, 0x7FFFFFF0); }, L"cut short"},
      {"malformed records",
       [&](std::string& b) { b = EncodeDataFile(kProfilesContent, std::string("\x05\0\0\0\x01", 5)); }, L"malformed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bad = good;
    c.Damage(bad);
    WriteFileBytes(path, bad);
    std::vector<Profile> profiles;
    // Each damage must be reported as MAPI_E_CORRUPT_DATA naming the file and the reason, with no
    // profiles returned.
    const Outcome listed = store.List(profiles);
    EXPECT_EQ(listed.hr, MAPI_E_CORRUPT_DATA);
    EXPECT_NE(listed.message.find(path), std::wstring::npos) << Narrow(listed.message);
    EXPECT_NE(listed.message.find(c.Expected), std::wstring::npos) << Narrow(listed.message);
    EXPECT_TRUE(profiles.empty());
    // A change refuses too and leaves the file byte for byte.
    EXPECT_EQ(store.Create(L"Other", L"empty", false).hr, MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(store.Delete(L"Work").hr, MAPI_E_CORRUPT_DATA);
    // Neither refused change touched the damaged file.
    EXPECT_EQ(ReadFileBytes(path), bad);
  }
}

TEST(DataFile, UnreadableFileIsADiskError) {
  CorvaneTest::TTempDirectory dir;
  // A directory under the file's name cannot be read as a file, which must come back as a disk
  // error rather than as damage.
  ASSERT_TRUE(::CreateDirectoryW(dir.File(L"profiles.dat").c_str(), nullptr));
  std::vector<Profile> profiles;
  const Outcome listed = ProfileStore(dir.Path()).List(profiles);
  EXPECT_EQ(listed.hr, MAPI_E_DISK_ERROR);
  EXPECT_NE(listed.message.find(L"profiles.dat"), std::wstring::npos) << Narrow(listed.message);
  // The directory is still there after the failed listing.
  EXPECT_NE(::GetFileAttributesW(dir.File(L"profiles.dat").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A replacement that fails, and a write that stops short without an error (as on a full disk, which
// Wine reports as success), keep the old file and leave no temporary file.
TEST(DataFile, FailedReplaceKeepsTheOldFile) {
  const struct {
    const wchar_t* Fault;
    const wchar_t* Expected;  // part of the message
  } cases[] = {
      {kReplaceFault, L"replacing the file failed"},
      {kShortWriteFault, L"cannot write the temporary file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.Fault));
    CorvaneTest::TTempDirectory dir;
    const std::wstring path = dir.File(L"profiles.dat");
    ProfileStore store(dir.Path());
    ASSERT_TRUE(store.Create(L"Work", L"exchange-cached", true).Ok());
    const std::string before = ReadFileBytes(path);

    // The armed fault fails this one change; the later successful Create shows it does not outlast
    // the failed change.
    InjectFault(c.Fault, MAPI_E_DISK_ERROR);
    const Outcome failed = store.Create(L"Home", L"demo", false);
    EXPECT_EQ(failed.hr, MAPI_E_DISK_ERROR);
    EXPECT_NE(failed.message.find(path), std::wstring::npos) << Narrow(failed.message);
    EXPECT_NE(failed.message.find(c.Expected), std::wstring::npos) << Narrow(failed.message);
    // A failure the system reported as success must still not be worded as "error 0".
    EXPECT_EQ(failed.message.find(L"(error 0)"), std::wstring::npos) << Narrow(failed.message);
    EXPECT_EQ(ReadFileBytes(path), before);
    // The temporary file is gone: the directory holds profiles.dat only.
    WIN32_FIND_DATAW found{};
    // The pattern also matches temporary names that begin with profiles.dat, so a single match
    // means no temporary file remains.
    const HANDLE find = ::FindFirstFileW(dir.File(L"profiles.dat*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, L"profiles.dat");
    EXPECT_FALSE(::FindNextFileW(find, &found));
    ::FindClose(find);

    // The next change goes through.
    ASSERT_TRUE(store.Create(L"Home", L"demo", false).Ok());
    std::vector<Profile> profiles;
    ASSERT_TRUE(store.List(profiles).Ok());
    EXPECT_EQ(profiles.size(), 2u);
  }
}

// A short write is a full disk: the system's text for ERROR_DISK_FULL and how much was written.
TEST(DataFile, AShortWriteIsReportedAsAFullDisk) {
  CorvaneTest::TTempDirectory dir;
  const std::wstring path = dir.File(L"records.dat");
  InjectFault(kShortWriteFault, MAPI_E_DISK_ERROR);
  const Outcome failed = WriteDataFile(path, kTestContent, std::string(100, 'x'));
  EXPECT_EQ(failed.hr, MAPI_E_DISK_ERROR);
  const std::wstring total = std::to_wstring(kDataHeaderSize + 100);
  // The short write is expected to stop at half of header plus payload, rounded down by integer
  // division.
  const std::wstring half = std::to_wstring((kDataHeaderSize + 100) / 2);
  EXPECT_NE(failed.message.find(L"(" + half + L" of " + total + L" bytes written)"), std::wstring::npos)
      << Narrow(failed.message);
  EXPECT_NE(failed.message.find(L"(error " + std::to_wstring(ERROR_DISK_FULL) + L")"), std::wstring::npos)
      << Narrow(failed.message);
  // A failed first write leaves no file at all, not a partial one.
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Large strings and binaries read from a file stay there until first used: they read back as they
// were written (from their new places once the file is written again whole), and a value whose file
// another writer replaced since reads as MAPI_E_CORRUPT_DATA and is never written in place of the
// lost bytes.
TEST(DataFile, LargeValuesStayInTheFileUntilUsedAndFollowAWholeWrite) {
  constexpr ULONG kSmall = PROP_TAG(PT_UNICODE, 0x6601);
  constexpr ULONG kBody = PROP_TAG(PT_UNICODE, 0x6602);
  constexpr ULONG kBlob = PROP_TAG(PT_BINARY, 0x6603);
  constexpr ULONG kText = PROP_TAG(PT_STRING8, 0x6604);
  std::wstring body(3000, L'\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<wchar_t>(L'a' + i % 26);
  // Exactly kDeferredValueBytes long, while the text is one byte shorter and stays in memory: a
  // value of that size or larger stays in the file.
  std::string blob(kDeferredValueBytes, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 13);
  const std::string text(kDeferredValueBytes - 1, 'x');  // one byte short: kept in memory
  // Each body ends in its record's index, so values read from the wrong place would not compare
  // equal.
  std::vector<PropBag> records(3);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Put(kSmall, StoredValue::Unicode(kSmall, L"record " + std::to_wstring(i)));
    records[i].Put(kBody, StoredValue::Unicode(kBody, body + std::to_wstring(i)));
    records[i].Put(kBlob, StoredValue::Binary(kBlob, blob.data(), blob.size()));
    records[i].Put(kText, StoredValue::String8(kText, text));
  }
  CorvaneTest::TTempDirectory dir;
  const std::wstring path = dir.File(L"values.dat");
  ASSERT_EQ(WriteRecordFile(path, kTestContent, records, 1).hr, S_OK);
  std::vector<PropBag> read;
  ASSERT_EQ(ReadRecordFile(path, kTestContent, read).hr, S_OK);
  ASSERT_EQ(read.size(), records.size());
  // A non-null Source means the value still refers to its bytes in the file instead of holding
  // them.
  const auto deferred = [](const PropBag& ABag, ULONG ATag) { return ABag.Find(PROP_ID(ATag))->value.Source(); };
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(deferred(read[i], kSmall), nullptr);
    EXPECT_EQ(deferred(read[i], kText), nullptr);
    ASSERT_NE(deferred(read[i], kBody), nullptr);
    ASSERT_NE(deferred(read[i], kBlob), nullptr);
    // Sizes are known before the value is read, and equal those of the value in memory.
    for (const ULONG tag : {kBody, kBlob})
      EXPECT_EQ(read[i].Find(PROP_ID(tag))->value.Size(), records[i].Find(PROP_ID(tag))->value.Size());
    // Encoding a bag with values still in the file must give the same bytes as the in-memory
    // original.
    EXPECT_EQ(Encoded(read[i]), Encoded(records[i]));
  }
  // Asking for the value reads it from the file.
  EXPECT_EQ(std::wstring(read[1].ValueOf(kBody)->Value.lpszW), body + L"1");

  // Written again whole (as a store's change is): the values now come from their places in the new
  // file, which holds more in front of them.
  std::vector<PropBag> grown = read;
  // Record 0 put in front shifts every later record, so the deferred values in read end up at new
  // offsets in the rewritten file.
  grown.insert(grown.begin(), records[0]);
  ASSERT_EQ(WriteRecordFile(path, kTestContent, grown, 2).hr, S_OK);
  // This body had not been used before the rewrite, so it is read from its new place in generation
  // 2.
  EXPECT_EQ(std::wstring(read[2].ValueOf(kBody)->Value.lpszW), body + L"2");
  const SPropValue* moved = read[0].ValueOf(kBlob);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved->Value.bin.lpb), moved->Value.bin.cb), blob);
  std::vector<PropBag> again;
  ASSERT_EQ(ReadRecordFile(path, kTestContent, again).hr, S_OK);
  ASSERT_EQ(again.size(), grown.size());
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(Encoded(again[i]), Encoded(grown[i])) << "record " << i;

  // Another writer replaces the file: values not read before are gone from this content, and say so.
  ASSERT_EQ(WriteRecordFile(path, kTestContent, records, 3).hr, S_OK);
  const SPropValue& lost = again[3].Find(PROP_ID(kBody))->value.Value();
  // A lost value reads as PT_ERROR under the same property id, carrying MAPI_E_CORRUPT_DATA.
  EXPECT_EQ(lost.ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(kBody)));
  EXPECT_EQ(lost.Value.err, MAPI_E_CORRUPT_DATA);
  PayloadWriter out;
  // Encoding a bag holding lost values is refused rather than written out with the error in their
  // place.
  EXPECT_EQ(WriteBag(again[2], out), MAPI_E_CORRUPT_DATA);
  const std::string kept = ReadFileBytes(path);
  // The whole write is refused before the file is replaced, so generation 3 stays byte for byte.
  const Outcome refused = WriteRecordFile(path, kTestContent, again, 4);
  EXPECT_EQ(refused.hr, MAPI_E_CORRUPT_DATA);
  EXPECT_NE(refused.message.find(L"values.dat"), std::wstring::npos) << Narrow(refused.message);
  EXPECT_EQ(ReadFileBytes(path), kept);
}
