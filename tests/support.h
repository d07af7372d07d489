// Helpers of the whole-service tests: the real service binary as a child process, free loopback
// ports, a small HTTP/1.1 client over plain sockets, shell commands (curl, openssl, promtool) and
// a certificate authority made with the openssl command line.
#pragma once

#include <absl/time/time.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvex::tests {

// The service binary under test.
std::string kvjBinary();

// A TCP port that nothing was bound to on any interface a moment ago, and that no outgoing
// connection takes meanwhile.
int freePort();

// A connection to 127.0.0.1:port (a socket the caller closes), or -1.
int connectTo(int port);

// True when something accepts connections on 127.0.0.1:port.
bool canConnect(int port);

// A child process with its standard output and error captured line by line.
class Process {
 public:
  // Starts `argv` with the test's environment minus the variables the service reads (TLS paths,
  // Kubernetes, OpenTelemetry resource) plus `env`.
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  // Kills the process (SIGKILL) when it still runs.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;

  // Waits for the process to end; its exit status (128 + signal when killed by one), or none when
  // `timeout` passed first.
  std::optional<int> wait(absl::Duration timeout = absl::Seconds(20));

  // Waits until a line of standard output contains `text`; that line, or none after `timeout`.
  std::optional<std::string> waitForLine(const std::string& text,
                                         absl::Duration timeout = absl::Seconds(20));

  std::vector<std::string> stdoutLines() const;
  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  void readLoop(int fd, std::string* into);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_, err_;  // guarded by mu_
  int openPipes_ = 0;      // guarded by mu_
  std::thread outReader_, errReader_;
};

// The service started with `args` after the binary; waits for "Morvex started" (which it expects
// on standard output).
struct Service {
  Service(std::vector<std::string> args, std::map<std::string, std::string> env = {});
  std::unique_ptr<Process> process;
  bool started = false;
};

// Standard arguments for a service on free ports: "--port" and "--metrics-port" (or
// "--metrics-enabled=false" when `metrics` is false).
struct Ports {
  int api = freePort();
  int metrics = freePort();
};
std::vector<std::string> serviceArgs(const Ports& ports, bool metrics = true);

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The body's length as received (more than body holds when HttpRequest::keptBodyBytes cut it).
  size_t bodyLength = 0;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends the body chunked, without a declared length.
  bool chunked = false;
  // Leaves out "Content-Length" for an empty body.
  bool noLength = false;
  // Of the answer's body, only the first so many bytes are kept (HttpResponse::bodyLength counts
  // all of them).
  size_t keptBodyBytes = std::numeric_limits<size_t>::max();
};

// One request on a new connection to 127.0.0.1:port ("Connection: close"); none when the
// connection or the exchange failed.
std::optional<HttpResponse> http(int port, const HttpRequest& request,
                                 absl::Duration timeout = absl::Seconds(30));
std::optional<HttpResponse> get(int port, const std::string& target);
std::optional<HttpResponse> post(int port, const std::string& target, const std::string& body);

// Runs `command` with /bin/sh; its exit status and its standard output and error together.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run(const std::string& command);

// A temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A PKI made with the openssl command line in `dir`: ca.crt/ca.key; server.crt/server.key for
// localhost and 127.0.0.1; client.crt/client.key (clientAuth); client-noeku.crt/.key (no extended
// key usage); serveronly.crt/.key (serverAuth only); and foreign-ca.crt with
// foreign-client.crt/.key from another CA. Returns false (and fails the test) when openssl fails.
bool makePki(const TempDir& dir);

// A request body for the transform endpoints: `payload` as the OTLP/JSON text and `processors`
// as the JSON of the chain.
std::string transformBody(const std::string& payload, const std::string& processors = "[]");

// A one-record logs batch whose body is "a<b>&c".
extern const char* const kLogsPayload;

// A process's peak resident memory (VmHWM) and its resident memory now (VmRSS), in bytes; 0 when
// they cannot be read.
size_t peakResident(pid_t pid);
size_t resident(pid_t pid);

}  // namespace morvex::tests
