#include "platform/strings/compiled_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"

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
    memory::InjectedRefusal refusal(1);
    memory::Budget budget(size_t{1} << 20, {.cancels = {}, .hardStop = true});
    bool refusedAfter = false;
    {
      memory::BudgetScope scope(&budget);
      taken.reset();
      try {
        auto after = std::make_unique<int>(1);
        asm volatile("" : : "r"(after.get()) : "memory");
      } catch (const std::bad_alloc&) {
        refusedAfter = true;
      }
    }
    EXPECT_TRUE(refusal.refused());
    EXPECT_TRUE(refusedAfter);
  }).join();
  // The copy given back is the next one taken.
  EXPECT_NE(cache.take("text", build), nullptr);
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace platform::strings
