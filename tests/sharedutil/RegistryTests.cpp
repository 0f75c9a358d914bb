// TRegistryKey: the string values the library reads (mail client, Office, time zones) by type.
#include "Shared.Util.Registry.h"

#include "RegistryValue.h"

#include <gtest/gtest.h>

#include <string>

using namespace Shared;

namespace {

constexpr wchar_t kKey[] = L"Software\\CorvaneTest\\Registry";

TEST(TRegistryKey, ReadsTheFirstStringOfTheAskedType) {
  struct TCase {
    const wchar_t* Name;
    std::wstring Stored;
    DWORD StoredType;
    DWORD AskedType;
    std::wstring Expected;
  };
  const TCase cases[] = {
      {L"Plain", L"plain text", REG_SZ, REG_SZ, L"plain text"},
      {L"", L"the default value", REG_SZ, REG_SZ, L"the default value"},
      {L"Expand", L"%WINDIR%\\mapi.dll", REG_EXPAND_SZ, REG_SZ, L"%WINDIR%\\mapi.dll"},  // not expanded
      {L"Multi", std::wstring(L"first\0second\0", 13), REG_MULTI_SZ, REG_MULTI_SZ, L"first"},
      {L"MultiAsText", std::wstring(L"first\0second\0", 13), REG_MULTI_SZ, REG_SZ, L""},
      {L"TextAsMulti", L"plain text", REG_SZ, REG_MULTI_SZ, L""},
  };
  for (const TCase& test : cases) {
    CorvaneTest::TRegistryValue value(HKEY_CURRENT_USER, kKey, test.Name);
    ASSERT_TRUE(value.SetString(test.Stored, test.StoredType)) << test.Name;
    const TRegistryKey key(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(key) << test.Name;
    EXPECT_EQ(key.ReadString(test.Name, test.AskedType), test.Expected) << test.Name;
  }
}

TEST(TRegistryKey, MissingKeysValuesAndOtherTypesReadEmpty) {
  CorvaneTest::TRegistryValue number(HKEY_CURRENT_USER, kKey, L"Number");
  ASSERT_TRUE(number.SetDword(7));
  const TRegistryKey key(HKEY_CURRENT_USER, kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.ReadString(L"Number"), L"");
  EXPECT_EQ(key.ReadString(L"Absent"), L"");
  EXPECT_TRUE(key.ReadBinary(L"Number").empty());

  const TRegistryKey missing(HKEY_CURRENT_USER, std::wstring(kKey) + L"\\Absent");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.ReadString(L""), L"");
  EXPECT_TRUE(missing.ReadBinary(L"TZI").empty());
}

}  // namespace
