#include "platform/httpx/hangup.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::httpx::hangup {

using clock = std::chrono::steady_clock;

// What the watching thread and the connection share of one socket.
struct Watch::State {
  std::mutex mu;
  int fd = -1;
  uint64_t id = 0;
  RequestContext ctx;         // guarded by mu; the request's while armed
  clock::time_point armedAt;  // guarded by mu; when the request armed
  bool armed = false;         // guarded by mu
  bool pipelined = false;     // guarded by mu
  bool queued = false;        // guarded by mu; among those the thread looks at
  bool watched = false;       // guarded by mu; in the poller
  bool unwatchable = false;   // guarded by mu; the poller refused it: its requests run unwatched
  bool released = false;      // guarded by mu; the connection let go of its socket
  bool peerClosed = false;    // guarded by mu; the close (or an error) was seen
};

namespace {

// Whether a close seen on the socket of `s` cancels its request (called under s.mu).
bool closeCounts(const Watch::State& s) {
  int unread = 0;
  return !(s.pipelined && ::ioctl(s.fd, FIONREAD, &unread) == 0 && unread > 0);
}

class Watcher {
 public:
  static Watcher& instance() {
    // Lives for the whole process, as its thread does.
    static Watcher* w = new Watcher();
    return *w;
  }

  bool working() const { return epoll_ >= 0; }
  uint64_t nextId() { return next_.fetch_add(1, std::memory_order_relaxed); }

  // The watch of `s` was armed and is not in the poller: the thread looks at it from its next
  // round on, until its request has run kLate (it joins the poller then) or has ended.
  void queue(const std::shared_ptr<Watch::State>& s) {
    {
      Shard& shard = shardOf(s->id);
      std::lock_guard lock(shard.mu);
      shard.queued.push_back(s);
    }
    // The thread sleeps after a quiet while; the first watch armed since wakes it.
    if (asleep_.load() && asleep_.exchange(false)) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof(one));
    }
  }

  // The open socket `fd` leaves the poller.
  void leave(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

  // The socket is no longer watched. It leaves the poller as it is closed (a socket's last close
  // takes it out); an event of it still on its way finds no watch and is dropped.
  void forget(uint64_t id) {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mu);
    shard.watches.erase(id);
  }

 private:
  // The watches, spread over shards by id so that connections starting and ending at once on
  // many cores seldom wait for one another: those in the poller, by id, and those armed that the
  // thread is to look at.
  struct alignas(64) Shard {
    std::mutex mu;
    std::unordered_map<uint64_t, std::shared_ptr<Watch::State>> watches;  // guarded by mu
    std::vector<std::shared_ptr<Watch::State>> queued;                    // guarded by mu
  };
  static constexpr size_t kShards = 16;
  // The rounds without a watch queued after which the thread sleeps until one is.
  static constexpr int kQuietRounds = static_cast<int>(std::chrono::seconds(1) / kLate);
  Shard& shardOf(uint64_t id) { return shards_[id % kShards]; }

  Watcher()
      : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // no watch's id
    if (epoll_ >= 0 && (wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0)) {
      // No poller: every request runs unwatched.
      ::close(epoll_);
      epoll_ = -1;
    }
    if (epoll_ >= 0) std::thread([this] { loop(); }).detach();
  }

  // Waits for closes and, every kLate while watches are armed, puts the sockets of the requests
  // that have run that long in the poller.
  void loop() {
    epoll_event events[64];
    int quiet = 0;
    for (;;) {
      int timeout = static_cast<int>(kLate.count());
      if (quiet >= kQuietRounds && sleep()) timeout = -1;
      const int n = ::epoll_wait(epoll_, events, 64, timeout);
      if (n < 0 && errno != EINTR) return;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0) {
          uint64_t count;
          [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof(count));
          quiet = 0;
        } else {
          fire(events[i].data.u64);
        }
      }
      quiet = look() ? 0 : quiet + 1;
    }
  }

  // Marks the thread asleep unless a watch was queued meanwhile (false then).
  bool sleep() {
    asleep_.store(true);
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mu);
      if (!shard.queued.empty()) {
        asleep_.store(false);
        return false;
      }
    }
    return true;
  }

  // Looks at the watches queued: those whose request has run kLate join the poller, those whose
  // request ended are dropped, the others wait for the next round. False when none was queued.
  bool look() {
    const clock::time_point now = clock::now();
    bool any = false;
    std::vector<std::shared_ptr<Watch::State>> seen, waiting;
    for (Shard& shard : shards_) {
      {
        std::lock_guard lock(shard.mu);
        seen.swap(shard.queued);
      }
      any = any || !seen.empty();
      for (auto& s : seen) {
        std::lock_guard lock(s->mu);
        if (!s->armed || s->released) {
          s->queued = false;
        } else if (now - s->armedAt < kLate) {
          waiting.push_back(std::move(s));
        } else {
          s->queued = false;
          join(s);
        }
      }
      seen.clear();
      if (!waiting.empty()) {
        std::lock_guard lock(shard.mu);
        shard.queued.insert(shard.queued.end(), std::make_move_iterator(waiting.begin()),
                            std::make_move_iterator(waiting.end()));
        waiting.clear();
      }
    }
    return any;
  }

  // Puts the socket of `s` (armed, so still open) into the poller, once for its life (called
  // under s->mu). A close before is reported at once.
  void join(const std::shared_ptr<Watch::State>& s) {
    Shard& shard = shardOf(s->id);
    {
      // Recorded first: the socket's close is seen only once it is in the poller.
      std::lock_guard lock(shard.mu);
      shard.watches.emplace(s->id, s);
    }
    epoll_event ev{};
    // Only the peer's close (and errors, always reported) wake the thread, each once as it
    // happens: bytes of a next request are left to the connection.
    ev.events = EPOLLRDHUP | EPOLLET;
    ev.data.u64 = s->id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s->fd, &ev) != 0) {
      s->unwatchable = true;
      forget(s->id);
      return;
    }
    s->watched = true;
  }

  void fire(uint64_t id) {
    std::shared_ptr<Watch::State> s;
    {
      Shard& shard = shardOf(id);
      std::lock_guard lock(shard.mu);
      auto it = shard.watches.find(id);
      // Forgotten meanwhile: the connection has ended, its socket may be another's by now.
      if (it == shard.watches.end()) return;
      s = it->second;
    }
    RequestContext ctx;
    {
      std::lock_guard lock(s->mu);
      s->peerClosed = true;
      if (!s->armed || !closeCounts(*s)) return;
      ctx = s->ctx;
    }
    ctx.cancel();
  }

  int epoll_;
  const int wake_;
  std::atomic<uint64_t> next_{1};
  std::atomic<bool> asleep_{false};
  Shard shards_[kShards];
};

}  // namespace

Watch::~Watch() {
  if (!state_) return;
  bool watched;
  {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    watched = state_->watched;
  }
  if (watched) Watcher::instance().forget(state_->id);
}

void Watch::arm(int fd, const RequestContext& ctx, bool pipelined) {
  Watcher& watcher = Watcher::instance();
  if (!watcher.working()) return;
  if (!state_) {
    state_ = std::make_shared<State>();
    state_->fd = fd;
    state_->id = watcher.nextId();
  }
  bool cancel = false;
  bool queue = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->unwatchable) return;
    state_->ctx = ctx;
    state_->armed = true;
    state_->pipelined = pipelined;
    state_->armedAt = clock::now();
    if (state_->watched) {
      // The peer closed before the request began: the event came once, then.
      cancel = state_->peerClosed && closeCounts(*state_);
    } else if (!state_->queued) {
      state_->queued = queue = true;
    }
  }
  if (queue) watcher.queue(state_);
  if (cancel) ctx.cancel();
}

void Watch::release(int fd) {
  if (!state_) return;
  bool watched;
  {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    watched = std::exchange(state_->watched, false);
    // A socket closed already left the poller as it closed (its number may be another's now).
    if (watched && fd >= 0 && fd == state_->fd) Watcher::instance().leave(fd);
  }
  if (watched) Watcher::instance().forget(state_->id);
  state_.reset();
}

void Watch::disarm() {
  if (!state_) return;
  RequestContext done;
  std::lock_guard lock(state_->mu);
  state_->armed = false;
  // The request's context goes with the request (outside the lock, as `done` goes).
  done = std::move(state_->ctx);
  state_->ctx = RequestContext();
}

}  // namespace platform::httpx::hangup
