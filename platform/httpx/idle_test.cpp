// Kept-alive connections that idle: the idle limit shrinks as the connection slots run out, and a
// new connection that finds every slot taken takes the slot of the connection idle longest,
// whatever its address. Through real sockets, with a server of few slots and clients from many
// loopback addresses.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/server.h"

namespace platform::httpx {
namespace {

using testing::RunningServer;

constexpr size_t kSlots = 64;
const std::string kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

void answerOk(Request&, Response& res) { res.body = "ok"; }

ServerOptions fewSlots() {
  ServerOptions o;
  o.maxConnections = kSlots;
  o.errorLog = [](std::string_view) {};
  return o;
}

// The loopback address of the i-th client of a crowd: 127.0.1.1, 127.0.1.2, ...
std::string crowdAddress(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// Polls `ready` every 20 ms until it holds or `seconds` pass. The bounds given are many times what
// a loaded machine needs; they only end a test that fails.
template <class Ready>
bool eventually(Ready ready, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Clients of one connection each, every one from an address of its own, that send one small
// request on it, read the answer and then idle with the connection kept alive. With `reconnect`,
// a client whose connection the server closed opens a new one at once and does the same again.
class IdleCrowd {
 public:
  IdleCrowd(int port, int clients, bool reconnect)
      : port_(port), reconnect_(reconnect), conns_(static_cast<size_t>(clients)) {
    thread_ = std::thread([this] { run(); });
  }
  ~IdleCrowd() {
    stop_ = true;
    thread_.join();
    for (Conn& c : conns_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }
  // Connections answered and idle now, and connections opened so far.
  int idle() const { return idle_; }
  int opened() const { return opened_; }

 private:
  struct Conn {
    int fd = -1;
    bool answered = false;
    bool began = false;
  };

  void run() {
    std::vector<pollfd> polled;
    std::vector<size_t> which;
    while (!stop_) {
      for (size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        if (c.fd >= 0 || (c.began && !reconnect_)) continue;
        c.fd = testing::rawConnect(port_, 1, crowdAddress(static_cast<int>(i)).c_str());
        if (c.fd < 0) continue;
        c.began = true;
        c.answered = false;
        ++opened_;
        ::send(c.fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
      }
      polled.clear();
      which.clear();
      for (size_t i = 0; i < conns_.size(); ++i) {
        if (conns_[i].fd < 0) continue;
        polled.push_back({conns_[i].fd, POLLIN, 0});
        which.push_back(i);
      }
      ::poll(polled.data(), polled.size(), 5);
      int idle = 0;
      for (size_t k = 0; k < polled.size(); ++k) {
        Conn& c = conns_[which[k]];
        if (polled[k].revents != 0 && !readOrClose(c)) {
          ::close(c.fd);
          c.fd = -1;
        }
        if (c.fd >= 0 && c.answered) ++idle;
      }
      idle_ = idle;
    }
  }

  // Reads what arrived (the answer, which ends in "ok"); false once the server closed.
  static bool readOrClose(Conn& c) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
      if (n > 0) {
        if (std::string_view(buf, static_cast<size_t>(n)).ends_with("\r\n\r\nok")) {
          c.answered = true;
        }
        continue;
      }
      if (n == 0) return false;
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
  }

  const int port_;
  const bool reconnect_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<int> idle_{0};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

// A normal client from 127.0.0.1: `n` requests one after another, each on a new connection and
// given 3 s; how many were answered.
int newConnectionAnswers(int port, int n) {
  int answered = 0;
  for (int i = 0; i < n; ++i) {
    const int fd = testing::rawConnect(port, 3);
    if (fd >= 0) {
      const std::string req = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      const std::string got = testing::rawReadAll(fd);
      ::close(fd);
      if (got.starts_with("HTTP/1.1 200 OK\r\n") && got.ends_with("\r\n\r\nok")) ++answered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return answered;
}

TEST(Idle, ConnectionsIdleFromManyAddressesGiveWayToNewcomers) {
  struct Case {
    const char* name;
    int clients;
    bool reconnect;
  };
  // Every slot taken by idle clients; then more clients than slots, which come back as soon as
  // they are closed.
  const Case cases[] = {
      {"idle", static_cast<int>(kSlots), false},
      {"reconnecting", static_cast<int>(kSlots) + 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer srv(answerOk, fewSlots());
    IdleCrowd crowd(srv.port(), c.clients, c.reconnect);
    ASSERT_TRUE(eventually([&] { return crowd.idle() >= static_cast<int>(kSlots) - 2; }, 20))
        << crowd.idle() << " idle";
    EXPECT_GE(newConnectionAnswers(srv.port(), 20), 18);
    if (c.reconnect) {
      EXPECT_GT(crowd.opened(), c.clients);
    }
  }
}

}  // namespace
}  // namespace platform::httpx
