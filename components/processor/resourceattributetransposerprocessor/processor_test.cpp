#include "components/processor/resourceattributetransposerprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/processor/resourceattributetransposerprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"

namespace morvex::components::resourceattributetransposerprocessor {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;

Config configOf(std::string_view yaml) {
  Config cfg;
  platform::Error e = componenttest::unmarshalYaml(cfg, yaml);
  EXPECT_TRUE(e.ok()) << e.text();
  return cfg;
}

// The attribute `key` as its JSON text, or "-" when absent.
std::string attr(const pdata::KeyValues& kvs, std::string_view key) {
  const pdata::AnyValue* v = pdata::getAttribute(kvs, key);
  return v == nullptr ? "-" : pdata::asText(*v);
}

const char* kLogs =
    R"({"resourceLogs":[)"
    R"({"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}},)"
    R"({"key":"tags","value":{"kvlistValue":{"values":[{"key":"a","value":{"arrayValue":{"values":[{"intValue":"1"}]}}}]}}}]},)"
    R"("scopeLogs":[{"logRecords":[{"attributes":[]},{"attributes":[{"key":"h","value":{"intValue":"7"}}]}]},)"
    R"({"logRecords":[{}]}]},)"
    R"({"resource":{"attributes":[{"key":"other","value":{"stringValue":"o"}}]},)"
    R"("scopeLogs":[{"logRecords":[{}]}]}]})";

TEST(Transposer, CopiesResourceAttributesOntoLogRecordsLackingThem) {
  auto ld = platform::otlpjson::decodeLogs(kLogs, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(ld.ok()) << ld.error().text();
  // The first operation with an existing `from` wins for a shared `to`; from == to copies as is.
  transposerProcessor p(
      configOf("operations: [{from: missing, to: h}, {from: host, to: h}, {from: other, to: h},"
               " {from: tags, to: tags}, {from: host, to: host}]"));
  auto out = p.processLogs(platform::RequestContext::background(), std::move(*ld));
  ASSERT_TRUE(out.ok());
  const auto& first = (*out)->resource_logs(0);
  const auto& r0 = first.scope_logs(0).log_records(0).attributes();
  EXPECT_EQ(attr(r0, "h"), "h1");
  EXPECT_EQ(attr(r0, "tags"), R"({"a":[1]})");  // a deep copy of the map
  EXPECT_EQ(attr(r0, "host"), "h1");
  EXPECT_EQ(attr(first.scope_logs(0).log_records(1).attributes(), "h"), "7");  // kept, any kind
  EXPECT_EQ(attr(first.scope_logs(1).log_records(0).attributes(), "h"), "h1");
  EXPECT_EQ(first.resource().attributes_size(), 2);  // the resource is unchanged
  const auto& second = (*out)->resource_logs(1).scope_logs(0).log_records(0).attributes();
  EXPECT_EQ(attr(second, "h"), "o");
  EXPECT_EQ(attr(second, "host"), "-");
}

TEST(Transposer, CopiesOntoDataPointsExceptExponentialHistograms) {
  const std::string point = R"({"attributes":[{"key":"x","value":{"boolValue":true}}]})";
  const std::string metrics =
      R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
      R"("scopeMetrics":[{"metrics":[)"
      R"({"name":"g","gauge":{"dataPoints":[)" +
      point +
      R"(,{"asInt":"1"}]}},)"
      R"({"name":"s","sum":{"dataPoints":[{"asDouble":1}]}},)"
      R"({"name":"h","histogram":{"dataPoints":[{"count":"1"}]}},)"
      R"({"name":"e","exponentialHistogram":{"dataPoints":[{"count":"1"}]}},)"
      R"({"name":"q","summary":{"dataPoints":[{"count":"1"}]}},{"name":"empty"}]}]}]})";
  auto md = platform::otlpjson::decodeMetrics(metrics, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(md.ok()) << md.error().text();
  transposerProcessor p(configOf("operations: [{from: host, to: x}]"));
  auto out = p.processMetrics(platform::RequestContext::background(), std::move(*md));
  ASSERT_TRUE(out.ok());
  const auto& ms = (*out)->resource_metrics(0).scope_metrics(0).metrics();
  EXPECT_EQ(attr(ms[0].gauge().data_points(0).attributes(), "x"), "true");
  EXPECT_EQ(attr(ms[0].gauge().data_points(1).attributes(), "x"), "h1");
  EXPECT_EQ(attr(ms[1].sum().data_points(0).attributes(), "x"), "h1");
  EXPECT_EQ(attr(ms[2].histogram().data_points(0).attributes(), "x"), "h1");
  EXPECT_EQ(attr(ms[3].exponential_histogram().data_points(0).attributes(), "x"), "-");
  EXPECT_EQ(attr(ms[4].summary().data_points(0).attributes(), "x"), "h1");
}

TEST(Transposer, NoOperationsLeaveTheBatchUnchanged) {
  auto ld = platform::otlpjson::decodeLogs(kLogs, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(ld.ok());
  const std::string before = pdata::identityKey(**ld);
  transposerProcessor p(configOf("{}"));
  auto out = p.processLogs(platform::RequestContext::background(), std::move(*ld));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(pdata::identityKey(**out), before);
}

TEST(TransposerFactory, DescribesTheTypeAndItsRecord) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "resourceattributetransposer");
  EXPECT_EQ(f->LogsStability(), component::Stability::Stable);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Stable);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);
  EXPECT_EQ(f->CreateDefaultConfig()->describe(), "{Operations:[]}");
  EXPECT_EQ(configOf("operations: [{from: a, to: b}]").describe(), "{Operations:[{From:a To:b}]}");
  Config bad;
  EXPECT_NE(componenttest::unmarshalYaml(bad, "operations: [{from: a, into: b}]")
                .text()
                .find("invalid keys: into"),
            std::string::npos);
  componenttest::expectRefusesForeignConfig(*f,
                                            "config was not of correct type for the processor: {}");
}

}  // namespace
}  // namespace morvex::components::resourceattributetransposerprocessor
