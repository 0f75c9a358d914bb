// The container helpers (open flags, interfaces, object types, the open-with-retry rule), folder
// paths, and hierarchy rows read through TMAPIFolders from a simulator table.
#include "SessionFixture.h"

#include <memory>

namespace SessionTest {
namespace {

TEST(Container, AccessLevelsInterfacesAndObjectTypes) {
  EXPECT_EQ(AccessLevelToFlags(alReadOnly), 0u);
  EXPECT_EQ(AccessLevelToFlags(alReadWrite), MAPI_MODIFY);
  EXPECT_EQ(AccessLevelToFlags(alBestAccess), MAPI_BEST_ACCESS);

  const std::pair<TMAPIObjType, const IID*> interfaces[] = {
      {omSTORE, &IID_IMsgStore},  {omFOLDER, &IID_IMAPIFolder}, {omABCONT, &IID_IABContainer},
      {omMESSAGE, &IID_IMessage}, {omMAILUSER, &IID_IMailUser}, {omDISTLIST, &IID_IDistList},
      {omUndefined, nullptr},     {omADDRBOOK, nullptr},        {omATTACH, nullptr},
      {omPROFSECT, nullptr},      {omSESSION, nullptr},         {omFORMINFO, nullptr},
  };
  for (const auto& [type, iid] : interfaces) {
    const IID* got = ObjTypeToInterface(type);
    if (iid == nullptr)
      EXPECT_EQ(got, nullptr) << int(type);
    else
      EXPECT_TRUE(got != nullptr && *got == *iid) << int(type);
  }

  for (ULONG type = 0; type <= 13; ++type) {
    const bool kept = type == 1 || type == 3 || type == 4 || type == 5 || type == 6 || type == 8;
    EXPECT_EQ(MAPIObjTypeToObjType(type), kept ? static_cast<TMAPIObjType>(type) : omUndefined) << type;
  }
}

struct TRetryCase {
  const char* Name;
  ULONG Flags;
  std::vector<HRESULT> Answers;  // of the provider, call by call
  std::vector<ULONG> Calls;      // the flags of each call
  HRESULT Result;
};

class OpenRetry : public ::testing::TestWithParam<TRetryCase> {};

TEST_P(OpenRetry, DropsRefusedFlagsInOrder) {
  const TRetryCase& c = GetParam();
  std::vector<ULONG> calls;
  const HRESULT result = OpenWithRetry(
      [&](ULONG AFlags) {
        calls.push_back(AFlags);
        return calls.size() <= c.Answers.size() ? c.Answers[calls.size() - 1] : E_UNEXPECTED;
      },
      c.Flags);
  EXPECT_EQ(calls, c.Calls);
  EXPECT_EQ(result, c.Result);
}

constexpr ULONG kModify = 0x1, kBest = 0x10, kNoCache = 0x200;

INSTANTIATE_TEST_SUITE_P(
    Container, OpenRetry,
    ::testing::Values(
        TRetryCase{"Success", kModify | kNoCache, {S_OK}, {kModify | kNoCache}, S_OK},
        TRetryCase{
            "NoCacheRefused", kModify | kNoCache, {MAPI_E_UNKNOWN_FLAGS, S_OK}, {kModify | kNoCache, kModify}, S_OK},
        TRetryCase{"FailOneProvider", kNoCache, {MAPI_E_FAILONEPROVIDER, S_OK}, {kNoCache, 0}, S_OK},
        TRetryCase{"UnknownFlagsWithoutNoCache", kModify, {MAPI_E_UNKNOWN_FLAGS}, {kModify}, MAPI_E_UNKNOWN_FLAGS},
        TRetryCase{"ReadOnlyFolder",
                   kModify | kNoCache,
                   {MAPI_E_UNKNOWN_FLAGS, E_ACCESSDENIED, S_OK},
                   {kModify | kNoCache, kModify, 0},
                   S_OK},
        TRetryCase{"BestAccessLast",
                   kModify | kBest,
                   {E_ACCESSDENIED, E_ACCESSDENIED, S_OK},
                   {kModify | kBest, kBest, 0},
                   S_OK},
        TRetryCase{"StillDenied", kBest, {E_ACCESSDENIED, E_ACCESSDENIED}, {kBest, 0}, E_ACCESSDENIED},
        TRetryCase{"OtherFailure", kModify | kNoCache, {MAPI_E_NOT_FOUND}, {kModify | kNoCache}, MAPI_E_NOT_FOUND}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(FolderPath, SplitsAtBackslashesAndDropsEmptyParts) {
  const std::pair<std::wstring, std::vector<std::wstring>> cases[] = {
      {L"", {}},
      {L"\\\\", {}},
      {L"Inbox", {L"Inbox"}},
      {L"\\Top\\\\Middle\\Leaf\\", {L"Top", L"Middle", L"Leaf"}},
      {L" Top \\ Leaf", {L"Top", L"Leaf"}},
      {L"A\\ \\B", {L"A", L"", L"B"}},
  };
  for (const auto& [path, parts] : cases) EXPECT_EQ(FolderPathParts(path), parts) << path.size();
  EXPECT_TRUE(SameTextAscii(L"SCHEDULE+ Free Busy", L"schedule+ FREE busy"));
  EXPECT_FALSE(SameTextAscii(L"Caf\u00C9", L"caf\u00E9")) << "only A to Z fold";
  EXPECT_FALSE(SameTextAscii(L"Inbox", L"Inbox2"));
}

// A hierarchy table in the simulator: a full row, and a row with nothing but its name.
class FolderRows : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMAPILoaded();
    FFull[0].ulPropTag = PR_ENTRYID;
    FFull[0].Value.bin = {static_cast<ULONG>(FEntryID.size()), FEntryID.data()};
    FFull[1].ulPropTag = PR_DISPLAY_NAME_W;
    FFull[1].Value.lpszW = const_cast<wchar_t*>(L"Calendar");
    FFull[2].ulPropTag = PR_CONTAINER_CLASS_W;
    FFull[2].Value.lpszW = const_cast<wchar_t*>(L"IPF.Appointment.Birthday");
    FFull[3].ulPropTag = PR_CONTENT_COUNT;
    FFull[3].Value.l = 12;
    FFull[4].ulPropTag = PR_CONTENT_UNREAD;
    FFull[4].Value.l = 3;
    FFull[5].ulPropTag = PR_SUBFOLDERS;
    FFull[5].Value.b = 1;
    FFull[6].ulPropTag = PR_ATTR_HIDDEN;
    FFull[6].Value.b = 1;
    FFull[7].ulPropTag = PR_ACCESS;
    FFull[7].Value.l = 0x02 | 0x08 | 0x20;
    FFull[8].ulPropTag = PR_COMMENT_W;
    FFull[8].Value.lpszW = const_cast<wchar_t*>(L"dates");
    FFull[9].ulPropTag = PR_PARENT_ENTRYID;
    FFull[9].Value.bin = {static_cast<ULONG>(FParentID.size()), FParentID.data()};
    FBare[0].ulPropTag = PR_DISPLAY_NAME_W;
    FBare[0].Value.lpszW = const_cast<wchar_t*>(L"Bare");
    const MAPISimRow rows[] = {{0, 10, FFull}, {0, 1, FBare}};
    TComPtr<IUnknown> unknown;
    uint32_t id = 0;
    ASSERT_EQ(MAPISIM_FN(MAPISimCreateTable)(rows, 2, nullptr, 0, &id, unknown.put()), S_OK);
    ASSERT_EQ(unknown.QueryInterface(IID_IMAPITable, FTable), S_OK);
  }

  TBytes FEntryID{0, 0, 0, 0, 0xAB, 0xCD};
  TBytes FParentID{0, 0, 0, 0, 0x01};
  SPropValue FFull[10]{};
  SPropValue FBare[1]{};
  TComPtr<IMAPITable> FTable;
};

TEST_F(FolderRows, ReadTheStandardColumns) {
  TMAPIFolders folders(FTable.get());
  const std::vector<ULONG> columns = folders.GetColumnsTags();
  ASSERT_EQ(columns.size(), 17u);
  EXPECT_EQ(columns.front(), PR_INSTANCE_KEY);
  EXPECT_EQ(columns.back(), PR_ACCESS);
  ASSERT_EQ(folders.GetCount(), 2);

  TMAPIFolderFields* full = folders.GetMAPIFoldersField(0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->GetOwner(), &folders);
  EXPECT_EQ(full->GetEntryID(), FEntryID);
  EXPECT_EQ(full->GetDisplayName(), L"Calendar");
  EXPECT_EQ(full->GetFolderClass(), L"IPF.Appointment.Birthday");
  EXPECT_EQ(full->GetFolderType(), Shared::oFolderCalendar);
  EXPECT_EQ(full->GetComment(), L"dates");
  EXPECT_EQ(full->GetParentEntryID(), FParentID);
  EXPECT_EQ(full->GetContentCount(), 12);
  EXPECT_EQ(full->GetContentUnreadCount(), 3);
  EXPECT_TRUE(full->GetHasSubFolders());
  EXPECT_TRUE(full->GetHidden());
  TAccessControlSet access;
  for (const TAccessControl right : {acRead, acHierarchy, acAssociated}) access.Include(right);
  EXPECT_EQ(full->GetAccess(), access);

  TMAPIFolderFields* bare = folders.GetMAPIFoldersField(1);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetFolderClass(), L"");
  EXPECT_EQ(bare->GetFolderType(), Shared::oFolderUndefined);
  EXPECT_TRUE(bare->GetEntryID().empty());
  EXPECT_TRUE(bare->GetStoreEntryID().empty());
  EXPECT_EQ(bare->GetContentCount(), 0);
  EXPECT_FALSE(bare->GetHasSubFolders());
  EXPECT_TRUE(bare->GetAccess().IsEmpty());
}

TEST_F(FolderRows, WithoutAnOwningFolderNoRowOpens) {
  TMAPIFolders folders(FTable.get());
  EXPECT_EQ(folders.GetMAPIFolder(0), nullptr);
  EXPECT_EQ(folders.GetMAPIFolder(1), nullptr);
  EXPECT_EQ(MessageOf([&] { folders.GetMAPIFolder(2); }), L"Index was out of range.");
  folders.Refresh(false);
  EXPECT_EQ(folders.GetMAPIFolder(0), nullptr);
}

}  // namespace
}  // namespace SessionTest
