#include "platform/httpx/server.h"

#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/router.h"

namespace platform::httpx {
namespace {

using testing::Client;
using testing::ClientResponse;
using testing::digest;
using testing::rawExchange;
using testing::RunningServer;

// A gate a test opens to let blocked handlers go on.
class Gate {
 public:
  void open() {
    std::lock_guard l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(Server, HandsTheRequestToTheHandlerAndItsAnswerToTheClient) {
  Request seen;
  RunningServer srv([&seen](Request& req, Response& res) {
    seen = req;
    res.status = 201;
    res.setHeader("X-Answer", "yes");
    res.setHeader("Content-Type", "text/plain");
    res.body = "hello";
  });
  Client cli("127.0.0.1", srv.port());
  Headers h{{"x-custom", "v1"}, {"X-Custom", "v2"}};
  auto r = cli.post("/a%20b?q=1", "payload", "application/json", h);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->header("X-Answer"), "yes");
  EXPECT_EQ(r->header("Content-Type"), "text/plain");
  EXPECT_EQ(r->header("Content-Length"), "5");

  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/a b");
  EXPECT_EQ(seen.target, "/a%20b?q=1");
  EXPECT_EQ(seen.proto, "HTTP/1.1");
  EXPECT_EQ(seen.body, "payload");
  EXPECT_EQ(seen.header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(seen.contentLength(), 7);
  EXPECT_EQ(seen.headers.count("x-custom"), 2u);
  EXPECT_FALSE(seen.hasHeader("REMOTE_ADDR"));
  EXPECT_FALSE(seen.hasHeader("LOCAL_PORT"));
  EXPECT_THAT(seen.remoteAddr, ::testing::MatchesRegex("127\\.0\\.0\\.1:[0-9]+"));
  // The request context ends with the handler.
  EXPECT_TRUE(seen.ctx.done());
}

TEST(Server, AChunkedBodyArrivesWithoutADeclaredLength) {
  Request seen;
  RunningServer srv([&seen](Request& req, Response&) { seen = req; });
  Client cli("127.0.0.1", srv.port());
  auto r = cli.send("POST", "/up", {{"Content-Type", "text/plain"}}, "abcdef", /*chunked=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(seen.body, "abcdef");
  EXPECT_EQ(seen.contentLength(), std::nullopt);
  EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
}

// The client addresses requests came from.
class Peers {
 public:
  void add(const std::string& address) {
    std::lock_guard l(mu_);
    seen_.insert(address);
  }
  size_t size() {
    std::lock_guard l(mu_);
    return seen_.size();
  }

 private:
  std::mutex mu_;
  std::set<std::string> seen_;
};

TEST(Server, KeepAliveServesManyRequestsOnOneConnection) {
  Peers peers;
  RunningServer srv([&](Request& req, Response& res) {
    peers.add(req.remoteAddr);
    res.body = "ok";
  });
  Client cli("127.0.0.1", srv.port());
  cli.keepAlive(true);
  for (int i = 0; i < 200; ++i) {
    auto r = cli.get("/n");
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->status, 200) << i;
    EXPECT_NE(r->header("Connection"), "close") << i;
  }
  EXPECT_EQ(peers.size(), 1u);
}

// A large body's storage, written over by its answer, is pooled for a next body: each request on
// the connection still reads exactly its own body, and each answer holds exactly what its
// handler wrote, a longer body before a shorter one included.
TEST(Server, LargeBodiesInARowEachArriveWhole) {
  RunningServer srv([](Request& req, Response& res) {
    res.setHeader("Content-Type", "text/plain");
    res.body = std::move(req.body);
    if (!res.body.empty()) res.body.back() = '!';
  });
  Client cli("127.0.0.1", srv.port());
  cli.keepAlive(true);
  const size_t sizes[] = {3 << 20, (3 << 20) - 4096, 3 << 20, 100, (5 << 19) + 7};
  char fill = 'a';
  for (size_t size : sizes) {
    std::string body(size, fill++);
    body.front() = '<';
    auto r = cli.post("/echo", body, "text/plain");
    ASSERT_TRUE(r) << size;
    ASSERT_EQ(r->status, 200) << size;
    body.back() = '!';
    ASSERT_EQ(r->body.size(), body.size()) << size;
    EXPECT_TRUE(r->body == body) << size;
  }
}

// Between requests a connection may go back to waiting on the I/O threads (a pause) or be read
// on by the thread that answered (none): either way it serves on, bodies included.
TEST(Server, AKeptAliveConnectionServesOnAcrossPausesBetweenRequests) {
  Peers peers;
  RunningServer srv([&](Request& req, Response& res) {
    peers.add(req.remoteAddr);
    res.body = std::to_string(req.body.size());
  });
  Client cli("127.0.0.1", srv.port());
  cli.keepAlive(true);
  for (int i = 0; i < 24; ++i) {
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string body(i % 2 == 0 ? 0 : 100000 + i, 'x');
    auto r = cli.send("POST", "/n", {}, body);
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->status, 200) << i;
    EXPECT_EQ(r->body, std::to_string(body.size())) << i;
  }
  EXPECT_EQ(peers.size(), 1u);
}

// A body of declared length that arrives in pieces after its head, on a connection kept alive
// and followed at once by the next request, reaches the handler whole and in order.
TEST(Server, ABodyArrivingInPiecesReachesTheHandlerWhole) {
  RunningServer srv([](Request& req, Response& res) { res.body = digest(req.body); });
  auto post = [](const std::string& body, bool close) {
    return absl::StrCat("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: ", body.size(),
                        close ? "\r\nConnection: close" : "", "\r\n\r\n");
  };
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  const std::string first = "hello";
  const std::string last = "bye";
  const int fd = testing::rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  auto send = [&](const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  };
  send(post(first, false) + first + post(big, false) + big.substr(0, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  send(big.substr(10, 100000));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  send(big.substr(100010, 150000));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  send(big.substr(250010) + post(last, true) + last);
  const std::string got = testing::rawReadAll(fd);
  ::close(fd);
  std::vector<std::string> bodies;
  for (size_t at = got.find("\r\n\r\n"); at != std::string::npos;
       at = got.find("\r\n\r\n", at + 4)) {
    const size_t end = got.find(';', at);
    if (end == std::string::npos) break;
    bodies.push_back(got.substr(at + 4, end + 1 - (at + 4)));
  }
  EXPECT_THAT(bodies, ::testing::ElementsAre(digest(first), digest(big), digest(last))) << got;
}

// A body of declared length whose client ends its sending side before all of it is sent reaches
// the handler as a read failure, wherever it stops: within the bytes that came with the head, or
// after steps of the body read on the connection's loop (in one piece, or in pieces apart).
TEST(Server, ABodyCutShortIsTheHandlersReadFailureWhereverItStops) {
  struct Seen {
    std::mutex mu;
    std::vector<std::string> errors;
  } seen;
  RunningServer srv([&](Request& req, Response& res) {
    std::lock_guard l(seen.mu);
    seen.errors.push_back(req.bodyError ? req.bodyError.text() : "none");
    res.body = std::to_string(req.body.size());
  });
  struct Case {
    const char* name;
    size_t declared;
    std::vector<size_t> pieces;  // sent apart, then the sending side ends
  };
  const Case cases[] = {
      {"with the head", 1000, {10}},
      {"after steps in one piece", 3 << 20, {1 << 20}},
      {"after steps in pieces", 2 << 20, {300000, 200000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = testing::rawConnect(srv.port());
    ASSERT_GE(fd, 0);
    const std::string head =
        absl::StrCat("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: ", c.declared, "\r\n\r\n");
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    for (size_t piece : c.pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string bytes(piece, 'b');
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
    }
    ::shutdown(fd, SHUT_WR);
    testing::rawReadAll(fd);
    ::close(fd);
    ASSERT_TRUE(testing::eventually(
        [&] {
          std::lock_guard l(seen.mu);
          return !seen.errors.empty();
        },
        10));
    std::lock_guard l(seen.mu);
    EXPECT_EQ(seen.errors.back(), "unexpected EOF");
    seen.errors.clear();
  }
}

// Open descriptors of this process.
size_t openFiles() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

TEST(Server, ConnectionsTheirClientsEndLeaveNoOpenFilesBehind) {
  RunningServer srv([](Request&, Response& res) { res.body = "x"; });
  const size_t before = openFiles();
  for (int i = 0; i < 40; ++i) {
    Client cli("127.0.0.1", srv.port());
    cli.keepAlive(true);
    for (int k = 0; k <= i % 3; ++k) ASSERT_TRUE(cli.get("/")) << i;
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The server closes its side once it sees each client go (connections of earlier tests may
  // still be closing when `before` is taken).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (openFiles() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(openFiles(), before);
}

TEST(Server, AnswersGoOutAsTheHandlerMadeThem) {
  const std::string big(20000, 'a');
  RunningServer srv([&big](Request&, Response& res) {
    res.setHeader("Content-Type", "application/json");
    res.body = big;
  });
  Client cli("127.0.0.1", srv.port());
  auto r = cli.get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->hasHeader("Content-Encoding"));
  EXPECT_EQ(r->header("Content-Length"), "20000");
  EXPECT_EQ(r->body, big);
  // Nor cut into ranges.
  r = cli.get("/", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, big);
}

TEST(Server, EmptyAnswersCarryAZeroLength) {
  Router router;
  router.post("/logs", [](Request&, Response&) {});
  RunningServer srv(router.handler());
  const std::string answer =
      rawExchange(srv.port(), "GET /logs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 405 Method Not Allowed\r\n"));
  EXPECT_THAT(answer, ::testing::HasSubstr("\r\nAllow: POST\r\n"));
  EXPECT_THAT(answer, ::testing::HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\n"));
}

TEST(Server, AFaultOutsideEveryMiddlewareIsStillAnEmpty500) {
  std::mutex mu;
  std::string log;
  ServerOptions o;
  o.errorLog = [&](std::string_view line) {
    std::lock_guard l(mu);
    log.append(line);
  };
  RunningServer srv([](Request&, Response&) { throw std::runtime_error("deep fault"); }, o);
  Client cli("127.0.0.1", srv.port());
  auto r = cli.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "");
  EXPECT_FALSE(r->hasHeader("EXCEPTION_WHAT"));
  std::lock_guard l(mu);
  EXPECT_THAT(log, ::testing::HasSubstr("panic: deep fault"));
}

TEST(Server, OddRequestsDoNotHurtTheProcess) {
  ServerOptions o;
  o.maxBodyBytes = 1024;
  RunningServer srv(
      [](Request& req, Response& res) {
        res.body = req.bodyError ? req.bodyError.text() : std::to_string(req.path.size());
      },
      o);
  // A long path goes through routing like any other.
  const std::string longPath = "/" + std::string(8000, 'p');
  std::string answer = rawExchange(
      srv.port(), "GET " + longPath + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\n8001"));
  // A body above the limit is not read, whatever length it declares: the handler learns why and
  // the connection closes after the answer.
  answer = rawExchange(
      srv.port(), "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000000\r\n\r\nabc");
  EXPECT_THAT(answer, ::testing::HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nhttp: request body too large"));
  answer = rawExchange(srv.port(), "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" +
                                       std::string(2000, 'b'));
  EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nhttp: request body too large"));
  // Garbage is refused.
  answer = rawExchange(srv.port(), "FOO\r\n\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400 "));
  // The server still serves.
  Client cli("127.0.0.1", srv.port());
  auto r = cli.get("/ok");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "3");
}

TEST(Server, AFoldedHeaderLineIsRefusedWith400) {
  RunningServer srv([](Request& req, Response& res) { res.body = req.header("X-A") + req.body; });
  const std::string refused =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
      "43\r\nConnection: close\r\n\r\n400 Bad Request: obs-fold in a header field";
  const std::string fine = "GET / HTTP/1.1\r\nHost: x\r\nX-A: one\r\n\r\n";
  struct Case {
    std::string name, bytes, answer;
  };
  const Case cases[] = {
      {"folded with a space", "GET / HTTP/1.1\r\nHost: x\r\nX-A: one\r\n two\r\n\r\n", refused},
      {"folded with a tab", "GET / HTTP/1.1\r\nHost: x\r\nX-A: one\r\n\ttwo\r\n\r\n", refused},
      {"a folded Host", "GET / HTTP/1.1\r\nHost:\r\n x\r\n\r\n", refused},
      {"a line after the request line that begins with a space",
       "GET / HTTP/1.1\r\n X-A: one\r\nHost: x\r\n\r\n", refused},
      // The next request of a kept-alive connection, read on the thread that answered the first.
      {"the second request", fine + "GET / HTTP/1.1\r\nHost: x\r\nX-A: one\r\n two\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
       "3\r\n\r\none" +
           refused},
      // Spaces after line ends in a body are the body's.
      {"a body with indented lines",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nConnection: close\r\n\r\na\r\n b\t",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
       "6\r\nConnection: close\r\n\r\na\r\n b\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rawExchange(srv.port(), c.bytes), c.answer);
  }
  // A head that arrives in pieces is checked whole: the fold comes in the second piece.
  const int fd = testing::rawConnect(srv.port());
  ASSERT_GE(fd, 0);
  ::send(fd, "GET / HTTP/1.1\r\nHost: x\r\nX-A: one\r\n", 35, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::send(fd, " two\r\n\r\n", 8, MSG_NOSIGNAL);
  EXPECT_EQ(testing::rawReadAll(fd), refused);
  ::close(fd);
}

TEST(Server, AnExpectContinueRequestGetsItsGoAheadBeforeTheBody) {
  RunningServer srv([](Request& req, Response& res) { res.body = "got " + req.body; });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(srv.port()));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  const std::string head =
      "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n"
      "Connection: close\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  char buf[4096];
  ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
  ASSERT_GT(n, 0);
  EXPECT_THAT(std::string(buf, static_cast<size_t>(n)),
              ::testing::StartsWith("HTTP/1.1 100 Continue\r\n"));
  ::send(fd, "body", 4, MSG_NOSIGNAL);
  std::string rest;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) rest.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_THAT(rest, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(rest, ::testing::EndsWith("\r\n\r\ngot body"));
}

TEST(Server, ParallelSlowRequestsRunSideBySide) {
  RunningServer srv([](Request&, Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    res.body = "done";
  });
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&] {
      Client cli("127.0.0.1", srv.port());

      auto r = cli.get("/slow");
      if (r && r->status == 200) ++ok;
    });
  }
  for (auto& t : clients) t.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ok.load(), 20);
  // Twenty requests of one second each take about one second when each has its own thread.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// One loop serves every connection, and small requests run on its thread: one whose handler
// blocks does not hold up the others, on new connections or kept alive, and its own connection
// serves on once it is answered.
TEST(Server, ASmallRequestIsNotHeldBehindASlowOneOnItsLoop) {
  Gate release;
  std::atomic<bool> blocked{false};
  ServerOptions o;
  o.ioThreads = 1;
  RunningServer srv(
      [&](Request& req, Response& res) {
        if (req.target == "/slow") {
          blocked = true;
          release.wait();
        }
        res.body = req.target;
      },
      o);
  Client kept("127.0.0.1", srv.port());
  ASSERT_TRUE(kept.get("/first"));
  std::optional<ClientResponse> slow;
  Client slowClient("127.0.0.1", srv.port());
  std::thread slowThread([&] { slow = slowClient.get("/slow"); });
  while (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Should the others wait behind it after all, the gate opens by itself in the end: the answers
  // must all come while it is shut.
  std::atomic<bool> opened{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
    opened = true;
    release.open();
  });
  for (int i = 0; i < 20; ++i) {
    Client fresh("127.0.0.1", srv.port());
    const auto a = fresh.get("/fresh");
    const auto b = kept.get("/kept");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, "/fresh");
    EXPECT_EQ(b->body, "/kept");
  }
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  guard.join();
  EXPECT_FALSE(opened);
  release.open();
  slowThread.join();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->body, "/slow");
  const auto again = slowClient.get("/again");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "/again");
}

// Requests begin and end on many connections at once: each is counted once, none stays counted
// as in progress, and a shutdown waits for every request held in its handler.
TEST(Server, RequestsOnManyConnectionsAtOnceAreCountedAndAwaitedAtShutdown) {
  Gate release;
  std::atomic<int> held{0};
  RunningServer srv([&](Request& req, Response& res) {
    if (req.path == "/hold") {
      ++held;
      release.wait();
    }
    res.body = "ok";
  });
  constexpr int kClients = 16, kEach = 100, kHeld = 8;
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      Client cli("127.0.0.1", srv.port());
      cli.keepAlive(true);
      for (int j = 0; j < kEach; ++j) {
        auto r = cli.get("/n");
        if (r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  clients.clear();
  EXPECT_EQ(ok.load(), kClients * kEach);
  EXPECT_EQ(srv.server().requestsBegun(), static_cast<uint64_t>(kClients * kEach));
  // A request ends once its answer is on the wire, a moment after its client has read it.
  for (int i = 0; i < 5000 && srv.server().inFlight() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(srv.server().inFlight(), 0);

  std::atomic<int> answered{0};
  for (int i = 0; i < kHeld; ++i) {
    clients.emplace_back([&] {
      Client cli("127.0.0.1", srv.port());
      auto r = cli.get("/hold");
      if (r && r->status == 200 && r->body == "ok") ++answered;
    });
  }
  while (held.load() < kHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(srv.server().inFlight(), kHeld);
  std::atomic<bool> shutdownDone{false};
  Error shutdownErr;
  std::thread stopper([&] {
    shutdownErr = srv.stop(RequestContext::background().withTimeout(absl::Seconds(30)));
    shutdownDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(shutdownDone.load());
  release.open();
  stopper.join();
  for (auto& t : clients) t.join();
  EXPECT_FALSE(shutdownErr) << shutdownErr.text();
  EXPECT_EQ(answered.load(), kHeld);
  EXPECT_EQ(srv.server().inFlight(), 0);
}

TEST(Server, ShutdownWaitsForTheRequestInProgress) {
  Gate started, release;
  std::atomic<bool> handlerDone{false};
  RunningServer srv([&](Request& req, Response& res) {
    if (req.path != "/slow") return;
    started.open();
    release.wait();
    res.body = "finished";
    handlerDone = true;
  });
  Client cli("127.0.0.1", srv.port());
  std::optional<testing::ClientResponse> answer;
  std::thread client([&] { answer = cli.get("/slow"); });
  started.wait();
  EXPECT_EQ(srv.server().inFlight(), 1);

  std::atomic<bool> shutdownDone{false};
  Error shutdownErr;
  std::thread stopper([&] {
    shutdownErr = srv.stop(RequestContext::background().withTimeout(absl::Seconds(30)));
    shutdownDone = true;
  });
  // New connections are refused once shutdown began.
  for (int i = 0; i < 1000; ++i) {
    Client probe("127.0.0.1", srv.port());
    probe.timeoutSeconds(1);
    if (!probe.get("/other")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(shutdownDone.load());
  release.open();
  stopper.join();
  client.join();
  EXPECT_TRUE(handlerDone.load());
  EXPECT_FALSE(shutdownErr) << shutdownErr.text();
  EXPECT_FALSE(srv.serveResult()) << srv.serveResult().text();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "finished");
}

TEST(Server, AfterWriteHooksRunOnceTheAnswerIsOnTheWire) {
  Gate hookStarted, release;
  std::atomic<bool> ctxDoneInHook{true};
  std::vector<int> order;  // written on the request's thread only
  RunningServer srv([&](Request& req, Response& res) {
    res.body = "answered";
    res.afterWrite.push_back([&, ctx = req.ctx] {
      order.push_back(1);
      ctxDoneInHook = ctx.done();
      hookStarted.open();
      release.wait();
    });
    res.afterWrite.push_back([&] { order.push_back(2); });
  });
  Client cli("127.0.0.1", srv.port());
  // The client has its answer while the first hook still blocks.
  auto answer = cli.get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "answered");
  hookStarted.wait();
  EXPECT_FALSE(ctxDoneInHook.load());
  // The request still counts as in progress: a shutdown waits for the hooks.
  EXPECT_EQ(srv.server().inFlight(), 1);
  Error early =
      srv.server().shutdown(RequestContext::background().withTimeout(absl::Milliseconds(50)));
  EXPECT_EQ(early.text(), "context deadline exceeded");
  release.open();
  EXPECT_FALSE(srv.stop(RequestContext::background().withTimeout(absl::Seconds(30))));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Server, AFaultInAnAfterWriteHookIsReportedAndTheNextHookStillRuns) {
  std::atomic<bool> secondRan{false};
  std::mutex mu;
  std::vector<std::string> reports;
  ServerOptions options;
  options.errorLog = [&](std::string_view line) {
    std::lock_guard l(mu);
    reports.emplace_back(line);
  };
  RunningServer srv(
      [&](Request&, Response& res) {
        res.body = "ok";
        res.afterWrite.push_back([] { throw std::runtime_error("hook fault"); });
        res.afterWrite.push_back([&] { secondRan = true; });
      },
      options);
  Client cli("127.0.0.1", srv.port());
  auto answer = cli.get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "ok");
  EXPECT_FALSE(srv.stop(RequestContext::background().withTimeout(absl::Seconds(30))));
  EXPECT_TRUE(secondRan.load());
  std::lock_guard l(mu);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], ::testing::HasSubstr("panic: hook fault"));
}

TEST(Server, ShutdownGivesUpAtTheDeadlineAndTheRequestEndsByItself) {
  Gate started, release;
  RunningServer srv([&](Request&, Response& res) {
    started.open();
    release.wait();
    res.body = "late";
  });
  Client cli("127.0.0.1", srv.port());
  std::optional<testing::ClientResponse> answer;
  std::thread client([&] { answer = cli.get("/slow"); });
  started.wait();
  Error e = srv.server().shutdown(RequestContext::background().withTimeout(absl::Milliseconds(50)));
  EXPECT_EQ(e.text(), "context deadline exceeded");
  release.open();
  client.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "late");
  EXPECT_FALSE(srv.stop());
}

TEST(Server, IdleConnectionsCloseAtShutdownWithoutDelayingIt) {
  RunningServer srv([](Request&, Response& res) { res.body = "x"; });
  Client cli("127.0.0.1", srv.port());
  cli.keepAlive(true);
  ASSERT_TRUE(cli.get("/"));
  // The kept-alive connection is idle: nothing to wait for.
  EXPECT_FALSE(srv.stop());
  EXPECT_FALSE(srv.serveResult());
  EXPECT_FALSE(cli.get("/"));
}

TEST(Server, ShutdownBeforeServeMakesServeReturnAtOnce) {
  auto listener = Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  auto server = Server::create(std::move(*listener), [](Request&, Response&) {});
  ASSERT_TRUE(server.ok());
  EXPECT_FALSE((*server)->shutdown(RequestContext::background()));
  EXPECT_FALSE((*server)->serve());
  auto again = Listener::listen((*server)->address());
  EXPECT_TRUE(again.ok()) << "the listener should be closed";
}

TEST(Server, IdleTimeoutClosesAQuietConnection) {
  ServerOptions o;
  o.idleTimeout = absl::Milliseconds(100);
  RunningServer srv([](Request&, Response& res) { res.body = "x"; }, o);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(srv.port()));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  const std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string got;
  char buf[1024];
  ssize_t n;
  // The answer, then the end of the stream once the idle limit passed.
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  EXPECT_THAT(got, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  ::close(fd);
}

// A client that goes away while its request is handled ends the request's context, so that its
// work stops: whether it left at once (before its socket was watched) or once the handler had run
// a while. One that waits for its answer keeps it.
TEST(Server, AClientGoingAwayEndsItsRequestsContext) {
  struct Case {
    const char* name;
    bool leaves;
    std::chrono::milliseconds after;  // into the handler's run, when it leaves
  };
  const Case cases[] = {
      {"leaves at once", true, std::chrono::milliseconds(0)},
      {"leaves while handled", true, std::chrono::milliseconds(50)},
      {"waits for its answer", false, std::chrono::milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> began{false}, ended{false}, cancelled{false};
    RunningServer srv([&](Request& req, Response& res) {
      began = true;
      const absl::Duration bound = c.leaves ? absl::Seconds(10) : absl::Milliseconds(300);
      cancelled = req.ctx.waitUntil(absl::Now() + bound);
      res.body = "done";
      ended = true;
    });
    const int fd = testing::rawConnect(srv.port());
    ASSERT_GE(fd, 0);
    const std::string req = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    std::string answer;
    if (c.leaves) {
      if (c.after.count() > 0) {
        ASSERT_TRUE(testing::eventually([&] { return began.load(); }, 10));
        std::this_thread::sleep_for(c.after);
      }
      ::close(fd);
    } else {
      answer = testing::rawReadAll(fd);
      ::close(fd);
    }
    ASSERT_TRUE(testing::eventually([&] { return ended.load(); }, 10));
    EXPECT_EQ(cancelled.load(), c.leaves);
    if (!c.leaves) {
      EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\ndone"));
    }
  }
}

}  // namespace
}  // namespace platform::httpx
