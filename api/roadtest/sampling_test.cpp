// The sampling processor through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/samplingprocessor/factory.h"

namespace morvex::components::samplingprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

const char* kLogs =
    R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)"
    R"({"body":{"stringValue":"a"},"attributes":[{"key":"keep","value":{"boolValue":true}}]},)"
    R"({"body":{"stringValue":"b"},"attributes":[{"key":"keep","value":{"boolValue":false}}]}]}]},)"
    R"({"scopeLogs":[{"logRecords":[{"body":{"stringValue":"c"},"attributes":[{"key":"keep","value":{"boolValue":false}}]}]}]}]})";
const char* kMetrics =
    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"cpu","gauge":{"dataPoints":[{"asInt":"1"}]}},)"
    R"({"name":"mem","gauge":{"dataPoints":[{"asInt":"2"}]}}]}]}]})";
const char* kTraces =
    R"({"resourceSpans":[{"scopeSpans":[{"spans":[)"
    R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708","name":"keep",)"
    R"("attributes":[{"key":"keep","value":{"boolValue":true}}]},)"
    R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060709","name":"drop"}]}]}]})";

std::string chain(const std::string& ratio, const std::string& condition) {
  return R"([{"type":"sampling","params":{"drop_ratio":)" + ratio + R"(,"condition":)" + condition +
         "}}]";
}

TEST(SamplingTransform, RatioOneWithTrueEmptiesEverySignal) {
  const std::string c = chain("1", R"("true")");
  auto logs = road().transform<api::logsAPI>(kLogs, c);
  ASSERT_EQ(logs.status, 200) << logs.body;
  EXPECT_EQ(logs.payload, "{}");
  auto metrics = road().transform<api::metricsAPI>(kMetrics, c);
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  EXPECT_EQ(metrics.payload, "{}");
  auto traces = road().transform<api::traceAPI>(kTraces, c);
  ASSERT_EQ(traces.status, 200) << traces.body;
  EXPECT_EQ(traces.payload, "{}");
}

TEST(SamplingTransform, RatioZeroOrFalseLeavesTheBatchUnchanged) {
  ASSERT_NE(road().transform<api::traceAPI>(kTraces, "[]").payload.find("keep"), std::string::npos);
  for (const auto& c : {chain("0", R"("true")"), chain("1", R"("false")")}) {
    // The same batches through no processor at all, as the service writes them.
    EXPECT_EQ(road().transform<api::logsAPI>(kLogs, c).payload,
              road().transform<api::logsAPI>(kLogs, "[]").payload);
    EXPECT_EQ(road().transform<api::metricsAPI>(kMetrics, c).payload,
              road().transform<api::metricsAPI>(kMetrics, "[]").payload);
    EXPECT_EQ(road().transform<api::traceAPI>(kTraces, c).payload,
              road().transform<api::traceAPI>(kTraces, "[]").payload);
  }
  EXPECT_EQ(road().transform<api::logsAPI>(kLogs, chain("0", R"("true")")).payload, kLogs);
}

TEST(SamplingTransform, OnlyItemsMatchingTheConditionCanGo) {
  const std::string cond = R"("attributes[\"keep\"] != true")";
  auto logs = road().transform<api::logsAPI>(kLogs, chain("1", cond));
  ASSERT_EQ(logs.status, 200) << logs.body;
  // The second resource lost its only record and is gone.
  EXPECT_EQ(
      logs.payload,
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)"
      R"({"body":{"stringValue":"a"},"attributes":[{"key":"keep","value":{"boolValue":true}}]}]}]}]})");
  auto traces = road().transform<api::traceAPI>(kTraces, chain("1", cond));
  ASSERT_EQ(traces.status, 200) << traces.body;
  EXPECT_NE(traces.payload.find(R"("name":"keep")"), std::string::npos) << traces.payload;
  EXPECT_EQ(traces.payload.find(R"("name":"drop")"), std::string::npos) << traces.payload;
  auto metrics = road().transform<api::metricsAPI>(kMetrics, chain("1", R"("name == \"cpu\"")"));
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  EXPECT_EQ(metrics.payload.find(R"("name":"cpu")"), std::string::npos) << metrics.payload;
  EXPECT_NE(metrics.payload.find(R"("name":"mem")"), std::string::npos) << metrics.payload;
}

TEST(SamplingTransform, ABadConditionIsRefusedAtCreation) {
  auto a = road().transform<api::logsAPI>(kLogs, chain("1", R"("attributes[")"));
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("failed while creating log processor for sampling/0: invalid condition: "
                           "unable to parse OTTL statement"),
            std::string::npos)
      << a.message;
}

}  // namespace
}  // namespace morvex::components::samplingprocessor
