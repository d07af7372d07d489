// The processor through the service's transform road: request body in, status and body out.
#include <gtest/gtest.h>
#include <simdjson.h>

#include "api/apitest/apitest.h"
#include "components/processor/removeemptyvaluesprocessor/factory.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::removeemptyvaluesprocessor {
namespace {

namespace pdata = platform::pdata;

using api::apitest::Answer;

// The transform road with this processor type registered.
constexpr auto road = api::apitest::roadOf<NewFactory>;

std::vector<std::string> keysOf(const pdata::KeyValues& kvs) {
  std::vector<std::string> out;
  for (const auto& kv : kvs) out.emplace_back(kv.key());
  return out;
}

constexpr const char* kAttrs =
    R"([{"key":"keep","value":{"stringValue":"x"}},{"key":"null","value":{}},)"
    R"({"key":"na","value":{"stringValue":"N/A"}},{"key":"m","value":{"kvlistValue":{"values":[)"
    R"({"key":"n","value":{}}]}}}])";

constexpr const char* kChain =
    R"([{"type":"removeemptyvalues","params":{"remove_empty_maps":true,)"
    R"("empty_string_values":["n/a"],"exclude_keys":["resource.null"]}}])";

TEST(RemoveEmptyTransform, CleansEverySignal) {
  const std::vector<std::string> cleaned = {"keep"};
  const std::vector<std::string> resource = {"keep", "null"};  // spared by the exclusion

  Answer logs = road().transform<api::logsAPI>(
      std::string(R"({"resourceLogs":[{"resource":{"attributes":)") + kAttrs +
          R"(},"scopeLogs":[{"logRecords":[{"attributes":)" + kAttrs +
          R"(,"body":{"stringValue":"n/A"}}]}]}]})",
      kChain);
  ASSERT_EQ(logs.status, 200) << logs.message;
  auto lb = platform::otlpjson::decodeLogs(logs.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(lb.ok()) << lb.error().text();
  EXPECT_EQ(keysOf((*lb)->resource_logs(0).resource().attributes()), resource);
  const auto& record = (*lb)->resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(keysOf(record.attributes()), cleaned);
  EXPECT_EQ(record.body().value_case(), pdata::AnyValue::VALUE_NOT_SET);

  Answer traces = road().transform<api::traceAPI>(
      std::string(R"({"resourceSpans":[{"resource":{"attributes":)") + kAttrs +
          R"(},"scopeSpans":[{"spans":[{"traceId":"0102030405060708090a0b0c0d0e0f10",)"
          R"("spanId":"0102030405060708","name":"s","attributes":)" +
          kAttrs + "}]}]}]}",
      kChain);
  ASSERT_EQ(traces.status, 200) << traces.message;
  auto tb = platform::otlpjson::decodeTraces(traces.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(tb.ok()) << tb.error().text();
  EXPECT_EQ(keysOf((*tb)->resource_spans(0).resource().attributes()), resource);
  EXPECT_EQ(keysOf((*tb)->resource_spans(0).scope_spans(0).spans(0).attributes()), cleaned);

  Answer metrics = road().transform<api::metricsAPI>(
      std::string(R"({"resourceMetrics":[{"resource":{"attributes":)") + kAttrs +
          R"(},"scopeMetrics":[{"metrics":[{"name":"g","gauge":{"dataPoints":[{"asDouble":1,)"
          R"("attributes":)" +
          kAttrs + "}]}}]}]}]}",
      kChain);
  ASSERT_EQ(metrics.status, 200) << metrics.message;
  auto mb = platform::otlpjson::decodeMetrics(metrics.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(mb.ok()) << mb.error().text();
  EXPECT_EQ(keysOf((*mb)->resource_metrics(0).resource().attributes()), resource);
  EXPECT_EQ(keysOf((*mb)
                       ->resource_metrics(0)
                       .scope_metrics(0)
                       .metrics(0)
                       .gauge()
                       .data_points(0)
                       .attributes()),
            cleaned);
}

TEST(RemoveEmptyTransform, AnExclusionWithoutKeyFailsDecoding) {
  Answer a = road().transform<api::logsAPI>(
      "{}", R"([{"type":"removeemptyvalues","params":{"exclude_keys":["body."]}}])");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("key part of (body.) must be non-zero in length"), std::string::npos)
      << a.message;
  EXPECT_NE(a.message.find("cannot unmarshal the configuration"), std::string::npos) << a.message;
}

}  // namespace
}  // namespace morvex::components::removeemptyvaluesprocessor
