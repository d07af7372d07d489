// Kept-alive connections that idle: the idle limit shrinks as the connection slots run out, and a
// new connection that finds every slot taken takes the slot of the connection idle longest,
// whatever its address. Through real sockets, with a server of few slots and clients from many
// loopback addresses.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/server.h"
#include "platform/httpx/session.h"

namespace platform::httpx {
namespace {

using testing::eventually;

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
// given 3 s, 10 ms apart; how many were answered.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answered;
}

TEST(Idle, TheLimitsTightenAsTheSlotsRunOut) {
  using std::chrono::duration;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  using Duration = std::chrono::steady_clock::duration;
  struct Row {
    size_t taken;  // of 64 slots
    double idleSeconds, headSeconds;
    size_t bodyRate;
  };
  // From the defaults: 60 s idle, 10 s for a head, 1,024 bytes a second of body.
  const Row rows[] = {
      {0, 60, 10, 1024},      {32, 60, 10, 1024},       {40, 21.213, 7.75, 2896},
      {48, 7.5, 5.5, 8192},   {56, 2.652, 3.25, 23170}, {63, 1.0676, 1.281, 57548},
      {64, 0.9375, 1, 65536}, {68, 0.9375, 1, 65536},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.taken);
    const double p = slotPressure(r.taken, 64);
    const auto inSeconds = [](Duration d) { return duration_cast<duration<double>>(d).count(); };
    EXPECT_NEAR(inSeconds(idleLimitUnder(seconds(60), p)), r.idleSeconds, 0.001);
    EXPECT_NEAR(inSeconds(headLimitUnder(seconds(10), p)), r.headSeconds, 0.001);
    EXPECT_NEAR(static_cast<double>(minBodyRateUnder(1024, p)), static_cast<double>(r.bodyRate), 1);
  }
}

// Whether the server closed `fd` within `seconds` (what arrived before is read and dropped).
bool closedWithin(int fd, int seconds) {
  return eventually([&] { return testing::closedByServer(fd); }, seconds);
}

// Whether the answer "ok" arrives on `fd` (before the connection closes or its wait limit passes).
bool readOk(int fd) {
  std::string got;
  char buf[4096];
  while (!got.ends_with("\r\n\r\nok")) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return got.starts_with("HTTP/1.1 200 OK\r\n");
}

// A connection from `source` that sent a request and read its answer, kept alive after it; -1
// when there was none.
int answered(int port, const char* source) {
  const int fd = testing::rawConnect(port, 5, source);
  if (fd < 0) return -1;
  ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
  if (readOk(fd)) return fd;
  ::close(fd);
  return -1;
}

TEST(Idle, AKeptAliveConnectionIdlesAboutASecondWhenEverySlotIsTaken) {
  ServerOptions o = fewSlots();
  o.maxConnections = 8;
  // The connections that take the other slots wait for their heads the whole test.
  o.headerTimeout = absl::Minutes(10);
  RunningServer srv(answerOk, o);
  std::vector<int> others;
  for (int i = 0; i < 7; ++i) {
    others.push_back(testing::rawConnect(srv.port(), 5, crowdAddress(i).c_str()));
    ASSERT_GE(others.back(), 0);
  }
  const int fd = answered(srv.port(), "127.0.0.1");
  ASSERT_GE(fd, 0);
  // 60 s of idle limit become 0.94 s; the bounds leave room for a loaded machine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(closedWithin(fd, 10));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ::close(fd);
  for (int other : others) {
    EXPECT_FALSE(closedWithin(other, 0));
    ::close(other);
  }
}

TEST(Idle, ANewcomerCutsTheConnectionIdleLongestAndNoneWhoseRequestIsHandled) {
  std::atomic<bool> release{false};
  // The handlers held end whatever the test's outcome, before the server does.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  };
  ServerOptions o = fewSlots();
  o.maxConnections = 4;
  o.maxConnectionsPerAddress = 1;
  // No connection idles out during the test, however slowly it runs.
  o.idleTimeout = absl::Hours(1);
  RunningServer srv(
      [&](Request& req, Response& res) {
        while (req.path == "/hold" && !release) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        res.body = "ok";
      },
      o);
  const Release releaseAtEnd{release};
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
  // A connection answered idles once the worker that answered it stopped waiting for its next
  // request (a moment): the pauses put the connections' idle times in order.
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  // a idles longest, b's request is being handled, c and then d idle since after it.
  const int a = answered(srv.port(), "127.0.9.1");
  ASSERT_GE(a, 0);
  pause();
  const int b = testing::rawConnect(srv.port(), 5, "127.0.9.2");
  ASSERT_GE(b, 0);
  ::send(b, hold.data(), hold.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(eventually([&] { return srv.server().inFlight() == 1; }, 10));
  const int c = answered(srv.port(), "127.0.9.3");
  ASSERT_GE(c, 0);
  pause();
  const int d = answered(srv.port(), "127.0.9.4");
  ASSERT_GE(d, 0);
  pause();
  // Another connection from a's address would pass its cap: closed, and nobody makes room.
  EXPECT_EQ(answered(srv.port(), "127.0.9.1"), -1);
  EXPECT_FALSE(closedWithin(a, 0));
  // A newcomer takes a's slot, the next one c's: the idle longest go, whatever their address. (A
  // newcomer may find the slot of the connection cut before not yet given back, and be closed
  // without cutting another: it tries again.)
  int e = -1, f = -1;
  EXPECT_TRUE(eventually([&] { return (e = answered(srv.port(), "127.0.9.5")) >= 0; }, 10));
  EXPECT_TRUE(closedWithin(a, 10));
  EXPECT_FALSE(closedWithin(c, 0));
  EXPECT_TRUE(eventually([&] { return (f = answered(srv.port(), "127.0.9.6")) >= 0; }, 10));
  EXPECT_TRUE(closedWithin(c, 10));
  EXPECT_FALSE(closedWithin(d, 0));
  // With every request being handled, a newcomer is closed and no request is cut.
  for (int fd : {d, e, f}) ::send(fd, hold.data(), hold.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(eventually([&] { return srv.server().inFlight() == 4; }, 10));
  EXPECT_EQ(answered(srv.port(), "127.0.9.7"), -1);
  release = true;
  for (int fd : {b, d, e, f}) EXPECT_TRUE(readOk(fd));
  for (int fd : {a, b, c, d, e, f}) ::close(fd);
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
      {"reconnecting", 2 * static_cast<int>(kSlots), true},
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
