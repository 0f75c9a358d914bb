#include "store/EntryIds.h"

#include <cstring>

namespace mapisim {
namespace {

void PutU32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

uint32_t GetU32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<BYTE> ObjectEntryId(const StoreConfig& config, ObjectKind kind, uint32_t number) {
  std::vector<BYTE> id(4, 0);
  const MAPIUID uid = ObjectUidOfStore(config);
  id.insert(id.end(), uid.ab, uid.ab + sizeof uid.ab);
  PutU32(id, static_cast<uint32_t>(kind));
  PutU32(id, number);
  return id;
}

bool ParseObjectEntryId(const StoreConfig& config, const BYTE* id, ULONG cb, ObjectKind& kind, uint32_t& number) {
  if (!id || cb != kObjectEntryIdSize) return false;
  const MAPIUID uid = ObjectUidOfStore(config);
  if (std::memcmp(id + 4, uid.ab, sizeof uid.ab) != 0) return false;
  const uint32_t k = GetU32(id + 20);
  if (k != static_cast<uint32_t>(ObjectKind::Folder) && k != static_cast<uint32_t>(ObjectKind::Message)) return false;
  kind = static_cast<ObjectKind>(k);
  number = GetU32(id + 24);
  return number != 0;
}

std::vector<BYTE> ObjectRecordKey(const StoreConfig& config, uint32_t number) {
  const MAPIUID uid = ObjectUidOfStore(config);
  std::vector<BYTE> key(uid.ab, uid.ab + sizeof uid.ab);
  PutU32(key, number);
  return key;
}

}  // namespace mapisim
