// How a date-time property is stored, which steers every conversion of its value.
#pragma once

#include <cstdint>

namespace Shared {

enum TPropTimeKind : uint8_t {
  ptkUtc = 0,            // stored in UTC, shown in local time (the default)
  ptkFloatingLocal = 1,  // stored as the wall-clock time itself, never shifted
  ptkUtcDate = 2,        // a date without time of day
  ptkUtcMinutes = 3,
};

}  // namespace Shared
