// The HTTP/1.1 server: one thread per connection, keep-alive without a request cap, no automatic
// compression, optional TLS (1.3 only) with optional client certificates, and a graceful shutdown
// that waits for requests in progress until a deadline.
#pragma once

#include <absl/time/time.h>

#include <cstddef>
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
  // Zero means no limit. The read limit bounds each wait for request bytes (the TLS handshake
  // included), the write limit each wait to send, the idle limit the wait for the next request
  // on a kept-alive connection.
  absl::Duration readTimeout = absl::ZeroDuration();
  absl::Duration writeTimeout = absl::ZeroDuration();
  absl::Duration idleTimeout = absl::ZeroDuration();
  // Request bodies above this many bytes are answered 413 (0: no limit).
  size_t maxBodyBytes = size_t{256} << 20;
  // Where connection-level problems (a failed TLS handshake, a fault outside every handler) are
  // reported, one line each; standard error when unset.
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
  // run to their end on their own threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address the listener is bound to, e.g. "127.0.0.1:45123".
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  bool tlsEnabled() const { return tls_; }
  bool mutualTLSEnabled() const { return mutualTLS_; }

  // Accepts connections and serves each on a thread of its own; blocks until shutdown (no error
  // then, also when shutdown came first) or until accepting fails (that error).
  Error serve();

  // Closes the listener and the idle connections at once, then waits until the requests in
  // progress have ended (no error) or `ctx` is done (its error, e.g. "context deadline exceeded");
  // connections still busy then end by themselves.
  Error shutdown(const RequestContext& ctx);

  // Requests being served right now.
  int inFlight() const;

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
