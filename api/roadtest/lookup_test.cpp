// The lookup processor through the service's transform road, with each source kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/apitest/apitest.h"
#include "api/roadtest/budget_cases.h"
#include "components/processor/lookupprocessor/factory.h"
#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::lookupprocessor {
namespace {

namespace pdata = platform::pdata;
using api::apitest::Answer;
using ::testing::HasSubstr;

struct Road {
  std::shared_ptr<platform::log::MemorySink> sink = std::make_shared<platform::log::MemorySink>();
  api::apitest::Road road{{NewFactory()},
                          platform::log::Logger::create(platform::log::Level::Debug, sink)};

  size_t logged(const std::string& needle) const {
    size_t n = 0;
    for (const auto& l : sink->lines()) n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
};

class Folder {
 public:
  Folder() {
    std::string tmpl = ::testing::TempDir() + "/lookuproadXXXXXX";
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    path = tmpl;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string write(const std::string& name, const std::string& contents) const {
    std::ofstream(path + "/" + name) << contents;
    return path + "/" + name;
  }
  std::string path;
};

// Two log records keyed by "host": h1 and h2.
constexpr const char* kLogs =
    R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[)"
    R"({"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"({"attributes":[{"key":"host","value":{"stringValue":"h2"}}]}]}]}]})";

// The value of `key` in each record of the answer ("-" where absent).
std::vector<std::string> column(const Answer& a, const std::string& key) {
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  EXPECT_TRUE(batch.ok()) << a.body;
  std::vector<std::string> out;
  if (!batch.ok()) return out;
  for (const auto& r : (*batch)->resource_logs(0).scope_logs(0).log_records()) {
    const pdata::AnyValue* v = pdata::getAttribute(r.attributes(), key);
    out.push_back(v ? std::string(v->string_value()) : "-");
  }
  return out;
}

std::string chain(const std::string& params) {
  return R"([{"type":"lookup","params":{"context":"attributes","field":"host",)" + params + "}}]";
}

TEST(LookupRoad, FileSourcesEnrichTheBatchOfTheRequest) {
  Road r;
  Folder dir;
  const std::string csv = dir.write("hosts.csv", "host,team\nh1,red\n");
  const std::string json = dir.write("hosts.json", R"({"h2":{"team":"blue","n":1.50}})");
  Answer a = r.road.transform<api::logsAPI>(kLogs, chain(R"("csv":")" + csv + "\""));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(column(a, "team"), (std::vector<std::string>{"red", "-"}));
  Answer b = r.road.transform<api::logsAPI>(kLogs, chain(R"("json":")" + json + "\""));
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(column(b, "team"), (std::vector<std::string>{"-", "blue"}));
  EXPECT_EQ(column(b, "n"), (std::vector<std::string>{"-", "1.50"}));
}

TEST(LookupRoad, AFileSourceThatCannotLoadLetsRecordsPass) {
  for (const std::string kind : {"csv", "json"}) {
    Road r;
    Folder dir;
    Answer a = r.road.transform<api::logsAPI>(
        kLogs, chain("\"" + kind + "\":\"" + dir.path + "/missing\",\"cache_ttl\":\"1m\""));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(column(a, "team"), (std::vector<std::string>{"-", "-"}));
    EXPECT_EQ(r.logged("failed to load source"), 1u) << kind;
    EXPECT_EQ(r.logged("cache settings do not apply to a " + kind + " source"), 1u);
    EXPECT_EQ(r.logged("lookup source not loaded"), 2u);
  }
}

TEST(LookupRoad, RedisEnrichesThroughTheCache) {
  if (!lookuptest::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
  lookuptest::RedisServer redis;
  ASSERT_TRUE(redis.running());
  redis.cli({"HSET", "hosts:h1", "team", "red"});
  redis.cli({"SET", "hosts:h2", R"({"team":"blue"})"});
  Road r;
  const std::string params =
      R"("redis":{"address":")" + redis.address() + R"(","key_prefix":"hosts"})";
  // Four records, two of each key: the second of each is answered by the cache.
  const std::string logs = R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h2"}}]},)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h2"}}]}]}]}]})";
  Answer a = r.road.transform<api::logsAPI>(logs, chain(params));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(column(a, "team"), (std::vector<std::string>{"red", "blue", "red", "blue"}));
  EXPECT_EQ(redis.calls("hgetall"), 2);
  EXPECT_EQ(r.logged("\"cache hit\""), 2u);

  redis.stop();
  Answer down = r.road.transform<api::logsAPI>(kLogs, chain(params));
  ASSERT_EQ(down.status, 200) << down.body;
  EXPECT_EQ(column(down, "team"), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(r.logged("redis unreachable at startup; collector continues and records pass through "
                     "un-enriched until redis is reachable"),
            1u);
  EXPECT_EQ(r.logged("lookup source unavailable"), 2u);
}

const std::string kTwice = R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h2"}}]},)"
                           R"({"attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}]}]})";

TEST(LookupRoad, AnHTTPAPIEnrichesThroughTheCache) {
  lookuptest::HTTPServer api([](const lookuptest::HTTPRequest& req) {
    lookuptest::HTTPAnswer a;
    a.body = req.path == "/hosts/h1" ? R"({"team":"red"})" : R"({"team":"blue"})";
    return a;
  });
  Road r;
  // "${key}" reaches the source: only "${yaml:...}" references are expanded.
  const std::string params = R"("api":{"url":")" + api.url() + R"(/hosts/${key}"})";
  Answer a = r.road.transform<api::logsAPI>(kTwice, chain(params));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(column(a, "team"), (std::vector<std::string>{"red", "blue", "red"}));
  EXPECT_EQ(api.requests().size(), 2u);

  const std::string down = R"("api":{"url":"http://127.0.0.1:)" +
                           std::to_string(lookuptest::freePort()) + R"(/${key}","max_retries":1})";
  Answer b = r.road.transform<api::logsAPI>(kLogs, chain(down));
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(column(b, "team"), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(r.logged("api lookup source unavailable; records pass through un-enriched until it "
                     "recovers"),
            1u);
  EXPECT_EQ(r.logged("Could not find value in source"), 2u);
}

TEST(LookupRoad, PuppetDBIsLoadedBeforeTheBatchIsProcessed) {
  lookuptest::HTTPServer pdb([](const lookuptest::HTTPRequest&) {
    lookuptest::HTTPAnswer a;
    a.body = R"([{"certname":"h1.example","facts.team":"red"},{"certname":"h2.example"}])";
    a.delay = absl::Milliseconds(200);  // a load that takes its time
    return a;
  });
  Road r;
  const std::string params = R"("puppetdb":{"endpoint":")" + pdb.url() +
                             R"(","facts":{"facts.team":"team"},"match_short_hostname":true})";
  Answer a = r.road.transform<api::logsAPI>(kLogs, chain(params));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(column(a, "team"), (std::vector<std::string>{"red", "-"}));
  EXPECT_EQ(pdb.requests().size(), 1u);

  const std::string down = R"("puppetdb":{"endpoint":"http://127.0.0.1:)" +
                           std::to_string(lookuptest::freePort()) +
                           R"(","facts":{"facts.team":"team"}})";
  Answer b = r.road.transform<api::logsAPI>(kLogs, chain(down));
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(column(b, "team"), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(r.logged("failed to load source"), 1u);
  EXPECT_EQ(r.logged("puppetdb inventory not loaded"), 2u);
}

TEST(LookupRoad, ContextsTheSignalDoesNotServeFailTheBatch) {
  Road r;
  Folder dir;
  const std::string csv = dir.write("hosts.csv", "host,team\nh1,red\n");
  Answer a = r.road.transform<api::traceAPI>(
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"5b8efff798038103d269b633813fc60c","spanId":"eee19b7ec3c1b174","name":"x"}]}]}]})",
      R"([{"type":"lookup","params":{"context":"body","field":"host","csv":")" + csv + R"("}}])");
  EXPECT_EQ(a.status, 500) << a.body;
  EXPECT_THAT(a.message, HasSubstr("invalid context"));
}

TEST(LookupRoad, SourcesLargerThanTheBudgetAreRefused) {
  using api::roadtest::expectBudgetRefusal;
  Folder dir;
  // A file of 1 GiB that takes no room (sparse), and one that reports no size at all.
  const std::string sparse = dir.write("big.csv", "");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 30), 0);
  for (const std::string& path : {sparse, std::string("/proc/self/pagemap")}) {
    SCOPED_TRACE(path);
    Road r;
    expectBudgetRefusal<api::logsAPI>(r.road, kLogs, chain(R"("csv":")" + path + "\""));
  }
  if (!lookuptest::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
  // A hash of half a million fields with empty values: an answer of 9 MB, a million strings.
  lookuptest::RedisServer redis;
  ASSERT_TRUE(redis.running());
  redis.cli({"EVAL", "for i = 1, 500000 do redis.call('HSET', KEYS[1], i, '') end", "1",
             "hosts:h1"});
  Road r;
  expectBudgetRefusal<api::logsAPI>(
      r.road, kLogs,
      chain(R"("redis":{"address":")" + redis.address() + R"(","key_prefix":"hosts"})"));
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
