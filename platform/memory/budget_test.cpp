#include "platform/memory/budget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memtest.h"
#include "platform/memory/process_limit.h"
#include "platform/memory/unrefused.h"

namespace platform::memory {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using memtest::hold;
using memtest::kMiB;

TEST(Budget, ChecksAgainstWhatTheAllocatorCounted) {
  Budget b(kMiB);
  BudgetScope scope(&b);
  EXPECT_FALSE(b.check(kMiB / 2, "lookup answer"));
  auto held = hold(kMiB / 2);
  EXPECT_GE(b.used(), kMiB / 2) << "what the thread allocated is counted, flushed or not";
  EXPECT_LT(b.used(), kMiB / 2 + 64 * 1024);
  EXPECT_FALSE(b.fits(kMiB / 2));
  EXPECT_FALSE(b.refusal());

  Error refused = b.charge(kMiB / 2, "lookup answer");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(errors::is(refused, errBudgetExceeded));
  EXPECT_THAT(refused.text(),
              StartsWith("request exceeds its working-memory budget: lookup answer of 524288 "
                         "bytes does not fit in the "));
  EXPECT_THAT(refused.text(), HasSubstr(" left of 1048576"));
  EXPECT_EQ(b.refusal().text(), refused.text());

  held.reset();
  EXPECT_LT(b.used(), 64u * 1024) << "what is freed is given back";
  EXPECT_FALSE(b.check(kMiB / 2));
  EXPECT_TRUE(b.check(SIZE_MAX));
  EXPECT_EQ(b.refusal().text(), refused.text()) << "the first refusal stays";
}

TEST(Budget, PassingItRecordsTheRefusalAndCancelsTheRequest) {
  const RequestContext ctx = RequestContext::background().withCancel();
  Budget b(kMiB, {.cancels = ctx});
  {
    BudgetScope scope(&b);
    auto held = hold(2 * kMiB);  // no hard stop: the work may go on until it looks
  }
  const Error refused = b.refusal();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(errors::is(refused, errBudgetExceeded));
  EXPECT_THAT(refused.text(),
              StartsWith("request exceeds its working-memory budget: its work holds "));
  EXPECT_THAT(refused.text(), HasSubstr(" bytes, past its budget of 1048576"));
  EXPECT_TRUE(ctx.done());
  EXPECT_EQ(ctx.err().text(), refused.text());
  EXPECT_GE(b.peak(), 2 * kMiB);
}

TEST(Budget, TheHardStopFailsAllocationsOnTheRequestsThreadsOnly) {
  Budget b(kMiB, {.cancels = {}, .hardStop = true});
  BudgetScope scope(&b);
  auto within = hold(kMiB);  // past the budget, within the quarter beyond it
  EXPECT_THROW(hold(kMiB / 2), std::bad_alloc);
  EXPECT_EQ(new (std::nothrow) char[kMiB / 2], nullptr);
  EXPECT_TRUE(b.refusal());
  std::thread([] { EXPECT_EQ(hold(4 * kMiB)->size(), 4 * kMiB); }).join();
  b.liftHardStop();
  EXPECT_EQ(hold(kMiB / 2)->size(), kMiB / 2);
}

TEST(Budget, TablesOnUnrefusedGrowPastTheHardStopAndOweTheRefusal) {
  Budget b(kMiB, {.cancels = {}, .hardStop = true});
  BudgetScope scope(&b);
  auto within = hold(kMiB);
  // Growing and making elements are never refused halfway: the table stays whole and counted.
  FlatHashMap<int, std::string> table;
  for (int i = 0; i < 2000; ++i) table.try_emplace(i, 512, 'x');
  EXPECT_EQ(table.size(), 2000u);
  EXPECT_GE(b.used(), kMiB + 2000 * 512);
  EXPECT_TRUE(b.refusal());
  // What the table was not refused, the next allocation outside of it is.
  EXPECT_THROW(hold(16), std::bad_alloc);
  table.clear();
}

TEST(Budget, AnInputFirstBudgetCountsFromWhereItStarts) {
  Budget b(kMiB, {.cancels = {}, .hardStop = false, .inputFirst = true});
  BudgetScope scope(&b);
  auto input = hold(3 * kMiB);
  EXPECT_EQ(b.used(), 0u);
  b.startFromHere();
  EXPECT_FALSE(b.check(kMiB / 2));
  auto work = hold(kMiB / 2);
  EXPECT_GE(b.used(), kMiB / 2);
  EXPECT_LT(b.used(), kMiB);
  EXPECT_FALSE(b.refusal());
}

TEST(Budget, TheThreadsBudgetIsTheInstalledOne) {
  EXPECT_EQ(currentBudget(), nullptr);
  EXPECT_FALSE(charge(SIZE_MAX)) << "outside of a request nothing is counted";
  EXPECT_EQ(remaining(), SIZE_MAX);
  Budget outer(10 * kMiB), inner(kMiB);
  {
    BudgetScope a(&outer);
    auto inOuter = hold(kMiB);
    {
      BudgetScope b(&inner);
      EXPECT_EQ(currentBudget(), &inner);
      auto inInner = hold(kMiB / 4);
      EXPECT_GE(inner.used(), kMiB / 4);
      EXPECT_TRUE(check(kMiB));
      std::thread([] {
        EXPECT_EQ(currentBudget(), nullptr);
        auto elsewhere = hold(kMiB);
      }).join();
      EXPECT_LT(inner.used(), kMiB / 2) << "other threads count in no budget";
    }
    EXPECT_EQ(currentBudget(), &outer);
    EXPECT_GE(outer.used(), kMiB);
    EXPECT_LT(outer.used(), kMiB + kMiB / 8);
  }
  EXPECT_EQ(currentBudget(), nullptr);
}

TEST(Budget, ThreadsOfOneRequestAddUp) {
  Budget b(64 * kMiB);
  std::vector<std::unique_ptr<std::string>> held(8);
  std::vector<std::thread> threads;
  for (auto& h : held) {
    threads.emplace_back([&b, &h] {
      BudgetScope scope(&b);
      h = hold(kMiB);
      for (int i = 0; i < 1000; ++i) hold(1000);  // allocated and freed: nothing stays
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(b.used(), 8 * kMiB);
  EXPECT_LT(b.used(), 8 * kMiB + kMiB / 2);
  EXPECT_GE(inFlightBytes(), 8 * kMiB);
}

TEST(Budget, TheLargestPeakOfEndedBudgets) {
  resetLargestPeak();
  {
    Budget b(64 * kMiB);
    BudgetScope scope(&b);
    auto held = hold(3 * kMiB);
  }
  EXPECT_GE(largestPeak(), 3 * kMiB);
  EXPECT_LT(largestPeak(), 4 * kMiB);
}

}  // namespace
}  // namespace platform::memory
