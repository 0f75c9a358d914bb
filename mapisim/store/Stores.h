// Simulated stores as far as properties need them: a number, a provider UID for entry ids, the
// named-property map, and object numbers. Created on first use; MAPISimReset forgets them (objects
// still alive keep theirs).
#pragma once

#include "props/NamedProps.h"
#include "core/SimMAPI.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mapisim {

class SimStore {
 public:
  explicit SimStore(uint32_t number);
  SimStore(const SimStore&) = delete;
  SimStore& operator=(const SimStore&) = delete;

  const MAPIUID& Uid() const { return m_uid; }
  NameMap& Names() { return m_names; }
  // The id of `name`, assigned when it has none. A store whose names persist (a mailbox) assigns
  // through its creator, which keeps the file and Names() in step; others through Names().
  std::optional<ULONG> CreateName(const PropName& name);
  NameAssigner Assigner() {
    return [this](const PropName& name) { return CreateName(name); };
  }
  void SetNameCreator(std::function<std::optional<ULONG>(const PropName&)> creator) { m_creator = std::move(creator); }
  // A number no other object of this store has had.
  uint64_t NextObjectNumber() { return ++m_lastObject; }

 private:
  MAPIUID m_uid;
  NameMap m_names;
  std::function<std::optional<ULONG>(const PropName&)> m_creator;
  std::atomic<uint64_t> m_lastObject{0};
};

std::shared_ptr<SimStore> StoreByNumber(uint32_t number);
void ForgetStores();

}  // namespace mapisim
