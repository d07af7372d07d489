// The service's clock: wall time (what goes into data and is compared with dates), a monotonic
// reading (what ages caches and measures waits) and the zone wall times are shown in. Code whose
// results depend on the time takes a clock, by default the system's, so that its tests can put
// platform/clock/clocktest's FakeClock in its place.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>

namespace platform::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall time.
  virtual absl::Time now() const;
  // Nanoseconds of a clock that never jumps (from an arbitrary start).
  virtual int64_t monotonicNanos() const;
  // The zone of the wall times the clock gives (local time).
  virtual absl::TimeZone zone() const;
};

// The system's clock: absl::Now(), std::chrono::steady_clock and the local zone. One instance,
// shared.
std::shared_ptr<const Clock> systemClock();

// `clock`, or the system's clock when it is null.
inline std::shared_ptr<const Clock> orSystem(std::shared_ptr<const Clock> clock) {
  return clock ? std::move(clock) : systemClock();
}

}  // namespace platform::clock
