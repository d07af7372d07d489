// The random failure processor through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/randomfailureprocessor/factory.h"

namespace morvex::components::randomfailureprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

const char* kLogs =
    R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}}]}]}]})";
const char* kMetrics =
    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})";
const char* kTraces =
    R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708","name":"s"}]}]}]})";

TEST(RandomFailureTransform, RateOneRefusesEverySignalWithTheMessage) {
  const std::string chain =
      R"([{"type":"randomfailure","params":{"failure_rate":1,"error_message":"boom"}}])";
  const api::apitest::Answer answers[] = {
      road().transform<api::logsAPI>(kLogs, chain),
      road().transform<api::metricsAPI>(kMetrics, chain),
      road().transform<api::traceAPI>(kTraces, chain),
  };
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 500) << a.body;
    EXPECT_EQ(a.message, "failed to process payload in pipeline: boom");
  }
}

TEST(RandomFailureTransform, RateZeroPassesTheBatchUnchanged) {
  auto a = road().transform<api::logsAPI>(
      kLogs, R"([{"type":"randomfailure","params":{"failure_rate":0}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, kLogs);
}

}  // namespace
}  // namespace morvex::components::randomfailureprocessor
