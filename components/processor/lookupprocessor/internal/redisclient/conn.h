// A TCP connection, optionally under TLS, whose every wait ends at the caller's deadline or when
// the caller's context is done.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace morvex::components::lookupprocessor::redisclient {

using platform::Error;
using platform::RequestContext;
using platform::Result;

// TLS as a client: at least TLS 1.2, the system's trusted roots (which honour SSL_CERT_FILE and
// SSL_CERT_DIR), the peer's name checked against the host dialled.
class TLSConfig {
 public:
  static Result<std::shared_ptr<TLSConfig>> make();
  ~TLSConfig();
  SSL_CTX* ctx() const { return ctx_; }

 private:
  explicit TLSConfig(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

class Conn {
 public:
  // Connects to "host:port" ("[v6]:port" for IPv6), with the handshake when `tls` is given, by the
  // earlier of `deadline` and the context's.
  static Result<std::unique_ptr<Conn>> dial(const RequestContext& ctx, std::string_view address,
                                            absl::Time deadline, std::shared_ptr<TLSConfig> tls);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Error writeAll(const RequestContext& ctx, std::string_view data);
  // Reads what is there (at least one byte); an error at the end of the stream.
  Result<size_t> readSome(const RequestContext& ctx, char* buf, size_t n);

 private:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  // Waits until the socket is ready for `events`; the context's end or deadline is an error.
  Error waitFor(const RequestContext& ctx, short events, absl::Time deadline);

  int fd_;
  SSL* ssl_;
  std::shared_ptr<TLSConfig> tls_;
};

// Splits "host:port"; errors for a missing or bad port.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address);

}  // namespace morvex::components::lookupprocessor::redisclient
