// Inside the package: what the server (server.cpp) and its connections (connection.h and
// session*.cpp) share: the server's state (Server::Core), a connection's place under the
// connection cap (Slot) and the start of a connection just accepted.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/httpx/loop.h"
#include "platform/httpx/server.h"
#include "platform/httpx/tls.h"

namespace platform::httpx {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// A connection as a shutdown sees it.
class ConnBase {
 public:
  virtual ~ConnBase() = default;
  // Closes the connection when no request has begun on it (posted onto its own executor).
  virtual void closeIfWaiting() = 0;
  // Closes the connection when it is still sending the answer held as `id` (see
  // Server::Core::holdAnswer; posted onto its own executor).
  virtual void cutAnswer(uint64_t /*id*/) {}
  // Closes the connection at once, dropping what it still had to send (posted onto its own
  // executor).
  virtual void cut() = 0;
};

class Slot;

// How the limits tighten as the connection slots run out, all in one place (Server::Core applies
// them to the present count). The pressure is 0 up to half of the `cap` slots taken and 1 when all
// are; as it goes from 0 to 1 the minimum body rate doubles with every sixth of the way (up to 64
// times `base`), the idle limit of a kept-alive connection halves as often (down to a 64th: 60 s
// becomes under a second), and the head's time limit shrinks in proportion (down to a tenth).
double slotPressure(size_t taken, size_t cap);
size_t minBodyRateUnder(size_t base, double pressure);
std::chrono::steady_clock::duration headLimitUnder(std::chrono::steady_clock::duration base,
                                                   double pressure);
std::chrono::steady_clock::duration idleLimitUnder(std::chrono::steady_clock::duration base,
                                                   double pressure);

// A connection just accepted counts as idle (see Server::Core::makeRoom) only this long after its
// start: a burst of new connections does not cut one another before their first requests arrive.
inline constexpr std::chrono::milliseconds kFirstRequestGrace{100};

// The connection cap under an open-file limit: the connections that `freeDescriptors` (those the
// limit leaves besides the ones the rest of the process holds) allow, a few of them kept free.
inline constexpr size_t kSpareDescriptors = 8;
size_t capUnder(size_t freeDescriptors);
// How often, at most, the descriptors the process holds are counted while more than half of the
// cap is taken.
inline constexpr std::chrono::milliseconds kCapRecount{250};

// The server's state: its handler, options and time limits, the event loops and the acceptor, the
// connection count, and the requests and quiet connections a shutdown waits for or closes.
struct Server::Core : std::enable_shared_from_this<Server::Core> {
  Core(httpx::Handler h, ServerOptions o, tls::ContextPtr ctx, std::string addr, int fd);

  // A loop per core the process may run on (at most kMaxLoops, and fewer under a low open-file
  // limit): small requests run on the loops' threads, so that as many run at once as there are
  // cores for them.
  static constexpr int kMaxLoops = 32;
  static int ioThreadCount(int wanted);

  // Writes a line to the error log (standard error when none is set).
  void report(std::string_view line) const;

  // Runs `job` (a request's handler and what follows it) on a worker thread, at most
  // options.maxHandlers of this server's jobs at once; the others wait in order.
  void runHandler(std::function<void()> job);

  // The loop a new connection goes to: the acceptor's own (the first), so that the connection is
  // served where it was accepted, unless it holds more than one beyond the loop holding the
  // fewest connections, which then takes it.
  Loop& pickLoop();
  // The connections open at once, those cut to make room and not yet closed included, past which
  // nothing more is accepted until one has closed: a few beyond the cap. Newcomers wait in the
  // listen queue meanwhile, in their order, rather than being closed.
  size_t acceptBound() const {
    const size_t cap = connectionCap.load(std::memory_order_relaxed);
    return cap + cap / 16 + 1;
  }
  // Sets the connection cap from the open-file limit and the descriptors the process holds
  // (`inUse`, or counted now; at most every `every`) besides this server's connections, within
  // options.maxConnections. On the acceptor's loop, after construction.
  void resizeCap(std::optional<size_t> inUse);
  void resizeCapEvery(std::chrono::steady_clock::duration every);
  // Waits for the next connection, unless acceptBound() is reached (then the slot that frees
  // first resumes it, see resumeAccept).
  void startAccept();
  // The listener reported a connection waiting (or failed): one is accepted.
  void acceptReady(boost::system::error_code ec);
  void resumeAccept() {
    if (!stoppingFlag && acceptPaused.exchange(false)) {
      net::post(acceptor.get_executor(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startAccept();
      });
    }
  }
  // A connection counted is closed: the count goes, the reports of the cap may come again once
  // it was within the cap, and an accept waiting at acceptBound() resumes.
  void uncount() {
    const size_t before = connections.fetch_sub(1);
    if (before <= connectionCap.load(std::memory_order_relaxed)) {
      capReported = false;
      roomReported = false;
    }
    if (before <= acceptBound()) resumeAccept();
  }
  // A connection accepted: its socket `fd`, non-blocking, and its client's address.
  void onAccept(int fd, const sockaddr_storage& peer, socklen_t peerLength);
  // Accepting failed with `ec`.
  void onAcceptError(boost::system::error_code ec);

  // Marks shutdown, stops accepting and closes the connections no request has begun on.
  void stop() {
    std::vector<std::weak_ptr<ConnBase>> quiet;
    bool running;
    {
      std::lock_guard lock(mu);
      if (stopping) return;
      stopping = true;
      stoppingFlag = true;
      running = ioStarted;
    }
    // Each shard is seen after the mark: a connection that waits or begins a request later sees
    // it, one that did so before is in its shard or counted as busy.
    for (WaitShard& shard : waitShards) {
      std::lock_guard lock(shard.mu);
      for (auto& [ptr, weak] : shard.waiting) quiet.push_back(weak);
    }
    if (running) {
      // Posted while the work guards still hold the I/O threads, so that it runs. The loops are
      // let go from there: after the connections handed to them before the acceptor closed.
      net::post(acceptor.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor.close(ignored);
        self->releaseLoops();
      });
    } else {
      boost::system::error_code ignored;
      acceptor.close(ignored);
    }
    for (auto& weak : quiet) {
      if (auto c = weak.lock()) c->closeIfWaiting();
    }
    cv.notify_all();
  }

  // On the acceptor's loop, once it is closed: from here each I/O thread ends once the last
  // connection of its loop has. Each loop lets go of itself, after what was posted to it before.
  void releaseLoops() {
    for (auto& loop : loops) {
      net::post(loop->ioc, [self = shared_from_this(), &loop = *loop] {
        std::lock_guard lock(self->mu);
        loop.work.reset();
      });
    }
  }

  // A connection with no request begun (false once shutdown began: the caller closes it).
  bool setWaiting(ConnBase* c, const std::shared_ptr<ConnBase>& self) {
    WaitShard& shard = shardOf(c);
    std::lock_guard lock(shard.mu);
    if (stoppingFlag) return false;
    shard.waiting.emplace(c, self);
    return true;
  }
  // The connection begins a request: false when it must close instead (shutdown began and the
  // connection served requests before). `closeAfter` tells whether this must be its last.
  bool beginRequest(ConnBase* c, bool first, bool* closeAfter) {
    WaitShard& shard = shardOf(c);
    std::lock_guard lock(shard.mu);
    shard.waiting.erase(c);
    const bool stoppingNow = stoppingFlag;
    if (stoppingNow && !first) return false;
    *closeAfter = stoppingNow;
    busy.fetch_add(1);
    begun.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  void endRequest() {
    // Only a shutdown waits for the requests to end, and it marks stopping first: waking the
    // waiters on every request would wake the serving thread for nothing each time.
    if (busy.fetch_sub(1) == 1 && stoppingFlag) {
      std::lock_guard lock(mu);
      cv.notify_all();
    }
  }
  void forget(ConnBase* c) {
    WaitShard& shard = shardOf(c);
    std::lock_guard lock(shard.mu);
    shard.waiting.erase(c);
  }

  // Every slot is taken: makes room for a new connection from `ip` (below its address's cap) by
  // cutting the connection idle longest, of any address: waiting for its next request on a
  // kept-alive connection, or for its head. When none is, it cuts, of the address holding the
  // most connections, the one nearest its time limits (one closing, then one waiting longest for
  // its head or furthest behind the body or answer minimum), when that address holds more than
  // `ip` would with the new one. False when no connection may be cut.
  bool makeRoom(const std::string& ip);

  // Counts a new connection from client address `ip`: false (and the connection is not counted)
  // when the address holds its cap already.
  bool enterAddress(const std::string& ip) {
    bool report = false;
    {
      std::lock_guard lock(addressMu);
      Address& a = addresses[ip];
      if (a.connections < options.maxConnectionsPerAddress) {
        ++a.connections;
        return true;
      }
      report = !std::exchange(a.reported, true);
    }
    if (report) {
      this->report("http: connection limit per client address (" +
                   std::to_string(options.maxConnectionsPerAddress) + ") reached for " + ip +
                   "; closing its new connections until one ends");
    }
    return false;
  }
  // The slot ends: it leaves the slots and its address.
  void leave(Slot* slot);
  void leaveAddressLocked(const std::string& ip) {
    auto it = addresses.find(ip);
    if (it == addresses.end()) return;
    if (--it->second.connections == 0) {
      addresses.erase(it);
    } else {
      it->second.reported = false;
    }
  }

  const httpx::Handler handler;
  const ServerOptions options;
  const tls::ContextPtr tlsContext;
  const std::string address;
  // The listener's protocol, and its address as every connection's own when it is bound to one
  // address alone (empty when it takes connections to any: each connection then asks its socket).
  const tcp protocol;
  const std::string localAddress;
  const std::optional<std::chrono::steady_clock::duration> headerLimit, readLimit, writeLimit,
      idleLimit;
  // Connections open at once (see resizeCap), and when the descriptors were last counted for it
  // (on the acceptor's loop).
  std::atomic<size_t> connectionCap{1};
  std::chrono::steady_clock::time_point capCounted;
  bool capSized = false;

  // The event loops, one per I/O thread; the acceptor lives on the first.
  const std::vector<std::unique_ptr<Loop>> loops;
  tcp::acceptor acceptor;
  std::optional<net::ssl::context> sslContext;
  std::unique_ptr<net::steady_timer> acceptRetry;  // used on the acceptor's executor only

  std::atomic<size_t> connections{0};
  std::atomic<bool> capReported{false};
  std::atomic<bool> roomReported{false};
  std::atomic<bool> stoppingFlag{false};  // mirrors stopping, read without the lock
  std::atomic<bool> acceptPaused{false};
  std::atomic<bool> acceptErrorReported{false};

  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;      // guarded by mu
  bool serving = false;       // guarded by mu
  bool ioStarted = false;     // guarded by mu
  bool acceptFailed = false;  // guarded by mu
  Error acceptError;          // guarded by mu
  // Requests in progress and begun; a shutdown waits on cv for busy to reach 0.
  std::atomic<int> busy{0};
  std::atomic<uint64_t> begun{0};
  // The connections no request has begun on, spread over shards by connection so that requests
  // beginning at once on many cores seldom wait for one another.
  struct alignas(64) WaitShard {
    std::mutex mu;
    std::unordered_map<ConnBase*, std::weak_ptr<ConnBase>> waiting;  // guarded by mu
  };
  static constexpr size_t kWaitShards = 16;
  WaitShard waitShards[kWaitShards];
  WaitShard& shardOf(const ConnBase* c) {
    return waitShards[(reinterpret_cast<uintptr_t>(c) >> 6) % kWaitShards];
  }

  // Open connections by client address and whether reaching the cap was reported since, and the
  // slots of the connections that began serving.
  struct Address {
    size_t connections = 0;
    bool reported = false;
  };
  std::mutex addressMu;
  std::unordered_map<std::string, Address> addresses;  // guarded by addressMu
  std::vector<Slot*> slots;                            // guarded by addressMu

  // The slot pressure now (see httpx::slotPressure).
  double slotPressure() const {
    return httpx::slotPressure(connections.load(), connectionCap.load(std::memory_order_relaxed));
  }
  // The minimum body rate and the head and idle time limits under the present slot pressure.
  size_t minBodyRate() const;
  std::optional<std::chrono::steady_clock::duration> headerLimitNow() const;
  std::optional<std::chrono::steady_clock::duration> idleLimitNow() const;

  // Counts the `bytes` of an answer that connection `c` sends from the I/O threads, under
  // options.maxWaitingAnswerBytes: the oldest answers held (by when each was `ready`, before its
  // first byte was written) are given up, their connections cut, until it fits. The id to release
  // it with, together with `ready`.
  using AnswerReady = std::chrono::steady_clock::time_point;
  uint64_t holdAnswer(const std::shared_ptr<ConnBase>& c, size_t bytes, AnswerReady ready);
  void releaseAnswer(AnswerReady ready, uint64_t id);

  // Handler jobs running and waiting under options.maxHandlers.
  std::mutex handlerMu;
  int handlersRunning = 0;                         // guarded by handlerMu
  std::deque<std::function<void()>> handlerQueue;  // guarded by handlerMu

  // Answers being sent from the I/O threads, oldest first, and their bytes together. The order is
  // when each answer was ready, which its client can tell: a worker may reach holdAnswer after
  // another worker whose answer was ready later.
  struct HeldAnswer {
    std::weak_ptr<ConnBase> conn;
    size_t bytes = 0;
  };
  std::mutex answersMu;
  std::map<std::pair<AnswerReady, uint64_t>, HeldAnswer> heldAnswers;  // guarded by answersMu
  size_t heldAnswerBytes = 0;                                          // guarded by answersMu
  uint64_t nextAnswer = 1;                                             // guarded by answersMu
  bool answersReported = false;                                        // guarded by answersMu

 private:
  // Runs `job` and then the jobs that wait, on this thread, until none does.
  void drainHandlers(std::function<void()> job);
};

// One open connection's place under the caps (all connections, and those of its client address);
// given back when the connection ends. Its connection tells it since when it is idle and when its
// present wait for the client runs out, so that the one idle longest, or the one nearest its time
// limits, can make room (Server::Core::makeRoom).
class Slot {
 public:
  using clock = std::chrono::steady_clock;

  Slot(std::shared_ptr<Server::Core> core, std::string address, Loop& loop)
      : since(clock::now()), core_(std::move(core)), address_(std::move(address)), loop_(loop) {
    loop_.connections.fetch_add(1, std::memory_order_relaxed);
    idle(since + kFirstRequestGrace);
  }
  ~Slot() { release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // The loop the connection lives on.
  Loop& loop() const { return loop_; }

  // Gives the slot back at once, as the connection is being closed (a connection cut to make room
  // counts no longer as it goes, so that its client, which may come back at once, finds its slot
  // free); once only.
  void release() {
    if (released_.exchange(true)) return;
    loop_.connections.fetch_sub(1, std::memory_order_relaxed);
    core_->leave(this);
    core_->uncount();
  }

  // The connection that holds the slot (again, when another takes it over): from here it may be
  // cut to make room.
  void enroll(std::weak_ptr<ConnBase> conn) {
    std::lock_guard lock(core_->addressMu);
    conn_ = std::move(conn);
    if (index_ != kNone || released_) return;
    index_ = core_->slots.size();
    core_->slots.push_back(this);
  }

  // Since when the connection is idle: waiting for its next request on a kept-alive connection or
  // for its head; none while a request is read past its head, handled or answered. No effect
  // once the connection was chosen to make room.
  void idle(std::optional<clock::time_point> since) {
    const clock::rep want = since ? since->time_since_epoch().count() : kNever;
    clock::rep now = idle_.load(std::memory_order_relaxed);
    while (now != kChosen && !idle_.compare_exchange_weak(now, want, std::memory_order_relaxed)) {
    }
  }
  clock::rep idleTicks() const { return idle_.load(std::memory_order_relaxed); }
  // Whether the connection was chosen to make room (it is being cut).
  bool chosen() const { return idle_.load(std::memory_order_relaxed) == kChosen; }

  // When the connection's present wait for its client is cut off; none while it waits on nothing
  // of the client's (its handler runs).
  void due(std::optional<clock::time_point> at) {
    due_.store(at ? at->time_since_epoch().count() : kNever, std::memory_order_relaxed);
  }
  clock::rep dueTicks() const { return due_.load(std::memory_order_relaxed); }

  static constexpr clock::rep kNever = std::numeric_limits<clock::rep>::max();
  // In place of the idle time once the connection was chosen to make room.
  static constexpr clock::rep kChosen = kNever - 1;
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  // When the connection was accepted.
  const clock::time_point since;

 private:
  friend struct Server::Core;

  // Chooses the connection to make room, when its idle time is still `seen` (any but chosen when
  // none is given); false when it changed meanwhile.
  bool choose(std::optional<clock::rep> seen) {
    clock::rep now = idle_.load(std::memory_order_relaxed);
    for (;;) {
      if (now == kChosen || (seen && now != *seen)) return false;
      if (idle_.compare_exchange_weak(now, kChosen, std::memory_order_relaxed)) return true;
    }
  }

  std::shared_ptr<Server::Core> core_;
  std::string address_;  // empty when the address is not counted
  Loop& loop_;           // where the connection lives
  std::atomic<clock::rep> due_{kNever};
  std::atomic<clock::rep> idle_{kNever};
  std::atomic<bool> released_{false};
  std::weak_ptr<ConnBase> conn_;  // guarded by core_->addressMu
  size_t index_ = kNone;          // in the core's slots; guarded by core_->addressMu
};

// Hands the connected socket `fd`, non-blocking already (accept4) and never duplicated, to
// `socket`, which is told both: it does not make the socket non-blocking again before its first
// wait, and it closes the socket without taking it out of its poller first (the close does that).
// On a failure the socket stays the caller's.
boost::system::error_code adopt(tcp::socket& socket, const tcp& protocol, int fd);

// Serves a connection just accepted (its socket `fd`, in no poller yet, for `stream`, which has
// none), on its loop's thread, its place under the cap taken and the deadline of its first head
// set: on a TLS port it first tells a TLS handshake from plain HTTP.
void serveConnection(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot,
                     beast::tcp_stream stream, int fd, std::string remote);

}  // namespace platform::httpx
