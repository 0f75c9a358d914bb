// Entry ids of a store's folders and messages: flags (4 zero bytes), the store's object UID
// (ObjectUidOfStore), the object's kind and its number (each 4 bytes little-endian). They depend
// on nothing but the store and the number, so they are stable across processes.
#pragma once

#include "store/Mailbox.h"
#include "session/StoreConfig.h"

#include <cstdint>
#include <vector>

namespace mapisim {

constexpr size_t kObjectEntryIdSize = 28;

std::vector<BYTE> ObjectEntryId(const StoreConfig& config, ObjectKind kind, uint32_t number);
// True when `id` names an object of this store; its kind and number come back. Flags are ignored.
bool ParseObjectEntryId(const StoreConfig& config, const BYTE* id, ULONG cb, ObjectKind& kind, uint32_t& number);
// PR_RECORD_KEY and PR_SEARCH_KEY of an object: the store's UID and the number.
std::vector<BYTE> ObjectRecordKey(const StoreConfig& config, uint32_t number);

}  // namespace mapisim
