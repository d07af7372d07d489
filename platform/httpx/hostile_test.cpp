// Clients that try to hold the server through real sockets: readers that take their answers
// slowly, uploads and heads that arrive slowly from a few addresses, each while a normal client
// keeps asking. The server runs with few handlers and few connection slots, so that a few hundred
// connections are past every threshold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/server.h"

namespace platform::httpx {
namespace {

using testing::closedByServer;
using testing::eventually;

using ::testing::HasSubstr;
using testing::RunningServer;

const char* const kSources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
constexpr size_t kBigAnswer = size_t{8} << 20;

// Answers "/big" with 8 MiB, anything else with "ok".
void answer(Request& req, Response& res) {
  if (req.path == "/big") {
    res.body.assign(kBigAnswer, 'a');
  } else {
    res.body = "ok";
  }
}

// A connection from `source` whose receive buffer is small, so that the server's answer waits on
// the client taking it; -1 when it cannot be made.
int slowReader(int port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Whether the server has closed `fd`, told without reading what arrived: a slow reader is cut
// with a reset, while the answer is still on its way.
bool cutByServer(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A normal client: `n` requests from 127.0.0.1 one after another, each on a new connection and
// given 3 s; how many were answered.
int normalAnswers(int port, int n) {
  int answered = 0;
  for (int i = 0; i < n; ++i) {
    const int fd = testing::rawConnect(port, 3);
    if (fd >= 0) {
      sendAll(fd,
              "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
      const std::string got = testing::rawReadAll(fd);
      ::close(fd);
      if (got.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && got.size() >= 6 &&
          got.compare(got.size() - 6, 6, "\r\n\r\nok") == 0) {
        ++answered;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return answered;
}

TEST(Hostile, SlowReadersHoldNoHandlerAndAreCutBelowTheMinimumRate) {
  ServerOptions o;
  o.maxHandlers = 8;
  o.answerRateGrace = absl::Seconds(1);
  // Only the minimum rate cuts the readers: they keep taking a few bytes.
  o.writeTimeout = absl::Minutes(5);
  RunningServer srv(answer, o);
  // Four slow readers for every handler, from four addresses.
  std::vector<int> readers;
  for (int i = 0; i < 32; ++i) {
    const int fd = slowReader(srv.port(), kSources[i % 4]);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    readers.push_back(fd);
  }
  // Each takes 256 bytes every two seconds: about an eighth of the minimum rate.
  std::atomic<bool> stop{false};
  std::thread reading([&] {
    while (!stop) {
      char buf[256];
      for (int fd : readers) (void)::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
      for (int i = 0; i < 40 && !stop; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
  EXPECT_GE(normalAnswers(srv.port(), 20), 18);
  // Each reader is closed once its answer falls behind the minimum rate, with the server's send
  // buffer and its receive buffer counted in its favour as far as they were acknowledged.
  size_t cut = 0;
  EXPECT_TRUE(eventually(
      [&] {
        cut = 0;
        for (int fd : readers) cut += cutByServer(fd) ? 1 : 0;
        return cut == readers.size();
      },
      60))
      << cut << " of " << readers.size() << " cut";
  stop = true;
  reading.join();
  for (int fd : readers) ::close(fd);
  // A request's count ends once its connection is closed, a moment after the client saw the cut.
  EXPECT_TRUE(eventually([&] { return srv.server().inFlight() == 0; }, 5))
      << srv.server().inFlight() << " in flight";
}

TEST(Hostile, AnswersHeldForSlowReadersStayUnderTheirBoundTheOldestGivingWay) {
  std::mutex mu;
  std::string log;
  ServerOptions o;
  // Two answers of 8 MiB fit, a third does not.
  o.maxWaitingAnswerBytes = 2 * kBigAnswer + kBigAnswer / 2;
  o.answerRateGrace = absl::Minutes(5);
  o.writeTimeout = absl::Minutes(5);
  o.errorLog = [&](std::string_view line) {
    std::lock_guard l(mu);
    log.append(line);
  };
  RunningServer srv(answer, o);
  // Readers that take nothing, one after another: each answer is on its way before the next.
  std::vector<int> readers;
  for (int i = 0; i < 5; ++i) {
    const int fd = slowReader(srv.port(), kSources[i % 4]);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    char first;
    ASSERT_EQ(::recv(fd, &first, 1, MSG_PEEK), 1);
    readers.push_back(fd);
  }
  // The three oldest gave way to the newer ones; the two newest are still being sent.
  EXPECT_TRUE(eventually(
      [&] { return cutByServer(readers[0]) && cutByServer(readers[1]) && cutByServer(readers[2]); },
      30));
  EXPECT_FALSE(cutByServer(readers[3]));
  EXPECT_FALSE(cutByServer(readers[4]));
  // Another client is answered meanwhile.
  EXPECT_EQ(normalAnswers(srv.port(), 1), 1);
  for (int fd : readers) ::close(fd);
  std::lock_guard l(mu);
  EXPECT_THAT(log, HasSubstr("http: answers waiting for slow clients reached their bound (20971520 "
                             "bytes); closing the connections of the oldest"));
}

// Attackers that keep `perAddress` connections open from each of the four addresses, each
// sending `begin` and then `step` every 100 ms, and open a new connection whenever the server
// closed one.
class Attack {
 public:
  Attack(int port, int perAddress, std::string begin, std::string step)
      : port_(port), begin_(std::move(begin)), step_(std::move(step)) {
    for (int i = 0; i < 4 * perAddress; ++i) fds_.push_back(-1);
    thread_ = std::thread([this] { run(); });
  }
  ~Attack() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Connections opened so far.
  int opened() const { return opened_; }

 private:
  void run() {
    while (!stop_) {
      for (size_t i = 0; i < fds_.size() && !stop_; ++i) {
        int& fd = fds_[i];
        if (fd >= 0 && closedByServer(fd)) {
          ::close(fd);
          fd = -1;
        }
        if (fd < 0) {
          fd = testing::rawConnect(port_, 1, kSources[i % 4]);
          if (fd < 0) continue;
          ++opened_;
          sendAll(fd, begin_);
        } else {
          sendAll(fd, step_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  const int port_;
  const std::string begin_, step_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

// The server for the slot attacks: 256 connection slots, fewer than the attacks open.
ServerOptions fewSlots() {
  ServerOptions o;
  o.maxConnections = 256;
  o.bodyRateGrace = absl::Seconds(1);
  o.errorLog = [](std::string_view) {};
  return o;
}

TEST(Hostile, SlowUploadsFromFourAddressesLeaveRoomForANormalClient) {
  RunningServer srv(answer, fewSlots());
  // Uploads of 10 MiB at 1,100 bytes a second each, just above the minimum rate.
  Attack attack(srv.port(), 80, "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n",
                std::string(110, 'u'));
  ASSERT_TRUE(eventually([&] { return attack.opened() >= 320; }, 20));
  EXPECT_GE(normalAnswers(srv.port(), 20), 18);
}

TEST(Hostile, SlowHeadsFromFourAddressesLeaveRoomForANormalClient) {
  RunningServer srv(answer, fewSlots());
  // Heads that never end, a byte every 100 ms.
  Attack attack(srv.port(), 80, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ", "s");
  ASSERT_TRUE(eventually([&] { return attack.opened() >= 320; }, 20));
  EXPECT_GE(normalAnswers(srv.port(), 20), 18);
}

}  // namespace
}  // namespace platform::httpx
