#include "components/processor/metricextractprocessor/processor.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "components/processor/metricextractprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"

namespace morvex::components::metricextractprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
namespace log = platform::log;
using componenttest::Recorder;

// One record per value of "v"; the first record has a time, the second only an observed time.
std::string logsWith(const std::vector<std::string>& values) {
  std::string records;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) records += ",";
    records += R"({"attributes":[{"key":"v","value":)" + values[i] +
               R"(},{"key":"i","value":{"intValue":")" + std::to_string(i) + R"("}}])";
    if (i == 0) records += R"(,"timeUnixNano":"1000")";
    if (i == 1) records += R"(,"observedTimeUnixNano":"2000")";
    records += "}";
  }
  return R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h"}}]},)"
         R"("scopeLogs":[{"logRecords":[)" +
         records + "]}]}]}";
}

struct Outcome {
  std::vector<pdata::MetricsData> metrics;
  std::vector<std::string> lines;
  std::string forwarded;
};

Outcome run(std::string_view yaml, const std::string& logs) {
  Config cfg;
  Error e = componenttest::unmarshalYaml(cfg, yaml);
  EXPECT_TRUE(e.ok()) << e.text();
  cfg.Route = "r";
  auto recorder = std::make_shared<Recorder>();
  const routereceiver::RouteTable routes({{"r", {.name = "r", .metricConsumer = recorder}}});
  auto sink = std::make_shared<log::MemorySink>();
  component::ProcessorSettings set;
  set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
  auto p = createLogsProcessor(set, cfg, routes);
  EXPECT_TRUE(p.ok()) << p.error().text();
  auto ld = platform::otlpjson::decodeLogs(logs, std::make_shared<pdata::Arena>());
  EXPECT_TRUE(ld.ok()) << ld.error().text();
  const std::string before = pdata::identityKey(**ld);
  auto out = (*p)->processLogs(RequestContext::background(), std::move(*ld));
  EXPECT_TRUE(out.ok());
  Outcome r{std::move(recorder->metrics), sink->lines(), pdata::identityKey(**out)};
  EXPECT_EQ(r.forwarded, before) << "the logs pass unchanged";
  return r;
}

// The points' values as text ("i:42", "d:4.2"), each with its time and its "k" attribute.
std::vector<std::string> points(const Outcome& r) {
  std::vector<std::string> out;
  for (const auto& md : r.metrics) {
    for (const auto& rm : md->resource_metrics()) {
      for (const auto& m : rm.scope_metrics(0).metrics()) {
        const auto& list = m.has_sum() ? m.sum().data_points() : m.gauge().data_points();
        for (const auto& p : list) {
          pdata::Scratch<pdata::AnyValue> asDouble;
          asDouble->set_double_value(p.as_double());
          std::string s = p.value_case() == pdata::NumberDataPoint::kAsInt
                              ? "i:" + std::to_string(p.as_int())
                              : "d:" + pdata::asText(*asDouble);
          absl::StrAppend(&s, "@", p.time_unix_nano() > 1000000 ? 9 : p.time_unix_nano());
          if (const auto* k = pdata::getAttribute(p.attributes(), "k"))
            absl::StrAppend(&s, "#", pdata::asText(*k));
          out.push_back(s);
        }
      }
    }
  }
  return out;
}

// "message|error" of every line.
std::vector<std::string> logged(const Outcome& r) {
  const auto messages = componenttest::logField(r.lines, "message");
  const auto errors = componenttest::logField(r.lines, "error");
  std::vector<std::string> out;
  for (size_t i = 0; i < messages.size(); ++i) out.push_back(messages[i] + "|" + errors[i]);
  return out;
}

const std::vector<std::string> kValues = {
    R"({"intValue":"42"})",   R"({"stringValue":"42"})", R"({"stringValue":"4.2"})",
    R"({"doubleValue":3.9})", R"({"doubleValue":-3.9})", R"({"boolValue":true})",
};

TEST(MetricExtract, ExpressionValuesByMetricType) {
  // Times: the record's time (1000), 0 without one; "@9" marks the current time.
  Outcome ints =
      run("{extract: attributes.v, metric_type: gauge_int, attributes: {k: attributes.i}}",
          logsWith(kValues));
  EXPECT_EQ(points(ints),
            (std::vector<std::string>{"i:42@1000#0", "i:42@0#1", "i:3@0#3", "i:-3@0#4"}));
  EXPECT_EQ(logged(ints), (std::vector<std::string>{
                              "Failed to extract data point|failed to convert string to int: 4.2",
                              "Failed to extract data point|invalid value type: bool"}));
  const auto& m = ints.metrics.at(0)->resource_metrics(0);
  EXPECT_EQ(pdata::asText(*pdata::getAttribute(m.resource().attributes(), "host")), "h");
  EXPECT_EQ(m.scope_metrics(0).scope().name(), "metricextract");
  EXPECT_EQ(m.scope_metrics(0).metrics(0).name(), "extracted.metric");
  EXPECT_EQ(m.scope_metrics(0).metrics(0).unit(), "{units}");
  EXPECT_TRUE(m.scope_metrics(0).metrics(0).has_gauge());

  Outcome doubles = run("{extract: attributes.v, metric_type: counter_double, metric_name: n}",
                        logsWith(kValues));
  EXPECT_EQ(points(doubles),
            (std::vector<std::string>{"d:42@1000", "d:42@0", "d:4.2@0", "d:3.9@0", "d:-3.9@0"}));
  const auto& sum = doubles.metrics.at(0)->resource_metrics(0).scope_metrics(0).metrics(0);
  ASSERT_TRUE(sum.has_sum());
  EXPECT_EQ(sum.sum().aggregation_temporality(), 0);
  EXPECT_FALSE(sum.sum().is_monotonic());

  Outcome bogus =
      run("{extract: attributes.v, metric_type: bogus}", logsWith({R"({"intValue":"1"})"}));
  EXPECT_TRUE(bogus.metrics.empty());
  EXPECT_EQ(logged(bogus),
            (std::vector<std::string>{"Failed to extract data point|invalid metric type: bogus"}));
}

TEST(MetricExtract, OTTLValuesByMetricType) {
  const std::string values =
      logsWith({R"({"intValue":"42"})", R"({"stringValue":"42"})", R"({"stringValue":"4.2"})",
                R"({"doubleValue":3.9})", R"({"doubleValue":-3.9})", R"({"boolValue":true})",
                R"({"intValue":"7"})"});
  // The last record reads a missing attribute: no point and no line.
  Outcome ints =
      run(R"({ottl_extract: 'attributes["v"]', metric_type: counter_int, )"
          R"(ottl_match: 'attributes["i"] != 6', ottl_attributes: {k: 'attributes["i"]'}})",
          values);
  // Times: the record's time, else its observed time, else now ("@9").
  EXPECT_EQ(points(ints),
            (std::vector<std::string>{"i:42@1000#0", "i:42@2000#1", "i:3@9#3", "i:-3@9#4"}));
  EXPECT_EQ(logged(ints), (std::vector<std::string>{
                              "Failed when parsing integer.|failed to convert string to int: 4.2",
                              "Failed when parsing integer.|invalid value type: bool"}));

  Outcome doubles = run(R"({ottl_extract: 'attributes["v"]'})", values);
  EXPECT_EQ(points(doubles), (std::vector<std::string>{"d:42@1000", "d:42@2000", "d:4.2@9",
                                                       "d:3.9@9", "d:-3.9@9", "d:7@9"}));
  EXPECT_EQ(logged(doubles),
            (std::vector<std::string>{"Failed when parsing float.|invalid value type: bool"}));

  Outcome missing = run(R"({ottl_extract: 'attributes["nope"]'})", values);
  EXPECT_TRUE(missing.metrics.empty());
  EXPECT_TRUE(missing.lines.empty());

  // A type outside the four: the metric goes out with its name and unit but no data.
  Outcome bogus = run(R"({ottl_extract: 'attributes["v"]', metric_type: bogus})", values);
  ASSERT_EQ(bogus.metrics.size(), 1u);
  const auto& m = bogus.metrics[0]->resource_metrics(0).scope_metrics(0).metrics(0);
  EXPECT_EQ(m.name(), "extracted.metric");
  EXPECT_EQ(m.data_case(), pdata::Metric::DATA_NOT_SET);
}

TEST(MetricExtract, ResourcesAndMatching) {
  const std::string two =
      R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"a"}}]}]},)"
      R"({"resource":{},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"b"}}]}]}]})";
  // Equal resources stay two resources, in batch order.
  for (const char* yaml : {"{extract: '1'}", "{ottl_extract: '1'}"}) {
    Outcome r = run(yaml, two);
    ASSERT_EQ(r.metrics.size(), 1u) << yaml;
    EXPECT_EQ(r.metrics[0]->resource_metrics_size(), 2) << yaml;
  }
  // Nothing matches: no metrics, no hand-over.
  for (const char* yaml :
       {"{extract: '1', match: 'body == \"z\"'}",
        "{ottl_extract: '1', ottl_match: 'body == \"z\"'}", "{extract: '1', match: 'body.x.y'}"}) {
    Outcome r = run(yaml, two);
    EXPECT_TRUE(r.metrics.empty()) << yaml;
    EXPECT_TRUE(r.lines.empty()) << yaml;
  }
  // An OTTL match that fails to run is logged and skips the record.
  Outcome failing = run(R"({ottl_extract: '1', ottl_match: 'body + 1 > 0'})", two);
  EXPECT_TRUE(failing.metrics.empty());
  ASSERT_EQ(failing.lines.size(), 2u);
  EXPECT_EQ(logged(failing)[0].rfind("Failed when executing ottl match statement.|", 0), 0u);
}

TEST(MetricExtract, TheProcessWideRouteTableRefusesEveryRoute) {
  auto sink = std::make_shared<log::MemorySink>();
  component::ProcessorSettings set;
  set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
  Config cfg;
  cfg.Extract = "1";
  auto p = createLogsProcessor(set, cfg, routereceiver::routes());
  ASSERT_TRUE(p.ok());
  auto ld = platform::otlpjson::decodeLogs(logsWith({"{}"}), std::make_shared<pdata::Arena>());
  ASSERT_TRUE((*p)->processLogs(RequestContext::background(), std::move(*ld)).ok());
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(
      sink->lines()[0].find(R"("message":"Failed to send metrics","error":"route not defined")"),
      std::string::npos)
      << sink->lines()[0];
}

TEST(MetricExtractFactory, ChoosesTheVariantAndWrapsCompileErrors) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "metricextract");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);
  componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "invalid ottl_extract: "},  // value() takes exactly one argument
      {"{ottl_extract: x, ottl_match: 'a ==' }", "invalid ottl_match: "},
      {"{ottl_extract: body, ottl_attributes: {k: 'Nope('}}", "invalid ottl_attributes: "},
      {"{match: '1 +'}", "invalid match expression: "},
      {"{attributes: {k: '(('}}", "invalid attribute expression: "},
      {"{match: 'true'}", "invalid extract expression: "},  // "" handed on unchanged
      {"{extract: 'x ==', ottl_extract: 'attributes['}", "invalid extract expression: "},
      {"{extract: body, ottl_extract: 'attributes['}", nullptr},  // the OTTL settings are ignored
      {"{attributes: {k: body}, extract: '1'}", nullptr},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    auto p = createLogsProcessor({}, cfg, routereceiver::routes());
    if (want == nullptr) {
      EXPECT_TRUE(p.ok()) << yaml << ": " << p.error().text();
      EXPECT_NE(dynamic_cast<exprExtractProcessor*>(p->get()), nullptr) << yaml;
    } else {
      ASSERT_FALSE(p.ok()) << yaml;
      EXPECT_EQ(p.error().text().rfind(want, 0), 0u) << yaml << " -> " << p.error().text();
    }
  }
}

}  // namespace
}  // namespace morvex::components::metricextractprocessor
