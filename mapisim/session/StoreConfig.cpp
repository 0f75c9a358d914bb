#include "session/StoreConfig.h"

#include <cstring>

namespace mapisim {
namespace {

// MUID_STORE_WRAP {10BBA138-E505-1A10-A1BB-08002B2A56C2}: store entry ids are wrapped by MAPI's
// store-provider wrapper, whatever provider holds the store.
constexpr BYTE kStoreWrapUid[16] = {0x38, 0xA1, 0xBB, 0x10, 0x05, 0xE5, 0x10, 0x1A,
                                    0xA1, 0xBB, 0x08, 0x00, 0x2B, 0x2A, 0x56, 0xC2};
// The simulator's object UIDs: "mapisim.MBOX" and the store number, little-endian.
constexpr BYTE kObjectUidStem[12] = {0x6D, 0x61, 0x70, 0x69, 0x73, 0x69, 0x6D, 0x2E, 0x4D, 0x42, 0x4F, 0x58};
// After the provider DLL's name: a tag, then the store number, kind and form.
constexpr BYTE kStoreTag[4] = {0x53, 0x49, 0x4D, 0x01};

constexpr MAPIUID kPrivate = {
    {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B, 0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17}};
constexpr MAPIUID kDelegate = {
    {0x9E, 0xB4, 0x77, 0x00, 0x74, 0xE4, 0x11, 0xCE, 0x8C, 0x5E, 0x00, 0xAA, 0x00, 0x42, 0x54, 0xE2}};
constexpr MAPIUID kPublic = {
    {0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD, 0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};
constexpr MAPIUID kPersonal = {
    {0x4E, 0x49, 0x54, 0x41, 0xF9, 0xBF, 0xB8, 0x01, 0x00, 0xAA, 0x00, 0x37, 0xD9, 0x6E, 0x00, 0x00}};

constexpr size_t kDllNameOffset = 22;  // after flags, the wrapper's UID, version and flag bytes

const char* ProviderDll(StoreKind kind) { return kind == StoreKind::PersonalFolders ? "mspst.dll" : "emsmdb.dll"; }

// The ids differ in their last fixed byte (0 or 1) and, for personal folders, in the width of the
// path they carry: the UTF-16 form and the ANSI form name the same file.
std::vector<BYTE> BuildStoreEntryId(const StoreConfig& config, bool equivalent) {
  std::vector<BYTE> id(kDllNameOffset, 0);
  std::memcpy(id.data() + 4, kStoreWrapUid, sizeof kStoreWrapUid);
  for (const char* c = ProviderDll(config.kind); *c; ++c) id.push_back(static_cast<BYTE>(*c));
  id.push_back(0);
  for (BYTE b : kStoreTag) id.push_back(b);
  for (int i = 0; i < 4; ++i) id.push_back(static_cast<BYTE>(config.number >> (8 * i)));
  id.push_back(static_cast<BYTE>(config.kind));
  id.push_back(equivalent ? 1 : 0);
  if (config.kind != StoreKind::PersonalFolders) return id;
  const bool ansi = config.pstPathAnsi != equivalent;
  if (ansi) {
    const int cb = WideCharToMultiByte(CP_ACP, 0, config.pstPath.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string path(cb > 0 ? cb : 1, '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, config.pstPath.c_str(), -1, path.data(), cb, nullptr, nullptr);
    id.insert(id.end(), path.begin(), path.end());  // with its terminator
  } else {
    for (wchar_t c : config.pstPath) {
      id.push_back(static_cast<BYTE>(c & 0xFF));
      id.push_back(static_cast<BYTE>(c >> 8));
    }
    id.push_back(0);
    id.push_back(0);
  }
  return id;
}

// The fixed part both forms share: everything up to the form byte.
size_t FixedPartSize(const StoreConfig& config) {
  return kDllNameOffset + std::strlen(ProviderDll(config.kind)) + 1 + sizeof kStoreTag + 4 + 1;
}

}  // namespace

const MAPIUID& MdbProviderOf(StoreKind kind) {
  switch (kind) {
    case StoreKind::ExchangePrivate: return kPrivate;
    case StoreKind::ExchangeDelegate: return kDelegate;
    case StoreKind::ExchangePublic: return kPublic;
    case StoreKind::PersonalFolders: break;
  }
  return kPersonal;
}

bool IsExchangeKind(StoreKind kind) { return kind != StoreKind::PersonalFolders; }

std::vector<BYTE> StoreEntryId(const StoreConfig& config) { return BuildStoreEntryId(config, false); }

std::vector<BYTE> EquivalentStoreEntryId(const StoreConfig& config) { return BuildStoreEntryId(config, true); }

bool IsEntryIdOfStore(const StoreConfig& config, const BYTE* id, ULONG cb) {
  if (!id) return false;
  const std::vector<BYTE> primary = StoreEntryId(config);
  const size_t fixed = FixedPartSize(config);
  // Flags (the first four bytes) may differ between forms handed out; the rest of the fixed part
  // names the store.
  if (cb <= fixed || std::memcmp(id + 4, primary.data() + 4, fixed - 4) != 0) return false;
  return id[fixed] <= 1;
}

MAPIUID ObjectUidOfStore(const StoreConfig& config) {
  MAPIUID uid{};
  std::memcpy(uid.ab, kObjectUidStem, sizeof kObjectUidStem);
  for (int i = 0; i < 4; ++i) uid.ab[12 + i] = static_cast<BYTE>(config.number >> (8 * i));
  return uid;
}

}  // namespace mapisim
