#include "platform/httpx/hangup.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::httpx::hangup {

// What the watching thread and the connection share of one socket.
struct Watch::State {
  std::mutex mu;
  int fd = -1;
  uint64_t id = 0;
  bool watched = false;     // in the poller; set once
  RequestContext ctx;       // guarded by mu; the request's while armed
  bool armed = false;       // guarded by mu
  bool pipelined = false;   // guarded by mu
  bool peerClosed = false;  // guarded by mu; the close (or an error) was seen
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

  // Puts the socket of `s` into the poller, once for its life; false when it cannot be watched
  // (its requests then run unwatched).
  bool add(const std::shared_ptr<Watch::State>& s) {
    if (epoll_ < 0) return false;
    s->id = next_.fetch_add(1, std::memory_order_relaxed);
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
      forget(s->id);
      return false;
    }
    return true;
  }

  // The socket of `s`, still open, leaves the poller and is no longer watched.
  void remove(const Watch::State& s) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
    forget(s.id);
  }

  // The socket is no longer watched. It leaves the poller as it is closed (a socket's last close
  // takes it out); an event of it still on its way finds no watch and is dropped.
  void forget(uint64_t id) {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mu);
    shard.watches.erase(id);
  }

 private:
  // The watches, spread over shards by id so that connections starting and ending at once on
  // many cores seldom wait for one another.
  struct alignas(64) Shard {
    std::mutex mu;
    std::unordered_map<uint64_t, std::shared_ptr<Watch::State>> watches;  // guarded by mu
  };
  static constexpr size_t kShards = 16;
  Shard& shardOf(uint64_t id) { return shards_[id % kShards]; }

  Watcher() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) return;
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    epoll_event events[64];
    for (;;) {
      const int n = ::epoll_wait(epoll_, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) fire(events[i].data.u64);
    }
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

  const int epoll_;
  std::atomic<uint64_t> next_{1};
  Shard shards_[kShards];
};

}  // namespace

Watch::~Watch() {
  if (state_ && state_->watched) Watcher::instance().forget(state_->id);
}

void Watch::arm(int fd, const RequestContext& ctx, bool pipelined) {
  if (!state_) {
    state_ = std::make_shared<State>();
    state_->fd = fd;
    state_->watched = Watcher::instance().add(state_);
  }
  if (!state_->watched) return;
  bool cancel = false;
  {
    std::lock_guard lock(state_->mu);
    state_->ctx = ctx;
    state_->armed = true;
    state_->pipelined = pipelined;
    // The peer closed before the request began: the event came once, then.
    cancel = state_->peerClosed && closeCounts(*state_);
  }
  if (cancel) ctx.cancel();
}

void Watch::release(int fd) {
  if (state_ && state_->watched) {
    // A socket closed already left the poller as it closed (its number may be another's now).
    if (fd >= 0 && fd == state_->fd) {
      Watcher::instance().remove(*state_);
    } else {
      Watcher::instance().forget(state_->id);
    }
  }
  state_.reset();
}

void Watch::disarm() {
  if (!state_ || !state_->watched) return;
  RequestContext done;
  std::lock_guard lock(state_->mu);
  state_->armed = false;
  // The request's context goes with the request (outside the lock, as `done` goes).
  done = std::move(state_->ctx);
  state_->ctx = RequestContext();
}

}  // namespace platform::httpx::hangup
