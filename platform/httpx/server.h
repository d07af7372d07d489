// The HTTP/1.1 server: strict message framing (a malformed or ambiguous request is answered once
// and its connection closed), bodies read as sent (never decoded) up to a cap, a header cap,
// timeouts for every wait, a connection cap, keep-alive without a request cap, no automatic
// compression, optional TLS (1.3 only) with optional client certificates, and a graceful shutdown
// that waits for requests in progress until a deadline. A few threads move the bytes of all
// connections, each running an event loop of its own that a connection lives on from its accept to
// its close; each request's handler runs on a thread of a bounded pool, and neither a connection
// whose request has not wholly arrived nor one whose client is slow to take its answer holds one.
// A request whose client closes the connection before its answer is written has its context
// cancelled.
#pragma once

#include <absl/time/time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/httpx/http.h"
#include "platform/httpx/listener.h"

namespace platform::httpx {

struct TLSFiles {
  std::string certFile;  // PEM certificate chain, the server's certificate first
  std::string keyFile;   // PEM private key
  // PEM CA certificates; when set, every client must present a certificate they verify.
  std::string caFile;
};

struct ServerOptions {
  std::optional<TLSFiles> tls;
  // Time limits; zero means none.
  // The request head (request line and header fields) must arrive whole within this time,
  // counted from the connection's start (TLS handshake included) or, on a kept-alive connection,
  // from the request's first byte.
  absl::Duration headerTimeout = absl::Seconds(10);
  // Reading a body and sending an answer: the connection closes when no byte moves for this long,
  // so a slow but moving transfer finishes and a stalled one does not hold the connection.
  absl::Duration readTimeout = absl::Seconds(30);
  // A body must arrive at this many bytes a second on average, counted from its start, once
  // bodyRateGrace has passed; a slower one is cut off as a stalled one is (0: no minimum). While
  // more than half of the connection slots are taken the minimum rises, up to 64 times this when
  // all are, the header timeout shrinks, down to a tenth, and the idle timeout too, down to a
  // 64th, so that the slowest requests and the idle connections give their slots back first.
  size_t minBodyBytesPerSecond = 1024;
  absl::Duration bodyRateGrace = absl::Seconds(5);
  absl::Duration writeTimeout = absl::Seconds(30);
  // What of an answer the client does not take at once is sent from the I/O threads, holding no
  // handler thread. Its client must take it (the bytes it acknowledged) at this many bytes a
  // second on average, counted from when the answer was ready, once answerRateGrace has passed;
  // a slower client's connection is closed (0: no minimum).
  size_t minAnswerBytesPerSecond = 1024;
  absl::Duration answerRateGrace = absl::Seconds(5);
  // The bytes of the answers being sent so, all connections together: an answer that would pass
  // this closes the connections of the oldest ones until it fits (0: no bound).
  size_t maxWaitingAnswerBytes = size_t{1} << 30;
  // A kept-alive connection closes when its next request does not begin within this time (shorter
  // while more than half of the connection slots are taken, see minBodyBytesPerSecond).
  absl::Duration idleTimeout = absl::Seconds(60);
  // A body above this many bytes, in any framing, is not read further: the request reaches the
  // handler with Request::bodyError "http: request body too large" (0: no limit).
  size_t maxBodyBytes = size_t{256} << 20;
  // A request head above this many bytes is refused with 431.
  size_t maxHeaderBytes = size_t{64} << 10;
  // Connections open at once. One accepted beyond this cuts the connection idle longest, of any
  // client address: waiting for its next request on a kept-alive connection, or for its head
  // (a new connection only once it has been open 100 ms). When none is idle, it cuts, of the
  // address holding the most connections, the one nearest its time limits, when that address
  // holds more than the new one's would; otherwise it is closed at once. A connection whose
  // handler runs is never cut. While the connections cut so close (a few beyond the cap), new ones
  // wait in the listen queue. The cap is also held below the process's open-file limit.
  size_t maxConnections = 4096;
  // Connections open at once from one client address (IP); one beyond this is closed at once
  // (0: no cap but maxConnections).
  size_t maxConnectionsPerAddress = 256;
  // Threads that move bytes, each with an event loop of its own (handlers run on threads of their
  // own); 0 picks a number from the cores.
  int ioThreads = 0;
  // Requests of this server whose handlers run at once, each on a thread of the process-wide pool;
  // a request beyond it waits for one of them to end (0: no bound but the pool's).
  int maxHandlers = 0;
  // Where connection-level problems (a failed TLS handshake, a fault outside every handler, the
  // connection cap reached) are reported, one line each; standard error when unset.
  std::function<void(std::string_view)> errorLog;
};

class Server {
 public:
  // A server for `handler` on `listener`. With options.tls it loads the certificate and key
  // ("failed to load TLS certificate: <cause>") and the CA file ("failed to read TLS CA file:
  // <cause>", or "failed to parse TLS CA certificate" when it holds no usable certificate); on any
  // failure the listener is closed. Nothing is accepted before serve().
  static Result<std::unique_ptr<Server>> create(std::unique_ptr<Listener> listener, Handler handler,
                                                ServerOptions options = {});

  // Stops accepting and closes idle connections at once, without waiting; requests in progress
  // run to their end.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address the listener is bound to, e.g. "127.0.0.1:45123".
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  bool tlsEnabled() const { return tls_; }
  bool mutualTLSEnabled() const { return mutualTLS_; }

  // Accepts and serves connections; blocks until shutdown (no error then, also when shutdown came
  // first) or until accepting fails for good (that error).
  Error serve();

  // Closes the listener and the idle connections at once, then waits until the requests in
  // progress have ended (no error) or `ctx` is done (its error, e.g. "context deadline exceeded");
  // connections still busy then end by themselves.
  Error shutdown(const RequestContext& ctx);

  // Requests being served right now.
  int inFlight() const;
  // Requests begun since the server was made.
  uint64_t requestsBegun() const;

  struct Core;

 private:
  explicit Server(std::shared_ptr<Core> core, std::string address, int port, bool tls,
                  bool mutualTLS);

  std::shared_ptr<Core> core_;
  std::string address_;
  int port_;
  bool tls_;
  bool mutualTLS_;
};

}  // namespace platform::httpx
