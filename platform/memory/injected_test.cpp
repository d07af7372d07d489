#include "platform/memory/injected.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/budget.h"
#include "platform/memory/memtest.h"
#include "platform/memory/unrefused.h"

namespace platform::memory {
namespace {

using ::testing::StartsWith;

using memtest::kMiB;

// `n` small allocations the compiler cannot leave out, kept until the vector goes.
std::vector<std::unique_ptr<int>> allocate(int n) {
  std::vector<std::unique_ptr<int>> kept;
  kept.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    kept.push_back(std::make_unique<int>(i));
    asm volatile("" : : "r"(kept.back().get()) : "memory");
  }
  return kept;
}

TEST(InjectedRefusal, CountsEachAllocationOfTheBudgetItArms) {
  InjectedRefusal counting(0);
  Budget b(kMiB, {.cancels = {}, .hardStop = true});
  {
    BudgetScope scope(&b);
    auto kept = allocate(100);  // the vector's storage and its 100 elements
  }
  EXPECT_EQ(counting.allocations(), 101u);
  EXPECT_FALSE(counting.refused());
  EXPECT_FALSE(b.refusal());
}

TEST(InjectedRefusal, TheChosenAllocationAndAllAfterItAreRefusedAsPastTheHardStop) {
  for (const uint64_t at : {1, 2, 50, 101}) {
    SCOPED_TRACE(at);
    const RequestContext ctx = RequestContext::background().withCancel();
    InjectedRefusal refusal(at);
    Budget b(kMiB, {.cancels = ctx, .hardStop = true});
    {
      BudgetScope scope(&b);
      EXPECT_THROW(allocate(200), std::bad_alloc);
      EXPECT_EQ(refusal.allocations(), at);
      EXPECT_THROW(allocate(1), std::bad_alloc) << "the hard stop stays met";
      EXPECT_EQ(new (std::nothrow) int, nullptr);
    }
    EXPECT_TRUE(refusal.refused());
    const Error refused = b.refusal();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(errors::is(refused, errBudgetExceeded));
    EXPECT_THAT(refused.text(),
                StartsWith("request exceeds its working-memory budget: its work holds "));
    EXPECT_TRUE(ctx.done());
  }
}

TEST(InjectedRefusal, WhatTheHardStopNeverRefusesIsNotCounted) {
  InjectedRefusal refusal(1);
  Budget b(kMiB, {.cancels = {}, .hardStop = true});
  EXPECT_EQ(allocate(10).size(), 10u);
  EXPECT_EQ(refusal.allocations(), 0u) << "outside of the request";
  BudgetScope scope(&b);
  {
    FlatHashMap<int, int> table;
    for (int i = 0; i < 1000; ++i) table.emplace(i, i);
  }
  EXPECT_EQ(refusal.allocations(), 0u) << "the unrefused table";
  struct AllocatesWhenUnwound {
    ~AllocatesWhenUnwound() { EXPECT_EQ(allocate(10).size(), 10u); }
  };
  try {
    AllocatesWhenUnwound unwound;
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(refusal.allocations(), 0u) << "while an exception unwinds";
  b.liftHardStop();
  EXPECT_EQ(allocate(10).size(), 10u);
  EXPECT_EQ(refusal.allocations(), 0u) << "the lifted hard stop";
  EXPECT_FALSE(b.refusal());
}

TEST(InjectedRefusal, OnlyTheNextBudgetWithAHardStopMadeOnTheThreadTakesIt) {
  InjectedRefusal refusal(1);
  Budget soft(kMiB);
  std::thread([] {
    Budget other(kMiB, {.cancels = {}, .hardStop = true});
    BudgetScope scope(&other);
    EXPECT_EQ(allocate(10).size(), 10u);
  }).join();
  {
    BudgetScope scope(&soft);
    EXPECT_EQ(allocate(10).size(), 10u);
  }
  Budget taker(kMiB, {.cancels = {}, .hardStop = true});
  Budget after(kMiB, {.cancels = {}, .hardStop = true});
  {
    BudgetScope scope(&after);
    EXPECT_EQ(allocate(10).size(), 10u);
  }
  BudgetScope scope(&taker);
  EXPECT_THROW(allocate(1), std::bad_alloc);
}

TEST(InjectedRefusal, TheRequestsOtherThreadsAreCountedToo) {
  InjectedRefusal counting(0);
  auto b = std::make_shared<Budget>(kMiB, Budget::Options{.cancels = {}, .hardStop = true});
  std::thread([b] {
    BudgetScope scope(b.get());
    auto kept = allocate(20);
  }).join();
  EXPECT_EQ(counting.allocations(), 21u);
}

}  // namespace
}  // namespace platform::memory
