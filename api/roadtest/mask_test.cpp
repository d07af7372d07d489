// The processor through the service's transform road: request body in, status and body out.
#include <gtest/gtest.h>
#include <simdjson.h>

#include "api/apitest/apitest.h"
#include "components/processor/maskprocessor/factory.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::maskprocessor {
namespace {

namespace pdata = platform::pdata;

using api::apitest::Answer;

// The transform road with this processor type registered.
constexpr auto road = api::apitest::roadOf<NewFactory>;

std::string str(const pdata::KeyValues& kvs, std::string_view key) {
  const pdata::AnyValue* v = pdata::getAttribute(kvs, key);
  return v == nullptr ? "<none>" : std::string(v->string_value());
}

TEST(MaskTransform, LogsWithTheBuiltInRules) {
  const std::string logs =
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"ip","value":{"stringValue":"10.1.2.3"}}]},)"
      R"("scopeLogs":[{"logRecords":[{"attributes":[{"key":"to","value":{"stringValue":"bob@example.com"}},)"
      R"({"key":"skip","value":{"stringValue":"bob@example.com"}}],)"
      R"("body":{"stringValue":"ssn 123-45-6789 given"}}]}]}]})";
  Answer a = road().transform<api::logsAPI>(
      logs, R"([{"type":"mask","params":{"exclude":["attributes.skip"]}}])");
  ASSERT_EQ(a.status, 200) << a.message;
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  const auto& rl = (*batch)->resource_logs(0);
  EXPECT_EQ(str(rl.resource().attributes(), "ip"), "[masked_ipv4]");
  const auto& r = rl.scope_logs(0).log_records(0);
  EXPECT_EQ(str(r.attributes(), "to"), "[masked_email]");
  EXPECT_EQ(str(r.attributes(), "skip"), "bob@example.com");
  EXPECT_EQ(r.body().string_value(), "ssn [masked_ssn] given");
}

TEST(MaskTransform, TracesAndMetricsWithConfiguredRules) {
  const std::string chain = R"([{"type":"mask","params":{"rules":{"token":"tok_[0-9a-f]+"}}}])";
  const std::string traces =
      R"({"resourceSpans":[{"resource":{},"scopeSpans":[{"spans":[{"traceId":"0102030405060708090a0b0c0d0e0f10",)"
      R"("spanId":"0102030405060708","name":"s","attributes":[{"key":"auth","value":{"stringValue":"Bearer tok_beef"}},)"
      R"({"key":"ssn","value":{"stringValue":"123-45-6789"}}]}]}]}]})";
  Answer t = road().transform<api::traceAPI>(traces, chain);
  ASSERT_EQ(t.status, 200) << t.message;
  auto tb = platform::otlpjson::decodeTraces(t.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(tb.ok()) << tb.error().text();
  const auto& span = (*tb)->resource_spans(0).scope_spans(0).spans(0);
  EXPECT_EQ(str(span.attributes(), "auth"), "Bearer [masked_token]");
  EXPECT_EQ(str(span.attributes(), "ssn"), "123-45-6789");  // the built-in rules are replaced

  const std::string metrics =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"metrics":[{"name":"m","sum":{)"
      R"("dataPoints":[{"asInt":"1","attributes":[{"key":"k","value":{"stringValue":"tok_00"}}]}]}}]}]}]})";
  Answer m = road().transform<api::metricsAPI>(metrics, chain);
  ASSERT_EQ(m.status, 200) << m.message;
  auto mb = platform::otlpjson::decodeMetrics(m.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(mb.ok()) << mb.error().text();
  EXPECT_EQ(
      str((*mb)->resource_metrics(0).scope_metrics(0).metrics(0).sum().data_points(0).attributes(),
          "k"),
      "[masked_token]");
}

TEST(MaskTransform, ARuleThatDoesNotCompileFailsTheStart) {
  Answer a =
      road().transform<api::logsAPI>("{}", R"([{"type":"mask","params":{"rules":{"bad":"(x"}}}])");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.message,
            "failed to construct pipeline from processor configuration: failed starting pipeline: "
            "rule 'bad' does not compile as valid regex");
}

}  // namespace
}  // namespace morvex::components::maskprocessor
