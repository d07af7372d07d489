#include "platform/clock/clock.h"

#include <absl/time/clock.h>

#include <chrono>

namespace platform::clock {

absl::Time Clock::now() const { return absl::Now(); }

int64_t Clock::monotonicNanos() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

absl::TimeZone Clock::zone() const { return absl::LocalTimeZone(); }

std::shared_ptr<const Clock> systemClock() {
  static const auto clock = std::make_shared<const Clock>();
  return clock;
}

}  // namespace platform::clock
