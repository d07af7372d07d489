// Socket helpers shared by the listener and the server (internal to this package).
#pragma once

#include <sys/socket.h>

#include <string>

namespace platform::httpx::sockets {

// The text of an errno value, lower-cased at the start ("address already in use").
std::string errnoText(int err);

// The IP of an address as text ("127.0.0.1", "::1"); IPv4-mapped IPv6 addresses as IPv4.
std::string ipText(const sockaddr* sa);
int portOf(const sockaddr* sa);
// "ip:port", the IP in brackets when it is IPv6.
std::string addressText(const sockaddr* sa);
// Whether a listener bound to `sa` takes connections to any address of the host.
bool isWildcard(const sockaddr* sa);

}  // namespace platform::httpx::sockets
