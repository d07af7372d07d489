#include "components/processor/lookupprocessor/internal/redisclient/client.h"

#include <absl/time/clock.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"

// Options are written with designated initializers that name only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace morvex::components::lookupprocessor::redisclient {
namespace {

using lookuptest::RedisServer;
const RequestContext bg = RequestContext::background();

#define NEED_REDIS() \
  if (!lookuptest::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed"

std::shared_ptr<Client> client(Options o) {
  auto c = Client::make(std::move(o));
  EXPECT_TRUE(c.ok()) << c.error().text();
  return *c;
}

std::string show(const Result<Reply>& r) {
  if (!r.ok()) return "error: " + r.error().text();
  switch (r->type) {
    case Reply::Type::Nil:
      return "nil";
    case Reply::Type::Status:
      return "+" + r->str;
    case Reply::Type::Integer:
      return ":" + std::to_string(r->integer);
    case Reply::Type::Bulk:
      return "$" + r->str;
    case Reply::Type::Array: {
      std::string out = "[";
      for (const auto& e : r->elements) out += (out.size() > 1 ? " " : "") + e.str;
      return out + "]";
    }
  }
  return "?";
}

TEST(RedisClient, CommandsAndRepliesAgainstARealServer) {
  NEED_REDIS();
  RedisServer redis;
  ASSERT_TRUE(redis.running());
  redis.cli({"HSET", "users:42", "city", "Berlin"});
  redis.cli({"SET", "s", "a\r\nb"});
  auto c = client({.address = redis.address()});
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"PING"}, "+PONG"},
      {{"HGETALL", "users:42"}, "[city Berlin]"},
      {{"HGETALL", "missing"}, "[]"},
      {{"GET", "missing"}, "nil"},
      {{"GET", "s"}, "$a\r\nb"},
      {{"HGETALL", "s"},
       "error: WRONGTYPE Operation against a key holding the wrong kind of value"},
      {{"GET", "key with spaces\r\n*1"}, "nil"},  // arguments are never parsed as commands
      {{"DBSIZE"}, ":2"},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(show(c->command(bg, args)), want) << args[0];
}

TEST(RedisClient, AuthenticatesAndSelectsTheDatabaseWithoutShowingCredentials) {
  NEED_REDIS();
  RedisServer redis(nullptr, {"--requirepass", "s3cret"});
  ASSERT_TRUE(redis.running());
  redis.cli({"-a", "s3cret", "--no-auth-warning", "-n", "3", "SET", "k", "in3"});
  EXPECT_EQ(show(client({.address = redis.address(), .password = "s3cret", .db = 3})
                     ->command(bg, {"GET", "k"})),
            "$in3");
  auto wrong = client({.address = redis.address(), .password = "nope"})->command(bg, {"PING"});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text().rfind("AUTH failed: WRONGPASS", 0), 0u) << wrong.error().text();
  EXPECT_EQ(wrong.error().text().find("nope"), std::string::npos);
  auto none = client({.address = redis.address()})->command(bg, {"PING"});
  EXPECT_EQ(none.error().text(), "NOAUTH Authentication required.");
  auto range =
      client({.address = redis.address(), .password = "s3cret", .db = 99})->command(bg, {"PING"});
  EXPECT_EQ(range.error().text(), "SELECT failed: ERR DB index is out of range");
}

TEST(RedisClient, ReconnectsAfterTheServerComesBack) {
  NEED_REDIS();
  RedisServer redis;
  auto c = client({.address = redis.address(), .dialTimeout = absl::Milliseconds(500)});
  EXPECT_EQ(show(c->command(bg, {"PING"})), "+PONG");
  redis.stop();
  EXPECT_FALSE(c->command(bg, {"PING"}).ok());
  EXPECT_FALSE(c->command(bg, {"PING"}).ok());
  redis.restart();
  ASSERT_TRUE(redis.running());
  EXPECT_EQ(show(c->command(bg, {"PING"})), "+PONG");
}

TEST(RedisClient, SpeaksTLSWithTheSystemRootsAndChecksTheName) {
  NEED_REDIS();
  lookuptest::Certs certs;
  ASSERT_TRUE(certs.ok);
  RedisServer redis(&certs);
  ASSERT_TRUE(redis.running()) << "redis-server without TLS support";
  redis.cli({"SET", "k", "over tls"});
  // Untrusted until the test authority is among the roots.
  unsetenv("SSL_CERT_FILE");
  auto untrusted = client({.address = redis.address(), .tls = true})->command(bg, {"GET", "k"});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().text().find("certificate verify failed"), std::string::npos)
      << untrusted.error().text();
  setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
  EXPECT_EQ(show(client({.address = redis.address(), .tls = true})->command(bg, {"GET", "k"})),
            "$over tls");
  EXPECT_EQ(show(client({.address = "localhost:" + std::to_string(redis.port()), .tls = true})
                     ->command(bg, {"GET", "k"})),
            "$over tls");
  // Plain text against the TLS port gets no answer it can read.
  auto plain = client({.address = redis.address()})
                   ->command(bg.withTimeout(absl::Milliseconds(300)), {"GET", "k"});
  EXPECT_FALSE(plain.ok());
  unsetenv("SSL_CERT_FILE");
}

// A loopback server that accepts one connection, sends `answer` after reading a command, and
// then keeps the connection open without a word.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = lookuptest::listenOnLoopback(&port_);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[256];
      (void)::read(c, buf, sizeof buf);
      size_t sent = 0;
      while (sent < answer_.size() && !stop_) {
        const ssize_t n = ::send(c, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(c);
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string answer_;
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RedisClient, RepliesBeyondTheLimitsAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"*2147483647\r\n", "redis reply exceeds the size limit"},
      {"$104857600\r\n" + std::string(1000, 'x'), "redis reply exceeds the size limit"},
      {"*3\r\n$600\r\n" + std::string(600, 'x') + "\r\n$600\r\n" + std::string(600, 'x'),
       "redis reply exceeds the size limit"},
      {std::string(70000, 'x'), "redis reply line exceeds the size limit"},
      {"?what\r\n", "redis: unexpected reply type"},
  };
  for (const auto& [answer, want] : cases) {
    ScriptedServer s(answer);
    auto c = client({.address = s.address(), .maxReplyBytes = 1024});
    auto r = c->command(bg.withTimeout(absl::Seconds(5)), {"GET", "k"});
    EXPECT_EQ(r.error().text(), want) << answer.substr(0, 20);
  }
}

TEST(RedisClient, ASilentServerHoldsACommandOnlyUntilTheDeadline) {
  ScriptedServer s("");
  auto c = client({.address = s.address()});
  const absl::Time t0 = absl::Now();
  auto r = c->command(bg.withTimeout(absl::Milliseconds(200)), {"GET", "k"});
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_LT(absl::Now() - t0, absl::Seconds(2));
  auto cancelled = bg.withCancel();
  std::thread canceller([cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelled.cancel();
  });
  EXPECT_EQ(c->command(cancelled, {"GET", "k"}).error().text(), "context canceled");
  canceller.join();
}

TEST(RedisClient, DialErrors) {
  const int port = lookuptest::freePort();
  auto refused = client({.address = "127.0.0.1:" + std::to_string(port)})->command(bg, {"PING"});
  EXPECT_EQ(refused.error().text(),
            "dial tcp 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(client({.address = "nohostport"})->command(bg, {"PING"}).error().text(),
            "address nohostport: missing port in address");
}

}  // namespace
}  // namespace morvex::components::lookupprocessor::redisclient
