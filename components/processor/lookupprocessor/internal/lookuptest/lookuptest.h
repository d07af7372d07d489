// Real servers for the lookup sources' tests, each on a free loopback port: a redis-server process
// (plain or TLS), and test certificates made with the openssl command.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace morvex::components::lookupprocessor::lookuptest {

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// A certificate authority and, signed by it, a server certificate for localhost and 127.0.0.1 and
// a client certificate, in a temporary folder (PEM files).
struct Certs {
  Certs();
  ~Certs();
  std::string dir;
  std::string caCert, caKey;
  std::string serverCert, serverKey;
  std::string clientCert, clientKey;
  // A server certificate for `name` only, signed by the same authority.
  std::pair<std::string, std::string> serverFor(const std::string& name);
  bool ok = false;
};

// true when a redis-server program is on the PATH.
bool haveRedisServer();

// A redis-server child process on a free loopback port; stopped (by its process id) on
// destruction. With `certs`, it speaks TLS only.
class RedisServer {
 public:
  explicit RedisServer(const Certs* certs = nullptr, std::vector<std::string> extraArgs = {});
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool running() const { return pid_ > 0; }
  // Runs redis-cli with `args` against the server; its output.
  std::string cli(const std::vector<std::string>& args) const;
  void stop();
  // Starts again on the same port.
  void restart();

 private:
  void start();
  const Certs* certs_;
  std::vector<std::string> extra_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace morvex::components::lookupprocessor::lookuptest
