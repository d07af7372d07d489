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

namespace {

class Watcher {
 public:
  static Watcher& instance() {
    // Lives for the whole process, as its thread does.
    static Watcher* w = new Watcher();
    return *w;
  }

  // The id of the watch; 0 when the socket cannot be watched (the request then runs unwatched).
  // The socket joins the poller outside of every lock: the kernel's own lock of the poller is
  // all that requests starting at once share.
  uint64_t add(int fd, const RequestContext& ctx, bool pipelined) {
    if (epoll_ < 0) return 0;
    const uint64_t id = next_.fetch_add(1, std::memory_order_relaxed);
    Shard& shard = shardOf(id);
    {
      // Recorded first: the socket's close is seen only once it is in the poller.
      std::lock_guard lock(shard.mu);
      shard.watches.emplace(id, Watch{fd, ctx, pipelined});
    }
    epoll_event ev{};
    // Only the peer's close (and errors, always reported) wake the thread: bytes of a next
    // request are left to the connection.
    ev.events = EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      std::lock_guard lock(shard.mu);
      shard.watches.erase(id);
      return 0;
    }
    return id;
  }

  void remove(uint64_t id) {
    Shard& shard = shardOf(id);
    int fd;
    {
      std::lock_guard lock(shard.mu);
      auto it = shard.watches.find(id);
      if (it == shard.watches.end()) return;
      fd = it->second.fd;
    }
    // Still open: the caller closes it only after this. A close seen before it leaves the poller
    // cancels the request as one seen a moment earlier would.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard lock(shard.mu);
    shard.watches.erase(id);
  }

 private:
  struct Watch {
    int fd;
    RequestContext ctx;
    bool pipelined;
  };
  // The watches, spread over shards by id so that requests starting and ending at once on many
  // cores seldom wait for one another.
  struct alignas(64) Shard {
    std::mutex mu;
    std::unordered_map<uint64_t, Watch> watches;  // guarded by mu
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
    RequestContext ctx;
    {
      Shard& shard = shardOf(id);
      std::lock_guard lock(shard.mu);
      auto it = shard.watches.find(id);
      // Removed meanwhile: the request has ended, its socket may be another's by now.
      if (it == shard.watches.end()) return;
      const Watch& w = it->second;
      int unread = 0;
      if (w.pipelined && ::ioctl(w.fd, FIONREAD, &unread) == 0 && unread > 0) return;
      ctx = w.ctx;
    }
    ctx.cancel();
  }

  const int epoll_;
  std::atomic<uint64_t> next_{1};
  Shard shards_[kShards];
};

}  // namespace

std::shared_ptr<void> watch(int fd, const RequestContext& ctx, bool pipelined) {
  Watcher& w = Watcher::instance();
  const uint64_t id = w.add(fd, ctx, pipelined);
  if (id == 0) return nullptr;
  return std::shared_ptr<void>(nullptr, [id](void*) { Watcher::instance().remove(id); });
}

}  // namespace platform::httpx::hangup
