#include "core/SimState.h"

#include <mutex>

namespace mapisim {
namespace {

struct State {
  std::mutex mutex;
  uint32_t initCount = 0;
  std::wstring dataDirectory;
};

State& TheState() {
  static State& state = *new State;  // never destroyed, like all shared state
  return state;
}

}  // namespace

uint32_t InitCount() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.initCount;
}

uint32_t AddInit() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return ++s.initCount;
}

bool ReleaseInit() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  if (s.initCount == 0) return false;
  --s.initCount;
  return true;
}

void SetDataDirectory(std::wstring path) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.dataDirectory = std::move(path);
}

std::wstring DataDirectory() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.dataDirectory;
}

}  // namespace mapisim
