// OpenProperty with IID_IStream: reading binary and string values, writing with MAPI_CREATE |
// MAPI_MODIFY (visible once Commit returns), object properties, refused types, and the IStream methods.
#include "SimProp.h"

using namespace SimProp;

namespace {

std::vector<BYTE> Bytes(const void* AData, size_t ACb) {
  const auto* p = static_cast<const BYTE*>(AData);
  return std::vector<BYTE>(p, p + ACb);
}

TEST(Stream, ReadsALargeValueInChunks) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::wstring text;
  for (int i = 0; i < 20000; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_BODY_W, text.c_str())}).empty());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_BODY_W, 0);
  ASSERT_TRUE(stream);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, text.size() * sizeof(wchar_t));
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(ReadAll(stream.get()), Bytes(text.data(), text.size() * sizeof(wchar_t)));
}

struct TReadCase {
  const char* Name;
  ULONG Tag;
  const char* Expected;  // the bytes; for PT_UNICODE the UTF-16 of the ASCII text
};
void PrintTo(const TReadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ReadAs : public ::testing::TestWithParam<TReadCase> {};

TEST_P(ReadAs, GivesTheValueInTheAskedWidthWithoutTerminator) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"wide text"), Ansi(PR_BODY_A, "ansi text")}).empty());
  const TCom<IStream> stream = OpenStream(prop.get(), GetParam().Tag, 0);
  ASSERT_TRUE(stream);
  const std::string expected = GetParam().Expected;
  std::vector<BYTE> bytes;
  if (PROP_TYPE(GetParam().Tag) == PT_UNICODE) {
    const std::wstring wide(expected.begin(), expected.end());
    bytes = Bytes(wide.data(), wide.size() * sizeof(wchar_t));
  } else {
    bytes = Bytes(expected.data(), expected.size());
  }
  EXPECT_EQ(ReadAll(stream.get()), bytes);
}

const TReadCase kReadCases[] = {
    {"WideAsWide", PR_SUBJECT_W, "wide text"},
    {"WideAsAnsi", PR_SUBJECT_A, "wide text"},
    {"AnsiAsAnsi", PR_BODY_A, "ansi text"},
    {"AnsiAsWide", PR_BODY_W, "ansi text"},
};

INSTANTIATE_TEST_SUITE_P(OpenProperty, ReadAs, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRefuseCase {
  const char* Name;
  ULONG Tag;
  ULONG Flags;
  HRESULT Expected;
};
void PrintTo(const TRefuseCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class Refuse : public ::testing::TestWithParam<TRefuseCase> {};

TEST_P(Refuse, AnswersTheDocumentedError) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Long(PR_IMPORTANCE, 2), Wide(PR_SUBJECT_W, L"s")}).empty());
  const TCom<IStream> stream = OpenStream(prop.get(), GetParam().Tag, GetParam().Flags, GetParam().Expected);
  EXPECT_FALSE(stream);
}

const TRefuseCase kRefuseCases[] = {
    {"Long", PR_IMPORTANCE, 0, MAPI_E_NO_SUPPORT},
    {"LongToWrite", PR_IMPORTANCE, MAPI_CREATE | MAPI_MODIFY, MAPI_E_NO_SUPPORT},
    {"Time", PR_CREATION_TIME, 0, MAPI_E_NO_SUPPORT},
    {"Boolean", PROP_TAG(PT_BOOLEAN, 0x0E1B), MAPI_CREATE | MAPI_MODIFY, MAPI_E_NO_SUPPORT},
    {"Guid", PROP_TAG(PT_CLSID, 0x6800), MAPI_CREATE | MAPI_MODIFY, MAPI_E_NO_SUPPORT},
    {"MultiValued", PROP_TAG(PT_MV_BINARY, 0x6801), MAPI_CREATE | MAPI_MODIFY, MAPI_E_NO_SUPPORT},
    {"MissingWithoutCreate", PR_BODY_W, MAPI_MODIFY, MAPI_E_NOT_FOUND},
    {"OtherTypeOfThatId", PROP_TAG(PT_BINARY, 0x0037), 0, MAPI_E_NOT_FOUND},
    {"CreateWithoutModify", PR_BODY_W, MAPI_CREATE, MAPI_E_INVALID_PARAMETER},
    {"ComputedToWrite", PR_RECORD_KEY, MAPI_MODIFY, MAPI_E_COMPUTED},
    {"UnknownFlag", PR_SUBJECT_W, 0x1000, MAPI_E_UNKNOWN_FLAGS},
};

INSTANTIATE_TEST_SUITE_P(OpenProperty, Refuse, ::testing::ValuesIn(kRefuseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Stream, OtherInterfacesAreNotSupported) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(prop->OpenProperty(PR_ATTACH_DATA_OBJ, &kIID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, &object),
            MAPI_E_INTERFACE_NOT_SUPPORTED);
  EXPECT_EQ(object, nullptr);
}

TEST(Stream, WritesBecomeVisibleOnCommit) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_BODY_W, MAPI_CREATE | MAPI_MODIFY);
  ASSERT_TRUE(stream);
  const std::wstring text = L"committed body";
  ULONG written = 0;
  ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(wchar_t)), &written), S_OK);
  EXPECT_EQ(written, text.size() * sizeof(wchar_t));
  EXPECT_EQ(GetOne(prop.get(), PR_BODY_W).Value->Value.err, MAPI_E_NOT_FOUND);
  ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_BODY_W).Value), text);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_BODY_A).Value), text);
}

TEST(Stream, ReleaseWithoutCommitAndRevertDiscardWrites) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Ansi(PR_BODY_A, "original")}).empty());
  {
    const TCom<IStream> stream = OpenStream(prop.get(), PR_BODY_A, MAPI_CREATE | MAPI_MODIFY);
    ASSERT_EQ(stream->Write("lost", 4, nullptr), S_OK);
  }
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_BODY_A).Value), L"original");
  const TCom<IStream> stream = OpenStream(prop.get(), PR_BODY_A, MAPI_MODIFY);
  ASSERT_EQ(stream->Write("ORIG", 4, nullptr), S_OK);
  ASSERT_EQ(stream->Revert(), S_OK);
  LARGE_INTEGER start{};
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  const std::vector<BYTE> text = ReadAll(stream.get());
  EXPECT_EQ(std::string(text.begin(), text.end()), "original");
}

TEST(Stream, SeekSetSizeAndTrailingTerminators) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_SUBJECT_A, MAPI_CREATE | MAPI_MODIFY);
  ASSERT_EQ(stream->Write("Hello, world", 13, nullptr), S_OK);  // with its terminator
  LARGE_INTEGER back{};
  back.QuadPart = -6;
  ULARGE_INTEGER at{};
  ASSERT_EQ(stream->Seek(back, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 7u);
  ASSERT_EQ(stream->Write("there", 5, nullptr), S_OK);
  ULARGE_INTEGER size{};
  size.QuadPart = 20;  // grows with zero bytes, which are no text either
  ASSERT_EQ(stream->SetSize(size), S_OK);
  back.QuadPart = -100;
  EXPECT_EQ(stream->Seek(back, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(Describe(*GetOne(prop.get(), PR_SUBJECT_W).Value), L"Hello, there");
}

TEST(Stream, ClonesShareTheContentWithTheirOwnPosition) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::vector<BYTE> bytes{1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(Set(prop.get(), {Bin(PR_RTF_COMPRESSED, bytes)}).empty());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_RTF_COMPRESSED, MAPI_MODIFY);
  BYTE two[2];
  ASSERT_EQ(stream->Read(two, 2, nullptr), S_OK);
  IStream* raw = nullptr;
  ASSERT_EQ(stream->Clone(&raw), S_OK);
  const TCom<IStream> clone(raw);
  ASSERT_EQ(stream->Write("\x09", 1, nullptr), S_OK);  // seen by the clone, at its own position
  EXPECT_EQ(ReadAll(clone.get()), (std::vector<BYTE>{9, 4, 5, 6}));
  EXPECT_EQ(ReadAll(stream.get()), (std::vector<BYTE>{4, 5, 6}));
}

TEST(Stream, CopyToAnotherStream) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  std::vector<BYTE> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i % 251);
  ASSERT_TRUE(Set(prop.get(), {Bin(PR_RTF_COMPRESSED, bytes)}).empty());
  const TCom<IStream> source = OpenStream(prop.get(), PR_RTF_COMPRESSED, 0);
  const TCom<IMAPIProp> other = NewProp(FreshStore());
  const TCom<IStream> target = OpenStream(other.get(), PR_RTF_COMPRESSED, MAPI_CREATE | MAPI_MODIFY);
  ULARGE_INTEGER all{}, read{}, written{};
  all.QuadPart = ~0ull;
  ASSERT_EQ(source->CopyTo(target.get(), all, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, bytes.size());
  EXPECT_EQ(written.QuadPart, bytes.size());
  ASSERT_EQ(target->Commit(STGC_DEFAULT), S_OK);
  const TOne copied = GetOne(other.get(), PR_RTF_COMPRESSED);
  ASSERT_EQ(copied.Hr, S_OK);
  EXPECT_EQ(Bytes(copied.Value->Value.bin.lpb, copied.Value->Value.bin.cb), bytes);
}

TEST(Stream, StatNamesTheStreamAndTellsItsMode) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_BODY_W, MAPI_CREATE | MAPI_MODIFY);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_STREQ(stat.pwcsName, L"0x1000001F");
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.grfMode & 3, static_cast<DWORD>(STGM_READWRITE));
}

TEST(Stream, AnInjectedSuccessMakesAShortWrite) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const TCom<IStream> stream = OpenStream(prop.get(), PR_RTF_COMPRESSED, MAPI_CREATE | MAPI_MODIFY);
  ASSERT_EQ(MAPISimInjectFault(L"IStream::Write", S_OK), S_OK);
  ULONG written = 99;
  EXPECT_EQ(stream->Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(stream->Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
}

TEST(ObjectProperty, OpensAsAStreamAndIsListedButNotReturnedByGetProps) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  const ULONG tag = PR_ATTACH_DATA_OBJ;
  {
    const TCom<IStream> stream = OpenStream(prop.get(), tag, MAPI_CREATE | MAPI_MODIFY);
    ASSERT_EQ(stream->Write("OLE", 3, nullptr), S_OK);
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_TRUE(Has(PropList(prop.get(), 0), tag));
  const TOne one = GetOne(prop.get(), tag);
  EXPECT_EQ(one.Hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(one.Value->Value.err, MAPI_E_NO_SUPPORT);
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(prop->GetProps(nullptr, 0, &count, &values), S_OK);
  TBuffer<SPropValue> owner(values);
  for (ULONG i = 0; i < count; ++i) EXPECT_NE(PROP_ID(values[i].ulPropTag), PROP_ID(tag));
  const TCom<IStream> reader = OpenStream(prop.get(), tag, 0);
  EXPECT_EQ(ReadAll(reader.get()), (std::vector<BYTE>{'O', 'L', 'E'}));
}

}  // namespace
