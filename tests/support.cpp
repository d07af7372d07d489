#include "tests/support.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/json/writer.h"

extern char** environ;

namespace morvex::tests {

const char* const kLogsPayload =
    R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"("scopeLogs":[{"logRecords":[{"timeUnixNano":"1","body":{"stringValue":"a<b>&c"}}]}]}]})";

std::string kvjBinary() { return KVJ_BINARY; }

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// Variables the service reads; the tests set them only where they mean to.
bool serviceVariable(std::string_view name) {
  for (std::string_view prefix : {"TESSALINE_", "KUBERNETES_", "OTEL_", "TCMALLOC_"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return name == "CPUPROFILE";
}

}  // namespace

int freePort() {
  // Ports below the range the system takes the ports of outgoing connections from (32768 and up by
  // default): a port the system picked would be free for any connection the tests running beside
  // this one make before the service binds it. Each process walks its own stretch, from a start
  // its pid picks, and a port is given once binding it on every interface succeeds.
  constexpr int kFirst = 10000;
  constexpr int kCount = 22000;
  static std::atomic<int> next{static_cast<int>(::getpid() % kCount * 7919 % kCount)};
  for (int tried = 0; tried < kCount; ++tried) {
    const int port = kFirst + next.fetch_add(1) % kCount;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    ::close(fd);
    if (free) return port;
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool canConnect(int port) {
  const int fd = connectTo(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (serviceVariable(name) || env.count(std::string(name))) continue;
    envStrings.emplace_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  openPipes_ = 2;
  outReader_ = std::thread([this, fd = outPipe[0]] { readLoop(fd, &out_); });
  errReader_ = std::thread([this, fd = errPipe[0]] { readLoop(fd, &err_); });
}

Process::~Process() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  // Sanitizer builds report on standard error.
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    EXPECT_EQ(err_.find(report), std::string::npos) << err_;
  }
}

void Process::readLoop(int fd, std::string* into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    into->append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mu_);
  --openPipes_;
  cv_.notify_all();
}

void Process::signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Process::wait(absl::Duration timeout) {
  if (status_) return status_;
  const absl::Time until = absl::Now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (absl::Now() >= until) return std::nullopt;
    absl::SleepFor(absl::Milliseconds(5));
  }
  // The output is complete once both pipes are closed.
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(5), [this] { return openPipes_ == 0; });
  return status_;
}

std::optional<std::string> Process::waitForLine(const std::string& text, absl::Duration timeout) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(absl::ToInt64Milliseconds(timeout));
  for (;;) {
    size_t start = 0;
    for (size_t end; (end = out_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = out_.substr(start, end - start);
      if (line.find(text) != std::string::npos) return line;
    }
    if (openPipes_ == 0) return std::nullopt;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<std::string> Process::stdoutLines() const {
  std::vector<std::string> lines;
  const std::string text = stdoutText();
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Process::stdoutText() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Process::stderrText() const {
  std::lock_guard lock(mu_);
  return err_;
}

Service::Service(std::vector<std::string> args, std::map<std::string, std::string> env) {
  args.insert(args.begin(), kvjBinary());
  process = std::make_unique<Process>(std::move(args), std::move(env));
  started = process->waitForLine("\"message\":\"Morvex started\"").has_value();
  EXPECT_TRUE(started) << "stdout:\n"
                       << process->stdoutText() << "\nstderr:\n"
                       << process->stderrText();
}

std::vector<std::string> serviceArgs(const Ports& ports, bool metrics) {
  std::vector<std::string> args = {"--port", std::to_string(ports.api)};
  if (metrics) {
    args.insert(args.end(), {"--metrics-port", std::to_string(ports.metrics)});
  } else {
    args.push_back("--metrics-enabled=false");
  }
  return args;
}

std::optional<HttpResponse> http(int port, const HttpRequest& request, absl::Duration timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string head = absl::StrCat(request.method, " ", request.target,
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n");
  for (const auto& [k, v] : request.headers) absl::StrAppend(&head, k, ": ", v, "\r\n");
  // What is sent, in order; the body is sent from where it lies.
  std::vector<std::string_view> parts;
  std::string chunkHead;
  if (request.chunked) {
    absl::StrAppend(&head, "Transfer-Encoding: chunked\r\n\r\n");
    parts.push_back(head);
    if (!request.body.empty()) {
      chunkHead = absl::StrCat(absl::Hex(request.body.size()), "\r\n");
      parts.insert(parts.end(), {chunkHead, request.body, "\r\n"});
    }
    parts.push_back("0\r\n\r\n");
  } else {
    if (!request.noLength) absl::StrAppend(&head, "Content-Length: ", request.body.size(), "\r\n");
    head.append("\r\n");
    parts.insert(parts.end(), {head, request.body});
  }
  for (std::string_view part : parts) {
    for (size_t off = 0; off < part.size();) {
      const ssize_t n = ::send(fd, part.data() + off, part.size() - off, MSG_NOSIGNAL);
      if (n <= 0) {
        ::close(fd);
        return std::nullopt;
      }
      off += static_cast<size_t>(n);
    }
  }
  // The head and the body's first request.keptBodyBytes bytes are kept; the rest is counted.
  std::string in;
  size_t headEnd = std::string::npos;
  size_t dropped = 0;
  char buf[16384];
  const absl::Time until = absl::Now() + timeout;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int wait = static_cast<int>(absl::ToInt64Milliseconds(until - absl::Now()));
    if (wait <= 0 || ::poll(&p, 1, wait) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    size_t keep = static_cast<size_t>(n);
    if (headEnd != std::string::npos) {
      const size_t kept = in.size() - headEnd - 4;
      keep = std::min(keep, request.keptBodyBytes - std::min(request.keptBodyBytes, kept));
    }
    in.append(buf, keep);
    dropped += static_cast<size_t>(n) - keep;
    if (headEnd == std::string::npos) {
      headEnd = in.find("\r\n\r\n");
      if (headEnd != std::string::npos && in.size() - headEnd - 4 > request.keptBodyBytes) {
        dropped += in.size() - headEnd - 4 - request.keptBodyBytes;
        in.resize(headEnd + 4 + request.keptBodyBytes);
      }
    }
  }
  ::close(fd);
  if (in.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return std::nullopt;
  HttpResponse res;
  if (!absl::SimpleAtoi(in.substr(9, 3), &res.status)) return std::nullopt;
  size_t lineStart = in.find("\r\n") + 2;
  while (lineStart < headEnd) {
    const size_t lineEnd = in.find("\r\n", lineStart);
    const std::string line = in.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      res.headers[absl::AsciiStrToLower(line.substr(0, colon))] =
          std::string(absl::StripAsciiWhitespace(line.substr(colon + 1)));
    }
    lineStart = lineEnd + 2;
  }
  res.body = in.substr(headEnd + 4);
  res.bodyLength = res.body.size() + dropped;
  size_t length = 0;
  if (absl::SimpleAtoi(res.header("content-length"), &length) && res.bodyLength != length) {
    return std::nullopt;
  }
  return res;
}

std::optional<HttpResponse> get(int port, const std::string& target) {
  HttpRequest r;
  r.target = target;
  return http(port, r);
}

std::optional<HttpResponse> post(int port, const std::string& target, const std::string& body) {
  HttpRequest r;
  r.method = "POST";
  r.target = target;
  r.body = body;
  r.headers = {{"Content-Type", "application/json"}};
  return http(port, r);
}

CommandResult run(const std::string& command) {
  CommandResult r;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TempDir::TempDir() {
  std::string tmpl = ::testing::TempDir() + "kvj_e2e_XXXXXX";
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() { run("rm -rf '" + path_ + "'"); }

bool makePki(const TempDir& dir) {
  const std::string d = dir.path();
  auto ext = [&](const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((d + "/" + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  ext("ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  const std::string leaf = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n";
  ext("server.ext",
      leaf + "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  ext("client.ext", leaf + "extendedKeyUsage=clientAuth\n");
  ext("noeku.ext", leaf);
  ext("serveronly.ext", leaf + "extendedKeyUsage=serverAuth\n");

  const std::string key = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ";
  auto ca = [&](const std::string& name) {
    return absl::StrCat(key, d, "/", name, ".key && openssl req -x509 -new -key ", d, "/", name,
                        ".key -subj /CN=", name, " -days 2 -sha256 -extensions v3 -config ", d,
                        "/ca.cnf -out ", d, "/", name, ".crt");
  };
  ext("ca.cnf",
      "[req]\ndistinguished_name=dn\n[dn]\n[v3]\nbasicConstraints=critical,CA:TRUE\n"
      "keyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n");
  auto signed_ = [&](const std::string& name, const std::string& issuer, const std::string& extf) {
    return absl::StrCat(key, d, "/", name, ".key && openssl req -new -key ", d, "/", name,
                        ".key -subj /CN=", name, " -out ", d, "/", name,
                        ".csr && openssl x509 -req -in ", d, "/", name, ".csr -CA ", d, "/", issuer,
                        ".crt -CAkey ", d, "/", issuer, ".key -CAcreateserial -days 2",
                        " -sha256 -extfile ", d, "/", extf, " -out ", d, "/", name, ".crt");
  };
  const std::vector<std::string> steps = {
      ca("ca"),
      ca("foreign-ca"),
      signed_("server", "ca", "server.ext"),
      signed_("client", "ca", "client.ext"),
      signed_("client-noeku", "ca", "noeku.ext"),
      signed_("serveronly", "ca", "serveronly.ext"),
      signed_("foreign-client", "foreign-ca", "client.ext"),
  };
  for (const std::string& step : steps) {
    CommandResult r = run(step);
    if (r.status != 0) {
      ADD_FAILURE() << step << "\n" << r.output;
      return false;
    }
  }
  return true;
}

namespace {

// A field of /proc/<pid>/status given in kB, in bytes.
size_t statusBytes(pid_t pid, std::string_view field) {
  std::ifstream in(absl::StrCat("/proc/", pid, "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
        line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

}  // namespace

size_t peakResident(pid_t pid) { return statusBytes(pid, "VmHWM"); }
size_t resident(pid_t pid) { return statusBytes(pid, "VmRSS"); }

std::string transformBody(const std::string& payload, const std::string& processors) {
  std::string body = "{\"otlp_json_payload\":";
  platform::json::appendString(body, payload);
  return body + ",\"processors\":" + processors + "}";
}

}  // namespace morvex::tests
