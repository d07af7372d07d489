#include "platform/context/context.h"

#include <absl/container/inlined_vector.h>
#include <absl/strings/ascii.h>
#include <absl/time/clock.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform::context {

const Error errCanceled = errors::make("context canceled");
const Error errDeadlineExceeded = errors::make("context deadline exceeded");

namespace {
// The key of a deadline's entry in the watcher's queue: its time, and its number among the
// entries of that time.
using WatchKey = std::pair<absl::Time, uint64_t>;
void unwatch(const WatchKey& key);
}  // namespace

struct RequestContext::State : Look {
  std::mutex mu;
  std::condition_variable cv;
  Error reason;                        // set once done (`finished` mirrors it)
  std::optional<absl::Time> deadline;  // set before the state is shared, never changed
  // Most contexts have a child or two (a request's, its processing's): kept in place.
  absl::InlinedVector<std::weak_ptr<State>, 2> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t nextCallback = 0;
  std::shared_ptr<State> parent;  // keeps the chain alive for deadline checks
  // The watcher's entry for the deadline, made only once a callback waits for the context's end
  // (done(), err() and waitUntil look at the deadline themselves), and dropped as soon as the
  // context is done or gone: short-lived contexts with far deadlines cost the watcher nothing.
  std::optional<WatchKey> watch;  // guarded by mu
  bool watchAsked = false;        // guarded by mu

  ~State() {
    if (watch) unwatch(*watch);
  }

  // Marks done with `why`, then runs the callbacks and ends the children outside the lock. They
  // are taken whole, without an allocation: one refused once the context is marked done would
  // leave its waiters and children never told.
  void finish(const Error& why) {
    std::map<uint64_t, std::function<void()>> run;
    absl::InlinedVector<std::weak_ptr<State>, 2> kids;
    std::optional<WatchKey> watched;
    {
      std::lock_guard lock(mu);
      if (reason) return;
      reason = why;
      finished.store(true, std::memory_order_release);
      run.swap(callbacks);
      kids.swap(children);
      watched.swap(watch);
    }
    if (watched) unwatch(*watched);
    cv.notify_all();
    for (auto& [id, fn] : run) fn();
    for (auto& w : kids)
      if (auto c = w.lock()) c->finish(why);
  }

  // Has the watcher end this context at its deadline, once.
  void watchDeadline(const std::shared_ptr<State>& self);

  // Done, also by deadline (marked lazily); cheap enough to ask per record and per statement.
  bool checkDone() {
    if (finished.load(std::memory_order_acquire)) return true;
    if (!deadline) return false;
    // Far from the deadline the coarse clock alone says it has not come (see lookAfter).
    const int64_t coarse = coarseNanos();
    if (coarse < lookAfter.load(std::memory_order_relaxed)) return false;
    return lookAtClock(coarse);
  }

  // The system's clock against the deadline, once the coarse clock is past lookAfter.
  bool lookAtClock(int64_t coarse) {
    const absl::Time now = absl::Now();
    if (now >= *deadline) {
      finish(errDeadlineExceeded);
      return true;
    }
    lookAfter.store(nextLook(coarse, *deadline - now), std::memory_order_relaxed);
    return false;
  }

  // When to read the clock again after a look at `coarse` found `left` before the deadline: two
  // ticks of the coarse clock before the deadline comes by it, so that a look at or past the
  // deadline always reads the clock (while the coarse clock lags by no more than two ticks), and
  // at most kLookEvery after this look, so that a step of the system's time (which the deadline
  // is told in) is seen as soon.
  static int64_t nextLook(int64_t coarse, absl::Duration left) {
    static const int64_t margin = [] {
      timespec res{};
      if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return int64_t{INT64_MAX / 4};
      return 2 * (static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec);
    }();
    constexpr int64_t kLookEvery = 1000000;  // 1 ms
    const int64_t ahead = absl::ToInt64Nanoseconds(left) - margin;
    return ahead <= 0 ? 0 : coarse + std::min(ahead, kLookEvery);
  }
};

namespace {

// One thread that ends contexts whose deadline passed, so waiters and callbacks wake on time.
class DeadlineWatcher {
 public:
  static DeadlineWatcher& instance() {
    static DeadlineWatcher* w = new DeadlineWatcher();  // lives for the process
    return *w;
  }

  // `fire` must hold only weak references to what it ends. The key removes the entry again.
  WatchKey add(absl::Time when, std::function<void()> fire) {
    std::lock_guard lock(mu_);
    const WatchKey key{when, next_++};
    auto it = queue_.emplace(key, std::move(fire)).first;
    // The watcher sleeps until the earliest deadline; only a new earliest one must wake it.
    if (it == queue_.begin()) cv_.notify_one();
    return key;
  }

  size_t size() {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

  // Drops the entry (no effect once it has fired). The watcher may sleep on past its time.
  void remove(const WatchKey& key) {
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard lock(mu_);
    auto it = queue_.find(key);
    if (it == queue_.end()) return;
    dropped = std::move(it->second);
    queue_.erase(it);
  }

 private:
  DeadlineWatcher() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = queue_.begin();
      const absl::Time when = it->first.first;
      if (absl::Now() < when) {
        cv_.wait_until(lock, absl::ToChronoTime(when));
        continue;
      }
      std::function<void()> fire = std::move(it->second);
      queue_.erase(it);
      lock.unlock();
      fire();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<WatchKey, std::function<void()>> queue_;
  uint64_t next_ = 0;
};

void unwatch(const WatchKey& key) { DeadlineWatcher::instance().remove(key); }

}  // namespace

void RequestContext::State::watchDeadline(const std::shared_ptr<State>& self) {
  {
    std::lock_guard lock(mu);
    if (reason || !deadline || watchAsked) return;
    watchAsked = true;
  }
  if (absl::Now() >= *deadline) {
    finish(errDeadlineExceeded);
    return;
  }
  std::weak_ptr<State> weak = self;
  const WatchKey key = DeadlineWatcher::instance().add(*deadline, [weak] {
    if (auto st = weak.lock()) st->finish(errDeadlineExceeded);
  });
  bool ended;
  {
    std::lock_guard lock(mu);
    ended = static_cast<bool>(reason);
    if (!ended) watch = key;
  }
  // Ended meanwhile (cancelled, or by the watcher already): no finish will drop the entry.
  if (ended) unwatch(key);
}

RequestContext RequestContext::background() { return RequestContext(); }

void RequestContext::startDeadlineWatcher() { DeadlineWatcher::instance(); }

size_t RequestContext::watchedDeadlines() { return DeadlineWatcher::instance().size(); }

RequestContext RequestContext::derive(std::optional<absl::Time> deadline) const {
  RequestContext c = *this;
  auto s = std::make_shared<State>();
  s->parent = state_;
  std::optional<absl::Time> inherited = this->deadline();
  if (inherited && (!deadline || *inherited < *deadline)) deadline = inherited;
  s->deadline = deadline;
  s->hasDeadline = deadline.has_value();
  c.state_ = s;
  c.look_ = s.get();
  if (state_) {
    Error parentReason;
    {
      std::lock_guard lock(state_->mu);
      parentReason = state_->reason;
      if (!parentReason) state_->children.push_back(s);
    }
    if (parentReason) s->finish(parentReason);
  }
  // A deadline already passed ends the context at once; a later one is watched only once a
  // callback waits for it (onDone).
  if (deadline && !s->reason && absl::Now() >= *deadline) s->finish(errDeadlineExceeded);
  return c;
}

RequestContext RequestContext::withCancel() const { return derive(std::nullopt); }

RequestContext RequestContext::withDeadline(absl::Time deadline) const { return derive(deadline); }

RequestContext RequestContext::withTimeout(absl::Duration timeout) const {
  return derive(absl::Now() + timeout);
}

void RequestContext::cancel() const { cancel(errCanceled); }

void RequestContext::cancel(Error reason) const {
  if (state_) state_->finish(reason ? reason : errCanceled);
}

bool RequestContext::lookAtDeadline() const { return state_->lookAtClock(Look::coarseNanos()); }

Error RequestContext::err() const {
  if (!state_ || !state_->checkDone()) return {};
  std::lock_guard lock(state_->mu);
  return state_->reason;
}

std::optional<absl::Time> RequestContext::deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool RequestContext::waitUntil(absl::Time until) const {
  if (!state_) {
    if (until == absl::InfiniteFuture()) {
      // Never done: waiting forever is a caller's mistake; sleep in long steps.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_until(absl::ToChronoTime(until));
    return false;
  }
  // The deadline ends the wait too (nothing else may end the context at it).
  const std::optional<absl::Time> deadline = state_->deadline;
  const absl::Time end = deadline ? std::min(until, *deadline) : until;
  std::unique_lock lock(state_->mu);
  const auto pred = [&] { return static_cast<bool>(state_->reason); };
  if (end == absl::InfiniteFuture()) {
    state_->cv.wait(lock, pred);
    return true;
  }
  if (state_->cv.wait_until(lock, absl::ToChronoTime(end), pred)) return true;
  lock.unlock();
  return state_->checkDone();
}

std::shared_ptr<void> RequestContext::onDone(std::function<void()> fn) const {
  if (!state_) return nullptr;
  if (state_->checkDone()) {
    fn();
    return nullptr;
  }
  uint64_t id;
  {
    std::lock_guard lock(state_->mu);
    if (state_->reason) {
      id = UINT64_MAX;
    } else {
      id = state_->nextCallback++;
      state_->callbacks.emplace(id, std::move(fn));
    }
  }
  // The callback must run at the deadline, whoever looks at the context then.
  if (id != UINT64_MAX) state_->watchDeadline(state_);
  if (id == UINT64_MAX) {
    fn();
    return nullptr;
  }
  std::weak_ptr<State> weak = state_;
  return std::shared_ptr<void>(nullptr, [weak, id](void*) {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mu);
      s->callbacks.erase(id);
    }
  });
}

RequestContext RequestContext::withClientMetadata(Metadata md) const {
  Metadata lowered;
  for (auto& [k, v] : md) {
    auto& dst = lowered[absl::AsciiStrToLower(k)];
    dst.insert(dst.end(), v.begin(), v.end());
  }
  return withValue<Metadata>(std::make_shared<const Metadata>(std::move(lowered)));
}

std::vector<std::string> RequestContext::clientMetadata(std::string_view header) const {
  auto md = value<Metadata>();
  if (!md) return {};
  auto it = md->find(absl::AsciiStrToLower(std::string(header)));
  return it == md->end() ? std::vector<std::string>{} : it->second;
}

}  // namespace platform::context
