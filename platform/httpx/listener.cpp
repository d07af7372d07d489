#include "platform/httpx/listener.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/httpx/sockets.h"
#include "platform/strings/format.h"

namespace platform::httpx {

namespace {

Error addrError(std::string_view addr, std::string_view why) {
  return errors::make("address " + std::string(addr) + ": " + std::string(why));
}

// A decimal port in 0..65535; an empty text is port 0.
bool parsePort(std::string_view text, int* port) {
  if (text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > 65535) return false;
  *port = v;
  return true;
}

struct SockAddr {
  sockaddr_storage storage{};
  socklen_t len = 0;
  bool wildcard = false;
};

// The addresses to try, in order: the wildcard on IPv6 (dual stack) then IPv4; a literal address;
// or the first address of a host name, IPv4 preferred.
Result<std::vector<SockAddr>> resolve(const std::string& host, int port) {
  std::vector<SockAddr> out;
  if (host.empty()) {
    SockAddr v6;
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&v6.storage);
    s6->sin6_family = AF_INET6;
    s6->sin6_addr = in6addr_any;
    s6->sin6_port = htons(static_cast<uint16_t>(port));
    v6.len = sizeof(sockaddr_in6);
    v6.wildcard = true;
    SockAddr v4;
    auto* s4 = reinterpret_cast<sockaddr_in*>(&v4.storage);
    s4->sin_family = AF_INET;
    s4->sin_addr.s_addr = htonl(INADDR_ANY);
    s4->sin_port = htons(static_cast<uint16_t>(port));
    v4.len = sizeof(sockaddr_in);
    v4.wildcard = true;
    out.push_back(v6);
    out.push_back(v4);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || res == nullptr) {
    std::string why = (rc == EAI_NONAME || rc == EAI_NODATA || res == nullptr)
                          ? "no such host"
                          : std::string(gai_strerror(rc));
    if (res) freeaddrinfo(res);
    return errors::make(absl::StrCat("lookup ", host, ": ", why));
  }
  const addrinfo* pick = nullptr;
  for (const addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
    if (!pick && a->ai_family == AF_INET6) pick = a;
  }
  if (pick) {
    SockAddr sa;
    std::memcpy(&sa.storage, pick->ai_addr, pick->ai_addrlen);
    sa.len = static_cast<socklen_t>(pick->ai_addrlen);
    if (sa.storage.ss_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&sa.storage)->sin_port = htons(static_cast<uint16_t>(port));
    } else {
      reinterpret_cast<sockaddr_in6*>(&sa.storage)->sin6_port = htons(static_cast<uint16_t>(port));
    }
    out.push_back(sa);
  }
  freeaddrinfo(res);
  if (out.empty()) return errors::make(absl::StrCat("lookup ", host, ": no suitable address"));
  return out;
}

}  // namespace

Result<std::unique_ptr<Listener>> Listener::listen(std::string_view address) {
  auto hp = strings::splitHostPort(address);
  if (!hp.ok()) return errors::wrap("listen tcp", hp.error());
  int port = 0;
  if (!parsePort(hp->second, &port)) {
    return errors::wrap("listen tcp", addrError(hp->second, "invalid port"));
  }
  auto addrs = resolve(hp->first, port);
  if (!addrs.ok()) return errors::wrap("listen tcp", addrs.error());

  Error last;
  for (const SockAddr& sa : *addrs) {
    const std::string shown =
        sa.wildcard ? absl::StrCat(":", port)
                    : sockets::addressText(reinterpret_cast<const sockaddr*>(&sa.storage));
    const auto fail = [&](std::string_view op, int err) {
      return errors::make("listen tcp " + shown + ": " + std::string(op) + ": " +
                          sockets::errnoText(err));
    };
    const int fd = ::socket(sa.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      const int err = errno;
      last = fail("socket", err);
      // No IPv6 on this host: the wildcard falls back to IPv4.
      if (sa.wildcard && (err == EAFNOSUPPORT || err == EPROTONOSUPPORT)) continue;
      return last;
    }
    const int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (sa.wildcard && sa.storage.ss_family == AF_INET6) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa.storage), sa.len) != 0) {
      const int err = errno;
      ::close(fd);
      last = fail("bind", err);
      if (sa.wildcard && sa.storage.ss_family == AF_INET6 && err == EADDRNOTAVAIL) continue;
      return last;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      const int err = errno;
      ::close(fd);
      return fail("listen", err);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    const int actualPort = sockets::portOf(reinterpret_cast<const sockaddr*>(&bound));
    return std::unique_ptr<Listener>(new Listener(
        fd, sockets::addressText(reinterpret_cast<const sockaddr*>(&bound)), actualPort));
  }
  return last;
}

// A destructor has no one to tell of a failed close; callers that care call close() first.
Listener::~Listener() { errors::discard(close()); }

Error Listener::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    return errors::make(absl::StrCat("close tcp ", address_, ": ", sockets::errnoText(errno)));
  }
  return {};
}

int Listener::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace platform::httpx
