#include "platform/context/context.h"

#include <absl/time/clock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"

namespace platform::context {
namespace {

TEST(RequestContext, BackgroundIsNeverDone) {
  auto bg = RequestContext::background();
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.err());
  EXPECT_FALSE(bg.deadline().has_value());
}

TEST(RequestContext, CancelledWhereNoAllocationIsGrantedItStillTellsEveryone) {
  namespace memory = platform::memory;
  for (const uint64_t at : {1, 2}) {
    SCOPED_TRACE(at);
    auto parent = RequestContext::background().withCancel();
    std::vector<RequestContext> children;
    for (int i = 0; i < 8; ++i) children.push_back(parent.withCancel());
    int called = 0;
    std::vector<std::shared_ptr<void>> registrations;
    for (int i = 0; i < 4; ++i) registrations.push_back(parent.onDone([&called] { ++called; }));
    memory::InjectedRefusal refusal(at);
    memory::Budget budget(size_t{1} << 20, {.cancels = {}, .hardStop = true});
    {
      memory::BudgetScope scope(&budget);
      EXPECT_NO_THROW(parent.cancel());
    }
    EXPECT_FALSE(refusal.refused()) << "the cancel allocated";
    for (const auto& child : children) EXPECT_TRUE(child.done());
    EXPECT_EQ(called, 4);
  }
}

TEST(RequestContext, CancelReachesChildrenButNotParents) {
  auto parent = RequestContext::background().withCancel();
  auto child = parent.withCancel();
  auto grandchild = child.withTimeout(absl::Hours(1));
  child.cancel();
  EXPECT_FALSE(parent.done());
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_TRUE(errors::is(grandchild.err(), errCanceled));
  EXPECT_EQ(grandchild.err().text(), "context canceled");
  // A child derived after the cancel is born done.
  EXPECT_TRUE(child.withCancel().done());
}

TEST(RequestContext, DeadlineEndsTheWaitAndWakesCallbacks) {
  auto ctx = RequestContext::background().withTimeout(absl::Milliseconds(30));
  std::atomic<bool> called{false};
  auto handle = ctx.onDone([&] { called = true; });
  EXPECT_TRUE(ctx.waitUntil(absl::Now() + absl::Seconds(10)));
  EXPECT_TRUE(errors::is(ctx.err(), errDeadlineExceeded));
  // The callback runs on the watcher thread right after the deadline fires.
  for (int i = 0; i < 1000 && !called; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(called);
}

int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t coarseTick() {
  timespec t{};
  clock_getres(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Asked over and over, as a loop over records asks, the context is never done before its
// deadline and is done at the first look past it: a look near the deadline reads the clock.
TEST(RequestContext, ADeadlineAskedInALoopIsSeenWhenItPasses) {
  for (const absl::Duration timeout : {absl::Milliseconds(1), absl::Milliseconds(30)}) {
    auto ctx = RequestContext::background().withTimeout(timeout);
    const absl::Time deadline = *ctx.deadline();
    const absl::Time giveUp = absl::Now() + absl::Seconds(10);
    bool done = false;
    absl::Time seen;
    while (!done && absl::Now() < giveUp) {
      const int64_t coarseLag = nanos(CLOCK_MONOTONIC) - nanos(CLOCK_MONOTONIC_COARSE);
      const absl::Time before = absl::Now();
      done = ctx.done();
      seen = absl::Now();
      // Done only once the deadline has come.
      if (done) {
        EXPECT_GE(seen, deadline);
      }
      // A look that began past the deadline finds the context done, while the coarse clock lags
      // by a tick or less (as it does but for a tick that came late).
      if (before >= deadline && coarseLag <= coarseTick()) {
        EXPECT_TRUE(done);
      }
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(errors::is(ctx.err(), errDeadlineExceeded));
  }
}

TEST(RequestContext, ChildKeepsTheEarlierDeadline) {
  auto parent = RequestContext::background().withTimeout(absl::Seconds(1));
  auto child = parent.withTimeout(absl::Hours(1));
  ASSERT_TRUE(child.deadline().has_value());
  EXPECT_EQ(*child.deadline(), *parent.deadline());
}

TEST(RequestContext, ADeadlineIsWatchedOnlyForCallbacksWhileItsContextIsLiveAndNotDone) {
  const size_t before = RequestContext::watchedDeadlines();
  {
    // Nobody waits for these: done() and err() look at the deadline themselves.
    std::vector<RequestContext> far;
    for (int i = 0; i < 100; ++i) {
      far.push_back(RequestContext::background().withTimeout(absl::Hours(1)));
    }
    EXPECT_EQ(RequestContext::watchedDeadlines(), before);
    std::vector<std::shared_ptr<void>> handles;
    for (auto& c : far) handles.push_back(c.onDone([] {}));
    handles.push_back(far[0].onDone([] {}));  // one entry per context
    EXPECT_EQ(RequestContext::watchedDeadlines(), before + 100);
    far[0].cancel();
    EXPECT_EQ(RequestContext::watchedDeadlines(), before + 99);
    // A child's entry goes with the parent's cancellation.
    auto child = far[1].withTimeout(absl::Minutes(1));
    handles.push_back(child.onDone([] {}));
    EXPECT_EQ(RequestContext::watchedDeadlines(), before + 100);
    far[1].cancel();
    EXPECT_TRUE(child.done());
    EXPECT_EQ(RequestContext::watchedDeadlines(), before + 98);
  }
  // Gone before their deadlines: nothing of them is left to the watcher.
  EXPECT_EQ(RequestContext::watchedDeadlines(), before);
  // A context born done holds no entry.
  auto past = RequestContext::background().withTimeout(-absl::Seconds(1));
  EXPECT_TRUE(errors::is(past.err(), errDeadlineExceeded));
  EXPECT_EQ(RequestContext::watchedDeadlines(), before);
}

TEST(RequestContext, AWaitEndsAtTheDeadlineOfAParent) {
  auto parent = RequestContext::background().withTimeout(absl::Milliseconds(30));
  auto child = parent.withCancel();
  const absl::Time start = absl::Now();
  EXPECT_TRUE(child.waitUntil(absl::Now() + absl::Seconds(10)));
  EXPECT_LT(absl::Now() - start, absl::Seconds(5));
  EXPECT_TRUE(errors::is(child.err(), errDeadlineExceeded));
  EXPECT_TRUE(errors::is(parent.err(), errDeadlineExceeded));
}

TEST(RequestContext, WaitTimesOutWhenNotDone) {
  auto ctx = RequestContext::background().withCancel();
  EXPECT_FALSE(ctx.waitUntil(absl::Now() + absl::Milliseconds(5)));
}

TEST(RequestContext, DroppedCallbackHandleUnregisters) {
  auto ctx = RequestContext::background().withCancel();
  bool called = false;
  ctx.onDone([&] { called = true; }).reset();
  ctx.cancel();
  EXPECT_FALSE(called);
}

TEST(RequestContext, ValuesAndClientMetadata) {
  struct Span {
    std::string name;
  };
  auto ctx = RequestContext::background()
                 .withValue<Span>(std::make_shared<const Span>(Span{"outer"}))
                 .withClientMetadata({{"X-Tessaline-Account-ID", {"42"}}});
  auto inner = ctx.withValue<Span>(std::make_shared<const Span>(Span{"inner"}));
  EXPECT_EQ(ctx.value<Span>()->name, "outer");
  EXPECT_EQ(inner.value<Span>()->name, "inner");
  EXPECT_EQ(inner.clientMetadata("x-tessaline-account-id"), std::vector<std::string>{"42"});
  EXPECT_EQ(inner.clientMetadata("X-TESSALINE-ACCOUNT-ID"), std::vector<std::string>{"42"});
  EXPECT_TRUE(inner.clientMetadata("absent").empty());
  EXPECT_EQ(RequestContext::background().value<Span>(), nullptr);
}

}  // namespace
}  // namespace platform::context
