#include "components/processor/spancountprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/processor/spancountprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::spancountprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
namespace log = platform::log;
using componenttest::Recorder;
using platform::Error;

const std::string kTraces =
    R"({"resourceSpans":[{"resource":{"attributes":[{"key":"h","value":{"stringValue":"x"}}]},)"
    R"("scopeSpans":[{"spans":[)"
    R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708","name":"a","kind":2,)"
    R"("startTimeUnixNano":"1000000","endTimeUnixNano":"3000000"},)"
    R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060709","name":"b","kind":3},)"
    R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"010203040506070a","name":"c","kind":2}]}]}]})";

TEST(SpanCount, CountsSpansInEitherVariant) {
  using V = std::vector<std::string>;
  struct Case {
    const char* yaml;
    V counts;
    V logged;
  };
  const Case cases[] = {
      {"{}", {"-=3"}, {}},
      {"{attributes: {kind: trace_kind}}", {"client=1", "server=2"}, {}},
      {R"({ottl_match: 'kind == SPAN_KIND_SERVER', ottl_attributes: {n: 'name'}})",
       {"-=1", "-=1"},
       {}},
      {"{match: 'span_duration_ms == 2'}", {"-=1"}, {}},
      {"{match: 'trace_kind'}", {}, V(3, "Error while matching span")},
      {R"({ottl_match: 'name + 1 > 0'})", {}, V(3, "Error while matching OTTL span")},
  };
  for (const auto& c : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, c.yaml).ok()) << c.yaml;
    cfg.Route = "r";
    auto route = std::make_shared<Recorder>();
    auto next = std::make_shared<Recorder>();
    const routereceiver::RouteTable routes({{"r", {.name = "r", .metricConsumer = route}}});
    auto sink = std::make_shared<log::MemorySink>();
    component::ProcessorSettings set;
    set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
    auto p = spanCountProcessor::create(set, cfg, routes, next);
    ASSERT_TRUE(p.ok()) << p.error().text();
    auto td = platform::otlpjson::decodeTraces(kTraces, std::make_shared<pdata::Arena>());
    ASSERT_TRUE(td.ok());
    const std::string before = (*td)->SerializeAsString();
    ASSERT_TRUE((*p)->consumeTraces(RequestContext::background(), std::move(*td)).ok());
    EXPECT_EQ(next->traces.at(0)->SerializeAsString(), before);
    (*p)->sendMetrics(RequestContext::background());
    V counts;
    for (const auto& md : route->metrics) {
      for (const auto& m : md->resource_metrics(0).scope_metrics(0).metrics()) {
        EXPECT_EQ(md->resource_metrics(0).scope_metrics(0).scope().name(), "spancount");
        EXPECT_EQ(m.name(), "span.count");
        EXPECT_EQ(m.unit(), "{spans}");
        const auto& point = m.gauge().data_points(0);
        const auto* k = pdata::getAttribute(point.attributes(), "kind");
        counts.push_back((k ? k->string_value() : "-") + "=" + std::to_string(point.as_int()));
      }
    }
    EXPECT_EQ(counts, c.counts) << c.yaml;
    EXPECT_EQ(componenttest::logField(sink->lines(), "message"), c.logged) << c.yaml;
  }
}

TEST(SpanCountFactory, DescribesTheType) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "spancount");
  EXPECT_EQ(f->TracesStability(), component::Stability::Alpha);
  EXPECT_EQ(f->LogsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Undefined);
  const auto defaults = f->CreateDefaultConfig();
  const auto& d = dynamic_cast<const Config&>(*defaults);
  EXPECT_EQ(d.MetricName, "span.count");
  EXPECT_EQ(d.MetricUnit, "{spans}");
  componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");
}

}  // namespace
}  // namespace morvex::components::spancountprocessor
