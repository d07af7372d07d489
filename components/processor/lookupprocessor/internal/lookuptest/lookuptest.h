// Real servers for the lookup sources' tests, each on a free loopback port: a redis-server process
// (plain or TLS), and test certificates made with the openssl command.
#pragma once

#include <absl/time/time.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvex::components::lookupprocessor::lookuptest {

// A socket listening on a free port of 127.0.0.1; its port in `port`.
int listenOnLoopback(int* port);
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
  // How many times the server ran `command` (lower case), from INFO commandstats.
  int calls(const std::string& command) const;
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

// An HTTP(S) server on a free loopback port, answering every request through one handler and
// keeping what it was asked.
struct HTTPRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::multimap<std::string, std::string> params;
  std::multimap<std::string, std::string> headers;  // names as sent
  absl::Time at;
};
struct HTTPAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers;
  absl::Duration delay = absl::ZeroDuration();  // before the answer
};
using HTTPHandler = std::function<HTTPAnswer(const HTTPRequest&)>;

class HTTPServer {
 public:
  // Plain HTTP, or TLS with the server certificate of `certs` (`cert`/`key` to use another), and
  // with `requireClientCert` a client certificate signed by the test authority is required.
  explicit HTTPServer(HTTPHandler handler, const Certs* certs = nullptr,
                      bool requireClientCert = false, std::string cert = {}, std::string key = {});
  // Caps the TLS versions the server speaks at TLS 1.2.
  void capAtTLS12();
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  int port() const { return port_; }
  // "http(s)://127.0.0.1:<port>".
  std::string url() const;
  std::vector<HTTPRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HTTPHandler handler_;
  bool tls_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<HTTPRequest> seen_;
  std::thread thread_;
};

}  // namespace morvex::components::lookupprocessor::lookuptest
