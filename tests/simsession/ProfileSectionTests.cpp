// Profile sections as the library reads them: the service's section, the Exchange section it names,
// and the global section, for an online and a cached mailbox and for personal folders.
#include "SimSession.h"

using namespace SimSession;

namespace {

TRef<IProfSect> OpenSection(IMAPISession* ASession, const MAPIUID& AUid, ULONG AFlags = 0, HRESULT AExpected = S_OK) {
  TRef<IProfSect> section;
  EXPECT_EQ(ASession->OpenProfileSection(const_cast<LPMAPIUID>(&AUid), nullptr, AFlags, section.put()), AExpected);
  return section;
}

MAPIUID UidOf(const std::vector<BYTE>& ABytes) {
  MAPIUID uid{};
  EXPECT_EQ(ABytes.size(), sizeof uid.ab);
  if (ABytes.size() == sizeof uid.ab) std::memcpy(uid.ab, ABytes.data(), sizeof uid.ab);
  return uid;
}

// A property as text: numbers in decimal, strings as they are, "absent" for MAPI_E_NOT_FOUND.
std::wstring Read(IProfSect* ASection, ULONG ATag) {
  TValue value;
  GetOne(ASection, ATag, value);
  const SPropValue* v = value.Value.get();
  if (!v) return L"no value";
  if (PROP_TYPE(v->ulPropTag) == PT_ERROR) return v->Value.err == MAPI_E_NOT_FOUND ? L"absent" : L"error";
  if (PROP_TYPE(ATag) == PT_LONG) return std::to_wstring(v->Value.l);
  if (PROP_TYPE(ATag) == PT_UNICODE) return v->Value.lpszW;
  return L"bytes " + std::to_wstring(v->Value.bin.cb);
}

}  // namespace

TEST(ProfileSections, ExchangeConfigurationOfOnlineCachedAndPersonalProfiles) {
  TSimData data;
  struct TCase {
    const wchar_t* Kind;
    std::wstring Flags;  // PR_PROFILE_CONFIG_FLAGS of the Exchange and the global section
    bool OfflinePath;    // PR_PROFILE_OFFLINE_STORE_PATH_W: the mailbox's file
  };
  const TCase cases[] = {
      {L"exchange-online", L"0", false},
      {L"exchange-cached", L"384", true},  // 0x180
      {L"pst-only", L"absent", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Kind));
    CreateProfile(c.Kind, c.Kind);
    TRef<IMAPISession> session = LogonTo(c.Kind);
    ASSERT_TRUE(session);
    // As the library finds it: the default store's row names the service.
    TRows rows;
    ASSERT_NO_FATAL_FAILURE(ReadStoreTable(session.get(), 0, {PR_ENTRYID, PR_MDB_PROVIDER, PR_SERVICE_UID}, rows));
    ASSERT_GE(rows.Count(), 1u);
    const TRef<IProfSect> service = OpenSection(session.get(), UidOf(Bytes(Find(rows[0], PR_SERVICE_UID))));
    ASSERT_TRUE(service);
    const std::wstring path = StoreFile(c.Kind, 0);
    const bool exchange = c.Flags != L"absent";
    EXPECT_EQ(Read(service.get(), kTagEmsmdbSection), exchange ? L"bytes 16" : L"absent");
    EXPECT_EQ(Read(service.get(), kTagPstPath), exchange ? L"absent" : path);
    EXPECT_EQ(Read(service.get(), PR_SERVICE_NAME_W), exchange ? L"MSEMS" : L"MSUPST MS");
    std::vector<TRef<IProfSect>> holders;
    if (exchange) {
      TValue uid;
      GetOne(service.get(), kTagEmsmdbSection, uid);
      holders.push_back(OpenSection(session.get(), UidOf(Bytes(uid.Value.get()))));
    }
    holders.push_back(OpenSection(session.get(), kGlobalSection));
    for (const TRef<IProfSect>& section : holders) {
      ASSERT_TRUE(section);
      EXPECT_EQ(Read(section.get(), kTagConfigFlags), c.Flags);
      EXPECT_EQ(Read(section.get(), kTagOfflinePath), c.OfflinePath ? path : L"absent");
    }
  }
}

TEST(ProfileSections, UnknownSectionsAndWriteAccess) {
  TSimData data;
  CreateProfile(L"Work", L"exchange-online", true);
  TRef<IMAPISession> session = LogonTo(L"Work");
  ASSERT_TRUE(session);
  const MAPIUID unknown = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  OpenSection(session.get(), unknown, 0, MAPI_E_NOT_FOUND);
  OpenSection(session.get(), kProfileInstance, 0x00400000, MAPI_E_UNKNOWN_FLAGS);
  SPropValue value{PR_COMMENT_W, 0, {}};
  value.Value.lpszW = const_cast<wchar_t*>(L"note");
  for (const ULONG flags : {0ul, static_cast<ULONG>(MAPI_MODIFY)}) {
    SCOPED_TRACE(flags);
    TRef<IProfSect> section = OpenSection(session.get(), kGlobalSection, flags);
    ASSERT_TRUE(section);
    TBuffer<SPropProblemArray> problems;
    const HRESULT hr = section->SetProps(1, &value, problems.put());
    if (flags)
      EXPECT_EQ(hr, S_OK);
    else
      EXPECT_TRUE(FAILED(hr));
  }
}
