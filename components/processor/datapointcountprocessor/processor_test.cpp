#include "components/processor/datapointcountprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/processor/datapointcountprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::datapointcountprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
namespace log = platform::log;
using componenttest::Recorder;
using platform::Error;

// Every kind of point; two resources with the same attributes.
const std::string kMetrics =
    R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"h","value":{"stringValue":"x"}}]},)"
    R"("scopeMetrics":[{"metrics":[)"
    R"({"name":"g","gauge":{"dataPoints":[{"asInt":"1","attributes":[{"key":"k","value":{"stringValue":"a"}}]},)"
    R"({"asInt":"5","attributes":[{"key":"k","value":{"stringValue":"a"}}]}]}},)"
    R"({"name":"s","sum":{"dataPoints":[{"asDouble":2.5,"attributes":[{"key":"k","value":{"stringValue":"b"}}]}]}},)"
    R"({"name":"h","histogram":{"dataPoints":[{"count":"1"}]}},)"
    R"({"name":"e","exponentialHistogram":{"dataPoints":[{"count":"1"}]}},)"
    R"({"name":"q","summary":{"dataPoints":[{"count":"1"}]}},{"name":"empty"}]}]},)"
    R"({"resource":{"attributes":[{"key":"h","value":{"stringValue":"x"}}]},)"
    R"("scopeMetrics":[{"metrics":[{"name":"g","gauge":{"dataPoints":[{"asInt":"3","attributes":[{"key":"k","value":{"stringValue":"a"}}]}]}}]}]}]})";

// The flushed counts as "attributes=count", and the lines logged.
std::pair<std::vector<std::string>, std::vector<std::string>> count(std::string_view yaml) {
  Config cfg;
  Error e = componenttest::unmarshalYaml(cfg, yaml);
  EXPECT_TRUE(e.ok()) << e.text();
  cfg.Route = "r";
  auto route = std::make_shared<Recorder>();
  auto next = std::make_shared<Recorder>();
  const routereceiver::RouteTable routes({{"r", {.name = "r", .metricConsumer = route}}});
  auto sink = std::make_shared<log::MemorySink>();
  component::ProcessorSettings set;
  set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
  auto p = metricCountProcessor::create(set, cfg, routes, next);
  EXPECT_TRUE(p.ok()) << p.error().text();
  auto md = platform::otlpjson::decodeMetrics(kMetrics, std::make_shared<pdata::Arena>());
  EXPECT_TRUE(md.ok());
  const std::string before = (*md)->SerializeAsString();
  EXPECT_TRUE((*p)->consumeMetrics(RequestContext::background(), std::move(*md)).ok());
  EXPECT_EQ(next->metrics.at(0)->SerializeAsString(), before);
  (*p)->sendMetrics(RequestContext::background());
  std::vector<std::string> counts;
  for (const auto& out : route->metrics) {
    for (const auto& rm : out->resource_metrics()) {
      EXPECT_EQ(rm.scope_metrics(0).scope().name(), "datapointcount");
      for (const auto& m : rm.scope_metrics(0).metrics()) {
        EXPECT_EQ(m.name(), "datapoint.count");
        EXPECT_EQ(m.unit(), "{datapoints}");
        const auto& p = m.gauge().data_points(0);
        const auto* k = pdata::getAttribute(p.attributes(), "k");
        counts.push_back((k ? k->string_value() : "-") + "=" + std::to_string(p.as_int()));
      }
    }
  }
  return {counts, componenttest::logField(sink->lines(), "message")};
}

TEST(DatapointCount, CountsEveryKindOfPoint) {
  using V = std::vector<std::string>;
  struct Case {
    const char* yaml;
    V counts;
    V logged;
  };
  const Case cases[] = {
      {"{}", {"-=7"}, {}},
      {"{attributes: {k: attributes.k}}", {"a=3", "b=1", "-=3"}, {}},
      {R"({ottl_attributes: {k: 'attributes["k"]'}})", {"a=3", "b=1", "-=3"}, {}},
      {R"({ottl_match: 'metric.name == "g"'})", {"-=3"}, {}},
      {"{match: 'metric_name == \"s\"'}", {"-=1"}, {}},
      // Not a boolean for the points without "k" == "a": logged once per failing point, the
      // others still counted.
      {"{match: 'attributes.k == \"a\" || attributes.k'}",
       {"-=3"},
       V(4, "Error while matching datapoint")},
      {R"({ottl_match: 'attributes["k"] + 1 > 0'})",
       {},
       V(7, "Error while matching OTTL datapoint")},
  };
  for (const auto& c : cases) {
    auto [counts, logged] = count(c.yaml);
    EXPECT_EQ(counts, c.counts) << c.yaml;
    EXPECT_EQ(logged, c.logged) << c.yaml;
  }
}

TEST(DatapointCountFactory, DescribesTheType) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "datapointcount");
  EXPECT_EQ(f->MetricsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->LogsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);
  EXPECT_EQ(f->CreateDefaultConfig()->describe(),
            "{Route: MetricName:datapoint.count MetricUnit:{datapoints} Interval:1m0s Match:<nil> "
            "OTTLMatch:<nil> Attributes:<nil> OTTLAttributes:<nil>}");
  componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");
}

}  // namespace
}  // namespace morvex::components::datapointcountprocessor
