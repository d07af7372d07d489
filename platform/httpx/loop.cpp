#include "platform/httpx/loop.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/httpx/workers.h"

namespace platform::httpx {

namespace {

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kLimitNanos =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kInPlaceLimit).count();

// The loop this thread drives, and when the request it runs in place began (0: none).
struct Driving {
  Loop* loop = nullptr;
  int64_t runStart = 0;
};
thread_local Driving driving;

// Threads that lost their loop while running a request in place and are still finishing it.
std::atomic<int> displaced{0};

}  // namespace

// The loop watch: one thread for the process that, while requests run in place, looks at every
// loop and has one whose run has passed kInPlaceLimit taken over by another thread: a loop's other
// connections wait at most about twice the limit behind a run that holds on. It sleeps until the
// run under way would pass the limit, or for twice the limit with none under way, and parks after
// a second in which no request ran in place (the next one wakes it).
class LoopWatch {
 public:
  static LoopWatch& get() {
    static LoopWatch* w = new LoopWatch();
    return *w;
  }

  void add(Loop* l) {
    std::lock_guard lock(mu_);
    loops_.push_back(l);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
  }
  void remove(Loop* l) {
    std::lock_guard lock(mu_);
    loops_.erase(std::remove(loops_.begin(), loops_.end(), l), loops_.end());
  }
  void own(Loop& l, const std::shared_ptr<void>& owner) {
    std::lock_guard lock(mu_);
    l.owner_ = owner;
  }

  // A request runs in place: the watch wakes when it is parked. Seen after the run's start is
  // stored, as the watch sees the starts after it marks itself parked: one of the two sees the
  // other.
  void runBegun() {
    if (parked_.load(std::memory_order_seq_cst)) {
      std::lock_guard lock(mu_);
      parked_.store(false, std::memory_order_seq_cst);
      cv_.notify_one();
    }
  }

 private:
  static constexpr int64_t kQuietNanos = 1000000000;

  void run() {
    int64_t lastBusy = nowNanos();
    std::unique_lock lock(mu_);
    for (;;) {
      const int64_t now = nowNanos();
      // With no run under way, the next look comes after twice the limit: a run that begins
      // meanwhile and holds on is taken over by then, and the watch wakes half as often.
      int64_t wakeAt = now + 2 * kLimitNanos;
      bool busy = false;
      for (Loop* l : loops_) {
        const uint64_t runs = l->runs_.load(std::memory_order_relaxed);
        if (runs != l->runsSeen_) {
          l->runsSeen_ = runs;
          busy = true;
        }
        const int64_t start = l->runStart_.load(std::memory_order_acquire);
        if (start <= 0) continue;
        busy = true;
        if (now - start < kLimitNanos) {
          wakeAt = std::min(wakeAt, start + kLimitNanos);
        } else if (l->takenFrom_ != start) {
          if (auto owner = l->owner_.lock()) {
            // Looked at again next time when no thread could be had.
            if (workers::runNow([l, start, owner] { l->takeOver(start, owner); })) {
              l->takenFrom_ = start;
            }
          }
        }
      }
      if (busy) {
        lastBusy = now;
      } else if (now - lastBusy >= kQuietNanos && park(lock)) {
        lastBusy = nowNanos();
        continue;
      }
      lock.unlock();
      const timespec at{static_cast<time_t>(wakeAt / 1000000000),
                        static_cast<long>(wakeAt % 1000000000)};
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
      lock.lock();
    }
  }

  // Parks until a request runs in place; false when one began as it was about to.
  bool park(std::unique_lock<std::mutex>& lock) {
    parked_.store(true, std::memory_order_seq_cst);
    for (Loop* l : loops_) {
      if (l->runStart_.load(std::memory_order_seq_cst) > 0) {
        parked_.store(false, std::memory_order_relaxed);
        return false;
      }
    }
    cv_.wait(lock, [this] { return !parked_.load(std::memory_order_relaxed); });
    return true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Loop*> loops_;  // guarded by mu_
  bool started_ = false;      // guarded by mu_
  std::atomic<bool> parked_{false};
};

Loop::Loop(std::function<void(std::exception_ptr)> report) : ioc(1), report_(std::move(report)) {
  net::ip::tcp::socket poller(ioc);
  LoopWatch::get().add(this);
}

Loop::~Loop() { LoopWatch::get().remove(this); }

void Loop::drive(std::shared_ptr<void> owner) {
  LoopWatch::get().own(*this, owner);
  const Driving before = driving;
  driving = {this, 0};
  for (;;) {
    try {
      if (!deferred_.empty() && !runDeferred()) {
        // Taken over: the thread that took it drives it from here.
        displaced.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
      if (ioc.run_one() == 0) break;
    } catch (...) {
      report_(std::current_exception());
    }
  }
  driving = before;
}

bool Loop::runDeferred() {
  while (!deferred_.empty()) {
    std::function<void()> job = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    // What runDeferred changed of the loop is seen by the thread that takes it over (its exchange
    // of runStart_ reads this store).
    const int64_t start = nowNanos();
    driving.runStart = start;
    runs_.store(runs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    runStart_.store(start, std::memory_order_seq_cst);
    LoopWatch::get().runBegun();
    try {
      job();
    } catch (...) {
      report_(std::current_exception());
    }
    job = nullptr;
    if (!drivenHere()) return false;
  }
  return true;
}

bool Loop::drivenHere() {
  if (driving.loop != this) return false;
  if (driving.runStart == 0) return true;
  int64_t start = std::exchange(driving.runStart, 0);
  if (runStart_.compare_exchange_strong(start, 0, std::memory_order_acq_rel)) return true;
  driving.loop = nullptr;
  return false;
}

bool Loop::runsInPlace() {
  return displaced.load(std::memory_order_relaxed) < workers::limit() / 2;
}

void Loop::takeOver(int64_t start, std::shared_ptr<void> owner) {
  int64_t expected = start;
  if (!runStart_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel)) return;
  displaced.fetch_add(1, std::memory_order_relaxed);
  drive(std::move(owner));
}

}  // namespace platform::httpx
