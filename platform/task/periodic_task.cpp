#include "platform/task/periodic_task.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::task {

namespace {

using Clock = std::chrono::steady_clock;

// `from` plus `after`, held at the clock's end instead of overflowing (a very long interval).
Clock::time_point later(Clock::time_point from, Clock::duration after) {
  return after >= Clock::time_point::max() - from ? Clock::time_point::max() : from + after;
}

void run(std::stop_token stop, std::chrono::nanoseconds interval, const PeriodicTask::Tick& tick) {
  std::mutex mu;
  std::condition_variable_any wake;  // woken by the stop request only
  Clock::time_point due = later(Clock::now(), interval);
  for (;;) {
    {
      std::unique_lock lock(mu);
      // Returns at the due time, or at once when stop is requested.
      wake.wait_until(lock, stop, due, [] { return false; });
    }
    if (stop.stop_requested()) return;
    try {
      tick(stop);
    } catch (...) {
      // Ends this tick only (see Tick).
    }
    due = later(due, interval);
    const Clock::time_point now = Clock::now();
    if (due <= now) due = later(now, interval);
  }
}

}  // namespace

Error PeriodicTask::start(absl::Duration interval, Tick tick) {
  if (interval <= absl::ZeroDuration()) {
    return errors::make("task interval must be positive, got " + absl::FormatDuration(interval));
  }
  if (running()) return errors::make("task is already running");
  thread_ = std::jthread(run, absl::ToChronoNanoseconds(interval), std::move(tick));
  return {};
}

void PeriodicTask::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace platform::task
