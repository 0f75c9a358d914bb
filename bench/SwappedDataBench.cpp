// Builds and parses PR_SWAPPED_TODO_DATA (a flag with all fields and a 60-character FlagTo)
// against copying the same 540 bytes into a new buffer with memcpy.
#include "Shared.FollowUpFlags.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr int kCount = 200000;
constexpr int kRounds = 7;  // the best round is the one least disturbed by other processes

Shared::TSwappedToDoData SampleData() {
  Shared::TSwappedToDoData data;
  data.Flags = 0xF9;
  data.ToDoItem = 1;
  data.FlagTo = std::wstring(60, L'f');
  data.StartUtc = 46204.0;
  data.DueUtc = 46206.0;
  data.ReminderUtc = 46205.375;
  data.ReminderSet = true;
  return data;
}

template <class TWork>
double BestSeconds(TWork AWork) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    AWork();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const Shared::TSwappedToDoData data = SampleData();
  const std::vector<uint8_t> source = Shared::BuildSwappedToDoData(data);
  size_t checksum = 0;
  const auto library = [&] {
    for (int i = 0; i < kCount; ++i) {
      const std::vector<uint8_t> bytes = Shared::BuildSwappedToDoData(data);
      const std::optional<Shared::TSwappedToDoData> parsed = Shared::ParseSwappedToDoData(bytes.data(), bytes.size());
      checksum += parsed ? parsed->FlagTo.size() : 0;
    }
  };
  const auto copy = [&] {
    for (int i = 0; i < kCount; ++i) {
      std::vector<uint8_t> bytes(source.size());
      std::memcpy(bytes.data(), source.data(), source.size());
      checksum += bytes[static_cast<size_t>(i) % bytes.size()];
    }
  };
  library();  // untimed: the heap grows to its working size
  copy();
  const double built = BestSeconds(library), copied = BestSeconds(copy);
  std::printf("%d swapped to-do records\n", kCount);
  std::printf("  build + parse   %8.4f s\n", built);
  std::printf("  540-byte memcpy %8.4f s\n", copied);
  std::printf("  ratio           %8.2fx (goal <= 10x)   [checksum %zu]\n", built / copied, checksum);
  return 0;
}
