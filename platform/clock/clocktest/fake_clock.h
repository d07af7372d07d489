// A clock that tests move by hand: its wall time starts at 2026-01-01T00:00:00Z, its monotonic
// reading at 1000 ns, and its zone is UTC. Both move together with advance(); each alone with
// advanceWall() and advanceMonotonic(). Safe to read from other threads while a test moves it.
#pragma once

#include <absl/time/time.h>

#include <atomic>
#include <cstdint>

#include "platform/clock/clock.h"

namespace platform::clock::clocktest {

class FakeClock : public Clock {
 public:
  static constexpr int64_t kStartUnixSeconds = 1767225600;  // 2026-01-01T00:00:00Z

  FakeClock() = default;
  explicit FakeClock(absl::Time wall) { set(wall); }

  absl::Time now() const override { return absl::FromUnixNanos(wall_.load()); }
  int64_t monotonicNanos() const override { return mono_.load(); }
  absl::TimeZone zone() const override { return absl::UTCTimeZone(); }

  // Moves the wall time and the monotonic reading by `d`.
  void advance(absl::Duration d) {
    advanceWall(d);
    advanceMonotonic(d);
  }
  // Moves the wall time alone (backwards too), as a clock that is set does.
  void advanceWall(absl::Duration d) { wall_ += absl::ToInt64Nanoseconds(d); }
  // Moves the monotonic reading alone.
  void advanceMonotonic(absl::Duration d) { mono_ += absl::ToInt64Nanoseconds(d); }
  // Sets the wall time; the monotonic reading stays.
  void set(absl::Time wall) { wall_ = absl::ToUnixNanos(wall); }

 private:
  std::atomic<int64_t> wall_{kStartUnixSeconds * 1000000000};
  std::atomic<int64_t> mono_{1000};
};

}  // namespace platform::clock::clocktest
