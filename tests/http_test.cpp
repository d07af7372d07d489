// The API and the metrics page of the real binary over loopback HTTP: routes, the transform road,
// request ids and the access log, the request metrics and their exposition.
#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kPromtool = "/opt/prom/usr/bin/promtool";

// One service with an info-level log and its metrics page, shared by the tests of this file.
class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ports = new Ports();
    std::vector<std::string> args = serviceArgs(*ports);
    args.insert(args.end(), {"--log-level", "info"});
    service = new Service(args, {{"OTEL_RESOURCE_ATTRIBUTES", "service.name=x,team=blue"}});
  }
  static void TearDownTestSuite() {
    delete service;
    delete ports;
  }
  void SetUp() override { ASSERT_TRUE(service->started); }

  static std::string scrape() {
    auto r = get(ports->metrics, "/metrics");
    EXPECT_TRUE(r);
    return r ? r->body : "";
  }

  // The value of the exposition line that starts with `series`, 0 when absent.
  static double sample(const std::string& text, const std::string& series) {
    const size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return 0;
    const size_t start = at + series.size() + 2;
    return std::stod(text.substr(start, text.find('\n', start) - start));
  }

  // The access-log lines of `path` so far.
  static std::vector<std::string> accessLines(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& l : service->process->stdoutLines()) {
      if (l.find("\"message\":\"\",") != std::string::npos &&
          l.find("\"path\":\"" + path + "\"") != std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }

  static Ports* ports;
  static Service* service;
};

Ports* Http::ports = nullptr;
Service* Http::service = nullptr;

TEST_F(Http, RoutesAndMethods) {
  struct Case {
    std::string method, target;
    int status;
    std::string allow;
  };
  const Case cases[] = {
      {"GET", "/metrics", 405, "POST"}, {"GET", "/logs", 405, "POST"},
      {"HEAD", "/traces", 405, "POST"}, {"DELETE", "/collector-version", 405, "GET"},
      {"GET", "/nope", 404, ""},        {"POST", "/", 404, ""},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.target = c.target;
    auto r = http(ports->api, req);
    ASSERT_TRUE(r) << c.method << " " << c.target;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r->header("allow"), c.allow) << c.target;
    if (c.status == 405) {
      EXPECT_EQ(r->header("content-length"), "0");
      EXPECT_EQ(r->body, "");
    } else {
      // A path the API does not serve is answered in the service's error shape.
      EXPECT_EQ(r->body, "{\"status\":\"Not Found\",\"message\":\"404 page not found\"}\n")
          << c.target;
      EXPECT_EQ(r->header("content-type"), "application/json") << c.target;
    }
  }
  auto v = get(ports->api, "/collector-version");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->body, "{\"supported_version\":\"v1.113.0\"}\n");
  EXPECT_EQ(v->header("content-type"), "application/json");
}

TEST_F(Http, TransformRoad) {
  struct Case {
    std::string body;
    int status;
    std::string bodyPart;
  };
  const std::string construct =
      "failed to construct pipeline from processor configuration: error building OTEL Config: ";
  const Case cases[] = {
      {transformBody(kLogsPayload, "null"), 200, "\"percent_change\":0,\"input_size_bytes\":"},
      {transformBody(kLogsPayload, "[{\"type\":\"geoip\"}]"), 200, "\"percent_change\":0,"},
      {transformBody("{}"), 200,
       "{\"otlp_json_payload\":\"{}\",\"percent_change\":0,\"input_size_bytes\":0,"
       "\"result_size_bytes\":0}\n"},
      {transformBody(kLogsPayload, "[{\"type\":\"\"}]"), 400,
       "{\"status\":\"Bad Request\",\"message\":\"" + construct +
           "new component type: id must not be empty\"}\n"},
      {transformBody(kLogsPayload, "[{\"type\":\"GeoIP\"}]"), 400,
       "unknown type: \\\"GeoIP\\\" for id: \\\"GeoIP/0\\\" (valid values: ["},
      {transformBody(kLogsPayload, "[null]"), 400, "{\"status\":\"Bad Request\""},
      {"{\"otlp_json_payload\":{}}", 400, "{\"status\":\"Bad Request\""},
      {"not json", 400, "{\"status\":\"Bad Request\""},
      {"{\"otlp_json_payload\":\"nope\"}", 400, "\"message\":\"invalid OTLP data: "},
  };
  for (const Case& c : cases) {
    auto r = post(ports->api, "/logs", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << "\n" << r->body;
    EXPECT_THAT(r->body, HasSubstr(c.bodyPart)) << c.body;
    EXPECT_EQ(r->header("content-type"), "application/json");
    EXPECT_EQ(r->body.back(), '\n');
  }
  auto r = post(ports->api, "/logs", transformBody(kLogsPayload));
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body, HasSubstr("\\u003c"));
  EXPECT_THAT(r->body, HasSubstr("\\u0026"));
  EXPECT_EQ(r->body.find_first_of("<&"), std::string::npos);
  EXPECT_THAT(r->body, StartsWith("{\"otlp_json_payload\":\"{\\\"resourceLogs\\\":"));

  auto metrics =
      post(ports->api, "/metrics", transformBody("{}", "[{\"type\":\"log_type_detection\"}]"));
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 400);
}

TEST_F(Http, ADroppingProcessorAnswersAtOnce) {
  const absl::Time start = absl::Now();
  auto r = post(ports->api, "/logs", transformBody(kLogsPayload, "[{\"type\":\"nop\"}]"));
  const absl::Duration took = absl::Now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_THAT(r->body, HasSubstr("\"percent_change\":-1,"));
  EXPECT_THAT(r->body, HasSubstr("\"result_size_bytes\":0}"));
  // It forwards only during its consume call: its step waits for nothing more.
  EXPECT_LT(took, absl::Milliseconds(500));
}

TEST_F(Http, RequestIdsAndAccessLog) {
  HttpRequest req;
  req.target = "/collector-version?id=given";
  req.headers = {{"X-Request-Id", "abc"}, {"User-Agent", "e2e/1"}};
  ASSERT_TRUE(http(ports->api, req));
  req.headers = {{"User-Agent", "e2e/1"}, {"Referer", "http://x"}};
  req.target = "/nope-access";
  ASSERT_TRUE(http(ports->api, req));
  ASSERT_TRUE(http(ports->api, req));
  ASSERT_TRUE(service->process->waitForLine("\"path\":\"/nope-access\",\"reqID\""));
  for (int i = 0; i < 100 && accessLines("/nope-access").size() < 2; ++i) usleep(10000);

  auto version = accessLines("/collector-version");
  ASSERT_FALSE(version.empty());
  bool found = false;
  for (const auto& l : version) {
    found |= std::regex_match(
        l, std::regex("\\{\"level\":\"info\",\"time\":\"[^\"]+\",\"message\":\"\","
                      "\"proto\":\"HTTP/1.1\",\"path\":\"/collector-version\",\"reqID\":\"abc\","
                      "\"latencyMS\":[0-9]+,\"status\":200,\"size\":33,\"ua\":\"e2e/1\"\\}"));
  }
  EXPECT_TRUE(found);

  auto nope = accessLines("/nope-access");
  ASSERT_EQ(nope.size(), 2u);
  const std::regex id("\"reqID\":\"[^/\"]+/[A-Za-z0-9]{10}-([0-9]{6,})\"");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(nope[0], a, id)) << nope[0];
  ASSERT_TRUE(std::regex_search(nope[1], b, id)) << nope[1];
  EXPECT_THAT(nope[0], StartsWith("{\"level\":\"warn\""));
  EXPECT_THAT(nope[0],
              HasSubstr("\"status\":404,\"size\":54,\"ref\":\"http://x\",\"ua\":\"e2e/1\"}"));
  // Requests of other tests may come between the two.
  EXPECT_GT(std::stoll(b[1]), std::stoll(a[1]));
}

TEST_F(Http, RequestMetricsAndTheirExposition) {
  // 1,234 bytes with a declared length; the same without one (chunked); an empty POST.
  std::string body = transformBody(kLogsPayload);
  body += std::string(1234 - body.size(), ' ');
  const std::string scope = ",otel_scope_name=\"api\",otel_scope_version=\"\"";
  const std::string ok = "method=\"POST\",path=\"/traces\",status_code=\"200\"" + scope;
  const std::string traces =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"4bf92f3577b34da6a3ce929d0e0e4736",)"
      R"("spanId":"00f067aa0ba902b7","name":"s"}]}]}]})";
  std::string tracesBody = transformBody(traces);
  tracesBody += std::string(1234 - tracesBody.size(), ' ');

  const std::string before = scrape();
  ASSERT_EQ(post(ports->api, "/traces", tracesBody)->status, 200);
  HttpRequest chunked;
  chunked.method = "POST";
  chunked.target = "/traces";
  chunked.body = tracesBody;
  chunked.chunked = true;
  ASSERT_EQ(http(ports->api, chunked)->status, 200);
  HttpRequest empty;
  empty.method = "POST";
  empty.target = "/traces";
  ASSERT_EQ(http(ports->api, empty)->status, 400);
  ASSERT_EQ(get(ports->api, "/nope-metrics")->status, 404);
  const std::string after = scrape();

  auto delta = [&](const std::string& series) {
    return sample(after, series) - sample(before, series);
  };
  EXPECT_EQ(delta("kvj_requests_total{" + ok + "}"), 2);
  EXPECT_EQ(delta("kvj_requests_total{method=\"POST\",path=\"/traces\",status_code=\"400\"" +
                  scope + "}"),
            1);
  EXPECT_EQ(delta("kvj_payload_size_bytes_count{" + ok + "}"), 1);
  EXPECT_EQ(delta("kvj_payload_size_bytes_sum{" + ok + "}"), 1234);
  EXPECT_EQ(delta("kvj_payload_size_bytes_bucket{" + ok + ",le=\"200\"}"), 0);
  EXPECT_EQ(delta("kvj_payload_size_bytes_bucket{" + ok + ",le=\"100000\"}"), 1);
  EXPECT_EQ(delta("kvj_payload_size_bytes_count{method=\"POST\",path=\"/traces\","
                  "status_code=\"400\"" +
                  scope + "}"),
            0);
  // Paths the service does not serve are counted under one series.
  EXPECT_THAT(after, Not(HasSubstr("path=\"/nope-metrics\"")));
  EXPECT_EQ(
      delta("kvj_requests_total{method=\"GET\",path=\"other\",status_code=\"404\"" + scope + "}"),
      1);
  EXPECT_THAT(after, HasSubstr("\n# TYPE kvj_payload_size_bytes histogram\n"));
  // 14 buckets, the last one +Inf, equal to the count.
  size_t buckets = 0;
  for (const auto& line : absl::StrSplit(after, '\n')) {
    if (absl::StartsWith(line, "kvj_payload_size_bytes_bucket{" + ok)) ++buckets;
  }
  EXPECT_EQ(buckets, 14u);
  EXPECT_EQ(sample(after, "kvj_payload_size_bytes_bucket{" + ok + ",le=\"+Inf\"}"),
            sample(after, "kvj_payload_size_bytes_count{" + ok + "}"));

  // The resource: the service's own name wins over the environment, other keys are added.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(after, m, std::regex("\ntarget_info\\{([^}]*)\\} 1\n")));
  EXPECT_THAT(m[1].str(), HasSubstr("service_name=\"morvex\""));
  EXPECT_THAT(m[1].str(), HasSubstr("team=\"blue\""));
  EXPECT_THAT(m[1].str(), HasSubstr("host_arch=\"amd64\""));
  EXPECT_THAT(m[1].str(), HasSubstr("host_name=\""));
  EXPECT_THAT(after, HasSubstr("\nprocess_cpu_seconds_total "));
}

TEST_F(Http, TheExpositionPassesPromtool) {
  if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << kPromtool << " is not installed";
  ASSERT_TRUE(post(ports->api, "/logs", transformBody(kLogsPayload)));
  TempDir dir;
  std::ofstream(dir.file("scrape.txt")) << scrape();
  CommandResult r = run(std::string(kPromtool) + " check metrics < " + dir.file("scrape.txt"));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(Http, TheMetricsListenerServesOnlyItsPage) {
  struct Case {
    std::string method, target;
    int status;
  };
  const Case cases[] = {{"GET", "/metrics", 200},
                        {"POST", "/metrics", 200},
                        {"GET", "/", 404},
                        {"GET", "/metrics/", 404}};
  for (const Case& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.target = c.target;
    auto r = http(ports->metrics, req);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.target;
  }
  EXPECT_EQ(get(ports->metrics, "/metrics")->header("content-type"),
            "text/plain; version=0.0.4; charset=utf-8");
}

TEST(Metrics, SwitchedOffNothingListens) {
  Ports ports;
  Service s(serviceArgs(ports, false));
  ASSERT_TRUE(s.started);
  EXPECT_TRUE(get(ports.api, "/collector-version"));
  EXPECT_FALSE(canConnect(ports.metrics));
}

TEST(Metrics, APortInUseIsReportedAndTheApiServes) {
  Ports ports;
  Service first({"--port", "0", "--metrics-port", std::to_string(ports.metrics)});
  ASSERT_TRUE(first.started);
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  auto line = s.process->waitForLine("Prometheus metrics server error: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "Prometheus metrics server error: listen tcp 127.0.0.1:" +
                       std::to_string(ports.metrics) + ": bind: address already in use");
  auto r = get(ports.api, "/collector-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(Metrics, InsideKubernetesTheMetricsResourceHasNoPlacement) {
  Ports ports;
  Service s(serviceArgs(ports), {{"KUBERNETES_NAMESPACE_NAME", "ns"},
                                 {"KUBERNETES_POD_NAME", "pod"},
                                 {"KUBERNETES_CONTAINER_NAME", "c"}});
  ASSERT_TRUE(s.started);
  auto r = get(ports.metrics, "/metrics");
  ASSERT_TRUE(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r->body, m, std::regex("\ntarget_info\\{([^}]*)\\} 1\n")));
  EXPECT_THAT(m[1].str(), Not(HasSubstr("host_name")));
  EXPECT_THAT(m[1].str(), Not(HasSubstr("k8s")));
  EXPECT_THAT(m[1].str(), HasSubstr("service_name=\"morvex\""));
}

}  // namespace
}  // namespace morvex::tests
