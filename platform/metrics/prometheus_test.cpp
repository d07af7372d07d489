#include "platform/metrics/prometheus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace platform::metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PrometheusText, NumbersAreWrittenShortest) {
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {200, "200"},
      {1234, "1234"},
      {100000, "100000"},
      {250000, "250000"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1.5e7, "1.5e+07"},
      {5e7, "5e+07"},
      {0.5, "0.5"},
      {0.005, "0.005"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {2.5e-5, "2.5e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {INFINITY, "+Inf"},
      {-INFINITY, "-Inf"},
      {NAN, "NaN"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatPrometheusValue(v), want) << want;
}

TEST(PrometheusText, NamesFollowTheOpenTelemetryRules) {
  struct Case {
    std::string name, unit;
    InstrumentKind kind;
    std::string want;
  };
  const Case cases[] = {
      {"kvj_requests", "1", InstrumentKind::Counter, "kvj_requests_total"},
      {"kvj_payload_size", "By", InstrumentKind::Histogram, "kvj_payload_size_bytes"},
      {"queue", "1", InstrumentKind::Gauge, "queue_ratio"},
      {"queue", "1", InstrumentKind::UpDownCounter, "queue"},
      {"latency", "ms", InstrumentKind::Histogram, "latency_milliseconds"},
      {"latency_seconds", "s", InstrumentKind::Histogram, "latency_seconds"},
      {"sent", "By", InstrumentKind::Counter, "sent_bytes_total"},
      {"sent_total", "By", InstrumentKind::Counter, "sent_bytes_total"},
      {"sent_bytes_total", "By", InstrumentKind::Counter, "sent_bytes_total"},
      {"rate", "By/s", InstrumentKind::Gauge, "rate_bytes_per_second"},
      {"items", "{items}", InstrumentKind::Counter, "items_total"},
      {"temp", "Cel", InstrumentKind::Gauge, "temp_celsius"},
      {"odd", "furlongs", InstrumentKind::Gauge, "odd_furlongs"},
      {"http.server.duration", "", InstrumentKind::Histogram, "http_server_duration"},
      {"a-b/c", "", InstrumentKind::Gauge, "a_b_c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prometheusMetricName(c.name, c.unit, c.kind), c.want) << c.name << " " << c.unit;
  }
}

// The service's two request instruments and resource as the metrics page shows them.
TEST(PrometheusText, ShowsTheRequestInstrumentsScopesAndTarget) {
  auto reader = std::make_shared<PrometheusExporter>(PrometheusExporter::Options{false});
  auto provider = std::make_shared<SdkMeterProvider>(SdkMeterProvider::Options{
      {{"service.name", std::string("morvex")}, {"host.arch", std::string("amd64")}}, {reader}});
  auto meter = provider->meter("api");
  auto requests = *meter->int64Counter("kvj_requests", {"Total number of API requests", "1", {}});
  auto sizes = *meter->int64Histogram(
      "kvj_payload_size", {"Size of request payloads in bytes",
                           "By",
                           {0, 200, 100000, 250000, 500000, 1000000, 2000000, 5000000, 8000000,
                            10000000, 15000000, 20000000, 50000000}});
  const Attributes logs = {{"path", std::string("/logs")},
                           {"method", std::string("POST")},
                           {"status_code", std::string("200")}};
  requests->add(1, {{"path", std::string("/nope")},
                    {"method", std::string("GET")},
                    {"status_code", std::string("404")}});
  requests->add(1, logs);
  requests->add(1, logs);
  sizes->record(1234, logs);

  const std::string l =
      R"(method="POST",path="/logs",status_code="200",otel_scope_name="api",otel_scope_version="")";
  std::string want =
      "# HELP kvj_payload_size_bytes Size of request payloads in bytes\n"
      "# TYPE kvj_payload_size_bytes histogram\n";
  for (const auto& [le, n] : std::vector<std::pair<std::string, int>>{{"0", 0},
                                                                      {"200", 0},
                                                                      {"100000", 1},
                                                                      {"250000", 1},
                                                                      {"500000", 1},
                                                                      {"1e+06", 1},
                                                                      {"2e+06", 1},
                                                                      {"5e+06", 1},
                                                                      {"8e+06", 1},
                                                                      {"1e+07", 1},
                                                                      {"1.5e+07", 1},
                                                                      {"2e+07", 1},
                                                                      {"5e+07", 1},
                                                                      {"+Inf", 1}}) {
    want +=
        "kvj_payload_size_bytes_bucket{" + l + ",le=\"" + le + "\"} " + std::to_string(n) + "\n";
  }
  want += "kvj_payload_size_bytes_sum{" + l + "} 1234\n";
  want += "kvj_payload_size_bytes_count{" + l + "} 1\n";
  want +=
      "# HELP kvj_requests_total Total number of API requests\n"
      "# TYPE kvj_requests_total counter\n"
      R"(kvj_requests_total{method="GET",path="/nope",status_code="404",otel_scope_name="api",otel_scope_version=""} 1)"
      "\n"
      "kvj_requests_total{" +
      l +
      "} 2\n"
      "# HELP target_info Target metadata\n"
      "# TYPE target_info gauge\n"
      R"(target_info{host_arch="amd64",service_name="morvex"} 1)"
      "\n";
  EXPECT_EQ(reader->render(), want);
}

// A parser of the text format strict enough to catch what a scraper would refuse: comment and
// sample syntax, label names and escapes, UTF-8, one TYPE per family before its samples, samples
// of a family together, and histogram buckets that rise to a "+Inf" bucket equal to the count.
std::vector<std::string> checkExposition(const std::string& text) {
  std::vector<std::string> problems;
  const std::regex metricName("[a-zA-Z_:][a-zA-Z0-9_:]*");
  const std::regex labelName("[a-zA-Z_][a-zA-Z0-9_]*");
  std::map<std::string, std::string> types;
  std::set<std::string> finished;
  std::string current;
  struct Hist {
    std::vector<std::pair<double, double>> buckets;
    double count = -1;
  };
  std::map<std::string, Hist> hists;  // family + labels without le
  if (text.empty() || text.back() != '\n') problems.push_back("text must end with a line feed");
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const std::string where = "line " + std::to_string(n) + ": ";
    if (line.rfind("# ", 0) == 0) {
      std::istringstream ls(line.substr(2));
      std::string kind, name, rest;
      ls >> kind >> name;
      std::getline(ls, rest);
      if (!std::regex_match(name, metricName)) problems.push_back(where + "bad name " + name);
      if (kind == "TYPE") {
        const std::string type = rest.empty() ? "" : rest.substr(1);
        if (types.count(name)) problems.push_back(where + "second TYPE for " + name);
        if (!std::set<std::string>{"counter", "gauge", "histogram", "summary", "untyped"}.count(
                type))
          problems.push_back(where + "bad type " + type);
        if (type == "counter" && (name.size() < 6 || name.substr(name.size() - 6) != "_total"))
          problems.push_back(where + "counter without _total: " + name);
        types[name] = type;
        if (!current.empty() && current != name) finished.insert(current);
        current = name;
      } else if (kind == "HELP") {
        for (size_t i = 0; i < rest.size(); ++i) {
          if (rest[i] == '\\' &&
              (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != 'n')))
            problems.push_back(where + "bad escape in HELP");
          if (rest[i] == '\\') ++i;
        }
      }
      continue;
    }
    // name{labels} value
    size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    const std::string name = line.substr(0, i);
    if (!std::regex_match(name, metricName)) problems.push_back(where + "bad sample name " + name);
    std::map<std::string, std::string> labels;
    if (i < line.size() && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        const size_t eq = line.find('=', i);
        if (eq == std::string::npos) {
          problems.push_back(where + "label without =");
          break;
        }
        const std::string ln = line.substr(i, eq - i);
        if (!std::regex_match(ln, labelName)) problems.push_back(where + "bad label name " + ln);
        if (eq + 1 >= line.size() || line[eq + 1] != '"') {
          problems.push_back(where + "label value not quoted");
          break;
        }
        std::string value;
        size_t j = eq + 2;
        for (; j < line.size() && line[j] != '"'; ++j) {
          if (line[j] == '\\') {
            ++j;
            if (j >= line.size() || (line[j] != '\\' && line[j] != '"' && line[j] != 'n'))
              problems.push_back(where + "bad escape in label value");
          }
          value.push_back(line[j]);
        }
        if (labels.count(ln)) problems.push_back(where + "repeated label " + ln);
        labels[ln] = value;
        i = j + 1;
        if (i < line.size() && line[i] == ',') ++i;
      }
      ++i;  // '}'
    }
    if (i >= line.size() || line[i] != ' ') {
      problems.push_back(where + "no value");
      continue;
    }
    const std::string valueText = line.substr(i + 1);
    double value = 0;
    if (valueText == "+Inf") {
      value = INFINITY;
    } else if (valueText == "-Inf") {
      value = -INFINITY;
    } else if (valueText == "NaN") {
      value = NAN;
    } else {
      char* end = nullptr;
      value = std::strtod(valueText.c_str(), &end);
      if (end == valueText.c_str() || *end != '\0')
        problems.push_back(where + "bad value " + valueText);
    }
    // Its family: the name itself or, for histograms, the name without its suffix.
    std::string family = name, suffix;
    for (const std::string s : {"_bucket", "_sum", "_count"}) {
      if (!types.count(name) && name.size() > s.size() &&
          name.compare(name.size() - s.size(), s.size(), s) == 0 &&
          types.count(name.substr(0, name.size() - s.size()))) {
        family = name.substr(0, name.size() - s.size());
        suffix = s;
      }
    }
    if (!types.count(family)) problems.push_back(where + "sample without TYPE: " + name);
    if (family != current) problems.push_back(where + "sample outside its family: " + name);
    if (finished.count(family)) problems.push_back(where + "family split: " + family);
    if (types[family] == "histogram") {
      std::map<std::string, std::string> rest = labels;
      rest.erase("le");
      std::string key = family;
      for (const auto& [k, v] : rest) key += "|" + k + "=" + v;
      if (suffix == "_bucket") {
        if (!labels.count("le")) {
          problems.push_back(where + "bucket without le");
        } else {
          const std::string& le = labels["le"];
          hists[key].buckets.emplace_back(
              le == "+Inf" ? INFINITY : std::strtod(le.c_str(), nullptr), value);
        }
      } else if (suffix == "_count") {
        hists[key].count = value;
      }
    }
  }
  for (const auto& [key, h] : hists) {
    for (size_t k = 1; k < h.buckets.size(); ++k) {
      if (!(h.buckets[k].first > h.buckets[k - 1].first))
        problems.push_back(key + ": le not rising");
      if (h.buckets[k].second < h.buckets[k - 1].second) problems.push_back(key + ": count falls");
    }
    if (h.buckets.empty() || !std::isinf(h.buckets.back().first))
      problems.push_back(key + ": no +Inf bucket");
    else if (h.buckets.back().second != h.count)
      problems.push_back(key + ": +Inf bucket differs from count");
  }
  return problems;
}

// A provider with awkward content: odd names, odd attribute keys and values, every kind.
struct AwkwardPage {
  std::shared_ptr<PrometheusExporter> reader = std::make_shared<PrometheusExporter>();
  std::shared_ptr<SdkMeterProvider> provider = std::make_shared<SdkMeterProvider>(
      SdkMeterProvider::Options{{{"service.name", std::string("morvex")},
                                 {"service.version", std::string("v1 (abc): \"quoted\"")},
                                 {"host.name", std::string("")}},
                                {reader},
                                3});
  AwkwardPage() {
    auto meter = provider->meter("api", "1.2.3");
    auto c = *meter->int64Counter("kvj_requests", {"Total \\ requests\nsecond line", "1", {}});
    c->add(1, {{"path", std::string("/q\"uote\\back\nslash")}});
    c->add(1, {{"path", std::string("/bad\xff\xfeutf8")}});
    c->add(1, {{"9key", std::string("x")}, {"dotted.key", int64_t{7}}, {"dotted_key", true}});
    c->add(1, {{"path", std::string("/overflow1")}});
    c->add(1, {{"path", std::string("/overflow2")}});
    auto h = *meter->float64Histogram("http.server.duration", {"Durations", "s", {}});
    h->record(0.0035, {{"route", std::string("/a")}});
    h->record(12, {{"route", std::string("/b")}});
    auto g = *provider->meter("other")->float64Gauge("load", {"Load", "1", {}});
    g->record(0.25);
    auto u =
        *provider->meter("other")->int64UpDownCounter("in_flight", {"In flight", "{request}", {}});
    u->add(-2);
  }
};

TEST(PrometheusText, AwkwardContentStillParses) {
  AwkwardPage page;
  const std::string text = page.reader->render();
  EXPECT_THAT(checkExposition(text), ::testing::IsEmpty()) << text;
  EXPECT_THAT(text, HasSubstr(R"(path="/q\"uote\\back\nslash")"));
  EXPECT_THAT(text, HasSubstr("path=\"/bad\xEF\xBF\xBD\xEF\xBF\xBDutf8\""));
  EXPECT_THAT(text, HasSubstr(R"(dotted_key="7;true",key_9key="x")"));
  EXPECT_THAT(
      text,
      HasSubstr(
          R"(kvj_requests_total{otel_metric_overflow="true",otel_scope_name="api",otel_scope_version="1.2.3"} 2)"));
  EXPECT_THAT(text, HasSubstr("# HELP kvj_requests_total Total \\\\ requests\\nsecond line\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE http_server_duration_seconds histogram\n"));
  EXPECT_THAT(text,
              HasSubstr("load_ratio{otel_scope_name=\"other\",otel_scope_version=\"\"} 0.25\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE in_flight gauge\n"));
  EXPECT_THAT(text, HasSubstr("in_flight{otel_scope_name=\"other\",otel_scope_version=\"\"} -2\n"));
  EXPECT_THAT(
      text,
      HasSubstr(
          R"(target_info{host_name="",service_name="morvex",service_version="v1 (abc): \"quoted\""} 1)"));
  for (const char* name : {"process_cpu_seconds_total", "process_resident_memory_bytes",
                           "process_virtual_memory_bytes", "process_start_time_seconds",
                           "process_open_fds", "process_max_fds"}) {
    EXPECT_THAT(text, HasSubstr(std::string("\n# TYPE ") + name + " ")) << name;
  }
}

TEST(PrometheusText, AfterShutdownOnlyTheProcessIsShown) {
  AwkwardPage page;
  EXPECT_FALSE(page.provider->shutdown(RequestContext::background()));
  const std::string text = page.reader->render();
  EXPECT_THAT(text, Not(HasSubstr("kvj_")));
  EXPECT_THAT(text, Not(HasSubstr("target_info")));
  EXPECT_THAT(text, HasSubstr("process_open_fds"));
  EXPECT_THAT(checkExposition(text), ::testing::IsEmpty());
}

// promtool is searched on PATH, then in $MORVEX_PROMTOOL, then where the prometheus package
// unpacked by hand puts it.
std::string findPromtool() {
  if (const char* env = std::getenv("MORVEX_PROMTOOL"); env && access(env, X_OK) == 0) return env;
  if (std::system("command -v promtool > /dev/null 2>&1") == 0) return "promtool";
  if (access("/opt/prom/usr/bin/promtool", X_OK) == 0) return "/opt/prom/usr/bin/promtool";
  return "";
}

TEST(PrometheusText, PromtoolAcceptsThePage) {
  const std::string promtool = findPromtool();
  if (promtool.empty()) {
    GTEST_SKIP() << "promtool not found (Debian package \"prometheus\", or set MORVEX_PROMTOOL)";
  }
  AwkwardPage page;
  const std::string dir = ::testing::TempDir();
  const std::string file = dir + "metrics_page_" + std::to_string(getpid()) + ".txt";
  const std::string out = file + ".out";
  std::ofstream(file) << page.reader->render();
  const int rc =
      std::system((promtool + " check metrics < " + file + " > " + out + " 2>&1").c_str());
  std::stringstream said;
  said << std::ifstream(out).rdbuf();
  std::remove(file.c_str());
  std::remove(out.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << said.str();
}

}  // namespace
}  // namespace platform::metrics
