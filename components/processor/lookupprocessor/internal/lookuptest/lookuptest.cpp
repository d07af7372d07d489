#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace morvex::components::lookupprocessor::lookuptest {

namespace {

std::string tempFolder(const std::string& prefix) {
  std::string tmpl = ::testing::TempDir() + "/" + prefix + "XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return tmpl;
}

// Runs a program with arguments (no shell); its exit status, its output in `out`.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(pipefd[0]);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int listenOnLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(fd, 16);
  *port = ntohs(a.sin_port);
  return fd;
}

int freePort() {
  int port = 0;
  ::close(listenOnLoopback(&port));
  return port;
}

Certs::Certs() : dir(tempFolder("lookupcerts")) {
  caCert = dir + "/ca.crt";
  caKey = dir + "/ca.key";
  std::string out;
  if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
           "-nodes", "-keyout", caKey, "-out", caCert, "-days", "2", "-subj", "/CN=lookup test CA"},
          &out) != 0) {
    ADD_FAILURE() << "openssl: " << out;
    return;
  }
  std::tie(serverCert, serverKey) = serverFor("localhost");
  // The client certificate.
  clientKey = dir + "/client.key";
  clientCert = dir + "/client.crt";
  const std::string csr = dir + "/client.csr";
  const std::string ext = dir + "/client.ext";
  std::ofstream(ext) << "extendedKeyUsage=clientAuth\n";
  if (run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
           "-keyout", clientKey, "-out", csr, "-subj", "/CN=lookup-client"},
          &out) != 0 ||
      run({"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial",
           "-out", clientCert, "-days", "2", "-extfile", ext},
          &out) != 0) {
    ADD_FAILURE() << "openssl: " << out;
    return;
  }
  ok = !serverCert.empty();
}

std::pair<std::string, std::string> Certs::serverFor(const std::string& name) {
  const std::string key = dir + "/" + name + ".key";
  const std::string cert = dir + "/" + name + ".crt";
  const std::string csr = dir + "/" + name + ".csr";
  const std::string ext = dir + "/" + name + ".ext";
  std::ofstream(ext) << "subjectAltName=DNS:" << name
                     << (name == "localhost" ? ",IP:127.0.0.1" : "")
                     << "\nextendedKeyUsage=serverAuth\n";
  std::string out;
  if (run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
           "-keyout", key, "-out", csr, "-subj", "/CN=" + name},
          &out) != 0 ||
      run({"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial",
           "-out", cert, "-days", "2", "-extfile", ext},
          &out) != 0) {
    ADD_FAILURE() << "openssl: " << out;
    return {};
  }
  return {cert, key};
}

Certs::~Certs() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

bool haveRedisServer() {
  std::string out;
  return run({"redis-server", "--version"}, &out) == 0;
}

RedisServer::RedisServer(const Certs* certs, std::vector<std::string> extraArgs)
    : certs_(certs), extra_(std::move(extraArgs)), dir_(tempFolder("lookupredis")) {
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    port_ = freePort();
    start();
  }
  if (pid_ <= 0) ADD_FAILURE() << "redis-server did not start";
}

void RedisServer::start() {
  std::vector<std::string> args = {
      "redis-server", "--bind", "127.0.0.1", "--save",      "",  "--appendonly",
      "no",           "--dir",  dir_,        "--daemonize", "no"};
  if (certs_) {
    args.insert(args.end(), {"--port", "0", "--tls-port", std::to_string(port_), "--tls-cert-file",
                             certs_->serverCert, "--tls-key-file", certs_->serverKey,
                             "--tls-ca-cert-file", certs_->caCert, "--tls-auth-clients", "no"});
  } else {
    args.insert(args.end(), {"--port", std::to_string(port_)});
  }
  args.insert(args.end(), extra_.begin(), extra_.end());
  args.insert(args.end(), {"--logfile", dir_ + "/redis.log"});
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Its output goes to its log file; the test's own output streams stay the test's.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "redis-server", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return;
  pid_ = pid;
  // Ready when it answers PING.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    const std::string pong = cli({"PING"});
    if (pong.find("PONG") != std::string::npos || pong.find("NOAUTH") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  stop();
}

std::string RedisServer::cli(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"redis-cli", "-h", "127.0.0.1", "-p", std::to_string(port_)};
  if (certs_) all.insert(all.end(), {"--tls", "--cacert", certs_->caCert});
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  run(all, &out);
  return out;
}

int RedisServer::calls(const std::string& command) const {
  const std::string info = cli({"INFO", "commandstats"});
  const size_t at = info.find("cmdstat_" + command + ":calls=");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + command.size() + 15));
}

void RedisServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void RedisServer::restart() {
  stop();
  start();
}

RedisServer::~RedisServer() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace morvex::components::lookupprocessor::lookuptest
