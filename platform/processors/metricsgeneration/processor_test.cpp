#include "platform/processors/metricsgeneration/processor.h"

#include <gtest/gtest.h>

#include "platform/otlpjson/otlpjson.h"

namespace platform::processors::metricsgeneration {
namespace {

std::string canonical(std::string_view json) {
  auto md = otlpjson::decodeMetrics(json, pdata::newArena());
  if (!md.ok()) return "undecodable: " + md.error().text();
  return *otlpjson::encodeMetrics(*md);
}

std::string point(const std::string& attrs, const std::string& value) {
  return R"({"attributes":)" + attrs + R"(,"timeUnixNano":"2",)" + value + "}";
}

// sum = total + used
std::vector<Rule> addRule() {
  Rule r;
  r.name = "sum";
  r.type = "calculate";
  r.metric1 = "total";
  r.metric2 = "used";
  r.operation = "add";
  return {r};
}

const std::string kNone = "[]";
const std::string kDisk1 = R"([{"key":"device","value":{"stringValue":"disk1"}}])";
const std::string kDisk2 = R"([{"key":"device","value":{"stringValue":"disk2"}}])";
const std::string kDisk1Owner =
    R"([{"key":"device","value":{"stringValue":"disk1"}},{"key":"owner","value":{"stringValue":"foo"}}])";

// The batch of `json` through `p` under a request already ended: refused as cancelled.
void expectEndsWithTheRequest(const metricsGenerationProcessor& p, const std::string& json) {
  const RequestContext ended = RequestContext::background().withCancel();
  ended.cancel();
  auto md = otlpjson::decodeMetrics(json, pdata::newArena());
  ASSERT_TRUE(md.ok()) << md.error().text();
  auto out = p.processMetrics(ended, std::move(*md));
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(errors::is(out.error(), context::errCanceled)) << out.error().text();
}

// With attribute matching, every metric1 point meets every metric2 point that agrees with it on
// their common keys, and the new point carries the keys of both.
TEST(MetricsGenerationProcessor, MatchingAttributesPairsPointsThatAgree) {
  const std::string total = R"({"name":"total","gauge":{"dataPoints":[)" +
                            point(kNone, R"("asInt":"1000")") + "," +
                            point(kDisk1, R"("asInt":"2000")") + "]}}";
  const std::string used =
      R"({"name":"used","gauge":{"dataPoints":[)" + point(kNone, R"("asInt":"10")") + "," +
      point(kDisk2, R"("asInt":"20")") + "," + point(kDisk1Owner, R"("asInt":"30")") + "]}}";
  const auto wrap = [](const std::string& metrics) {
    return R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[)" +
           metrics + "]}]}]}";
  };
  auto md = otlpjson::decodeMetrics(wrap(total + "," + used), pdata::newArena());
  ASSERT_TRUE(md.ok()) << md.error().text();
  metricsGenerationProcessor p(addRule(), true);
  auto out = p.processMetrics(RequestContext::background(), std::move(*md));
  ASSERT_TRUE(out.ok());
  const std::string made =
      R"({"name":"sum","gauge":{"dataPoints":[)" + point(kNone, R"("asDouble":1010)") + "," +
      point(kDisk2, R"("asDouble":1020)") + "," + point(kDisk1Owner, R"("asDouble":1030)") + "," +
      point(kDisk1, R"("asDouble":2010)") + "," + point(kDisk1Owner, R"("asDouble":2030)") + "]}}";
  EXPECT_EQ(*otlpjson::encodeMetrics(*out), canonical(wrap(total + "," + used + "," + made)));
}

// Without it (the default), the first point of metric2 is the operand of every metric1 point.
TEST(MetricsGenerationProcessor, WithoutMatchingTheFirstPointOfMetric2Counts) {
  const std::string total =
      R"({"name":"total","gauge":{"dataPoints":[)" + point(kDisk1, R"("asInt":"1000")") + "]}}";
  const std::string used = R"({"name":"used","gauge":{"dataPoints":[)" +
                           point(kDisk2, R"("asInt":"10")") + "," +
                           point(kDisk1, R"("asInt":"20")") + "]}}";
  const auto wrap = [](const std::string& metrics) {
    return R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[)" +
           metrics + "]}]}]}";
  };
  auto md = otlpjson::decodeMetrics(wrap(total + "," + used), pdata::newArena());
  ASSERT_TRUE(md.ok());
  metricsGenerationProcessor p(addRule(), false);
  auto out = p.processMetrics(RequestContext::background(), std::move(*md));
  ASSERT_TRUE(out.ok());
  const std::string made =
      R"({"name":"sum","gauge":{"dataPoints":[)" + point(kDisk1, R"("asDouble":1010)") + "]}}";
  EXPECT_EQ(*otlpjson::encodeMetrics(*out), canonical(wrap(total + "," + used + "," + made)));
}

// Pairing every metric1 point with every metric2 point grows with the square of the points: the
// work looks at the request as it goes, and ends with it.
TEST(MetricsGenerationProcessor, MatchingAttributesEndsWithTheRequest) {
  constexpr int kPoints = 1000;
  const auto metric = [](const std::string& name) {
    std::string out = R"({"name":")" + name + R"(","gauge":{"dataPoints":[)";
    for (int i = 0; i < kPoints; ++i) {
      const std::string attrs =
          R"([{"key":"device","value":{"stringValue":"disk)" + std::to_string(i) + R"("}}])";
      if (i > 0) out += ",";
      out += point(attrs, R"("asInt":"1")");
    }
    return out + "]}}";
  };
  const std::string json =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[)" +
      metric("total") + "," + metric("used") + "]}]}]}";
  metricsGenerationProcessor p(addRule(), true);

  auto md = otlpjson::decodeMetrics(json, pdata::newArena());
  ASSERT_TRUE(md.ok()) << md.error().text();
  auto out = p.processMetrics(RequestContext::background().withCancel(), std::move(*md));
  ASSERT_TRUE(out.ok()) << out.error().text();
  const auto& metrics = (*out)->resource_metrics(0).scope_metrics(0).metrics();
  ASSERT_EQ(metrics.size(), 3);
  EXPECT_EQ(metrics.Get(2).gauge().data_points_size(), kPoints) << "each point meets its own";

  expectEndsWithTheRequest(p, json);
}

// Every rule looks through every metric: that work too looks at the request as it goes.
TEST(MetricsGenerationProcessor, ManyRulesOverManyMetricsEndWithTheRequest) {
  constexpr int kMany = 300;
  std::vector<Rule> rules;
  for (int i = 0; i < kMany; ++i) {
    Rule r = addRule()[0];
    r.metric2 = "absent" + std::to_string(i);
    rules.push_back(r);
  }
  std::string metrics;
  for (int i = 0; i < kMany; ++i) {
    if (i > 0) metrics += ",";
    metrics += R"({"name":"m)" + std::to_string(i) + R"(","gauge":{"dataPoints":[)" +
               point(kNone, R"("asInt":"1")") + "]}}";
  }
  const std::string json =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[)" + metrics +
      "]}]}]}";
  metricsGenerationProcessor p(rules, false);
  auto md = otlpjson::decodeMetrics(json, pdata::newArena());
  ASSERT_TRUE(md.ok()) << md.error().text();
  auto out = p.processMetrics(RequestContext::background().withCancel(), std::move(*md));
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ((*out)->resource_metrics(0).scope_metrics(0).metrics_size(), kMany) << "nothing made";

  expectEndsWithTheRequest(p, json);
}

}  // namespace
}  // namespace platform::processors::metricsgeneration
