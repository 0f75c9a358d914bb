#include "store/Stores.h"

#include <cstring>
#include <map>
#include <mutex>

namespace mapisim {
namespace {

// The simulator's provider UID; a store's UID carries its number in the last four bytes.
constexpr BYTE kProviderUid[16] = {0x6D, 0x61, 0x70, 0x69, 0x73, 0x69, 0x6D, 0x2E,
                                   0x53, 0x54, 0x4F, 0x52, 0x00, 0x00, 0x00, 0x00};

struct Registry {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<SimStore>> stores;
};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;  // never destroyed, like all shared state
  return registry;
}

}  // namespace

SimStore::SimStore(uint32_t number) {
  std::memcpy(m_uid.ab, kProviderUid, sizeof m_uid.ab);
  for (int i = 0; i < 4; ++i) m_uid.ab[12 + i] = static_cast<BYTE>(number >> (8 * i));
}

std::optional<ULONG> SimStore::CreateName(const PropName& name) {
  return m_creator ? m_creator(name) : m_names.FindOrCreate(name);
}

std::shared_ptr<SimStore> StoreByNumber(uint32_t number) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::shared_ptr<SimStore>& store = r.stores[number];
  if (!store) store = std::make_shared<SimStore>(number);
  return store;
}

void ForgetStores() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.stores.clear();
}

}  // namespace mapisim
