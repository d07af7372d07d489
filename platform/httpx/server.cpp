#include "platform/httpx/server.h"

#include <absl/strings/str_cat.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/httpx/fault.h"
#include "platform/httpx/session.h"
#include "platform/httpx/sockets.h"
#include "platform/httpx/tls.h"
#include "platform/httpx/workers.h"

namespace platform::httpx {

namespace {

std::optional<std::chrono::steady_clock::duration> limit(absl::Duration d) {
  if (d <= absl::ZeroDuration()) return std::nullopt;
  return absl::ToChronoNanoseconds(d);
}

void writeToStderr(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::cerr << text << std::flush;
}

// Raises the soft open-file limit to the hard one, once per process (every connection is a file).
size_t openFileLimit() {
  static const size_t n = [] {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return size_t{1024};
    if (rl.rlim_cur < rl.rlim_max) {
      rlimit raised = rl;
      raised.rlim_cur = rl.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return rl.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(rl.rlim_cur);
  }();
  return n;
}

// The descriptors the process holds now; none when they cannot be counted.
std::optional<size_t> descriptorsInUse() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  size_t n = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  // The directory's own descriptor is not the process's.
  return n - std::min<size_t>(n, 1);
}

// The address the listening socket `fd` is bound to.
sockaddr_storage boundAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  return ss;
}

tcp protocolOf(int fd) { return boundAddress(fd).ss_family == AF_INET6 ? tcp::v6() : tcp::v4(); }

// The local address of every connection of the listener `fd`, when it is bound to one address.
std::string ownAddress(int fd) {
  const sockaddr_storage ss = boundAddress(fd);
  const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
  return sockets::isWildcard(sa) ? std::string() : sockets::addressText(sa);
}

std::vector<std::unique_ptr<Loop>> makeLoops(int n,
                                             const std::function<void(std::exception_ptr)>& report) {
  std::vector<std::unique_ptr<Loop>> loops;
  for (int i = 0; i < n; ++i) loops.push_back(std::make_unique<Loop>(report));
  return loops;
}

}  // namespace

double slotPressure(size_t taken, size_t cap) {
  const double share = static_cast<double>(taken) / static_cast<double>(std::max<size_t>(cap, 1));
  return std::clamp(2 * share - 1, 0.0, 1.0);
}

size_t minBodyRateUnder(size_t base, double pressure) {
  return static_cast<size_t>(static_cast<double>(base) * std::exp2(6 * pressure));
}

std::chrono::steady_clock::duration headLimitUnder(std::chrono::steady_clock::duration base,
                                                   double pressure) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(base *
                                                                         (1 - 0.9 * pressure));
}

std::chrono::steady_clock::duration idleLimitUnder(std::chrono::steady_clock::duration base,
                                                   double pressure) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(base *
                                                                         std::exp2(-6 * pressure));
}

Server::Core::Core(httpx::Handler h, ServerOptions o, tls::ContextPtr ctx, std::string addr, int fd)
    : handler(std::move(h)),
      options(std::move(o)),
      tlsContext(std::move(ctx)),
      address(std::move(addr)),
      protocol(protocolOf(fd)),
      localAddress(ownAddress(fd)),
      headerLimit(limit(options.headerTimeout)),
      readLimit(limit(options.readTimeout)),
      writeLimit(limit(options.writeTimeout)),
      idleLimit(limit(options.idleTimeout)),
      loops(makeLoops(ioThreadCount(options.ioThreads),
                      [this](std::exception_ptr e) { report(fault::report(e)); })),
      acceptor(loops.front()->ioc) {
  // A peer that goes away must not end the process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  resizeCap(std::nullopt);
  // Counted again as soon as half of the cap is taken: what the process opens once its servers
  // are made (the others' listeners and loops) is seen before the cap is reached.
  capCounted = {};
  boost::system::error_code ec;
  acceptor.assign(protocol, fd, ec);
  // Its connections take the option from it (on Linux they inherit it) rather than each setting it.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (tlsContext) {
    SSL_CTX_up_ref(tlsContext.get());
    sslContext.emplace(tlsContext.get());
  }
}

size_t capUnder(size_t freeDescriptors) {
  // A share of them, at least kSpareDescriptors, stays free for what the process opens meanwhile
  // (its sockets to other services, files) until the next count sees it.
  const size_t spare = std::max(kSpareDescriptors, freeDescriptors / 32);
  if (freeDescriptors <= spare + 2) return 1;
  // The connections cut to make room close while their newcomers are accepted: a cap of c holds
  // up to c + c/16 + 1 descriptors (Server::Core::acceptBound).
  return std::max<size_t>(1, (freeDescriptors - spare - 1) * 16 / 17);
}

void Server::Core::resizeCap(std::optional<size_t> inUse) {
  const size_t files = openFileLimit();
  if (!inUse) inUse = descriptorsInUse();
  capCounted = std::chrono::steady_clock::now();
  size_t cap;
  if (inUse) {
    // The descriptors the process holds besides this server's connections: its listeners, files,
    // pollers, the other servers' connections, its own connections to others.
    const size_t others = *inUse - std::min(*inUse, connections.load());
    cap = capUnder(files - std::min(files, others));
  } else if (capSized) {
    // Uncounted now (the count needs a descriptor too): the cap stays.
    return;
  } else {
    // Uncounted: a quarter (at most 256) is left to the rest of the process.
    cap = files - std::min<size_t>(files / 4, 256);
  }
  capSized = true;
  connectionCap.store(std::clamp<size_t>(cap, 1, std::max<size_t>(options.maxConnections, 1)),
                      std::memory_order_relaxed);
}

void Server::Core::resizeCapEvery(std::chrono::steady_clock::duration every) {
  if (std::chrono::steady_clock::now() - capCounted >= every) resizeCap(std::nullopt);
}

void Server::Core::report(std::string_view line) const {
  if (options.errorLog) {
    options.errorLog(line);
  } else {
    writeToStderr(line);
  }
}

void Server::Core::runHandler(std::function<void()> job) {
  if (options.maxHandlers <= 0) return workers::run(std::move(job));
  {
    std::lock_guard lock(handlerMu);
    if (handlersRunning >= options.maxHandlers) {
      handlerQueue.push_back(std::move(job));
      return;
    }
    ++handlersRunning;
  }
  workers::run([self = shared_from_this(), job = std::move(job)]() mutable {
    self->drainHandlers(std::move(job));
  });
}

void Server::Core::drainHandlers(std::function<void()> job) {
  for (;;) {
    try {
      job();
    } catch (...) {
      // Jobs catch their own faults; the ones waiting must still run.
    }
    job = nullptr;
    std::lock_guard lock(handlerMu);
    if (handlerQueue.empty()) {
      --handlersRunning;
      return;
    }
    job = std::move(handlerQueue.front());
    handlerQueue.pop_front();
  }
}

size_t Server::Core::minBodyRate() const {
  const size_t base = options.minBodyBytesPerSecond;
  if (base == 0) return 0;
  return minBodyRateUnder(base, slotPressure());
}

std::optional<std::chrono::steady_clock::duration> Server::Core::headerLimitNow() const {
  if (!headerLimit) return headerLimit;
  return headLimitUnder(*headerLimit, slotPressure());
}

std::optional<std::chrono::steady_clock::duration> Server::Core::idleLimitNow() const {
  if (!idleLimit) return idleLimit;
  return idleLimitUnder(*idleLimit, slotPressure());
}

uint64_t Server::Core::holdAnswer(const std::shared_ptr<ConnBase>& c, size_t bytes,
                                  AnswerReady ready) {
  std::vector<std::pair<uint64_t, std::weak_ptr<ConnBase>>> cut;
  uint64_t id;
  bool reportCut = false;
  {
    std::lock_guard lock(answersMu);
    id = nextAnswer++;
    heldAnswers.emplace(std::pair(ready, id), HeldAnswer{c, bytes});
    heldAnswerBytes += bytes;
    // The new answer is among those that may give way: one that was ready before the others held
    // but reached here after them is the oldest. The last answer held stays, whatever its size.
    const size_t bound = options.maxWaitingAnswerBytes;
    while (bound != 0 && heldAnswers.size() > 1 && heldAnswerBytes > bound) {
      auto oldest = heldAnswers.begin();
      heldAnswerBytes -= oldest->second.bytes;
      cut.emplace_back(oldest->first.second, std::move(oldest->second.conn));
      heldAnswers.erase(oldest);
    }
    if (cut.empty()) {
      answersReported = false;
    } else {
      reportCut = !std::exchange(answersReported, true);
    }
  }
  if (reportCut) {
    report(absl::StrCat("http: answers waiting for slow clients reached their bound (",
                        options.maxWaitingAnswerBytes,
                        " bytes); closing the connections of the oldest"));
  }
  for (auto& [held, weak] : cut) {
    if (auto conn = weak.lock()) conn->cutAnswer(held);
  }
  return id;
}

void Server::Core::releaseAnswer(AnswerReady ready, uint64_t id) {
  std::lock_guard lock(answersMu);
  auto it = heldAnswers.find(std::pair(ready, id));
  if (it == heldAnswers.end()) return;
  heldAnswerBytes -= it->second.bytes;
  heldAnswers.erase(it);
}

bool Server::Core::makeRoom(const std::string& ip) {
  std::shared_ptr<ConnBase> victim;
  {
    std::lock_guard lock(addressMu);
    const size_t cap = options.maxConnectionsPerAddress;
    auto own = ip.empty() ? addresses.end() : addresses.find(ip);
    const size_t mine = own == addresses.end() ? 0 : own->second.connections;
    // Its address's cap would close the new connection anyway: nobody makes room for it.
    if (cap != 0 && mine >= cap) return false;
    const Slot::clock::rep now = Slot::clock::now().time_since_epoch().count();
    Slot* chosen = nullptr;
    // The connection idle longest; one that stopped idling while it was chosen (its next request
    // began) is passed over for the next.
    for (int tries = 0; tries < 4 && !chosen; ++tries) {
      Slot* oldest = nullptr;
      Slot::clock::rep since = Slot::kNever;
      for (Slot* slot : slots) {
        const Slot::clock::rep t = slot->idleTicks();
        if (t <= now && t < since) {
          since = t;
          oldest = slot;
        }
      }
      if (!oldest) break;
      if (oldest->choose(since)) chosen = oldest;
    }
    // None idle: an address holding more than the new one's would gives the connection nearest
    // its time limits (of the addresses holding the same, any).
    const std::string* most = nullptr;
    size_t held = mine + 1;
    if (!chosen && cap != 0) {
      for (const auto& [address, a] : addresses) {
        if (a.connections > held) {
          held = a.connections;
          most = &address;
        }
      }
    }
    if (most) {
      Slot* nearest = nullptr;
      Slot::clock::rep due = Slot::kNever;
      for (Slot* slot : slots) {
        const Slot::clock::rep t = slot->dueTicks();
        if (t < due && slot->address_ == *most && !slot->chosen()) {
          due = t;
          nearest = slot;
        }
      }
      if (nearest && nearest->choose(std::nullopt)) chosen = nearest;
    }
    if (!chosen) return false;
    // Chosen once: it goes on counting until it has closed.
    chosen->due(std::nullopt);
    victim = chosen->conn_.lock();
  }
  if (!victim) return false;
  victim->cut();
  return true;
}

void Server::Core::leave(Slot* slot) {
  std::lock_guard lock(addressMu);
  if (slot->index_ != Slot::kNone) {
    slots[slot->index_] = slots.back();
    slots[slot->index_]->index_ = slot->index_;
    slots.pop_back();
    slot->index_ = Slot::kNone;
  }
  if (!slot->address_.empty()) leaveAddressLocked(slot->address_);
}

int Server::Core::ioThreadCount(int wanted) {
  if (wanted > 0) return wanted;
  int cores = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  // A loop holds three descriptors (its poller, its wake-up and its timer): together no more than a
  // twentieth of what the open-file limit allows, which the connections need.
  const auto byFiles = static_cast<int>(std::min<size_t>(openFileLimit() / 64, kMaxLoops));
  return std::clamp(std::min(cores, byFiles), 1, kMaxLoops);
}

Loop& Server::Core::pickLoop() {
  Loop& own = *loops.front();
  const size_t mine = own.connections.load(std::memory_order_relaxed);
  Loop* best = &own;
  size_t fewest = mine;
  for (const auto& loop : loops) {
    const size_t n = loop->connections.load(std::memory_order_relaxed);
    if (n < fewest) {
      fewest = n;
      best = loop.get();
    }
  }
  // A connection served where it was accepted is not handed over: the acceptor's loop takes it
  // unless it holds more than one beyond the fewest.
  return mine <= fewest + 1 ? own : *best;
}

void Server::Core::startAccept() {
  if (connections.load() >= acceptBound()) {
    acceptPaused = true;
    // Unless a connection closed meanwhile, and resumed nothing since the mark was not set yet.
    if (connections.load() >= acceptBound() || !acceptPaused.exchange(false)) return;
  }
  acceptor.async_wait(
      tcp::acceptor::wait_read,
      [self = shared_from_this()](boost::system::error_code ec) { self->acceptReady(ec); });
}

// One connection is accepted per report of the listener: the wait that follows (its poller asked
// anew) reports at once another one waiting, so that no accept is made only to find none. The
// socket comes non-blocking, with its client's address.
void Server::Core::acceptReady(boost::system::error_code ec) {
  while (!ec) {
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return onAccept(fd, peer, len);
    if (errno == EINTR) continue;
    // None waiting after all, or the one waiting was given up by its client: the wait goes on.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO) {
      return startAccept();
    }
    ec = boost::system::error_code(errno, boost::system::system_category());
  }
  onAcceptError(ec);
}

void Server::Core::onAcceptError(boost::system::error_code ec) {
  {
    std::lock_guard lock(mu);
    if (stopping) return;
  }
  // Out of files or memory for a moment: try again shortly rather than stop serving; the first
  // failure of a run of them is reported. Out of descriptors, the process holds more of them
  // than the cap allowed for: the cap is counted anew, and as at the cap the connection idle
  // longest makes room (the accept resumes once its slot is given back, the newcomer waiting in
  // the listen queue meanwhile).
  if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
      ec == net::error::no_memory || ec.value() == ENFILE) {
    const bool outOfFiles = ec == net::error::no_descriptors || ec.value() == ENFILE;
    if (!acceptErrorReported.exchange(true)) {
      report(absl::StrCat("http: Accept error: accept tcp ", address, ": ", ec.message(),
                          "; retrying in 100ms"));
    }
    acceptPaused = true;
    if (outOfFiles) {
      // Every descriptor the limit allows is taken.
      if (ec == net::error::no_descriptors) resizeCap(openFileLimit());
      makeRoom("");
    }
    acceptRetry = std::make_unique<net::steady_timer>(acceptor.get_executor(),
                                                      std::chrono::milliseconds(100));
    acceptRetry->async_wait([self = shared_from_this()](boost::system::error_code e) {
      if (!e && self->acceptPaused.exchange(false)) self->startAccept();
    });
    return;
  }
  {
    std::lock_guard lock(mu);
    acceptFailed = true;
    acceptError = errors::make(absl::StrCat("accept tcp ", address, ": ", ec.message()));
  }
  cv.notify_all();
}

// The socket accepted is handed to the loop it will live on, which starts it.
void Server::Core::onAccept(int fd, const sockaddr_storage& peer, socklen_t peerLength) {
  // Accepted as the shutdown began: closed, as a connection waiting for its first request then is
  // (and its loop may have ended).
  if (stoppingFlag) {
    ::close(fd);
    return;
  }
  acceptErrorReported = false;
  // Counted before the next accept begins, so that connections are counted in their order.
  const size_t before = connections.fetch_add(1);
  // Past half of the cap the descriptors the rest of the process holds are counted anew now and
  // then, so that the cap leaves room for them as they change.
  if (before >= connectionCap.load(std::memory_order_relaxed) / 2) {
    resizeCapEvery(kCapRecount);
  }
  const size_t cap = connectionCap.load(std::memory_order_relaxed);
  startAccept();
  tcp::endpoint remoteEp;
  std::memcpy(remoteEp.data(), &peer, std::min<size_t>(peerLength, remoteEp.capacity()));
  remoteEp.resize(std::min<size_t>(peerLength, remoteEp.capacity()));
  std::string ip;
  if (options.maxConnectionsPerAddress != 0) {
    // An IPv4 client of a dual-stack listener counts under its IPv4 address.
    auto addr = remoteEp.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
      addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
    }
    ip = addr.to_string();
  }
  if (before >= cap) {
    // Every slot is taken: the connection idle longest makes room (or one of an address holding
    // more than this one), a few slots beyond the cap at most while the connections cut close.
    const bool room = before < acceptBound() && makeRoom(ip);
    if (!room) {
      uncount();
      if (!capReported.exchange(true)) {
        report(absl::StrCat("http: connection limit (", cap,
                            ") reached; closing new connections until one ends"));
      }
      ::close(fd);
      return;
    }
    if (!roomReported.exchange(true)) {
      report(absl::StrCat("http: connection limit (", cap,
                          ") reached; closing the connections idle longest (else of the "
                          "addresses holding the most) to make room for new ones"));
    }
  }
  if (!ip.empty() && !enterAddress(ip)) {
    uncount();
    ::close(fd);
    return;
  }
  Loop& loop = pickLoop();
  auto slot = std::make_unique<Slot>(shared_from_this(), std::move(ip), loop);
  std::string remote = sockets::addressText(remoteEp.data());
  const auto head = headerLimitNow();
  if (head) slot->due(slot->since + *head);
  auto start = [self = shared_from_this(), slot = std::move(slot), fd, remote = std::move(remote),
                head, &loop]() mutable {
    beast::tcp_stream stream(loop.ioc.get_executor());
    if (head) stream.expires_at(slot->since + *head);
    serveConnection(std::move(self), std::move(slot), std::move(stream), fd, std::move(remote));
  };
  // Accepted on the loop it lives on: served from here; otherwise handed over once.
  if (&loop == loops.front().get()) return start();
  net::post(loop.ioc, std::move(start));
}

boost::system::error_code adopt(tcp::socket& socket, const tcp& protocol, int fd) {
  // The state asio keeps of a socket (its own flags, which it offers no call to set without one
  // into the kernel).
  struct State : tcp::socket {
    static auto& of(tcp::socket& s) { return (s.*(&State::impl_)).get_implementation().state_; }
  };
  boost::system::error_code ec;
  socket.assign(protocol, fd, ec);
  if (ec) return ec;
  namespace ops = net::detail::socket_ops;
  auto& state = State::of(socket);
  state = static_cast<ops::state_type>((state | ops::internal_non_blocking) & ~ops::possible_dup);
  return ec;
}

Result<std::unique_ptr<Server>> Server::create(std::unique_ptr<Listener> listener, Handler handler,
                                               ServerOptions options) {
  if (!listener) return errors::make("httpx: no listener");
  if (!handler) return errors::make("httpx: no handler");
  tls::ContextPtr tlsContext;
  bool mutual = false;
  if (options.tls) {
    auto ctx = tls::serverContext(*options.tls);
    if (!ctx.ok()) {
      return errors::join({ctx.error(), listener->close()});
    }
    tlsContext = *ctx;
    mutual = !options.tls->caFile.empty();
  }
  const std::string address = listener->address();
  const int port = listener->port();
  const bool tlsOn = static_cast<bool>(tlsContext);
  auto core = std::make_shared<Core>(std::move(handler), std::move(options), std::move(tlsContext),
                                     address, listener->release());
  return std::unique_ptr<Server>(new Server(std::move(core), address, port, tlsOn, mutual));
}

Server::Server(std::shared_ptr<Core> core, std::string address, int port, bool tls, bool mutualTLS)
    : core_(std::move(core)),
      address_(std::move(address)),
      port_(port),
      tls_(tls),
      mutualTLS_(mutualTLS) {}

Server::~Server() { core_->stop(); }

Error Server::serve() {
  std::shared_ptr<Core> core = core_;
  bool start = false;
  {
    std::lock_guard lock(core->mu);
    if (core->stopping) return {};
    if (core->serving) return errors::make("httpx: the server is already serving");
    core->serving = true;
    if (!core->ioStarted) {
      core->ioStarted = true;
      for (auto& loop : core->loops) loop->work.emplace(net::make_work_guard(loop->ioc));
      start = true;
    }
  }
  net::post(core->acceptor.get_executor(), [core] { core->startAccept(); });
  // A thread drives each loop (another takes it over when a request run in place holds it too
  // long); whichever drives it keeps the server's core alive until every connection of the loop
  // has ended.
  for (size_t i = 0; start && i < core->loops.size(); ++i) {
    std::thread([core, &loop = *core->loops[i]]() mutable { loop.drive(std::move(core)); })
        .detach();
  }
  std::unique_lock lock(core->mu);
  core->cv.wait(lock, [&] { return core->stopping || core->acceptFailed; });
  core->serving = false;
  if (core->stopping) return {};
  return core->acceptError;
}

Error Server::shutdown(const RequestContext& ctx) {
  std::shared_ptr<Core> core = core_;
  core->stop();
  // Set (under the core's lock) once ctx is done, so that the wait below cannot miss it.
  auto ctxDone = std::make_shared<bool>(false);
  auto wake = ctx.onDone([core, ctxDone] {
    std::lock_guard lock(core->mu);
    *ctxDone = true;
    core->cv.notify_all();
  });
  {
    std::unique_lock lock(core->mu);
    core->cv.wait(lock, [&] { return core->busy == 0 || *ctxDone; });
    if (core->busy == 0) return {};
  }
  return ctx.err();
}

int Server::inFlight() const { return core_->busy.load(); }

uint64_t Server::requestsBegun() const { return core_->begun.load(std::memory_order_relaxed); }

}  // namespace platform::httpx
