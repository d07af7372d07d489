#include "platform/httpx/workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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
    } catch (const std::system_error&) {
      // The job waits for the next thread that becomes free.
      lock.lock();
      --threads_;
      if (!handToIdle(*held, lock)) jobs_.push_back(std::move(*held));
    }
  }

 private:
  // An idle thread, on its own stack, and the job handed to it.
  struct Waiter {
    std::condition_variable cv;
    std::function<void()> job;  // guarded by mu_
  };

  // Hands `job` to the thread that became idle last and wakes it alone; false when no thread is
  // idle. Woken under the lock: an idle thread's waiter lives only as long as it waits.
  bool handToIdle(std::function<void()>& job, std::unique_lock<std::mutex>& lock) {
    if (idle_.empty()) return false;
    Waiter* w = idle_.back();
    idle_.pop_back();
    w->job = std::move(job);
    w->cv.notify_one();
    lock.unlock();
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

  // Waits, idle, until a job is handed over (true) or the idle limit passes (false, and the
  // thread is no longer idle).
  bool waitForJob(std::unique_lock<std::mutex>& lock, Waiter& self) {
    idle_.push_back(&self);
    const auto handed = [&] { return static_cast<bool>(self.job); };
    if (self.cv.wait_for(lock, kQuietLimit, handed)) return true;
    lock.unlock();
    memory::releaseThreadCache();
    lock.lock();
    // A job handed over meanwhile is seen before waiting.
    if (self.cv.wait_for(lock, kIdleLimit - kQuietLimit, handed)) return true;
    idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
    return false;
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

int limit() {
  static const int n = std::max(128, 16 * static_cast<int>(std::thread::hardware_concurrency()));
  return n;
}

}  // namespace platform::httpx::workers
