#include "platform/strings/compiled_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/memory/memtest.h"

namespace platform::strings {
namespace {

// A copy given back while the request's budget refuses its allocations (the text's first spare's
// slot is one) is kept, and the deleter throws nothing; the refusal comes at the request's next
// allocation.
TEST(CompiledCache, GivingBackIsNotRefusedByTheBudget) {
  CompiledCache<std::string> cache;
  int builds = 0;
  const auto build = [&] {
    ++builds;
    return std::make_unique<std::string>("compiled");
  };
  std::thread([&] {
    auto taken = cache.take("text", build);
    ASSERT_NE(taken, nullptr);
    const auto met = memory::memtest::giveBackWhileRefused([&] { taken.reset(); });
    EXPECT_TRUE(met.refused);
    EXPECT_TRUE(met.refusedAfter);
  }).join();
  // The copy given back is the next one taken.
  EXPECT_NE(cache.take("text", build), nullptr);
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace platform::strings
