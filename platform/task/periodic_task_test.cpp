#include "platform/task/periodic_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace platform::task {
namespace {

using std::chrono::steady_clock;

// Generous bound for "returns promptly": far below any interval the tests use to mean "not soon".
constexpr auto kPromptly = std::chrono::seconds(5);

// Counts ticks and lets the test wait for a number of them.
class Ticks {
 public:
  void add() {
    {
      std::lock_guard lock(mu_);
      ++n_;
    }
    cv_.notify_all();
  }
  bool waitFor(int want) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return n_ >= want; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

TEST(PeriodicTask, TicksUntilStoppedThenNeverAgain) {
  Ticks ticks;
  std::atomic<bool> stopped{false};
  std::atomic<bool> tickAfterStop{false};
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Milliseconds(1),
                         [&](std::stop_token) {
                           if (stopped) tickAfterStop = true;
                           ticks.add();
                         })
                  .ok());
  EXPECT_TRUE(task.running());
  ASSERT_TRUE(ticks.waitFor(3));

  task.stop();
  stopped = true;
  EXPECT_FALSE(task.running());
  const int atStop = ticks.count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // fifty intervals
  EXPECT_EQ(ticks.count(), atStop);
  EXPECT_FALSE(tickAfterStop);
  task.stop();  // stopping a stopped task does nothing

  // A stopped task can be started again.
  ASSERT_TRUE(task.start(absl::Milliseconds(1), [&](std::stop_token) { ticks.add(); }).ok());
  EXPECT_TRUE(ticks.waitFor(atStop + 2));
}

TEST(PeriodicTask, StopDuringAWaitReturnsPromptly) {
  struct Case {
    const char* name;
    void (*end)(std::unique_ptr<PeriodicTask>&);
  };
  const Case cases[] = {
      {"stop", [](std::unique_ptr<PeriodicTask>& t) { t->stop(); }},
      {"destructor", [](std::unique_ptr<PeriodicTask>& t) { t.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> ticks{0};
    auto task = std::make_unique<PeriodicTask>();
    ASSERT_TRUE(task->start(absl::Hours(1), [&](std::stop_token) { ++ticks; }).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the thread reach its wait
    const auto before = steady_clock::now();
    c.end(task);
    EXPECT_LT(steady_clock::now() - before, kPromptly);
    EXPECT_EQ(ticks, 0);
  }
}

TEST(PeriodicTask, StopAsksARunningTickToEndAndWaitsForIt) {
  std::mutex mu;
  std::condition_variable_any cv;
  bool entered = false;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> finished{false};
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Milliseconds(1),
                         [&](std::stop_token stop) {
                           std::unique_lock lock(mu);
                           entered = true;
                           cv.notify_all();
                           // Blocks until the owner stops the task.
                           cv.wait(lock, stop, [] { return false; });
                           sawStop = stop.stop_requested();
                           finished = true;
                         })
                  .ok());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  const auto before = steady_clock::now();
  task.stop();
  EXPECT_LT(steady_clock::now() - before, kPromptly);
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(finished);  // joined: the tick had ended when stop() returned
}

TEST(PeriodicTask, TellsWhenTheNextTickIsDue) {
  PeriodicTask task;
  EXPECT_EQ(task.untilNextTick(), absl::InfiniteDuration());  // not started
  // Inside a tick the next one is the tick after it, an interval after the one that runs.
  const absl::Duration interval = absl::Milliseconds(300);
  std::mutex mu;
  std::condition_variable cv;
  std::optional<absl::Duration> inside;
  ASSERT_TRUE(task.start(interval,
                         [&](std::stop_token) {
                           std::lock_guard lock(mu);
                           if (!inside) inside = task.untilNextTick();
                           cv.notify_all();
                         })
                  .ok());
  const absl::Duration first = task.untilNextTick();
  EXPECT_GT(first, absl::ZeroDuration());
  EXPECT_LE(first, interval);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside.has_value(); }));
  }
  EXPECT_GT(*inside, absl::ZeroDuration());
  EXPECT_LE(*inside, interval);
  task.stop();
  EXPECT_EQ(task.untilNextTick(), absl::InfiniteDuration());

  // A tick too far for the clock to hold is never due.
  ASSERT_TRUE(task.start(absl::InfiniteDuration(), [](std::stop_token) {}).ok());
  EXPECT_EQ(task.untilNextTick(), absl::InfiniteDuration());
}

TEST(PeriodicTask, RefusesAnIntervalThatIsNotPositive) {
  const std::pair<absl::Duration, std::string> cases[] = {
      {absl::ZeroDuration(), "task interval must be positive, got 0"},
      {absl::Milliseconds(-5), "task interval must be positive, got -5ms"},
  };
  for (const auto& [interval, want] : cases) {
    bool ticked = false;
    PeriodicTask task;
    const Error err = task.start(interval, [&](std::stop_token) { ticked = true; });
    EXPECT_EQ(err.text(), want);
    EXPECT_FALSE(task.running());
    EXPECT_FALSE(ticked);
  }
}

TEST(PeriodicTask, RefusesASecondStartWhileRunning) {
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Hours(1), [](std::stop_token) {}).ok());
  EXPECT_EQ(task.start(absl::Hours(1), [](std::stop_token) {}).text(), "task is already running");
  EXPECT_TRUE(task.running());
}

TEST(PeriodicTask, AThrowingTickEndsThatTickOnly) {
  Ticks ticks;
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Milliseconds(1),
                         [&](std::stop_token) {
                           ticks.add();
                           if (ticks.count() % 2 == 0) throw std::runtime_error("tick failed");
                           throw 7;  // not even an exception class
                         })
                  .ok());
  EXPECT_TRUE(ticks.waitFor(4));
  EXPECT_TRUE(task.running());
  task.stop();
  EXPECT_FALSE(task.running());
}

}  // namespace
}  // namespace platform::task

namespace platform::task {
namespace {

// A tick that ignores the stop request until the test lets it go.
struct StuckTick {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;

  void run() {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }
  bool waitEntered() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

TEST(PeriodicTask, BoundedStopEndsAnIdleThread) {
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Hours(1), [](std::stop_token) {}).ok());
  EXPECT_FALSE(task.finished());
  EXPECT_TRUE(task.stop(RequestContext::background()));
  EXPECT_TRUE(task.finished());
  EXPECT_FALSE(task.running());
}

TEST(PeriodicTask, BoundedStopGivesUpWhenTheContextEndsFirst) {
  StuckTick stuck;
  PeriodicTask task;
  ASSERT_TRUE(task.start(absl::Milliseconds(1), [&](std::stop_token) { stuck.run(); }).ok());
  ASSERT_TRUE(stuck.waitEntered());
  const RequestContext ctx = RequestContext::background().withTimeout(absl::Milliseconds(20));
  EXPECT_FALSE(task.stop(ctx));
  EXPECT_FALSE(task.finished());
  stuck.release();
  task.stop();  // the thread ends at its next wait, which the stop request makes immediate
  EXPECT_TRUE(task.finished());
  EXPECT_FALSE(task.running());
}

}  // namespace
}  // namespace platform::task
