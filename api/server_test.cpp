// The API server in process, over real HTTP on loopback: routes, middleware, request metrics,
// start-up errors and shutdown.
#include "api/server.h"

#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/listener.h"
#include "platform/json/writer.h"
#include "platform/memory/release.h"
#include "platform/metrics/prometheus.h"
#include "platform/metrics/sdk.h"
#include "platform/otelcol/factories.h"
#include "platform/otelcol/nop.h"
#include "platform/processors/batch/factory.h"
#include "platform/processors/nop/factory.h"

namespace morvex::api {
namespace {

namespace log = platform::log;
namespace pm = platform::metrics;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// The meter provider the instruments record into, installed once for the whole program.
std::shared_ptr<pm::PrometheusExporter> exporter() {
  static const auto e = [] {
    auto exp = std::make_shared<pm::PrometheusExporter>(pm::PrometheusExporter::Options{false});
    pm::SdkMeterProvider::Options o;
    o.readers.push_back(exp);
    pm::setGlobalMeterProvider(std::make_shared<pm::SdkMeterProvider>(std::move(o)));
    return exp;
  }();
  return e;
}

// The value of the exposition line that starts with `series` (-1 when absent).
double sample(const std::string& series) {
  const std::string text = exporter()->render();
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  const size_t start = at + series.size() + 2;
  return std::stod(text.substr(start, text.find('\n', start) - start));
}

std::string logsBody(const std::string& processors) {
  std::string body = "{\"otlp_json_payload\":";
  platform::json::appendString(
      body,
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"a<b>&c"}}]}]}]})");
  return body + ",\"processors\":" + processors + "}";
}

// A chain whose one step holds the batch for the batcher's timer, which the step waits for: up to
// a second.
constexpr const char* kHeldBatch = R"([{"type":"batch","params":{"timeout":"1s"}}])";

class ApiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    exporter();
    logger = log::Logger::create(log::Level::Info, sink);
    auto f = otelcomponent::Factory::NewFactory(logger, [] {
      return platform::otelcol::makeFactories(
          {platform::otelcol::NewNopReceiverFactory()},
          {platform::processors::nop::NewFactory(), platform::processors::batch::NewFactory()},
          {platform::otelcol::NewNopExporterFactory()});
    });
    ASSERT_TRUE(f.ok()) << f.error().text();
    factory = *f;
  }

  void TearDown() override {
    const platform::Error e = stop();
    EXPECT_TRUE(e.ok()) << e.text();
  }

  void start(std::vector<ServerOption> options = {}) {
    auto s = NewServer("127.0.0.1", 0, factory, logger, options);
    ASSERT_TRUE(s.ok()) << s.error().text();
    server = std::move(*s);
    serving = std::thread([this] { serveResult = server->Serve(); });
  }

  platform::Error stop(absl::Duration deadline = absl::Seconds(10)) {
    if (!serving.joinable()) return {};
    platform::Error e = server->Shutdown(RequestContext::background().withTimeout(deadline));
    serving.join();
    return e;
  }

  int port() const { return std::stoi(server->address().substr(server->address().rfind(':') + 1)); }

  std::vector<std::string> accessLines() const {
    std::vector<std::string> out;
    for (const std::string& l : sink->lines()) {
      if (l.find("\"message\":\"\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger;
  std::shared_ptr<const otelcomponent::Factory> factory;
  std::unique_ptr<Server> server;
  std::thread serving;
  platform::Error serveResult;
};

TEST_F(ApiServer, RoutesAndMethods) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {"GET", "/metrics", 405, "POST"}, {"GET", "/logs", 405, "POST"},
      {"PUT", "/traces", 405, "POST"},  {"POST", "/collector-version", 405, "GET"},
      {"GET", "/nope", 404, ""},        {"GET", "/logs/", 404, ""},
  };
  for (const Case& c : cases) {
    auto r = cli.send(c.method, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r->header("Allow"), c.allow) << c.method << " " << c.path;
    if (c.status == 405) {
      EXPECT_EQ(r->body, "") << c.path;
    } else {
      // A path the API does not serve is answered in the service's error shape.
      EXPECT_EQ(r->body, "{\"status\":\"Not Found\",\"message\":\"404 page not found\"}\n")
          << c.path;
      EXPECT_EQ(r->header("Content-Type"), "application/json") << c.path;
    }
  }

  auto version = cli.get("/collector-version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->body, "{\"supported_version\":\"v1.113.0\"}\n");
  EXPECT_EQ(version->header("Content-Type"), "application/json");

  for (const char* path : {"/logs", "/metrics", "/traces"}) {
    auto r = cli.post(path, "{\"otlp_json_payload\":\"{}\"}", "application/json");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path << r->body;
    EXPECT_EQ(r->header("Content-Type"), "application/json");
  }
  auto logs = cli.post("/logs", logsBody("[]"), "application/json");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->status, 200);
  EXPECT_THAT(logs->body, HasSubstr("\\u003c"));
  EXPECT_THAT(logs->body, HasSubstr("\\u0026"));
  EXPECT_EQ(logs->body.find_first_of("<>&"), std::string::npos) << logs->body;
  auto bad = cli.post("/logs", "not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_THAT(bad->body, StartsWith("{\"status\":\"Bad Request\",\"message\":"));
}

TEST_F(ApiServer, AccessLogFieldsAndLevels) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  ASSERT_TRUE(cli.get("/collector-version", {{"X-Request-Id", "abc"}, {"User-Agent", "t/1"}}));
  ASSERT_TRUE(cli.get("/nope", {{"Referer", "http://x"}, {"User-Agent", "t/1"}}));
  ASSERT_TRUE(cli.get("/collector-version", {{"User-Agent", "t/1"}}));
  auto lines = accessLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], MatchesRegex("\\{\"level\":\"info\",\"time\":\"[^\"]+\",\"message\":\"\","
                                     "\"proto\":\"HTTP/1.1\",\"path\":\"/collector-version\","
                                     "\"reqID\":\"abc\",\"latencyMS\":[0-9]+,\"status\":200,"
                                     "\"size\":33,\"ua\":\"t/1\"\\}\n"));
  EXPECT_THAT(lines[1], MatchesRegex("\\{\"level\":\"warn\",.*\"path\":\"/nope\",.*\"status\":404,"
                                     "\"size\":54,\"ref\":\"http://x\",\"ua\":\"t/1\"\\}\n"));
  // Generated ids: host name, 10 letters and digits, and a counter growing by one.
  std::smatch m1, m2;
  const std::regex id("\"reqID\":\"[^/\"]+/[A-Za-z0-9]{10}-([0-9]{6,})\"");
  ASSERT_TRUE(std::regex_search(lines[1], m1, id)) << lines[1];
  ASSERT_TRUE(std::regex_search(lines[2], m2, id)) << lines[2];
  EXPECT_EQ(std::stoll(m2[1]), std::stoll(m1[1]) + 1);
}

TEST_F(ApiServer, AccessLogFollowsTheLoggerLevel) {
  logger = log::Logger::create(log::Level::Warn, sink);
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  ASSERT_TRUE(cli.get("/collector-version"));
  ASSERT_TRUE(cli.get("/nope"));
  auto lines = accessLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("\"path\":\"/nope\""));
}

TEST_F(ApiServer, RequestMetricsCountEveryRequestAndDeclaredPostLengths) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  // Between 200 and 100000 bytes.
  const std::string body = logsBody("[]") + std::string(1000, ' ');
  const std::string scope = ",otel_scope_name=\"api\",otel_scope_version=\"\"";
  const std::string ok = "method=\"POST\",path=\"/logs\",status_code=\"200\"" + scope;
  const std::string bad = "method=\"POST\",path=\"/logs\",status_code=\"400\"" + scope;
  const std::vector<std::string> series = {
      "kvj_requests_total{" + ok + "}",
      "kvj_requests_total{" + bad + "}",
      "kvj_payload_size_bytes_count{" + ok + "}",
      "kvj_payload_size_bytes_bucket{" + ok + ",le=\"200\"}",
      "kvj_payload_size_bytes_bucket{" + ok + ",le=\"100000\"}",
      "kvj_payload_size_bytes_count{" + bad + "}",
  };
  std::vector<double> before;
  for (const auto& s : series) before.push_back(std::max(0.0, sample(s)));

  ASSERT_TRUE(cli.post("/logs", body, "application/json"));
  // A body without a declared length, and an empty one: counted, no size sample.
  ASSERT_TRUE(cli.send("POST", "/logs", {{"Content-Type", "application/json"}}, body,
                       /*chunked=*/true));
  ASSERT_TRUE(cli.post("/logs", "", "application/json"));
  ASSERT_TRUE(cli.get("/nope-metrics"));

  const std::vector<double> delta = {2, 1, 1, 0, 1, 0};
  for (size_t i = 0; i < series.size(); ++i) {
    EXPECT_EQ(std::max(0.0, sample(series[i])), before[i] + delta[i]) << series[i];
  }
  // Paths outside the routes share one series.
  EXPECT_EQ(sample("kvj_requests_total{method=\"GET\",path=\"/nope-metrics\","
                   "status_code=\"404\"" +
                   scope + "}"),
            -1);
  const std::string other =
      "kvj_requests_total{method=\"GET\",path=\"other\",status_code=\"404\"" + scope + "}";
  const double othersBefore = std::max(0.0, sample(other));
  ASSERT_TRUE(cli.get("/nope-elsewhere"));
  EXPECT_EQ(sample(other), othersBefore + 1);
  const std::string text = exporter()->render();
  EXPECT_THAT(text, HasSubstr("# TYPE kvj_payload_size_bytes histogram"));
  EXPECT_THAT(text, HasSubstr("le=\"1e+06\""));
  EXPECT_THAT(text, HasSubstr("le=\"5e+07\""));
}

// Every way a request can be framed wrongly, through a real socket: the one answer (or none), the
// connection closed after it, the access line and the counted series.
TEST_F(ApiServer, FramingIsStrictAndEveryRequestIsLoggedAndCounted) {
  start();
  const std::string json = logsBody("[]");
  // JSON may end in white space.
  const std::string bigJson = json + std::string(9000, ' ');
  const std::string cl = "Content-Length: " + std::to_string(json.size()) + "\r\n";
  const std::string head = "POST /logs HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name, bytes;
    int status;                // of the one answer
    std::string message;       // in the answer's body
    std::string method, path;  // the series counted
  };
  const Case cases[] = {
      {"a plain request", head + cl + "Connection: close\r\n\r\n" + json, 200, "otlp_json_payload",
       "POST", "/logs"},
      {"two Content-Length headers", head + cl + cl + "\r\n" + json, 400, "multiple Content-Length",
       "POST", "/logs"},
      {"two different lengths", head + cl + "Content-Length: 3\r\n\r\n" + json, 400,
       "Content-Length", "POST", "/logs"},
      {"a length list", head + "Content-Length: 5, 5\r\n\r\nhello", 400, "bad Content-Length",
       "POST", "/logs"},
      {"length and chunked", head + cl + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, "",
       "POST", "/logs"},
      {"chunked and length", head + "Transfer-Encoding: chunked\r\n" + cl + "\r\n0\r\n\r\n", 400,
       "", "POST", "/logs"},
      {"an unknown coding alone", head + "Transfer-Encoding: gzip\r\n\r\n" + json, 400,
       "the final transfer coding is not chunked", "POST", "/logs"},
      {"an unknown coding before chunked",
       head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501,
       "unsupported transfer encoding: \"gzip, chunked\"", "POST", "/logs"},
      {"a signed length", head + "Content-Length: +5\r\n\r\nhello", 400, "", "POST", "/logs"},
      {"a negative length", head + "Content-Length: -1\r\n\r\n", 400, "", "POST", "/logs"},
      {"a space before the colon", head + "Content-Length : 5\r\n\r\nhello", 400, "", "POST",
       "/logs"},
      {"a bare line feed", "GET /collector-version HTTP/1.1\nHost: x\n\n", 400, "", "other",
       "other"},
      {"no Host", "GET /collector-version HTTP/1.1\r\n\r\n", 400, "missing required Host header",
       "GET", "/collector-version"},
      {"two Host headers", "GET /collector-version HTTP/1.1\r\nHost: x\r\nhost: x\r\n\r\n", 400,
       "too many Host headers", "GET", "/collector-version"},
      {"HTTP/2.0 as text", "GET /collector-version HTTP/2.0\r\nHost: x\r\n\r\n", 505,
       "unsupported protocol version", "other", "other"},
      {"a bad escape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400, "invalid URL escape \"%zz\"",
       "GET", "other"},
      {"garbage", "FOO\r\n\r\n", 400, "", "other", "other"},
      {"an empty Host", "GET /collector-version HTTP/1.1\r\nHost: \r\n\r\n", 400,
       "invalid Host header", "GET", "/collector-version"},
      {"a Host with a blank", "GET /collector-version HTTP/1.1\r\nHost: a b\r\n\r\n", 400,
       "invalid Host header", "GET", "/collector-version"},
      {"a folded header line", head + cl + "X-A: one\r\n two\r\n\r\n" + json, 400,
       "obs-fold in a header field", "other", "other"},
      // Methods no route takes share one series, as unrouted paths do.
      {"an unknown method", "FOO /logs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, "",
       "other", "/logs"},
      {"an escaped line feed in the path",
       "GET /a%0Ab HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, "404 page not found",
       "GET", "other"},
      // Bodies are read as sent, whatever their type or coding says.
      {"a form body above 8 KB",
       std::string("POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: "
                   "application/x-www-form-urlencoded\r\n") +
           "Content-Length: " + std::to_string(bigJson.size()) + "\r\nConnection: close\r\n\r\n" +
           bigJson,
       200, "otlp_json_payload", "POST", "/logs"},
      {"a multipart body",
       "POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" + cl +
           "Connection: close\r\n\r\n" + json,
       200, "otlp_json_payload", "POST", "/logs"},
      {"a gzip body",
       head + "Content-Encoding: gzip\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" +
           std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10),
       400, "\"status\":\"Bad Request\"", "POST", "/logs"},
      {"no length at all", head + "Connection: close\r\n\r\n", 400, "\"status\":\"Bad Request\"",
       "POST", "/logs"},
      // A body that cannot be read is the handler's read failure.
      {"bad chunking", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", 400,
       "{\"status\":\"Bad Request\",\"message\":\"malformed chunked encoding\"}", "POST", "/logs"},
      {"a body cut short", head + "Content-Length: 100\r\n\r\nshort", 400,
       "{\"status\":\"Bad Request\",\"message\":\"unexpected EOF\"}", "POST", "/logs"},
  };
  const std::string scope = ",otel_scope_name=\"api\",otel_scope_version=\"\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string series = "kvj_requests_total{method=\"" + c.method + "\",path=\"" + c.path +
                               "\",status_code=\"" + std::to_string(c.status) + "\"" + scope + "}";
    const double before = std::max(0.0, sample(series));
    const size_t linesBefore = accessLines().size();
    const int fd = httpx::testing::rawConnect(port());
    ASSERT_GE(fd, 0);
    ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    // "A body cut short" ends its sending side, so that the server sees the end of the stream.
    if (c.name == "a body cut short") ::shutdown(fd, SHUT_WR);
    bool closed = false;
    const std::string answer = httpx::testing::rawReadAll(fd, &closed);
    ::close(fd);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 " + std::to_string(c.status) + " "));
    EXPECT_THAT(answer, HasSubstr(c.message));
    // One answer, then the connection closes.
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos);
    EXPECT_TRUE(closed);
    if (c.status != 200) {
      EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
    }
    for (int i = 0; i < 100 && accessLines().size() == linesBefore; ++i) usleep(10000);
    const auto lines = accessLines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_THAT(lines.back(), HasSubstr("\"status\":" + std::to_string(c.status) + ","));
    EXPECT_EQ(sample(series), before + 1) << series;
  }
}

TEST_F(ApiServer, TheConnectionCapPerAddressComesFromItsOption) {
  start({WithMaxConnectionsPerAddress(2)});
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(httpx::testing::rawConnect(port()));
    ASSERT_GE(held.back(), 0);
  }
  // A third from the same address is closed as soon as it is accepted, without an answer.
  const int third = httpx::testing::rawConnect(port());
  ASSERT_GE(third, 0);
  const std::string get =
      "GET /collector-version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(third, get.data(), get.size(), MSG_NOSIGNAL);
  bool closed = false;
  EXPECT_EQ(httpx::testing::rawReadAll(third, &closed), "");
  EXPECT_TRUE(closed);
  ::close(third);
  // The two within the cap are served.
  ::send(held[0], get.data(), get.size(), MSG_NOSIGNAL);
  EXPECT_THAT(httpx::testing::rawReadAll(held[0]), StartsWith("HTTP/1.1 200 OK\r\n"));
  for (int fd : held) ::close(fd);
}

TEST_F(ApiServer, ARequestSmuggledBehindARefusedOneNeverRuns) {
  start();
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string chunkedEnd = "0\r\n\r\n";
  const std::string cases[] = {
      // An over-long header whose body holds a second request.
      "POST /logs HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70000, 'a') +
          "\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
      // Length and chunked framing disagreeing about where the body ends.
      "POST /logs HTTP/1.1\r\nHost: x\r\nContent-Length: " +
          std::to_string(chunkedEnd.size() + smuggled.size()) +
          "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedEnd + smuggled,
      // A coding the server does not know, so that it cannot tell the body's end.
      "POST /logs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
      // Bad chunking with a request after it.
      "POST /logs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled,
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.substr(0, 80));
    const std::string answer = httpx::testing::rawExchange(port(), bytes);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 4"));
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << answer;
  }
  usleep(100000);
  for (const std::string& line : accessLines()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("/smuggled")));
  }
}

TEST_F(ApiServer, FaultsAreAnswered500WithNoBody) {
  start();
  // A route that throws, behind the service's own middleware.
  auto listener = platform::httpx::Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  auto handler = buildRouter(*server, {[](httpx::Router& r) {
    r.get("/boom", [](httpx::Request&, httpx::Response&) { throw std::runtime_error("kaboom"); });
  }});
  auto http = platform::httpx::Server::create(std::move(*listener), handler);
  ASSERT_TRUE(http.ok());
  std::thread t([&] { EXPECT_TRUE((*http)->serve().ok()); });
  httpx::testing::Client cli("127.0.0.1", (*http)->port());

  ::testing::internal::CaptureStderr();
  auto plain = cli.get("/boom");
  auto upgrade = cli.get("/boom", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}});
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 500);
  EXPECT_EQ(plain->body, "");
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->status, 500);
  EXPECT_EQ(upgrade->body, "");
  EXPECT_THAT(stderrText, HasSubstr("panic: kaboom"));

  auto lines = accessLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("{\"level\":\"error\""));
  EXPECT_THAT(lines[0], HasSubstr("\"status\":500,\"size\":0"));
  EXPECT_EQ(sample("kvj_requests_total{method=\"GET\",path=\"/boom\",status_code=\"500\","
                   "otel_scope_name=\"api\",otel_scope_version=\"\"}"),
            2);
  EXPECT_TRUE((*http)->shutdown(RequestContext::background()).ok());
  t.join();
}

TEST_F(ApiServer, AnAllocationThatFailsIsAnsweredWithTheJSONError) {
  start();
  auto listener = platform::httpx::Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  auto handler = buildRouter(*server, {[](httpx::Router& r) {
    r.get("/oom", transformRoute([](const Request&, const Respond&) { throw std::bad_alloc(); }));
  }});
  auto http = platform::httpx::Server::create(std::move(*listener), handler);
  ASSERT_TRUE(http.ok());
  std::thread t([&] { EXPECT_TRUE((*http)->serve().ok()); });
  httpx::testing::Client cli("127.0.0.1", (*http)->port());
  auto r = cli.get("/oom");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  EXPECT_THAT(r->body, HasSubstr("out of memory"));
  EXPECT_TRUE((*http)->shutdown(RequestContext::background()).ok());
  t.join();
}

TEST_F(ApiServer, FreedMemoryGoesBackUnderSteadyTraffic) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  // A request every quarter of a second leaves no tick idle: what is released is released under
  // traffic.
  const uint64_t before = platform::memory::releases();
  const absl::Time end = absl::Now() + absl::Milliseconds(3200);
  while (absl::Now() < end) {
    auto r = cli.post("/logs", logsBody("[]"), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    absl::SleepFor(absl::Milliseconds(250));
  }
  EXPECT_GE(platform::memory::releases() - before, 2u);
}

TEST_F(ApiServer, TheRequestTimeoutEndsTheProcessingOfARequest) {
  start({WithRequestTimeout(absl::Milliseconds(100))});
  httpx::testing::Client cli("127.0.0.1", port());
  const absl::Time started = absl::Now();
  auto r = cli.post("/logs", logsBody(kHeldBatch), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body,
            R"({"status":"Unexpected Error","message":"failed to process payload in pipeline: )"
            R"(context deadline exceeded"})"
            "\n");
  // Well before the second the step would wait for the batcher.
  EXPECT_LT(absl::Now() - started, absl::Milliseconds(900));
}

TEST_F(ApiServer, ShutdownWaitsForARunningRequestUntilTheDeadline) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  std::optional<int> status;
  std::thread client([&] {
    // A batch held for its timer: the step waits up to a second for the batcher's output.
    auto r = cli.post("/logs", logsBody(kHeldBatch), "application/json");
    if (r) status = r->status;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  platform::Error err = stop(absl::Milliseconds(100));
  EXPECT_EQ(err.text(), "failed to shutdown main server: context deadline exceeded");
  EXPECT_FALSE(serveResult) << serveResult.text();
  client.join();
  EXPECT_EQ(status, 200);
}

TEST_F(ApiServer, ShutdownAfterTheRequestsEndReturnsNoError) {
  start();
  httpx::testing::Client cli("127.0.0.1", port());
  ASSERT_TRUE(cli.get("/collector-version"));
  EXPECT_FALSE(stop());
  EXPECT_FALSE(serveResult);
  EXPECT_FALSE(server->TLSEnabled());
  EXPECT_FALSE(server->MutualTLSEnabled());
  // The serve lines.
  bool serving = false;
  for (const auto& l : sink->lines()) {
    serving |= l.find("\"message\":\"serving main server\",\"endpoint\":\"" + server->address() +
                      "\"") != std::string::npos;
  }
  EXPECT_TRUE(serving);
}

TEST_F(ApiServer, ProfilingListenerServesItsPages) {
  start({WithPprof("127.0.0.1:0")});
  ASSERT_FALSE(server->pprofAddress().empty());
  const std::string pprof = server->pprofAddress();
  httpx::testing::Client cli("127.0.0.1", std::stoi(pprof.substr(pprof.rfind(':') + 1)));
  auto r = cli.get("/debug/pprof/cmdline");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_THAT(r->body, HasSubstr("api_test"));
  EXPECT_EQ(stop().text(), "");
  bool logged = false;
  for (const auto& l : sink->lines()) {
    logged |=
        l.find("\"message\":\"serving pprof\",\"endpoint\":\"" + pprof + "\"") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(ApiServer, StartUpErrors) {
  platform::httpx::testing::TempDir dir;
  auto ca = platform::httpx::testing::makeCert("ca", true, "", nullptr);
  auto leaf = platform::httpx::testing::makeCert("localhost", false, "serverAuth", &ca);
  platform::httpx::testing::writeCert(dir.file("s.crt"), leaf);
  platform::httpx::testing::writeKey(dir.file("s.key"), leaf);
  platform::httpx::testing::writeKey(dir.file("only-key.pem"), ca);

  auto held = platform::httpx::Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(held.ok());
  const int heldPort = (*held)->port();

  struct Case {
    std::string host;
    int64_t port;
    std::vector<ServerOption> options;
    std::string prefix;
  };
  const Case cases[] = {
      {"127.0.0.1", heldPort, {}, "listening error: listen tcp 127.0.0.1:"},
      {"127.0.0.1", 70000, {}, "listening error: "},
      {"127.0.0.1", -1, {}, "listening error: "},
      {"::1", 0, {}, "listening error: "},
      {"127.0.0.1",
       0,
       {WithTLS(dir.file("missing.crt"), dir.file("s.key"))},
       "failed to load TLS certificate: "},
      {"127.0.0.1",
       0,
       {WithTLS(dir.file("s.crt"), dir.file("s.key")), WithMutualTLS(dir.file("only-key.pem"))},
       "failed to parse TLS CA certificate"},
      {"127.0.0.1",
       0,
       {WithTLS(dir.file("s.crt"), dir.file("s.key")), WithMutualTLS(dir.file("absent.pem"))},
       "failed to read TLS CA file: "},
      {"127.0.0.1",
       0,
       {WithPprof("127.0.0.1:" + std::to_string(heldPort))},
       "create pprof listener: listen tcp 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    auto s = NewServer(c.host, c.port, factory, logger, c.options);
    ASSERT_FALSE(s.ok()) << c.prefix;
    EXPECT_THAT(s.error().text(), StartsWith(c.prefix)) << s.error().text();
  }

  // A key file only for the CA: exactly the Part's text, and the listener is closed again.
  auto tls = NewServer(
      "127.0.0.1", 0, factory, logger,
      {WithTLS(dir.file("s.crt"), dir.file("s.key")), WithMutualTLS(dir.file("only-key.pem"))});
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().text(), "failed to parse TLS CA certificate");

  auto ok =
      NewServer("127.0.0.1", 0, factory, logger, {WithTLS(dir.file("s.crt"), dir.file("s.key"))});
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_TRUE((*ok)->TLSEnabled());
  EXPECT_FALSE((*ok)->MutualTLSEnabled());
}

}  // namespace
}  // namespace morvex::api
