// The server's limits through real sockets: body and header caps, timeouts, the minimum body rate,
// the connection caps, and what waiting connections cost.
#include <absl/strings/str_cat.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/server.h"
#include "platform/httpx/workers.h"

namespace platform::httpx {
namespace {

using testing::closedByServer;
using testing::eventually;

using testing::Client;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::rawConnect;
using testing::rawExchange;
using testing::rawReadAll;
using testing::RunningServer;
using ::testing::StartsWith;

// What the handler saw of the last request.
struct Seen {
  std::mutex mu;
  std::string body;
  std::string bodyError;
  int requests = 0;
};

Handler recording(Seen& seen) {
  return [&seen](Request& req, Response& res) {
    std::lock_guard l(seen.mu);
    seen.body = req.body;
    seen.bodyError = req.bodyError ? req.bodyError.text() : "";
    ++seen.requests;
    res.body = "size " + std::to_string(req.body.size());
  };
}

void sendAll(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// One answer with a declared length from `fd`, without waiting for the connection to close.
std::string readOneAnswer(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const size_t end = out.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t cl = out.find("Content-Length: ");
      if (cl != std::string::npos && cl < end &&
          out.size() >= end + 4 + std::stoul(out.substr(cl + 16))) {
        return out;
      }
    }
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string chunked(const std::string& body, size_t piece) {
  std::string out;
  for (size_t i = 0; i < body.size(); i += piece) {
    const std::string part = body.substr(i, piece);
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(Limits, TheBodyCapHoldsInEveryFraming) {
  ServerOptions o;
  o.maxBodyBytes = 1000;
  Seen seen;
  RunningServer srv(recording(seen), o);
  const std::string big(5000, 'b');
  const std::string fits(1000, 'f');
  struct Case {
    std::string name, bytes, bodyError;
    size_t bodyAtMost;
  };
  const Case cases[] = {
      {"declared length above the cap",
       "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + big,
       "http: request body too large", 0},
      {"chunked above the cap",
       "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(big, 300),
       "http: request body too large", 1000},
      {"chunked in one chunk above the cap",
       "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(big, 5000),
       "http: request body too large", 1000},
      {"declared length at the cap",
       "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + fits,
       "", 1000},
      {"chunked at the cap",
       "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           chunked(fits, 300),
       "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = rawExchange(srv.port(), c.bytes);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    // Every answer here ends its connection: refused bodies because the rest of the stream
    // cannot be trusted, the others because they asked to.
    EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
    std::lock_guard l(seen.mu);
    EXPECT_EQ(seen.bodyError, c.bodyError);
    EXPECT_LE(seen.body.size(), c.bodyAtMost);
    if (c.bodyError.empty()) {
      EXPECT_EQ(seen.body.size(), 1000u);
    }
  }
}

TEST(Limits, AnOverlongHeadIsRefusedWith431) {
  ServerOptions o;
  o.maxHeaderBytes = 2048;
  Seen seen;
  RunningServer srv(recording(seen), o);
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 200; ++i) head += "X-Filler-" + std::to_string(i) + ": yes\r\n";
  const std::string answer = rawExchange(srv.port(), head + "\r\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
  EXPECT_THAT(answer, EndsWith("431 Request Header Fields Too Large: request header too large"));
  // The refused request still went through the handler (for its middleware), as a refusal.
  std::lock_guard l(seen.mu);
  EXPECT_EQ(seen.requests, 1);
}

TEST(Limits, APostWithNeitherLengthNorCodingHasAnEmptyBodyAndIsAnsweredAtOnce) {
  Seen seen;
  RunningServer srv(recording(seen));
  const int fd = rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "POST /x HTTP/1.1\r\nHost: x\r\n\r\n");
  // Kept alive: the answer comes without the client closing anything.
  const std::string answer = readOneAnswer(fd);
  ::close(fd);
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, EndsWith("\r\n\r\nsize 0"));
}

TEST(Limits, AStalledHeadIsClosedAtTheHeaderTimeout) {
  ServerOptions o;
  o.headerTimeout = absl::Milliseconds(200);
  Seen seen;
  RunningServer srv(recording(seen), o);
  for (const std::string& partial : {std::string(""), std::string("GET / HTTP/1.1\r\nHost")}) {
    SCOPED_TRACE(partial);
    const int fd = rawConnect(srv.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, partial);
    bool closed = false;
    // Slowloris: a few more bytes now and then do not extend the deadline.
    std::thread drip([fd] {
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ::send(fd, "x", 1, MSG_NOSIGNAL);
      }
    });
    const std::string got = rawReadAll(fd, &closed);
    drip.join();
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");
  }
  std::lock_guard l(seen.mu);
  EXPECT_EQ(seen.requests, 0);
}

TEST(Limits, AStalledBodyIsClosedAndASlowMovingOneFinishes) {
  ServerOptions o;
  o.readTimeout = absl::Seconds(1);
  Seen seen;
  RunningServer srv(recording(seen), o);

  // Moving: ten pieces 200 ms apart take two seconds in all, beyond the limit of one second.
  int fd = rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sendAll(fd, std::string(10, 'm'));
  }
  std::string answer = rawReadAll(fd);
  ::close(fd);
  EXPECT_THAT(answer, EndsWith("\r\n\r\nsize 100"));

  // Stalled: ten bytes, then nothing.
  fd = rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(10, 's'));
  bool closed = false;
  rawReadAll(fd, &closed);
  ::close(fd);
  EXPECT_TRUE(closed);
  // The handler still hears of the request (the server closed before it ran).
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard l(seen.mu);
    if (seen.requests == 2) break;
  }
  std::lock_guard l(seen.mu);
  EXPECT_EQ(seen.requests, 2);
  EXPECT_THAT(seen.bodyError,
              MatchesRegex("read tcp 127\\.0\\.0\\.1:[0-9]+->127\\.0\\.0\\.1:[0-9]+: "
                           "i/o timeout"));
  EXPECT_EQ(seen.body, std::string(10, 's'));
}

// The read error of a body that stalls names the connection's two ends, its own by the port the
// client reached: on a listener of one address as on one of every address.
TEST(Limits, AStalledBodysReadErrorNamesBothEnds) {
  for (const char* address : {"127.0.0.1:0", ":0"}) {
    SCOPED_TRACE(address);
    ServerOptions o;
    o.readTimeout = absl::Milliseconds(200);
    Seen seen;
    RunningServer srv(recording(seen), o, address);
    const int fd = rawConnect(srv.port());
    ASSERT_GE(fd, 0);
    sockaddr_in own{};
    socklen_t len = sizeof(own);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len), 0);
    sendAll(fd,
            "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(10, 's'));
    bool closed = false;
    rawReadAll(fd, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    ASSERT_TRUE(eventually(
        [&] {
          std::lock_guard l(seen.mu);
          return seen.requests == 1;
        },
        10));
    std::lock_guard l(seen.mu);
    EXPECT_EQ(seen.bodyError, absl::StrCat("read tcp 127.0.0.1:", srv.port(),
                                           "->127.0.0.1:", ntohs(own.sin_port), ": i/o timeout"));
  }
}

TEST(Limits, AClientThatStopsReadingIsClosedAtTheWriteTimeout) {
  ServerOptions o;
  o.writeTimeout = absl::Milliseconds(200);
  std::atomic<bool> hookRan{false};
  RunningServer srv(
      [&](Request&, Response& res) {
        res.body.assign(size_t{64} << 20, 'a');
        res.afterWrite.push_back([&] { hookRan = true; });
      },
      o);
  const int fd = rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // The answer cannot be sent while nobody reads: the request ends once the limit passed.
  for (int i = 0; i < 1000 && !hookRan; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(hookRan.load());
  for (int i = 0; i < 1000 && srv.server().inFlight() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(srv.server().inFlight(), 0);
  ::close(fd);
}

TEST(Limits, TheConnectionCapRefusesTheNextConnectionAndServesTheOthers) {
  ServerOptions o;
  o.maxConnections = 3;
  std::mutex mu;
  std::string log;
  o.errorLog = [&](std::string_view line) {
    std::lock_guard l(mu);
    log.append(line);
  };
  Seen seen;
  RunningServer srv(recording(seen), o);
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(rawConnect(srv.port()));
    ASSERT_GE(held.back(), 0);
  }
  // The next one is accepted and closed at once, without an answer.
  const int extra = rawConnect(srv.port(), 5);
  ASSERT_GE(extra, 0);
  sendAll(extra, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  EXPECT_EQ(rawReadAll(extra, &closed), "");
  EXPECT_TRUE(closed);
  ::close(extra);
  // The connections within the cap are served.
  sendAll(held[0], "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(readOneAnswer(held[0]), StartsWith("HTTP/1.1 200 OK\r\n"));
  // Once one ends, a new connection is served again.
  ::close(held[1]);
  held.erase(held.begin() + 1);
  std::string answer;
  for (int i = 0; i < 100 && answer.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer = rawExchange(srv.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  for (int fd : held) ::close(fd);
  std::lock_guard l(mu);
  EXPECT_THAT(log, HasSubstr("http: connection limit (3) reached"));
}

int threadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

TEST(Limits, AThousandWaitingConnectionsCostNoThreadEach) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur < 2300) GTEST_SKIP() << "needs 2,300 open files, the limit is " << rl.rlim_cur;
  ServerOptions o;
  o.maxConnectionsPerAddress = 0;  // every connection comes from 127.0.0.1
  Seen seen;
  RunningServer srv(recording(seen), o);
  // Warm up: the I/O threads and a worker exist before counting.
  Client warm("127.0.0.1", srv.port());
  ASSERT_TRUE(warm.get("/"));
  const int before = threadCount();
  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = rawConnect(srv.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // Half of them have been served once and wait kept alive; the rest never sent anything.
  for (int i = 0; i < 500; ++i) sendAll(idle[i], "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 500; ++i) ASSERT_THAT(readOneAnswer(idle[i]), StartsWith("HTTP/1.1 200"));
  // Waiting connections hold no thread (a worker that answered waits a moment for the next
  // request on its connection, so a quick series of requests may leave a few idle workers).
  Client probe("127.0.0.1", srv.port());
  const auto start = std::chrono::steady_clock::now();
  auto r = probe.get("/");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(took, std::chrono::seconds(2));
  const int during = threadCount();
  EXPECT_LT(during - before, 250) << "before " << before << ", during " << during;
  for (int fd : idle) ::close(fd);
}

// How many uploads of the wanted number the process can hold open together with the server's ends
// of them (a file each), the open-file limit having been raised by the server already. The CI
// machines allow 20,000 files; a lower limit scales the test down rather than fail it.
int uploadsThatFit(int wanted) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  const int64_t room = (static_cast<int64_t>(rl.rlim_cur) - 512) / 2;
  return static_cast<int>(std::min<int64_t>(wanted, std::max<int64_t>(room, 0)));
}

// Begins an upload of 1,000 declared bytes on each of `n` new connections from `source`, with the
// first byte of its body.
std::vector<int> startUploads(int port, int n, const char* source) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = rawConnect(port, 10, source);
    if (fd < 0) break;
    sendAll(fd, "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nu");
    fds.push_back(fd);
  }
  return fds;
}

size_t countClosed(const std::vector<int>& fds) {
  size_t n = 0;
  for (int fd : fds) n += closedByServer(fd) ? 1 : 0;
  return n;
}

TEST(Limits, TricklingUploadsFromOneAddressLeaveRoomForEveryOtherClient) {
  std::mutex mu;
  std::string log;
  ServerOptions o;  // the defaults: 4,096 connections, 256 of them from one address
  // Not the minimum body rate: the uploads kept must stay however slowly the test runs.
  o.bodyRateGrace = absl::Minutes(5);
  o.errorLog = [&](std::string_view line) {
    std::lock_guard l(mu);
    log.append(line);
  };
  Seen seen;
  RunningServer srv(recording(seen), o);
  const int n = uploadsThatFit(4096);
  ASSERT_GT(n, 300) << "too few open files for the test";
  std::vector<int> uploads = startUploads(srv.port(), n, "127.0.0.2");
  ASSERT_EQ(static_cast<int>(uploads.size()), n);
  // Another client is answered at once, while the uploads trickle.
  Client normal("127.0.0.1", srv.port());
  auto r = normal.post("/", "hello", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "size 5");
  // The uploads' address keeps 256 connections; the others were closed as they came.
  const size_t refused = static_cast<size_t>(n) - 256;
  EXPECT_TRUE(eventually([&] { return countClosed(uploads) >= refused; }, 20));
  EXPECT_EQ(countClosed(uploads), refused);
  for (int fd : uploads) ::close(fd);
  std::lock_guard l(mu);
  EXPECT_THAT(log, HasSubstr("http: connection limit per client address (256) reached for "
                             "127.0.0.2; closing its new connections until one ends"));
}

TEST(Limits, UploadsBelowTheMinimumRateAreCutOffAndGiveTheirConnectionsBack) {
  ServerOptions o;
  o.bodyRateGrace = absl::Seconds(1);
  o.maxConnectionsPerAddress = 1024;
  Seen seen;
  RunningServer srv(recording(seen), o);
  // 4,096 trickling uploads from four addresses, within the cap of each, take every connection.
  const int n = uploadsThatFit(4096);
  ASSERT_GT(n, 400) << "too few open files for the test";
  std::vector<int> uploads;
  const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  for (const char* source : sources) {
    auto some = startUploads(srv.port(), n / 4, source);
    uploads.insert(uploads.end(), some.begin(), some.end());
  }
  ASSERT_EQ(uploads.size(), static_cast<size_t>(n / 4 * 4));
  // A byte every 200 ms on each: far below the minimum of 1,024 bytes a second.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : uploads) ::send(fd, "u", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // Another client is answered once the uploads are cut off (at once when they did not take
  // every connection).
  std::optional<testing::ClientResponse> r;
  EXPECT_TRUE(eventually(
      [&] {
        Client normal("127.0.0.1", srv.port());
        r = normal.post("/", "hello", "text/plain");
        return r.has_value();
      },
      30));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "size 5");
  // Every upload is cut off; the handler heard of each as of a body that stopped arriving.
  EXPECT_TRUE(eventually([&] { return countClosed(uploads) == uploads.size(); }, 30));
  stop = true;
  trickle.join();
  for (int fd : uploads) ::close(fd);
  std::lock_guard l(seen.mu);
  EXPECT_GE(seen.requests, n / 4 * 4);
  EXPECT_THAT(seen.bodyError, HasSubstr(": i/o timeout"));
}

TEST(Limits, ConnectionsWhoseNextRequestTricklesHoldNoThread) {
  ServerOptions o;
  o.maxConnectionsPerAddress = 0;  // every connection comes from 127.0.0.1
  // The requests begun stay open however slowly the test runs.
  o.headerTimeout = absl::Minutes(5);
  o.bodyRateGrace = absl::Minutes(5);
  Seen seen;
  RunningServer srv(recording(seen), o);
  const int n = uploadsThatFit(2000);
  ASSERT_GT(n, 400) << "too few open files for the test";
  Client warm("127.0.0.1", srv.port());
  ASSERT_TRUE(warm.get("/"));
  const int before = threadCount();
  // Each sends a request and the first bytes of the next: half of them a part of its head, half a
  // head and a part of its body.
  const std::string first = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string partialHead = "GET / HTTP/1.1\r\nHost: x\r\nX-Trickle: ";
  const std::string partialBody = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nab";
  std::vector<int> conns;
  for (int i = 0; i < n; ++i) {
    const int fd = rawConnect(srv.port());
    ASSERT_GE(fd, 0) << i;
    conns.push_back(fd);
    sendAll(fd, first + (i % 2 == 0 ? partialHead : partialBody));
  }
  for (int fd : conns) ASSERT_THAT(readOneAnswer(fd), StartsWith("HTTP/1.1 200 OK\r\n"));
  // They go on trickling.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 0; i < conns.size(); i += 2) sendAll(conns[i], "t");
  }
  const int during = threadCount();
  // Not a thread per connection: at most the pool's bound, which 2,000 trickling connections
  // would pass if each held one.
  EXPECT_LE(during - before, workers::limit()) << "before " << before << ", during " << during;
  EXPECT_LT(workers::limit(), n);
  Client probe("127.0.0.1", srv.port());
  auto r = probe.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The requests begun on a worker are finished on the I/O threads.
  sendAll(conns[0], "\r\n\r\n");
  EXPECT_THAT(readOneAnswer(conns[0]), StartsWith("HTTP/1.1 200 OK\r\n"));
  sendAll(conns[1], "cd");
  EXPECT_THAT(readOneAnswer(conns[1]), EndsWith("\r\n\r\nsize 4"));
  for (int fd : conns) ::close(fd);
}

}  // namespace
}  // namespace platform::httpx
