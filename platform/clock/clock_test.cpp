#include "platform/clock/clock.h"

#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include "platform/clock/clocktest/fake_clock.h"

namespace platform::clock {
namespace {

TEST(SystemClock, GivesTheSystemsTimesAndOneSharedInstance) {
  const auto c = systemClock();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, systemClock());
  EXPECT_EQ(orSystem(nullptr), c);

  const absl::Time before = absl::Now();
  const absl::Time t = c->now();
  EXPECT_LE(before, t);
  EXPECT_LE(t, absl::Now());

  const int64_t m1 = c->monotonicNanos();
  const int64_t m2 = c->monotonicNanos();
  EXPECT_LE(m1, m2);
  EXPECT_EQ(c->zone(), absl::LocalTimeZone());
}

TEST(FakeClock, MovesOnlyWhenTold) {
  auto fake = std::make_shared<clocktest::FakeClock>();
  EXPECT_EQ(orSystem(fake), fake);
  EXPECT_EQ(fake->now(), absl::FromUnixSeconds(clocktest::FakeClock::kStartUnixSeconds));
  EXPECT_EQ(fake->monotonicNanos(), 1000);
  EXPECT_EQ(fake->zone(), absl::UTCTimeZone());

  fake->advance(absl::Seconds(2));
  EXPECT_EQ(fake->now(), absl::FromUnixSeconds(clocktest::FakeClock::kStartUnixSeconds + 2));
  EXPECT_EQ(fake->monotonicNanos(), 1000 + 2000000000);

  // The wall clock may be set back; the monotonic reading stays where it was.
  fake->advanceWall(-absl::Hours(1));
  EXPECT_EQ(fake->now(), absl::FromUnixSeconds(clocktest::FakeClock::kStartUnixSeconds + 2 - 3600));
  EXPECT_EQ(fake->monotonicNanos(), 1000 + 2000000000);
  fake->advanceMonotonic(absl::Nanoseconds(1));
  EXPECT_EQ(fake->monotonicNanos(), 1000 + 2000000001);

  fake->set(absl::FromUnixSeconds(100));
  EXPECT_EQ(fake->now(), absl::FromUnixSeconds(100));
  EXPECT_EQ(clocktest::FakeClock(absl::FromUnixSeconds(7)).now(), absl::FromUnixSeconds(7));
}

}  // namespace
}  // namespace platform::clock
