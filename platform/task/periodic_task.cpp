#include "platform/task/periodic_task.h"

#include "platform/memory/budget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform::task {

// Set by the thread as its last act, so that a bounded stop can wait for it.
struct PeriodicTask::Ended {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;

  void set() {
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// `from` plus `after`, held at the clock's end instead of overflowing (a very long interval).
Clock::time_point later(Clock::time_point from, Clock::duration after) {
  return after >= Clock::time_point::max() - from ? Clock::time_point::max() : from + after;
}

void loop(std::stop_token stop, std::chrono::nanoseconds interval, Clock::time_point due,
          std::atomic<int64_t>& next, const PeriodicTask::Tick& tick) {
  std::mutex mu;
  std::condition_variable_any wake;  // woken by the stop request only
  const auto publish = [&next](Clock::time_point t) {
    next.store(t.time_since_epoch().count(), std::memory_order_release);
  };
  for (;;) {
    {
      std::unique_lock lock(mu);
      // Returns at the due time, or at once when stop is requested.
      wake.wait_until(lock, stop, due, [] { return false; });
    }
    if (stop.stop_requested()) return;
    due = later(due, interval);
    publish(due);
    try {
      tick(stop);
    } catch (...) {
      // Ends this tick only (see Tick).
    }
    const Clock::time_point now = Clock::now();
    if (due <= now) {
      due = later(now, interval);
      publish(due);
    }
  }
}

void run(std::stop_token stop, std::chrono::nanoseconds interval, Clock::time_point due,
         std::atomic<int64_t>& next, const PeriodicTask::Tick& tick,
         const std::shared_ptr<PeriodicTask::Ended>& ended) {
  loop(std::move(stop), interval, due, next, tick);
  ended->set();
}

}  // namespace

Error PeriodicTask::start(absl::Duration interval, Tick tick) {
  if (interval <= absl::ZeroDuration()) {
    return errors::make("task interval must be positive, got " + absl::FormatDuration(interval));
  }
  if (running()) return errors::make("task is already running");
  ended_ = std::make_shared<Ended>();
  // A task started for a request (a processor's, in its Start) works for it: its ticks count in
  // the request's budget while the request lasts.
  if (memory::Budget* current = memory::currentBudget()) {
    if (std::weak_ptr<memory::Budget> budget = current->shared(); !budget.expired()) {
      tick = [budget = std::move(budget), inner = std::move(tick)](std::stop_token stop) {
        const std::shared_ptr<memory::Budget> b = budget.lock();
        memory::BudgetScope scope(b.get());
        inner(std::move(stop));
      };
    }
  }
  const std::chrono::nanoseconds every = absl::ToChronoNanoseconds(interval);
  const Clock::time_point due = later(Clock::now(), every);
  nextTick_.store(due.time_since_epoch().count(), std::memory_order_release);
  thread_ = std::jthread(run, every, due, std::ref(nextTick_), std::move(tick), ended_);
  return {};
}

void PeriodicTask::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

bool PeriodicTask::stop(const RequestContext& ctx) {
  if (!thread_.joinable()) return true;
  thread_.request_stop();
  if (ctx.done()) return false;  // the context ended before the wait began
  std::shared_ptr<Ended> ended = ended_;
  auto wake = ctx.onDone([ended] {
    std::lock_guard lock(ended->mu);
    ended->cv.notify_all();
  });
  {
    std::unique_lock lock(ended->mu);
    ended->cv.wait(lock, [&] { return ended->ended || ctx.done(); });
    if (!ended->ended) return false;
  }
  thread_.join();
  return true;
}

absl::Duration PeriodicTask::untilNextTick() const {
  if (!running()) return absl::InfiniteDuration();
  const Clock::time_point due{Clock::duration(nextTick_.load(std::memory_order_acquire))};
  if (due == Clock::time_point::max()) return absl::InfiniteDuration();
  return absl::FromChrono(std::max(due - Clock::now(), Clock::duration::zero()));
}

bool PeriodicTask::finished() const {
  if (!ended_) return true;
  std::lock_guard lock(ended_->mu);
  return ended_->ended;
}

}  // namespace platform::task
