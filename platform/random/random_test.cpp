#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::random {
namespace {

TEST(Random, Float64IsUniformInTheHalfOpenUnitInterval) {
  constexpr int kDraws = 100000;
  int below = 0;
  double sum = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double r = Float64();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    sum += r;
    if (r < 0.25) ++below;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
  EXPECT_NEAR(static_cast<double>(below) / kDraws, 0.25, 0.01);
}

TEST(Random, ThreadsDrawIndependently) {
  std::vector<double> first(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < first.size(); ++i) {
    threads.emplace_back([&first, i] { first[i] = Float64(); });
  }
  for (auto& t : threads) t.join();
  // Four equal first draws would mean the threads share one seed.
  EXPECT_FALSE(first[0] == first[1] && first[1] == first[2] && first[2] == first[3]);
}

}  // namespace
}  // namespace platform::random
