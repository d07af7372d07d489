// One request cannot take the process's memory: each way a small request could multiply itself
// (statements that copy a grown value, pattern replacement that doubles values, histogram merges,
// lookup answers copied into many records, splits that copy a large resource) is refused with the
// working-memory budget's error while the service's peak stays small and a normal request is
// answered meanwhile; and under an address-space limit, an allocation that fails is answered with
// the JSON error shape.
#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "tests/support.h"

namespace morvex::tests {
namespace {

namespace lookuptest = components::lookupprocessor::lookuptest;
using ::testing::HasSubstr;

constexpr size_t kBudget = size_t{64} << 20;
// What the service may reach at its peak over all the cases: the budget, what decoding and the
// answer take besides, and the process's own.
constexpr size_t kPeakLimit = size_t{400} << 20;

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) absl::StrAppend(&out, i ? "," : "", quoted(items[i]));
  return out + "]";
}

std::string attr(const std::string& key, const std::string& value) {
  return R"({"key":)" + quoted(key) + R"(,"value":{"stringValue":)" + quoted(value) + "}}";
}

// A logs batch: one resource with `resourceAttrs`, one scope, the records given as JSON objects.
std::string logs(const std::vector<std::string>& resourceAttrs,
                 const std::vector<std::string>& records) {
  std::string out = R"({"resourceLogs":[{"resource":{"attributes":[)";
  for (size_t i = 0; i < resourceAttrs.size(); ++i) {
    absl::StrAppend(&out, i ? "," : "", resourceAttrs[i]);
  }
  out += R"(]},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[)";
  for (size_t i = 0; i < records.size(); ++i) absl::StrAppend(&out, i ? "," : "", records[i]);
  return out + "]}]}]}";
}

std::string record(const std::vector<std::string>& attrs, const std::string& body = "") {
  std::string out = R"({"attributes":[)";
  for (size_t i = 0; i < attrs.size(); ++i) absl::StrAppend(&out, i ? "," : "", attrs[i]);
  out += "]";
  if (!body.empty()) out += R"(,"body":)" + body;
  return out + "}";
}

std::string logStatements(const std::vector<std::string>& statements) {
  return R"([{"type":"transform","params":{"log_statements":[{"context":"log","statements":)" +
         jsonList(statements) + "}]}}]";
}

// Statements that double every attribute value 24 times ("$$" stands for "$" in settings).
std::vector<std::string> doubling() {
  return std::vector<std::string>(
      24, R"(replace_all_patterns(attributes, "value", "^(x+)$", "$$1$$1"))");
}

class Memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ports = new Ports();
    service = new Service(serviceArgs(*ports, false),
                          {{"TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET", std::to_string(kBudget)}});
  }
  static void TearDownTestSuite() {
    delete service;
    delete ports;
  }
  void SetUp() override { ASSERT_TRUE(service->started); }

  // Sends the request on `path` while a normal request is answered; expects the budget's refusal
  // and the service's peak under kPeakLimit.
  static void expectRefused(const std::string& path, const std::string& payload,
                            const std::string& chain) {
    HttpRequest request;
    request.method = "POST";
    request.target = path;
    request.body = transformBody(payload, chain);
    auto big = std::async(std::launch::async,
                          [&] { return http(ports->api, request, absl::Seconds(60)); });
    auto normal = post(ports->api, "/logs", transformBody(kLogsPayload));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200) << normal->body;
    auto r = big.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->header("content-type"), "application/json");
    EXPECT_THAT(r->body, HasSubstr("request exceeds its working-memory budget"));
    const size_t peak = peakResident(service->process->pid());
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, kPeakLimit) << "peak resident bytes";
    ::testing::Test::RecordProperty("peak_resident_bytes", std::to_string(peak));
  }

  static Ports* ports;
  static Service* service;
};
Ports* Memory::ports = nullptr;
Service* Memory::service = nullptr;

TEST_F(Memory, StatementsCopyingAGrownValueIntoManyAttributes) {
  std::vector<std::string> statements;
  for (int i = 0; i < 12; ++i) {
    statements.push_back(R"(set(attributes["a"], Concat([attributes["a"], attributes["a"]], "")))");
  }
  for (int i = 0; i < 100; ++i) {
    statements.push_back(absl::StrCat("set(attributes[\"c", i, "\"], attributes[\"a\"])"));
  }
  expectRefused("/logs", logs({}, {record({attr("a", std::string(4096, 'x'))})}),
                logStatements(statements));
}

TEST_F(Memory, ReplacingPatternsThatDoubleEveryValue) {
  std::vector<std::string> attrs;
  for (int i = 0; i < 64; ++i) attrs.push_back(attr(absl::StrCat("k", i), std::string(1024, 'x')));
  const std::vector<std::string> statements = doubling();
  expectRefused("/logs", logs({}, {record(attrs)}), logStatements(statements));
}

TEST_F(Memory, MergingExponentialHistogramsWithFarApartBuckets) {
  // Groups of two points each: one bucket at offset 0, one a million buckets away.
  std::string points;
  for (int g = 0; g < 50; ++g) {
    for (int offset : {0, 1'000'000}) {
      if (!points.empty()) points += ",";
      points += R"({"attributes":[)" + attr("g", absl::StrCat(g)) +
                R"(],"count":"1","scale":0,"positive":{"offset":)" + absl::StrCat(offset) +
                R"(,"bucketCounts":["1"]}})";
    }
  }
  const std::string payload =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"metrics":[{"name":"h",)"
      R"("exponentialHistogram":{"aggregationTemporality":2,"dataPoints":[)" +
      points + "]}}]}]}]}";
  const std::string chain =
      R"([{"type":"transform","params":{"metric_statements":[{"context":"metric",)"
      R"x("statements":["aggregate_on_attributes(\"sum\")"]}]}}])x";
  expectRefused("/metrics", payload, chain);
}

std::string lookupChain(const std::string& source) {
  return R"([{"type":"lookup","params":{"context":"attributes","field":"host",)" + source + "}}]";
}

// `n` records keyed by host "h1".
std::string hostRecords(int n) {
  return logs({}, std::vector<std::string>(static_cast<size_t>(n), record({attr("host", "h1")})));
}

TEST_F(Memory, AnAPIAnswerOfManyFieldsCopiedIntoManyRecords) {
  std::string answer = "{";
  for (int i = 0; i < 90'000; ++i) absl::StrAppend(&answer, i ? ",\"" : "\"", i, "\":1");
  answer += "}";
  ASSERT_LT(answer.size(), size_t{1} << 20);
  lookuptest::HTTPServer api([&](const lookuptest::HTTPRequest&) {
    lookuptest::HTTPAnswer a;
    a.body = answer;
    return a;
  });
  expectRefused("/logs", hostRecords(200),
                lookupChain(R"("api":{"url":")" + api.url() + R"(/hosts/${key}"})"));
}

TEST_F(Memory, ARedisValueLargerThanTheBudget) {
  if (!lookuptest::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
  lookuptest::RedisServer redis;
  ASSERT_TRUE(redis.running());
  // A 64 MiB value, made on the server.
  redis.cli({"SETRANGE", "hosts:h1", std::to_string((64 << 20) - 1), "x"});
  expectRefused(
      "/logs", hostRecords(100),
      lookupChain(R"("redis":{"address":")" + redis.address() + R"(","key_prefix":"hosts"})"));
}

TEST_F(Memory, FileSourcesReadAtMostTheBudget) {
  TempDir dir;
  // A file of 1 GiB that takes no room (sparse), and one that reports no size at all.
  ASSERT_EQ(
      ::truncate((std::ofstream(dir.file("big.csv")), dir.file("big.csv")).c_str(), off_t{1} << 30),
      0);
  for (const std::string& path : {dir.file("big.csv"), std::string("/proc/self/pagemap")}) {
    SCOPED_TRACE(path);
    expectRefused("/logs", hostRecords(2), lookupChain(R"("csv":")" + path + "\""));
  }
}

TEST_F(Memory, SplitsCopyingALargeResourceIntoThousandsOfBatches) {
  const std::string big = attr("big", std::string(256 << 10, 'r'));
  std::vector<std::string> grouped, plain;
  for (int i = 0; i < 2000; ++i) {
    grouped.push_back(record({attr("g", absl::StrCat(i))}));
    plain.push_back(record({}));
  }
  std::string items = "[";
  for (int i = 0; i < 2000; ++i) absl::StrAppend(&items, i ? "," : "", R"({"intValue":"1"})");
  items += "]";
  const struct {
    const char* name;
    std::string payload;
    std::string chain;
  } cases[] = {
      {"groupbyattrs", logs({big}, grouped),
       R"([{"type":"groupbyattrs","params":{"keys":["g"]}}])"},
      {"batch of one", logs({big}, plain),
       R"([{"type":"batch","params":{"timeout":"0s","send_batch_size":1,"send_batch_max_size":1}}])"},
      {"unroll", logs({}, {record({big}, R"({"arrayValue":{"values":)" + items + "}}")}),
       R"([{"type":"unroll"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefused("/logs", c.payload, c.chain);
  }
}

TEST(MemoryLimit, AnAllocationThatFailsIsAnsweredWithTheJSONError) {
  // The service with a budget beyond what it may have: once started, its address space is
  // limited to 300 MiB more than it holds. A body of 110 MB cannot be parsed, and the doubling
  // statements run until an allocation fails.
  Ports ports;
  Service service(serviceArgs(ports, false),
                  {{"TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET", std::to_string(1ull << 40)}});
  ASSERT_TRUE(service.started);
  const pid_t pid = service.process->pid();
  size_t size = 0;
  {
    std::ifstream in(absl::StrCat("/proc/", pid, "/status"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmSize:", 0) == 0) size = std::stoull(line.substr(7)) * 1024;
    }
  }
  ASSERT_GT(size, 0u);
  const rlimit limit{size + (size_t{300} << 20), size + (size_t{300} << 20)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);

  // A body whose parse needs more than is left.
  {
    const std::vector<std::string> records(
        110'000, R"({"body":{"stringValue":")" + std::string(1000, 'x') + R"("}})");
    HttpRequest big;
    big.method = "POST";
    big.target = "/logs";
    big.body = transformBody(logs({}, records));
    auto r = http(ports.api, big, absl::Seconds(60));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->header("content-type"), "application/json");
    EXPECT_THAT(r->body, HasSubstr("out of memory"));
  }
  std::vector<std::string> attrs;
  for (int i = 0; i < 64; ++i) attrs.push_back(attr(absl::StrCat("k", i), std::string(1024, 'x')));
  const std::vector<std::string> statements = doubling();
  HttpRequest request;
  request.method = "POST";
  request.target = "/logs";
  request.body = transformBody(logs({}, {record(attrs)}), logStatements(statements));
  auto r = http(ports.api, request, absl::Seconds(60));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->header("content-type"), "application/json");
  EXPECT_THAT(r->body, HasSubstr("out of memory"));
  // The service goes on serving.
  auto normal = post(ports.api, "/logs", transformBody(kLogsPayload));
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->status, 200) << normal->body;

  // With no address space left at all (no new thread can be made), it still stops cleanly.
  size = 0;
  {
    std::ifstream in(absl::StrCat("/proc/", pid, "/status"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmSize:", 0) == 0) size = std::stoull(line.substr(7)) * 1024;
    }
  }
  ASSERT_GT(size, 0u);
  const rlimit none{size, size};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &none, nullptr), 0);
  service.process->signal(SIGTERM);
  EXPECT_EQ(service.process->wait(), 0) << service.process->stderrText();
}

TEST(ProcessMemoryLimit, ConcurrentRequestsShareItAndTheRestWaitOrAreTurnedAway) {
  // Twelve requests of 282 bytes whose statements double a value until it holds tens of
  // megabytes each, against a limit of 256 MiB for all of them together: each is refused by its
  // share of the limit (500) or, finding it all taken for a second, turned away (503); the service
  // stays small and serves afterwards.
  Ports ports;
  std::vector<std::string> args = serviceArgs(ports, false);
  args.push_back("--memory-limit");
  args.push_back(std::to_string(size_t{256} << 20));
  Service service(args, {});
  ASSERT_TRUE(service.started);
  std::vector<std::string> statements;
  for (int i = 0; i < 40; ++i) {
    statements.push_back(R"(set(attributes["a"], Concat([attributes["a"], attributes["a"]], "")))");
  }
  HttpRequest request;
  request.method = "POST";
  request.target = "/logs";
  request.body = transformBody(logs({}, {record({attr("a", "xy")})}), logStatements(statements));
  std::vector<std::future<std::optional<HttpResponse>>> answers;
  for (int i = 0; i < 12; ++i) {
    answers.push_back(std::async(std::launch::async,
                                 [&] { return http(ports.api, request, absl::Seconds(60)); }));
  }
  // A request that finds enough of the limit free while it runs grows its value to the largest a
  // statement may build (16 MiB), where its statements stop growing it, and is answered.
  int answered = 0;
  for (auto& f : answers) {
    auto r = f.get();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 200 || r->status == 500 || r->status == 503)
        << r->status << " " << r->body.substr(0, 200);
    if (r->status == 200) {
      ++answered;
    } else if (r->status == 503) {
      EXPECT_THAT(r->body, HasSubstr(R"("status":"Service Unavailable")"));
      EXPECT_THAT(r->body, HasSubstr("the service's memory is taken by the requests in flight"));
    } else {
      EXPECT_THAT(r->body, HasSubstr("request exceeds its working-memory budget"));
    }
  }
  EXPECT_LT(answered, 12) << "no request was refused";
  EXPECT_LT(peakResident(service.process->pid()), size_t{700} << 20) << "peak resident bytes";
  auto normal = post(ports.api, "/logs", transformBody(kLogsPayload));
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->status, 200) << normal->body;
}

}  // namespace
}  // namespace morvex::tests
