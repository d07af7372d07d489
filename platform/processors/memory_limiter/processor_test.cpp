#include "platform/processors/memory_limiter/processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::processors::memory_limiter {
namespace {

class NoHost : public component::ComponentHost {
 public:
  std::map<component::ComponentID, std::shared_ptr<component::Component>> GetExtensions()
      const override {
    return {};
  }
};

TEST(MemoryLimiter, SettingsCheckedAtCreation) {
  auto fixed = [] { return uint64_t{0}; };
  struct Row {
    const char* name;
    Config cfg;
    std::string want;
  };
  Config noInterval;
  noInterval.limit_mib = 100;
  Config noLimit;
  noLimit.check_interval = absl::Seconds(1);
  Config bigSpike = noLimit;
  bigSpike.limit_mib = 100;
  bigSpike.spike_limit_mib = 100;
  Config bigShare = noLimit;
  bigShare.limit_percentage = 101;
  const Row rows[] = {
      {"no interval", noInterval, "'check_interval' must be greater than zero"},
      {"no limit", noLimit, "'limit_mib' or 'limit_percentage' must be greater than zero"},
      {"spike as big as the limit", bigSpike, "'spike_limit_mib' must be smaller than 'limit_mib'"},
      {"over a hundred percent", bigShare,
       "'limit_percentage' and 'spike_limit_percentage' must be greater than zero and less than "
       "or equal to hundred"},
  };
  for (const auto& r : rows) {
    auto ml = memoryLimiter::create(r.cfg, fixed, fixed);
    ASSERT_FALSE(ml.ok()) << r.name;
    EXPECT_EQ(ml.error().text(), r.want) << r.name;
  }
}

TEST(MemoryLimiter, LimitsFromMebibytesAndShares) {
  Config cfg;
  cfg.check_interval = absl::Seconds(1);
  cfg.limit_mib = 4000;
  cfg.spike_limit_mib = 800;
  auto ml = memoryLimiter::create(
      cfg, [] { return uint64_t{0}; }, [] { return uint64_t{0}; });
  ASSERT_TRUE(ml.ok());
  EXPECT_EQ((*ml)->softLimitBytes(), uint64_t{3200} << 20);

  Config share;
  share.check_interval = absl::Seconds(1);
  share.limit_percentage = 80;
  share.spike_limit_percentage = 15;
  auto ms = memoryLimiter::create(
      share, [] { return uint64_t{0}; }, [] { return uint64_t{1000} << 20; });
  ASSERT_TRUE(ms.ok());
  EXPECT_EQ((*ms)->hardLimitBytes(), (uint64_t{1000} << 20) / 100 * 80);
  EXPECT_EQ((*ms)->softLimitBytes(), (uint64_t{1000} << 20) / 100 * 65);
}

TEST(MemoryLimiter, RefusesWhileAboveTheSoftLimit) {
  std::atomic<uint64_t> usage{0};
  std::atomic<int> checks{0};
  Config cfg;
  cfg.check_interval = absl::Milliseconds(1);
  cfg.limit_mib = 10;
  auto ml = memoryLimiter::create(
      cfg,
      [&] {
        ++checks;
        return usage.load();
      },
      [] { return uint64_t{0}; });
  ASSERT_TRUE(ml.ok());
  auto ctx = RequestContext::background();
  NoHost host;
  ASSERT_TRUE((*ml)->start(ctx, host).ok());
  EXPECT_TRUE((*ml)->process(ctx, pdata::LogsData()).ok());

  usage = uint64_t{9} << 20;  // above the soft limit of 8 MiB
  for (int seen = checks.load(); checks.load() < seen + 2;) std::this_thread::yield();
  auto refused = (*ml)->process(ctx, pdata::TracesData());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::is(refused.error(), errDataRefused));

  usage = 0;
  for (int seen = checks.load(); checks.load() < seen + 2;) std::this_thread::yield();
  EXPECT_TRUE((*ml)->process(ctx, pdata::MetricsData()).ok());
  EXPECT_TRUE((*ml)->shutdown(ctx).ok());
}

}  // namespace
}  // namespace platform::processors::memory_limiter
