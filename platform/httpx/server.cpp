#include "platform/httpx/server.h"

#include <absl/strings/match.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/httpx/cpp_httplib.h"
#include "platform/httpx/fault.h"
#include "platform/httpx/sockets.h"
#include "platform/httpx/tls.h"
#include "platform/strings/format.h"

namespace platform::httpx {

namespace {

// What the library is told when there is no limit: a year.
constexpr time_t kNoLimitSeconds = 365 * 24 * 3600;

// Milliseconds for poll(); -1 (wait for ever) for a zero duration.
int pollMillis(absl::Duration d) {
  if (d <= absl::ZeroDuration()) return -1;
  const int64_t ms = absl::ToInt64Milliseconds(absl::Ceil(d, absl::Milliseconds(1)));
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(ms, 1), INT_MAX));
}

time_t librarySeconds(absl::Duration d) {
  if (d <= absl::ZeroDuration()) return kNoLimitSeconds;
  return static_cast<time_t>(
      std::max<int64_t>(1, absl::ToInt64Seconds(absl::Ceil(d, absl::Seconds(1)))));
}

// True when `fd` is ready for `events` (or has hung up or failed, which the next call reports).
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeoutMs);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One connection's byte stream, plain or TLS. Reads are buffered (the request parser reads a byte
// at a time); writes are gathered and sent before the next read and at the end of each answer.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(int fd, SSL* ssl, int readMs, int writeMs)
      : fd_(fd), ssl_(ssl), readMs_(readMs), writeMs_(writeMs) {}

  bool hasBuffered() const { return rpos_ < rlen_ || (ssl_ && SSL_pending(ssl_) > 0); }

  bool is_readable() const override { return hasBuffered() || waitFor(fd_, POLLIN, readMs_); }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!flush()) return -1;
    if (rpos_ == rlen_) {
      if (!is_readable()) return -1;
      const ssize_t n = rawRead(rbuf_, sizeof(rbuf_));
      if (n <= 0) return n;
      rpos_ = 0;
      rlen_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, rlen_ - rpos_);
    std::memcpy(ptr, rbuf_ + rpos_, n);
    rpos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    wbuf_.append(ptr, size);
    if (wbuf_.size() >= kFlushAt && !flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      ip = sockets::ipText(reinterpret_cast<sockaddr*>(&ss));
      port = sockets::portOf(reinterpret_cast<sockaddr*>(&ss));
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      ip = sockets::ipText(reinterpret_cast<sockaddr*>(&ss));
      port = sockets::portOf(reinterpret_cast<sockaddr*>(&ss));
    }
  }

  socket_t socket() const override { return fd_; }

  // Sends everything gathered so far; false once the connection failed.
  bool flush() {
    size_t off = 0;
    while (!failed_ && off < wbuf_.size()) {
      const ssize_t n = rawWrite(wbuf_.data() + off, wbuf_.size() - off);
      if (n <= 0) {
        failed_ = true;
        break;
      }
      off += static_cast<size_t>(n);
    }
    wbuf_.clear();
    return !failed_;
  }

 private:
  static constexpr size_t kFlushAt = 64 * 1024;

  ssize_t rawRead(char* buf, size_t size) {
    if (ssl_) {
      ERR_clear_error();
      const int n = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      const int err = SSL_get_error(ssl_, n);
      if (err == SSL_ERROR_ZERO_RETURN) return 0;
      if (err == SSL_ERROR_SYSCALL && errno == 0) return 0;
      ERR_clear_error();
      return -1;
    }
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, size, 0);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  ssize_t rawWrite(const char* buf, size_t size) {
    if (!waitFor(fd_, POLLOUT, writeMs_)) return -1;
    if (ssl_) {
      ERR_clear_error();
      const int n = SSL_write(ssl_, buf, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      ERR_clear_error();
      return -1;
    }
    for (;;) {
      const ssize_t n = ::send(fd_, buf, size, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  int fd_;
  SSL* ssl_;
  int readMs_, writeMs_;
  char rbuf_[16 * 1024];
  size_t rpos_ = 0, rlen_ = 0;
  std::string wbuf_;
  bool failed_ = false;
};

void writeToStderr(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::cerr << text << std::flush;
}

// Set while a request is handled when its connection must close after the answer.
thread_local bool closeAfterRequest = false;

// What is left to do once the current answer of this thread's connection is on the wire.
struct AfterWrite {
  std::vector<std::function<void()>> hooks;
  RequestContext ctx;  // cancelled after the hooks
};
thread_local std::optional<AfterWrite> pendingAfterWrite;

// Headers the library adds to every request on its own; they are not the client's.
constexpr std::string_view kLibraryHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                "LOCAL_PORT"};

}  // namespace

// The library's server with our connection handling: every accepted connection runs on a
// detached thread of its own, which also owns a reference to this object.
struct Server::Core : public httplib::Server {
  enum class ConnState { New, Busy, Idle };
  struct Conn {
    int fd;
    ConnState state = ConnState::New;
  };

  Core(httpx::Handler h, ServerOptions o, tls::ContextPtr ctx, std::string addr)
      : handler(std::move(h)),
        options(std::move(o)),
        tlsContext(std::move(ctx)),
        address(std::move(addr)),
        readMs(pollMillis(options.readTimeout)),
        writeMs(pollMillis(options.writeTimeout)),
        idleMs(pollMillis(options.idleTimeout)) {
    // A peer that goes away must not end the process through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Informational only (the "Keep-Alive" answer header): connections serve any number of
    // requests and the idle wait is ours.
    keep_alive_max_count_ = 1000000;
    keep_alive_timeout_sec_ = librarySeconds(options.idleTimeout);
    read_timeout_sec_ = librarySeconds(options.readTimeout);
    read_timeout_usec_ = 0;
    write_timeout_sec_ = librarySeconds(options.writeTimeout);
    write_timeout_usec_ = 0;
    payload_max_length_ =
        options.maxBodyBytes == 0 ? std::numeric_limits<size_t>::max() : options.maxBodyBytes;

    // One catch-all route per method the library dispatches; our handler does the routing.
    const auto route = [this](const httplib::Request& in, httplib::Response& out) {
      serveRequest(in, out);
    };
    Get(".*", route);
    Post(".*", route);
    Put(".*", route);
    Patch(".*", route);
    Delete(".*", route);
    Options(".*", route);
    // A body declared larger than the limit is refused before it is read, and the connection
    // closes after the answer instead of draining the body.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (options.maxBodyBytes == 0) return HandlerResponse::Unhandled;
      const std::string declared = req.get_header_value("Content-Length");
      uint64_t n = 0;
      if (declared.empty() || !absl::SimpleAtoi(declared, &n) || n <= options.maxBodyBytes) {
        return HandlerResponse::Unhandled;
      }
      closeAfterRequest = true;
      auto& libraryRequest = const_cast<httplib::Request&>(req);
      libraryRequest.headers.erase("Connection");
      libraryRequest.headers.emplace("Connection", "close");
      res.status = 413;
      return HandlerResponse::Handled;
    });
    // A fault inside the library's own request handling (the handler catches its own).
    set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
          report(fault::report(ep));
          res = httplib::Response();
          res.status = 500;
        });
  }

  void adopt(int fd) { svr_sock_ = fd; }
  int takeSocket() { return svr_sock_.exchange(INVALID_SOCKET); }

  void report(std::string_view line) const {
    if (options.errorLog) {
      options.errorLog(line);
    } else {
      writeToStderr(line);
    }
  }

  // Marks shutdown, closes the listener and wakes the idle connections so that they close.
  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      // Under the lock the owning thread cannot close the socket meanwhile.
      for (Conn* c : conns) {
        if (c->state == ConnState::Idle) ::shutdown(c->fd, SHUT_RDWR);
      }
    }
    const int fd = takeSocket();
    if (fd != INVALID_SOCKET) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    cv.notify_all();
  }

  void serveRequest(const httplib::Request& in, httplib::Response& out) {
    Request req;
    req.method = in.method;
    req.path = in.path;
    req.target = in.target;
    req.proto = in.version;
    for (const auto& [name, value] : in.headers) req.headers.emplace(name, value);
    for (std::string_view name : kLibraryHeaders) {
      // The library appends its own value after the client's.
      auto [first, last] = req.headers.equal_range(name);
      if (first != last) req.headers.erase(std::prev(last));
    }
    // The library's request is not const (it is a local of the request loop). Its body is not used
    // after the handler: take it rather than copy it. Answers go out exactly as the handler made
    // them: without the client's "Accept-Encoding" and "Range" the library neither compresses nor
    // slices them.
    auto& libraryRequest = const_cast<httplib::Request&>(in);
    req.body = std::move(libraryRequest.body);
    libraryRequest.headers.erase("Accept-Encoding");
    libraryRequest.ranges.clear();
    req.remoteAddr = strings::joinHostPort(in.remote_addr, std::to_string(in.remote_port));
    req.ctx = RequestContext::background().withCancel();

    Response res;
    try {
      handler(req, res);
    } catch (...) {
      report(fault::report(std::current_exception()));
      res = Response();
      res.status = 500;
    }
    if (res.afterWrite.empty()) {
      req.ctx.cancel();
    } else {
      pendingAfterWrite = AfterWrite{std::move(res.afterWrite), req.ctx};
    }

    out.status = res.effectiveStatus();
    std::string contentType;
    for (auto& [name, value] : res.headers) {
      if (absl::EqualsIgnoreCase(name, "Content-Length")) continue;
      if (absl::EqualsIgnoreCase(name, "Content-Type")) {
        if (contentType.empty()) contentType = value;
        continue;
      }
      out.headers.emplace(name, value);
    }
    if (res.body.empty()) {
      if (!contentType.empty()) out.set_header("Content-Type", contentType);
      return;
    }
    if (contentType.empty()) contentType = "text/plain; charset=utf-8";
    out.body = std::move(res.body);
    out.set_header("Content-Type", contentType);
  }

  bool process_and_close_socket(socket_t sock) override;

  // Runs the hooks of the answer just sent and ends its request's context.
  void finishRequest() {
    if (!pendingAfterWrite) return;
    AfterWrite after = std::move(*pendingAfterWrite);
    pendingAfterWrite.reset();
    for (auto& hook : after.hooks) {
      try {
        if (hook) hook();
      } catch (...) {
        report(fault::report(std::current_exception()));
      }
    }
    after.ctx.cancel();
  }

  const httpx::Handler handler;
  const ServerOptions options;
  const tls::ContextPtr tlsContext;
  const std::string address;
  const int readMs, writeMs, idleMs;

  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;            // guarded by mu
  bool serving = false;             // guarded by mu
  std::unordered_set<Conn*> conns;  // guarded by mu
  int busy = 0;                     // guarded by mu
};

namespace {

// Runs every connection on a detached thread of its own. The threads keep the server core alive;
// the library frees this queue when its accept loop ends, so nothing here may be captured.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::weak_ptr<Server::Core> core) : core_(std::move(core)) {}

  void enqueue(std::function<void()> fn) override {
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    auto keep = core_.lock();
    try {
      std::thread([task, keep]() mutable {
        try {
          (*task)();
        } catch (...) {
        }
        task.reset();
        keep.reset();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve this connection on the accepting thread.
      try {
        (*task)();
      } catch (...) {
      }
    }
  }

  void shutdown() override {}

 private:
  std::weak_ptr<Server::Core> core_;
};

}  // namespace

bool Server::Core::process_and_close_socket(socket_t sock) {
  Conn conn{sock};
  {
    std::lock_guard lock(mu);
    conns.insert(&conn);
  }
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

  SSL* ssl = nullptr;
  bool ok = true;
  if (tlsContext) {
    ssl = SSL_new(tlsContext.get());
    ERR_clear_error();
    if (!ssl || SSL_set_fd(ssl, sock) != 1 || !waitFor(sock, POLLIN, readMs) ||
        SSL_accept(ssl) != 1) {
      std::string why = tls::takeError();
      if (why.empty()) why = "EOF";
      bool quiet;
      {
        std::lock_guard lock(mu);
        quiet = stopping;
      }
      if (!quiet) {
        std::string peer, ip;
        int port = 0;
        ConnStream(sock, nullptr, 0, 0).get_remote_ip_and_port(ip, port);
        peer = strings::joinHostPort(ip, std::to_string(port));
        report(absl::StrCat("http: TLS handshake error from ", peer, ": ", why));
      }
      ok = false;
    }
  }

  if (ok) {
    ConnStream stream(sock, ssl, readMs, writeMs);
    bool first = true;
    for (;;) {
      if (!stream.hasBuffered()) {
        if (!first) {
          std::lock_guard lock(mu);
          if (stopping) break;
          conn.state = ConnState::Idle;
        }
        if (!waitFor(sock, POLLIN, first ? readMs : idleMs)) break;
      }
      bool closeAfter;
      {
        std::lock_guard lock(mu);
        // A kept-alive connection is not used for new requests once shutdown began; the first
        // request of a new connection is still served (with "Connection: close").
        if (stopping && !first) break;
        closeAfter = stopping;
        conn.state = ConnState::Busy;
        ++busy;
      }
      bool closed = false;
      bool processed = false;
      closeAfterRequest = false;
      try {
        processed = process_request(stream, closeAfter, closed,
                                    [ssl](httplib::Request& r) { r.ssl = ssl; });
      } catch (...) {
        report(fault::report(std::current_exception()));
      }
      const bool flushed = stream.flush();
      finishRequest();
      {
        std::lock_guard lock(mu);
        conn.state = ConnState::Idle;
        --busy;
      }
      cv.notify_all();
      if (!processed || !flushed || closed || closeAfter || closeAfterRequest) break;
      first = false;
    }
  }

  {
    std::lock_guard lock(mu);
    conns.erase(&conn);
  }
  if (ssl) {
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::close(sock);
  return true;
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
                                     address);
  core->new_task_queue = [weak = std::weak_ptr<Core>(core)]() -> httplib::TaskQueue* {
    return new ThreadPerConnection(weak);
  };
  core->adopt(listener->release());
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
  {
    std::lock_guard lock(core->mu);
    if (core->stopping) return {};
    if (core->serving) return errors::make("httpx: the server is already serving");
    core->serving = true;
  }
  core->listen_after_bind();
  const int err = errno;
  std::lock_guard lock(core->mu);
  core->serving = false;
  if (core->stopping) return {};
  return errors::make(absl::StrCat("accept tcp ", core->address, ": ", sockets::errnoText(err)));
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

int Server::inFlight() const {
  std::lock_guard lock(core_->mu);
  return core_->busy;
}

}  // namespace platform::httpx
