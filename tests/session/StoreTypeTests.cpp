// Store kinds by provider and the path of a personal-folders file read from its entry identifier.
#include "SessionFixture.h"

#include <cstring>

namespace SessionTest {
namespace {

TBytes Bytes(const MAPIUID& AUID) { return TBytes(AUID.ab, AUID.ab + sizeof(AUID.ab)); }

TEST(StoreType, IsDecidedByTheProviderAlone) {
  const struct {
    TBytes Provider;
    TStoreType Type;
  } cases[] = {
      {Bytes(MSPST_UID_PROVIDER), stLocalPersonal},
      {Bytes(pbExchangeProviderPrimaryUserGuid), stExchangePrivate},
      {Bytes(pbExchangeProviderDelegateGuid), stExchangeDelegate},
      {Bytes(pbExchangeProviderPublicGuid), stExchangePublic},
      {Bytes(pbExchangeProviderXportGuid), stUndefined},
      {{}, stUndefined},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreTypeOfProvider(c.Provider), c.Type);
  TBytes longer = Bytes(pbExchangeProviderPrimaryUserGuid);
  longer.push_back(0);
  EXPECT_EQ(StoreTypeOfProvider(longer), stUndefined) << "only 16 bytes name a provider";
  longer.resize(15);
  EXPECT_EQ(StoreTypeOfProvider(longer), stUndefined);
}

// Flags, the provider UID and a provider header of 2 bytes, then AHeadTail (from offset 22) and
// the path in the given form.
TBytes PstEntryID(const TBytes& AHeadTail, const std::wstring& APath, bool AWide) {
  TBytes id(22, 0x11);
  std::memcpy(id.data() + 4, MSPST_UID_PROVIDER.ab, 16);
  for (const uint8_t b : AHeadTail) id.push_back(b);
  for (const wchar_t c : APath) {
    id.push_back(static_cast<uint8_t>(c & 0xFF));
    if (AWide) id.push_back(static_cast<uint8_t>(c >> 8));
  }
  id.resize(id.size() + (AWide ? 2 : 1), 0);
  return id;
}

TEST(StoreType, FileLocationFromWideAndAnsiIdentifiers) {
  const TBytes head{0x07, 0x00};  // a provider byte, then the zero byte the scan starts after
  const struct {
    std::wstring Path;
    bool Wide;
  } cases[] = {
      {L"C:\\Mail\\archive.pst", true},
      {L"\\\\server\\share\\mail.pst", true},
      {L"C:\\Mail\\Caf\u00E9.pst", false},
      {L"\\\\server\\share\\old.pst", false},
      {L"d:\\x.pst", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PersonalStoreFileLocation(PstEntryID(head, c.Path, c.Wide)), c.Path) << (c.Wide ? "wide" : "ANSI");

  // A path before the first zero byte from offset 22 is not looked at, one after it is.
  TBytes early = PstEntryID({}, L"C:\\early.pst", false);
  EXPECT_EQ(PersonalStoreFileLocation(early), L"") << "the scan starts after the path's terminator";
  EXPECT_EQ(PersonalStoreFileLocation(PstEntryID({0x00, 'x', 'y'}, L"E:\\later.pst", true)), L"E:\\later.pst");
  EXPECT_EQ(PersonalStoreFileLocation(PstEntryID(head, L"no path here", false)), L"");
  EXPECT_EQ(PersonalStoreFileLocation(TBytes(21, 0)), L"");
}

}  // namespace
}  // namespace SessionTest
