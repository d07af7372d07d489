#include "platform/httpx/workers.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/memory/tuning.h"

namespace platform::httpx::workers {

namespace {

// How long an idle thread waits for work before it ends.
constexpr std::chrono::seconds kIdleLimit{30};
// How long an idle thread waits before it gives the memory it keeps for itself back to the
// allocator, so that memory a load left behind can go back to the system before the thread ends.
constexpr std::chrono::seconds kQuietLimit{5};

// A job is handed to one idle thread of its own: the one that became idle last, whose caches are
// the warmest, and whose wake-up is the only one the job costs. The threads idle longest are the
// ones left to end. A thread that is busy when a job comes finds it queued when it is done, and
// nobody is woken for it.
class Pool {
 public:
  void run(std::function<void()> job) {
    std::unique_lock lock(mu_);
    if (handToIdle(job, lock)) return;
    if (threads_ >= limit()) {
      jobs_.push_back(std::move(job));
      return;
    }
    if (auto left = start(std::move(job), lock)) {
      // The job waits for the next thread that becomes free.
      lock.lock();
      if (!handToIdle(*left, lock)) jobs_.push_back(std::move(*left));
    }
  }

  bool runNow(std::function<void()> job) {
    std::unique_lock lock(mu_);
    if (handToIdle(job, lock)) return true;
    return start(std::move(job), lock) == nullptr;
  }

 private:
  // Starts a thread for `job`, the lock let go; the job back when no thread could be made.
  std::unique_ptr<std::function<void()>> start(std::function<void()> job,
                                               std::unique_lock<std::mutex>& lock) {
    ++threads_;
    lock.unlock();
    auto held = std::make_unique<std::function<void()>>(std::move(job));
    try {
      std::thread t([this, first = held.get()] {
        std::unique_ptr<std::function<void()>> own(first);
        work(std::move(*own));
      });
      held.release();
      t.detach();
      return nullptr;
    } catch (const std::system_error&) {
      lock.lock();
      --threads_;
      lock.unlock();
      return held;
    }
  }

  // An idle thread, on its own stack, and the job handed to it. The thread waits for it on a word
  // of its own in the kernel (a futex): handing a job over costs one call to wake it and the thread
  // one to wait, neither waiting for the pool's lock (a condition variable's wait takes the lock
  // again as it wakes, and its next release calls the kernel for a waiter that may not be there).
  struct Waiter {
    std::function<void()> job;        // guarded by mu_, until handed
    std::atomic<uint32_t> handed{0};  // 1 once the job is there
    static_assert(sizeof(handed) == sizeof(uint32_t) && decltype(handed)::is_always_lock_free);
  };

  // Hands `job` to the thread that became idle last and wakes it alone; false when no thread is
  // idle. Woken after the lock is let go: once taken out of the idle ones, a waiter lives until
  // it has seen its job (see waitForJob), and the wake itself only names its word to the kernel.
  bool handToIdle(std::function<void()>& job, std::unique_lock<std::mutex>& lock) {
    if (idle_.empty()) return false;
    Waiter* w = idle_.back();
    idle_.pop_back();
    w->job = std::move(job);
    lock.unlock();
    w->handed.store(1, std::memory_order_release);
    ::syscall(SYS_futex, &w->handed, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return true;
  }

  // Waits until `w` is handed a job (true) or `limit` passes (false); no limit without one.
  static bool waitHanded(Waiter& w, std::optional<std::chrono::steady_clock::duration> limit) {
    using clock = std::chrono::steady_clock;
    const auto until = limit ? clock::now() + *limit : clock::time_point::max();
    while (w.handed.load(std::memory_order_acquire) == 0) {
      timespec left{};
      if (limit) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - clock::now());
        if (ns.count() <= 0) return false;
        left.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
        left.tv_nsec = static_cast<long>(ns.count() % 1000000000);
      }
      // Returns at once when the word is 1 already, or when woken, or at the limit.
      ::syscall(SYS_futex, &w.handed, FUTEX_WAIT_PRIVATE, 0, limit ? &left : nullptr, nullptr, 0);
    }
    w.handed.store(0, std::memory_order_relaxed);
    return true;
  }

  void work(std::function<void()> job) {
    Waiter self;
    for (;;) {
      try {
        job();
      } catch (...) {
        // Jobs catch their own faults; nothing may end the thread.
      }
      job = nullptr;
      std::unique_lock lock(mu_);
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        continue;
      }
      if (!waitForJob(lock, self)) {
        --threads_;
        return;
      }
      job = std::move(self.job);
      self.job = nullptr;
    }
  }

  // Waits, idle, until a job is handed over (true; the lock let go) or the idle limit passes
  // (false; the lock held, and the thread is no longer idle).
  bool waitForJob(std::unique_lock<std::mutex>& lock, Waiter& self) {
    idle_.push_back(&self);
    lock.unlock();
    if (waitHanded(self, kQuietLimit)) return true;
    memory::releaseThreadCache();
    if (waitHanded(self, kIdleLimit - kQuietLimit)) return true;
    lock.lock();
    const auto it = std::find(idle_.begin(), idle_.end(), &self);
    if (it != idle_.end()) {
      idle_.erase(it);
      return false;
    }
    // Handed a job as the wait ran out: it is on its way.
    lock.unlock();
    return waitHanded(self, std::nullopt);
  }

  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_; only while no thread is idle
  std::vector<Waiter*> idle_;               // guarded by mu_; the last one became idle last
  int threads_ = 0;                         // guarded by mu_
};

// Lives for the whole process: its threads may outlast every server.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

void run(std::function<void()> job) { pool().run(std::move(job)); }

bool runNow(std::function<void()> job) { return pool().runNow(std::move(job)); }

int limit() {
  static const int n = std::max(128, 16 * static_cast<int>(std::thread::hardware_concurrency()));
  return n;
}

}  // namespace platform::httpx::workers
