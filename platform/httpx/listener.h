// Network addresses ("host:port") and TCP listeners.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace platform::httpx {

// A listening TCP socket. The backlog is the system maximum; only SO_REUSEADDR is set, so a port
// that another socket listens on cannot be taken.
class Listener {
 public:
  // Listens on `address` ("host:port"). An empty host listens on every interface (IPv6 and IPv4
  // where available); a host name listens on its first address (IPv4 preferred); port 0 takes a
  // free port. Errors read like "listen tcp 127.0.0.1:80: bind: address already in use" or
  // "listen tcp: address 70000: invalid port".
  static Result<std::unique_ptr<Listener>> listen(std::string_view address);

  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The address actually bound, e.g. "127.0.0.1:45123" or "[::]:4568".
  const std::string& address() const { return address_; }
  int port() const { return port_; }

  // Closes the socket; closing again does nothing.
  Error close();

  // Hands the socket over to the caller, who closes it from then on.
  int release();

 private:
  Listener(int fd, std::string address, int port)
      : fd_(fd), address_(std::move(address)), port_(port) {}

  int fd_;
  std::string address_;
  int port_;
};

}  // namespace platform::httpx
