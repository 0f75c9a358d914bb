// Shared by the session-layer tests: the toolchain's MAPI headers (the simulator's own side of the
// boundary), a data directory of the test's own with MAPI initialised, holders, and readers of
// tables and properties.
#pragma once

#include "SimAudit.h"
#include "SimMapi.h"

#include <cstring>
#include <string>
#include <vector>

namespace SimSession {

using SimTest::IManageStore;
using SimTest::kIID_IExchangeManageStore;
using SimTest::kIID_IMAPIFolder;
using SimTest::kIID_IMAPIProp;
using SimTest::kIID_IMAPITable;
using SimTest::kIID_IMsgStore;
using SimTest::kMdbOnline;
using SimTest::LastFunctionError;
using SimTest::Narrow;
using SimTest::TBuffer;
using SimTest::TRef;
using SimTest::TRows;
using SimTest::TSimData;

// MUID_PROFILE_INSTANCE and pbGlobalProfileSectionGuid.
inline const MAPIUID kProfileInstance = {
    {0x85, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const MAPIUID kGlobalSection = {
    {0x13, 0xDB, 0xB0, 0xC8, 0xAA, 0x05, 0x10, 0x1A, 0x9B, 0xB0, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};

inline constexpr ULONG kTagConfigFlags = 0x66010003;      // PR_PROFILE_CONFIG_FLAGS
inline constexpr ULONG kTagOfflinePath = 0x6610001F;      // PR_PROFILE_OFFLINE_STORE_PATH_W
inline constexpr ULONG kTagEmsmdbSection = 0x3D150102;    // PR_EMSMDB_SECTION_UID
inline constexpr ULONG kTagLongTermEntryId = 0x66700102;  // PR_LONGTERM_ENTRYID_FROM_TABLE
inline constexpr ULONG kTagStoreOffline = 0x6632000B;     // PR_STORE_OFFLINE
inline constexpr ULONG kTagPstPath = 0x6700001F;          // PR_PST_PATH_W
inline constexpr ULONG kTagIpmSubtree = 0x35E00102;       // PR_IPM_SUBTREE_ENTRYID

// Published provider GUIDs (PR_MDB_PROVIDER).
inline const std::vector<BYTE> kPrivateProvider = {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B,
                                                   0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17};
inline const std::vector<BYTE> kDelegateProvider = {0x9E, 0xB4, 0x77, 0x00, 0x74, 0xE4, 0x11, 0xCE,
                                                    0x8C, 0x5E, 0x00, 0xAA, 0x00, 0x42, 0x54, 0xE2};
inline const std::vector<BYTE> kPublicProvider = {0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD,
                                                  0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A};
inline const std::vector<BYTE> kPersonalProvider = {0x4E, 0x49, 0x54, 0x41, 0xF9, 0xBF, 0xB8, 0x01,
                                                    0x00, 0xAA, 0x00, 0x37, 0xD9, 0x6E, 0x00, 0x00};

inline void CreateProfile(const wchar_t* AName, const wchar_t* AKind, bool ADefault = false) {
  ASSERT_EQ(MAPISimCreateProfile(AName, AKind, ADefault ? TRUE : FALSE), S_OK) << "profile kind";
}

inline std::wstring StoreFile(const wchar_t* AProfile, uint32_t AIndex) {
  std::wstring path(MAPISimGetStoreFile(AProfile, AIndex, nullptr, 0), L'\0');
  if (path.empty()) return path;
  MAPISimGetStoreFile(AProfile, AIndex, path.data(), static_cast<uint32_t>(path.size()));
  path.pop_back();
  return path;
}

inline HRESULT Logon(const wchar_t* AProfile, ULONG AFlags, TRef<IMAPISession>& ASession) {
  return MAPILogonEx(0, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(AProfile)), nullptr,
                     AFlags | MAPI_EXTENDED | MAPI_UNICODE | MAPI_EXPLICIT_PROFILE | MAPI_NEW_SESSION,
                     reinterpret_cast<LPMAPISESSION*>(ASession.put()));
}

inline TRef<IMAPISession> LogonTo(const wchar_t* AProfile) {
  TRef<IMAPISession> session;
  EXPECT_EQ(Logon(AProfile, MAPI_NO_MAIL, session), S_OK);
  return session;
}

// The GetLastError text of an object for hr.
template <class T>
std::wstring LastErrorText(T* AObject, HRESULT hr) {
  TBuffer<MAPIERROR> error;
  EXPECT_EQ(AObject->GetLastError(hr, MAPI_UNICODE, error.put()), S_OK);
  return error.get() && error->lpszError ? std::wstring(reinterpret_cast<const wchar_t*>(error->lpszError)) : L"";
}

inline const SPropValue* Find(const SRow& ARow, ULONG ATag) {
  for (ULONG i = 0; i < ARow.cValues; ++i)
    if (ARow.lpProps[i].ulPropTag == ATag) return &ARow.lpProps[i];
  return nullptr;
}

inline std::vector<BYTE> Bytes(const SPropValue* AValue) {
  if (!AValue || PROP_TYPE(AValue->ulPropTag) != PT_BINARY) return {};
  return std::vector<BYTE>(AValue->Value.bin.lpb, AValue->Value.bin.lpb + AValue->Value.bin.cb);
}

// Every row of a table with these columns.
inline void ReadAll(IMAPITable* ATable, std::vector<ULONG> AColumns, TRows& ARows) {
  std::vector<ULONG> tags{static_cast<ULONG>(AColumns.size())};
  tags.insert(tags.end(), AColumns.begin(), AColumns.end());
  ASSERT_EQ(HrQueryAllRows(ATable, reinterpret_cast<LPSPropTagArray>(tags.data()), nullptr, nullptr, 0, ARows.put()),
            S_OK);
}

// Every row of a session's store table (opened with AFlags) with these columns.
inline void ReadStoreTable(IMAPISession* ASession, ULONG AFlags, std::vector<ULONG> AColumns, TRows& ARows) {
  TRef<IMAPITable> table;
  ASSERT_EQ(ASession->GetMsgStoresTable(AFlags, table.put()), S_OK);
  ReadAll(table.get(), std::move(AColumns), ARows);
}

// The entry ids of a session's store table, in row order.
inline std::vector<std::vector<BYTE>> StoreIds(IMAPISession* ASession) {
  TRows rows;
  ReadStoreTable(ASession, 0, {PR_ENTRYID}, rows);
  std::vector<std::vector<BYTE>> ids;
  for (ULONG i = 0; i < rows.Count(); ++i) ids.push_back(Bytes(Find(rows[i], PR_ENTRYID)));
  return ids;
}

// GetProps of one tag of any property object.
struct TValue {
  HRESULT Hr = E_FAIL;
  TBuffer<SPropValue> Value;
};
inline void GetOne(IMAPIProp* AObject, ULONG ATag, TValue& AOut) {
  SizedSPropTagArray(1, tags) = {1, {ATag}};
  ULONG count = 0;
  AOut.Hr = AObject->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, AOut.Value.put());
}

}  // namespace SimSession
