#include "components/processor/spancountprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/internal/countprocessor/counttest/counttest.h"
#include "components/processor/spancountprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::spancountprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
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
  const std::string h = R"({"h":"x"} )";
  const Case cases[] = {
      {"{}", {h + "{}=3"}, {}},
      {"{attributes: {kind: trace_kind}}", {h + R"({"kind":"client"}=1 {"kind":"server"}=2)"}, {}},
      {R"({ottl_match: 'kind == SPAN_KIND_SERVER', ottl_attributes: {n: 'name'}})",
       {h + R"({"n":"a"}=1 {"n":"c"}=1)"},
       {}},
      {"{match: 'span_duration_ms == 2'}", {h + "{}=1"}, {}},
      {"{match: 'trace_kind'}", {}, V(3, "Error while matching span")},
      {R"({ottl_match: 'name + 1 > 0'})", {}, V(3, "Error while matching OTTL span")},
  };
  for (const auto& c : cases) {
    countprocessor::counttest::Harness<spanCountProcessor, Config> harness(c.yaml);
    harness.feed(kTraces);
    harness.p->sendMetrics(RequestContext::background());
    EXPECT_EQ(harness.flushed("span.count", "{spans}", "spancount"), c.counts) << c.yaml;
    EXPECT_EQ(harness.messages(), c.logged) << c.yaml;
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
