#include "session/SessionEvents.h"

#include "core/ComRef.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mapisim {
namespace {

struct SessionAdvise {
  SessionAdvise(ULONG mask, IMAPIAdviseSink* sink) : mask(mask), sink(sink, L"IMAPISession sink") {}
  ULONG mask;
  ClientRef<IMAPIAdviseSink> sink;
};

struct Registry {
  std::mutex mutex;
  std::map<ULONG, std::shared_ptr<SessionAdvise>> advises;
};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;  // never destroyed, like all shared state
  return registry;
}

}  // namespace

ULONG NextSessionConnection() {
  static std::atomic<ULONG> last{0};
  return ++last;
}

void AddSessionAdvise(ULONG connection, ULONG mask, IMAPIAdviseSink* sink) {
  auto advise = std::make_shared<SessionAdvise>(mask, sink);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.advises[connection] = std::move(advise);
}

bool RemoveSessionAdvise(ULONG connection) {
  std::shared_ptr<SessionAdvise> removed;  // released after the lock: the sink's Release may call back
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.advises.find(connection);
  if (it == registry.advises.end()) return false;
  removed = std::move(it->second);
  registry.advises.erase(it);
  return true;
}

ULONG RaiseSessionEvent(const NOTIFICATION& notification) {
  std::vector<std::shared_ptr<SessionAdvise>> targets;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [connection, advise] : registry.advises)
      if (advise->mask & notification.ulEventType) targets.push_back(advise);
  }
  NOTIFICATION copy = notification;  // OnNotify takes a non-const array
  for (const std::shared_ptr<SessionAdvise>& advise : targets) advise->sink->OnNotify(1, &copy);
  return static_cast<ULONG>(targets.size());
}

}  // namespace mapisim
