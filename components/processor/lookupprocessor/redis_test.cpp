#include "components/processor/lookupprocessor/redis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "components/processor/lookupprocessor/lookup_testing.h"

// Blocks are written with designated initializers that name only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace morvex::components::lookupprocessor {
namespace {

using lookuptest::RedisServer;
using ::testing::ElementsAre;
using testing::fieldTexts;
using ::testing::HasSubstr;

const RequestContext bg = RequestContext::background();

#define NEED_REDIS() \
  if (!lookuptest::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed"

struct Source {
  testing::Logs logs;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<RedisSource> src;

  explicit Source(RedisConfig cfg) {
    auto s = NewRedisSource(cfg, logs.logger, clock);
    EXPECT_TRUE(s.ok());
    src = *s;
  }
  std::string lookup(const std::string& key) { return testing::lookupText(*src, key); }
};

TEST(RedisSource, HashesAndJSONStringsAndTheirErrors) {
  NEED_REDIS();
  RedisServer redis;
  ASSERT_TRUE(redis.running());
  redis.cli({"HSET", "users:42", "city", "Berlin", "team", "red"});
  redis.cli({"SET", "users:43", R"({"city":"Paris","n":null})"});
  redis.cli({"SET", "users:44", R"({"n":1})"});
  redis.cli({"SET", "users:46", "null"});
  redis.cli({"SET", "plain", R"({"k":"v"})"});
  Source s({.Address = redis.address(), .KeyPrefix = "users"});
  EXPECT_EQ(s.logs.with("redis source ready").size(), 1u);

  EXPECT_EQ(s.lookup("42"), "city=Berlin team=red");
  EXPECT_EQ(redis.calls("get"), 0);  // a hash needs no GET
  EXPECT_EQ(s.lookup("43"), "city=Paris n=");
  EXPECT_EQ(s.lookup("44"),
            "failed to parse JSON from redis value: json: cannot unmarshal a non-string value of "
            "\"n\" into a text");
  EXPECT_EQ(s.lookup("46"), "");
  EXPECT_EQ(s.lookup("missing"), "key not found in redis");
  EXPECT_EQ(redis.calls("hgetall"), 5);
  EXPECT_EQ(redis.calls("get"), 4);
  EXPECT_FALSE(s.logs.all().find("unavailable") != std::string::npos);

  Source noPrefix({.Address = redis.address()});
  EXPECT_EQ(noPrefix.lookup("plain"), "k=v");
  EXPECT_THAT(noPrefix.logs.with("redis string lookup successful")[0],
              HasSubstr(R"("address":")" + redis.address() + R"(","key":"plain")"));
}

TEST(RedisSource, AKeyOfAnotherTypeMarksTheSourceDown) {
  NEED_REDIS();
  RedisServer redis;
  redis.cli({"RPUSH", "list", "a"});
  Source s({.Address = redis.address()});
  EXPECT_EQ(s.lookup("list"),
            "failed to execute GET: WRONGTYPE Operation against a key holding the wrong kind of "
            "value");
  EXPECT_EQ(s.logs
                .with("redis lookup source unavailable; records pass through un-enriched until "
                      "it recovers")
                .size(),
            1u);
  EXPECT_EQ(s.lookup("list"), "lookup source unavailable");
}

TEST(RedisSource, ServerDownAndBack) {
  NEED_REDIS();
  RedisServer redis;
  redis.cli({"HSET", "k", "f", "v"});
  Source s({.Address = redis.address(), .DialTimeout = absl::Milliseconds(300)});
  EXPECT_EQ(s.lookup("k"), "f=v");
  redis.stop();
  EXPECT_THAT(s.lookup("k"), HasSubstr("failed to execute HGETALL: "));
  EXPECT_EQ(s.lookup("k"), "lookup source unavailable");
  redis.restart();
  ASSERT_TRUE(redis.running());
  const int before = redis.calls("hgetall");
  s.clock->advance(absl::Seconds(4));
  EXPECT_EQ(s.lookup("k"), "lookup source unavailable");  // still inside the window
  EXPECT_EQ(redis.calls("hgetall"), before);
  s.clock->advance(absl::Seconds(1));
  redis.cli({"HSET", "k", "f", "back"});
  EXPECT_EQ(s.lookup("k"), "f=back");  // the probe
  EXPECT_EQ(s.logs.with("redis lookup source unavailable").size(), 1u);
  auto back = s.logs.with("redis lookup source reachable again; enrichment resumed");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_THAT(back[0], HasSubstr(R"("level":"info")"));
  EXPECT_THAT(back[0], HasSubstr(R"("address":")" + redis.address()));
}

TEST(RedisSource, AnUnreachableServerAtStartWarnsAndRefusesAtFirst) {
  const std::string address = "127.0.0.1:" + std::to_string(lookuptest::freePort());
  Source s({.Address = address, .Password = "pa55word"});
  auto warned = s.logs.with(
      "redis unreachable at startup; collector continues and records pass through un-enriched "
      "until redis is reachable");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_THAT(warned[0], HasSubstr("Connection refused"));
  EXPECT_EQ(s.lookup("k"), "lookup source unavailable");
  s.clock->advance(absl::Seconds(5));
  EXPECT_THAT(s.lookup("k"), HasSubstr("failed to execute HGETALL: dial tcp"));
  EXPECT_EQ(s.logs.all().find("pa55word"), std::string::npos);
}

TEST(RedisSource, LooksUpOverTLS) {
  NEED_REDIS();
  lookuptest::Certs certs;
  ASSERT_TRUE(certs.ok);
  RedisServer redis(&certs, {"--requirepass", "pw"});
  ASSERT_TRUE(redis.running());
  redis.cli({"-a", "pw", "--no-auth-warning", "HSET", "k", "over", "tls"});
  setenv("SSL_CERT_FILE", certs.caCert.c_str(), 1);
  Source s({.Address = "localhost:" + std::to_string(redis.port()), .Password = "pw", .TLS = true});
  EXPECT_EQ(s.lookup("k"), "over=tls");
  unsetenv("SSL_CERT_FILE");
}

TEST(Availability, OneProbePerWindow) {
  testing::Logs logs;
  auto clock = std::make_shared<testing::FakeClock>();
  availability a(logs.logger, "api", clock);
  EXPECT_FALSE(a.skip());
  a.markDown(platform::errors::make("boom"));
  a.markDown(platform::errors::make("again"));
  EXPECT_EQ(logs.with("api lookup source unavailable").size(), 1u);
  EXPECT_THAT(logs.with("api lookup source unavailable")[0], HasSubstr(R"("error":"boom")"));
  clock->advance(absl::Seconds(5) - absl::Nanoseconds(1));
  EXPECT_TRUE(a.skip());
  clock->advance(absl::Nanoseconds(1));
  // Callers arriving together after the retry instant: exactly one probes.
  std::atomic<int> probes{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (!a.skip()) ++probes;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(probes.load(), 1);
  a.markUp();
  a.markUp();
  EXPECT_EQ(logs.with("api lookup source reachable again; enrichment resumed").size(), 1u);
  EXPECT_FALSE(a.skip());
  a.startDown();
  EXPECT_TRUE(a.skip());
  EXPECT_EQ(logs.with("unavailable").size(), 1u);  // startDown logs nothing
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
