#include "components/processor/lookupprocessor/internal/redisclient/conn.h"

#include <absl/time/clock.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvex::components::lookupprocessor::redisclient {

namespace errors = platform::errors;

namespace {

Error sysError(std::string_view op, int err) {
  return errors::make(std::string(op) + ": " + std::strerror(err));
}

std::string sslErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The earlier of `deadline` and the context's deadline.
absl::Time limitOf(const RequestContext& ctx, absl::Time deadline) {
  auto d = ctx.deadline();
  return d ? std::min(*d, deadline) : deadline;
}

}  // namespace

Result<std::shared_ptr<TLSConfig>> TLSConfig::make() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return errors::make("tls: " + sslErrorText());
  auto cfg = std::shared_ptr<TLSConfig>(new TLSConfig(ctx));
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return errors::make("tls: " + sslErrorText());
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return cfg;
}

TLSConfig::~TLSConfig() { SSL_CTX_free(ctx_); }

Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address) {
  std::string_view host, port;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return errors::make("address " + std::string(address) + ": missing port in address");
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
      return errors::make("address " + std::string(address) + ": missing port in address");
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      return errors::make("address " + std::string(address) + ": too many colons in address");
    }
  }
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return errors::make("address " + std::string(address) + ": invalid port");
  }
  return std::make_pair(host.empty() ? std::string("localhost") : std::string(host),
                        std::string(port));
}

Error Conn::waitFor(const RequestContext& ctx, short events, absl::Time deadline) {
  for (;;) {
    if (Error e = ctx.err()) return e;
    const absl::Time now = absl::Now();
    if (now >= deadline) return errors::make("i/o timeout");
    // Short slices, so that the context's end is seen promptly.
    const int ms =
        static_cast<int>(std::clamp<int64_t>(absl::ToInt64Milliseconds(deadline - now), 0, 49) + 1);
    struct pollfd p {
      fd_, events, 0
    };
    const int n = ::poll(&p, 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("poll", errno);
    }
    if (n > 0) return {};
  }
}

Result<std::unique_ptr<Conn>> Conn::dial(const RequestContext& ctx, std::string_view address,
                                         absl::Time deadline, std::shared_ptr<TLSConfig> tls) {
  auto hp = splitHostPort(address);
  if (!hp.ok()) return hp.error();
  const auto& [host, port] = *hp;
  deadline = limitOf(ctx, deadline);
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (gai != 0)
    return errors::make("dial tcp " + host + ": lookup " + host + ": " + gai_strerror(gai));
  std::unique_ptr<struct addrinfo, decltype(&::freeaddrinfo)> owner(res, ::freeaddrinfo);
  Error last = errors::make("dial tcp " + std::string(address) + ": no address");
  for (struct addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = sysError("socket", errno);
      continue;
    }
    std::unique_ptr<Conn> c(new Conn(fd, nullptr));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = errors::make("dial tcp " + std::string(address) + ": " + std::strerror(errno));
        continue;
      }
      if (Error e = c->waitFor(ctx, POLLOUT, deadline)) {
        last = errors::wrap("dial tcp " + std::string(address), e);
        continue;
      }
      int soErr = 0;
      socklen_t len = sizeof soErr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
      if (soErr != 0) {
        last = errors::make("dial tcp " + std::string(address) + ": " + std::strerror(soErr));
        continue;
      }
    }
    if (tls) {
      c->tls_ = tls;
      c->ssl_ = SSL_new(tls->ctx());
      if (c->ssl_ == nullptr) return errors::make("tls: " + sslErrorText());
      SSL_set_fd(c->ssl_, fd);
      unsigned char buf[16];
      const bool isIP = ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
                        ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
      if (isIP) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl_), host.c_str());
      } else {
        SSL_set_tlsext_host_name(c->ssl_, host.c_str());
        SSL_set1_host(c->ssl_, host.c_str());
      }
      for (;;) {
        const int r = SSL_connect(c->ssl_);
        if (r == 1) break;
        const int why = SSL_get_error(c->ssl_, r);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
          if (Error e = c->waitFor(ctx, why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
            return errors::wrap("tls handshake", e);
          }
          continue;
        }
        const long verify = SSL_get_verify_result(c->ssl_);
        if (verify != X509_V_OK) {
          return errors::make(std::string("tls handshake: certificate verify failed: ") +
                              X509_verify_cert_error_string(verify));
        }
        return errors::make("tls handshake: " + sslErrorText());
      }
    }
    return c;
  }
  return last;
}

Conn::~Conn() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

Error Conn::writeAll(const RequestContext& ctx, std::string_view data) {
  const absl::Time deadline = limitOf(ctx, absl::InfiniteFuture());
  while (!data.empty()) {
    if (ssl_) {
      size_t written = 0;
      const int r = SSL_write_ex(ssl_, data.data(), data.size(), &written);
      if (r == 1) {
        data.remove_prefix(written);
        continue;
      }
      const int why = SSL_get_error(ssl_, r);
      if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
        if (Error e = waitFor(ctx, why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return e;
        continue;
      }
      return errors::make("write: " + sslErrorText());
    }
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return sysError("write", errno);
    if (Error e = waitFor(ctx, POLLOUT, deadline)) return e;
  }
  return {};
}

Result<size_t> Conn::readSome(const RequestContext& ctx, char* buf, size_t n) {
  const absl::Time deadline = limitOf(ctx, absl::InfiniteFuture());
  for (;;) {
    if (ssl_) {
      size_t got = 0;
      const int r = SSL_read_ex(ssl_, buf, n, &got);
      if (r == 1) return got;
      const int why = SSL_get_error(ssl_, r);
      if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
        if (Error e = waitFor(ctx, why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return e;
        continue;
      }
      if (why == SSL_ERROR_ZERO_RETURN) return errors::make("EOF");
      return errors::make("read: " + sslErrorText());
    }
    const ssize_t got = ::recv(fd_, buf, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return errors::make("EOF");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return sysError("read", errno);
    if (Error e = waitFor(ctx, POLLIN, deadline)) return e;
  }
}

}  // namespace morvex::components::lookupprocessor::redisclient
