#include "platform/context/context.h"

#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::context {
namespace {

TEST(RequestContext, BackgroundIsNeverDone) {
  auto bg = RequestContext::background();
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.err());
  EXPECT_FALSE(bg.deadline().has_value());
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
  for (int i = 0; i < 1000 && !called; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(called);
}

TEST(RequestContext, ChildKeepsTheEarlierDeadline) {
  auto parent = RequestContext::background().withTimeout(absl::Seconds(1));
  auto child = parent.withTimeout(absl::Hours(1));
  ASSERT_TRUE(child.deadline().has_value());
  EXPECT_EQ(*child.deadline(), *parent.deadline());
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
