#include "components/processor/logcountprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/internal/countprocessor/counttest/counttest.h"
#include "components/processor/logcountprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::logcountprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
namespace log = platform::log;
using componenttest::Recorder;
using platform::Error;

// Two resources with the same attributes in another order, and a third; records with "level".
const char* kLogs =
    R"({"resourceLogs":[)"
    R"({"resource":{"attributes":[{"key":"a","value":{"stringValue":"1"}},{"key":"b","value":{"intValue":"2"}}]},)"
    R"("scopeLogs":[{"logRecords":[{"attributes":[{"key":"level","value":{"stringValue":"error"}}]},)"
    R"({"attributes":[{"key":"level","value":{"stringValue":"info"}}]}]}]},)"
    R"({"resource":{"attributes":[{"key":"b","value":{"intValue":"2"}},{"key":"a","value":{"stringValue":"1"}}]},)"
    R"("scopeLogs":[{"logRecords":[{"attributes":[{"key":"level","value":{"stringValue":"error"}}]}]}]},)"
    R"({"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}}]}]}]})";

using Fixture = countprocessor::counttest::Harness<logCountProcessor, Config>;

TEST(LogCount, CountsByResourceAndAttributeSetInEitherVariant) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // No keys: OTTL, every record under one empty attribute set per resource.
      {"{}", {R"({"a":"1","b":2} {}=3)", R"({} {}=1)"}},
      {R"({ottl_match: 'attributes["level"] != nil', ottl_attributes: {l: 'attributes["level"]'}})",
       {R"({"a":"1","b":2} {"l":"error"}=2 {"l":"info"}=1)"}},
      {"{attributes: {l: attributes.level}}",
       {R"({"a":"1","b":2} {"l":"error"}=2 {"l":"info"}=1)", R"({} {}=1)"}},
      {"{match: 'attributes.level == \"error\"'}", {R"({"a":"1","b":2} {}=2)"}},
      // Settings the check would refuse still make a processor.
      {R"({match: 'attributes.level == "info"', ottl_attributes: {l: 'attributes["level"]'}})",
       {R"({"a":"1","b":2} {}=1)"}},
      {R"({ottl_match: 'attributes["level"] == "info"', attributes: {l: attributes.level}})",
       {R"({"a":"1","b":2} {"l":"error"}=2 {"l":"info"}=1)", R"({} {}=1)"}},
      {R"({match: 'attributes.level == "info"', ottl_match: 'false'})",
       {R"({"a":"1","b":2} {}=1)"}},
  };
  for (const auto& [yaml, want] : cases) {
    Fixture f(yaml);
    f.feed(kLogs);
    f.p->sendMetrics(RequestContext::background());
    EXPECT_EQ(f.flushed("log.count", "{logs}", "logcount"), want) << yaml;
    EXPECT_TRUE(f.sink->lines().empty()) << yaml;
  }
}

TEST(LogCount, TheFlushShapeAndItsCounter) {
  Fixture f("{metric_name: n, metric_unit: u}");
  f.p->sendMetrics(RequestContext::background());  // nothing counted: nothing sent
  EXPECT_TRUE(f.route->metrics.empty());
  f.feed(kLogs);
  f.p->sendMetrics(RequestContext::background());
  ASSERT_EQ(f.route->metrics.size(), 1u);
  const auto& sm = f.route->metrics[0]->resource_metrics(0).scope_metrics(0);
  EXPECT_EQ(sm.scope().name(), "logcount");
  EXPECT_EQ(sm.scope().version(), "");
  const auto& m = sm.metrics(0);
  EXPECT_EQ(m.name(), "n");
  EXPECT_EQ(m.unit(), "u");
  EXPECT_EQ(m.description(), "");
  ASSERT_TRUE(m.has_gauge());
  EXPECT_EQ(m.gauge().data_points(0).as_int(), 3);
  EXPECT_GT(m.gauge().data_points(0).time_unix_nano(), 0u);
  EXPECT_EQ(m.gauge().data_points(0).start_time_unix_nano(), 0u);
  f.p->sendMetrics(RequestContext::background());  // the flush emptied the counter
  EXPECT_EQ(f.route->metrics.size(), 1u);
}

TEST(LogCount, ARefusedHandOverIsLoggedAndTheCountsDropped) {
  Fixture f("{}", &routereceiver::routes());
  f.feed(kLogs);
  f.p->sendMetrics(RequestContext::background());
  f.p->sendMetrics(RequestContext::background());
  const auto lines = f.sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("level":"error")"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("message":"Failed to send metrics","error":"route not defined")"),
            std::string::npos)
      << lines[0];
}

TEST(LogCount, TheFlushTaskTicksUntilShutdown) {
  Fixture f("{interval: 10ms}");
  componenttest::EmptyHost host;
  ASSERT_TRUE(f.p->start(RequestContext::background(), host).ok());
  f.feed(kLogs);
  for (int i = 0; i < 500 && f.route->metrics.empty(); ++i) absl::SleepFor(absl::Milliseconds(2));
  ASSERT_TRUE(f.p->shutdown(RequestContext::background()).ok());
  EXPECT_EQ(f.flushed("log.count", "{logs}", "logcount"),
            (std::vector<std::string>{R"({"a":"1","b":2} {}=3)", R"({} {}=1)"}));

  // Shut down at once after the start (no wait for a whole interval), with counts that are
  // dropped; an interval that is not positive never ticks.
  for (const char* yaml : {"{interval: 1h}", "{interval: 0s}", "{interval: -1s}"}) {
    Fixture g(yaml);
    ASSERT_TRUE(g.p->start(RequestContext::background(), host).ok()) << yaml;
    g.feed(kLogs);
    const absl::Time before = absl::Now();
    ASSERT_TRUE(g.p->shutdown(RequestContext::background()).ok());
    EXPECT_LT(absl::Now() - before, absl::Seconds(1)) << yaml;
    EXPECT_TRUE(g.route->metrics.empty()) << yaml;
  }
  Fixture never("{}");
  EXPECT_TRUE(never.p->shutdown(RequestContext::background()).ok());  // without a start
}

TEST(LogCount, MatchErrorsAndTheNextConsumersAnswer) {
  Fixture ottl(R"({ottl_match: 'attributes["level"] + 1 > 0'})");
  ottl.feed(kLogs);
  EXPECT_EQ(ottl.sink->lines().size(), 4u);  // one per record
  EXPECT_NE(ottl.sink->lines()[0].find(R"("message":"Error while matching OTTL log")"),
            std::string::npos);
  Fixture silent("{match: 'body.x.y == 1'}");  // fails to run on every record: no match, no line
  silent.feed(kLogs);
  EXPECT_TRUE(silent.sink->lines().empty());
  silent.p->sendMetrics(RequestContext::background());
  EXPECT_TRUE(silent.route->metrics.empty());

  silent.next->answer = platform::errors::make("full");
  auto ld = platform::otlpjson::decodeLogs(kLogs, std::make_shared<pdata::Arena>());
  EXPECT_EQ(silent.p->consumeLogs(RequestContext::background(), std::move(*ld)).text(), "full");
}

TEST(LogCount, ConfigurationAndFactory) {
  const std::pair<const char*, const char*> checks[] = {
      {"{}", ""},
      {"{match: a, attributes: {}}", ""},
      {"{ottl_match: a, ottl_attributes: {}}", ""},
      {"{match: a, ottl_match: b, attributes: {}, ottl_attributes: {}}",
       "only one of match and ottl_match can be set"},
      {"{attributes: {}, ottl_attributes: {}}",
       "only one of attributes and ottl_attributes can be set"},
      {"{match: a, ottl_attributes: {}}", "cannot use match with ottl_attributes"},
      {"{ottl_match: a, attributes: {}}", "cannot use ottl_match with attributes"},
      {"{interval: -1s, route: x}", ""},
  };
  for (const auto& [yaml, want] : checks) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.Validate().text(), want) << yaml;
  }
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "logcount");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);
  const auto defaults = f->CreateDefaultConfig();
  const auto& d = dynamic_cast<const Config&>(*defaults);
  EXPECT_EQ(d.MetricName, "log.count");
  EXPECT_EQ(d.MetricUnit, "{logs}");
  EXPECT_EQ(d.Interval, absl::Minutes(1));
  EXPECT_EQ(d.Route, "");
  componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");

  auto next = std::make_shared<Recorder>();
  const std::pair<const char*, const char*> refused[] = {
      {"{match: 'a =='}", "invalid match expression: "},
      {"{attributes: {k: '(('}}",
       "invalid attribute expression: failed to create expression for k: "},
      {"{ottl_match: 'attributes['}", "invalid match expression: "},
      {"{ottl_attributes: {k: 'Nope('}}",
       "invalid attribute expression: failed to create expr for attribute \"k\": "},
  };
  for (const auto& [yaml, want] : refused) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    auto made = f->CreateLogs(RequestContext::background(), {}, cfg, next);
    ASSERT_FALSE(made.ok()) << yaml;
    EXPECT_EQ(made.error().text().rfind(want, 0), 0u) << made.error().text();
  }
  auto made = f->CreateLogs(RequestContext::background(), {}, Config{}, next);
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE((*made)->Capabilities().MutatesData);
}

}  // namespace
}  // namespace morvex::components::logcountprocessor
