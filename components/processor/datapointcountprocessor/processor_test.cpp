#include "components/processor/datapointcountprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/internal/countprocessor/counttest/counttest.h"
#include "components/processor/datapointcountprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::datapointcountprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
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

// The flushed counts and the messages logged.
std::pair<std::vector<std::string>, std::vector<std::string>> count(std::string_view yaml) {
  countprocessor::counttest::Harness<metricCountProcessor, Config> h(yaml);
  h.feed(kMetrics);
  h.p->sendMetrics(RequestContext::background());
  return {h.flushed("datapoint.count", "{datapoints}", "datapointcount"), h.messages()};
}

TEST(DatapointCount, CountsEveryKindOfPoint) {
  using V = std::vector<std::string>;
  struct Case {
    const char* yaml;
    V counts;
    V logged;
  };
  const std::string h = R"({"h":"x"} )";
  const Case cases[] = {
      {"{}", {h + "{}=7"}, {}},
      {"{attributes: {k: attributes.k}}", {h + R"({"k":"a"}=3 {"k":"b"}=1 {}=3)"}, {}},
      {R"({ottl_attributes: {k: 'attributes["k"]'}})", {h + R"({"k":"a"}=3 {"k":"b"}=1 {}=3)"}, {}},
      {R"({ottl_match: 'metric.name == "g"'})", {h + "{}=3"}, {}},
      {"{match: 'metric_name == \"s\"'}", {h + "{}=1"}, {}},
      // Not a boolean for the points without "k" == "a": logged once per failing point, the
      // others still counted.
      {"{match: 'attributes.k == \"a\" || attributes.k'}",
       {h + "{}=3"},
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
