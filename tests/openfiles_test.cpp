// The real binary under a low open-file limit: its connection cap leaves room for the descriptors
// the process holds besides its connections, so that a crowd of idle clients from many addresses,
// which reconnect as soon as they are cut, still gives way to a newcomer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace morvex::tests {
namespace {

constexpr int kOpenFiles = 86;
constexpr int kCrowd = 128;
const std::string kAsk = "GET /collector-version HTTP/1.1\r\nHost: x\r\n\r\n";

// A connection to 127.0.0.1:port from `source` (any when empty), its waits bounded by `seconds`;
// -1 when it failed.
int connectFrom(int port, const std::string& source, int seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
      ::close(fd);
      return -1;
    }
  }
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Clients of one connection each, from 127.0.0.2, 127.0.0.3, ...: each asks for the collector
// version, reads the answer and idles with the connection kept alive; one whose connection the
// service closed opens a new one at once and does the same again.
class ReconnectingCrowd {
 public:
  ReconnectingCrowd(int port, int clients) : port_(port), fds_(static_cast<size_t>(clients), -1) {
    answered_.resize(fds_.size());
    thread_ = std::thread([this] { run(); });
  }
  ~ReconnectingCrowd() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Connections answered and idle now; connections opened so far.
  int idle() const { return idle_; }
  int opened() const { return opened_; }

 private:
  void run() {
    std::vector<pollfd> polled;
    while (!stop_) {
      polled.clear();
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0) {
          fds_[i] = connectFrom(port_, "127.0.0." + std::to_string(2 + i), 1);
          if (fds_[i] < 0) continue;
          answered_[i] = false;
          ++opened_;
          ::send(fds_[i], kAsk.data(), kAsk.size(), MSG_NOSIGNAL);
        }
        polled.push_back({fds_[i], POLLIN, 0});
      }
      ::poll(polled.data(), polled.size(), 5);
      int idle = 0;
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0) continue;
        char buf[4096];
        for (;;) {
          const ssize_t n = ::recv(fds_[i], buf, sizeof(buf), MSG_DONTWAIT);
          if (n > 0) {
            if (std::string_view(buf, static_cast<size_t>(n)).find("supported_version") !=
                std::string_view::npos) {
              answered_[i] = true;
            }
            continue;
          }
          if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ::close(fds_[i]);
            fds_[i] = -1;
          }
          break;
        }
        if (fds_[i] >= 0 && answered_[i]) ++idle;
      }
      idle_ = idle;
    }
  }

  const int port_;
  std::vector<int> fds_;
  std::vector<bool> answered_;
  std::atomic<bool> stop_{false};
  std::atomic<int> idle_{0};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

// Polls `ready` every 20 ms until it holds or `seconds` pass.
template <class Ready>
bool eventuallyTrue(Ready ready, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A newcomer from 127.0.0.1: `n` requests, each on a new connection given 3 s, 10 ms apart; how
// many were answered.
int newcomerAnswers(int port, int n) {
  int answered = 0;
  for (int i = 0; i < n; ++i) {
    const int fd = connectFrom(port, "", 3);
    if (fd >= 0) {
      const std::string ask =
          "GET /collector-version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
      ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
      std::string got;
      char buf[4096];
      ssize_t r;
      while ((r = ::recv(fd, buf, sizeof(buf), 0)) > 0) got.append(buf, static_cast<size_t>(r));
      ::close(fd);
      if (got.starts_with("HTTP/1.1 200 OK\r\n") &&
          got.find("supported_version") != std::string::npos) {
        ++answered;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answered;
}

TEST(OpenFiles, UnderALowLimitIdleClientsThatReconnectGiveWayToANewcomer) {
  Ports ports;
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--nofile=" + std::to_string(kOpenFiles),
                                   kvjBinary()};
  for (std::string& a : serviceArgs(ports)) argv.push_back(std::move(a));
  Process kvj(argv);
  ASSERT_TRUE(kvj.waitForLine("\"message\":\"Morvex started\"").has_value())
      << kvj.stdoutText() << kvj.stderrText();
  ReconnectingCrowd crowd(ports.api, kCrowd);
  // The crowd holds every connection the limit allows (about 40 of the limit's 86, with the
  // descriptors the service holds besides) and comes back as it is cut.
  ASSERT_TRUE(eventuallyTrue([&] { return crowd.idle() >= 30 && crowd.opened() > kCrowd; }, 20))
      << crowd.idle() << " idle, " << crowd.opened() << " opened";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_GE(newcomerAnswers(ports.api, 20), 18);
  }
  EXPECT_GT(crowd.opened(), kCrowd);
  // Accepting runs out of descriptors seldom, if ever, and each run of failures is reported once.
  const std::string errors = kvj.stderrText();
  size_t outOfFiles = 0;
  for (size_t at = 0; (at = errors.find("Too many open files", at)) != std::string::npos; ++at) {
    ++outOfFiles;
  }
  EXPECT_LT(outOfFiles, 20u) << errors.substr(0, 2000);
}

}  // namespace
}  // namespace morvex::tests
