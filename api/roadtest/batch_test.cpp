// The batch processor through the service's transform road, alone and in a pasted pipeline.
#include <chrono>

#include "api/roadtest/cases.h"
#include "platform/processors/attributes/factory.h"
#include "platform/processors/batch/factory.h"
#include "platform/processors/memory_limiter/factory.h"
#include "platform/processors/resource/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<
    platform::processors::batch::NewFactory, platform::processors::memory_limiter::NewFactory,
    platform::processors::attributes::NewFactory, platform::processors::resource::NewFactory>;

// Resources of spans: each inner list is one resource (attribute r=<index>) with one scope.
std::string spans(const std::vector<std::vector<std::string>>& resources) {
  std::string out = R"({"resourceSpans":[)";
  for (size_t i = 0; i < resources.size(); ++i) {
    if (i) out += ",";
    out += R"({"resource":{"attributes":[{"key":"r","value":{"stringValue":"a"}}]},)"
           R"("scopeSpans":[{"scope":{"name":"lib"},"spans":[)";
    for (size_t j = 0; j < resources[i].size(); ++j) {
      if (j) out += ",";
      out += R"({"name":")" + resources[i][j] + R"("})";
    }
    out += "]}]}";
  }
  return out + "]}";
}

TEST(BatchRoad, TheBatchComesBackWholeFromTheTimerOrSplitInTheCall) {
  expectCases<traceAPI>(
      road(),
      {
          {"defaults: the timer hands the batch on", R"([{"type":"batch"}])",
           spans({{"a", "b"}, {"c"}}), spans({{"a", "b"}, {"c"}})},
          {"timeout 0 hands on at once, split by send_batch_max_size, merged again by the pipeline",
           R"([{"type":"batch","params":{"timeout":"0s","send_batch_size":3,"send_batch_max_size":3}}])",
           spans({{"1", "2", "3", "4", "5", "6", "7"}}),
           spans({{"1", "2", "3"}, {"4", "5", "6"}, {"7"}})},
          {"reaching send_batch_size sends in the call",
           R"([{"type":"batch","params":{"send_batch_size":2,"send_batch_max_size":2,"timeout":"10s"}}])",
           spans({{"1", "2", "3"}, {"4"}}), spans({{"1", "2"}, {"3"}, {"4"}})},
          {"an undeclared key", R"([{"type":"batch","params":{"size":1}}])", spans({{"a"}}), 400,
           "has invalid keys: size"},
          {"send_batch_max_size below send_batch_size",
           R"([{"type":"batch","params":{"send_batch_max_size":3}}])", spans({{"a"}}), 400,
           "send_batch_max_size must be greater or equal to send_batch_size"},
      });
  expectCases<metricsAPI>(
      road(),
      {{"metrics split by data points",
        R"([{"type":"batch","params":{"timeout":"0s","send_batch_size":2,"send_batch_max_size":2}}])",
        R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","unit":"1","sum":{"aggregationTemporality":2,"dataPoints":[{"asInt":"1"},{"asInt":"2"},{"asInt":"3"}]}}]}]}]})",
        R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","unit":"1","sum":{"aggregationTemporality":2,"dataPoints":[{"asInt":"1"},{"asInt":"2"}]}}]}]},)"
        R"({"scopeMetrics":[{"metrics":[{"name":"m","unit":"1","sum":{"aggregationTemporality":2,"dataPoints":[{"asInt":"3"}]}}]}]}]})"}});
}

TEST(BatchRoad, APastedPipelineAnswersWithinTheTimeout) {
  const std::string chain =
      R"([{"type":"memory_limiter","params":{"check_interval":"1s","limit_mib":100000,"spike_limit_mib":1000}},)"
      R"({"type":"batch"},)"
      R"({"type":"attributes","params":{"actions":[{"key":"env","value":"prod","action":"insert"}]}},)"
      R"({"type":"resource","params":{"attributes":[{"key":"cluster","value":"c1","action":"upsert"}]}}])";
  const auto started = std::chrono::steady_clock::now();
  apitest::Answer a = road().transform<logsAPI>(
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}}]}]}]})", chain);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  RecordProperty("milliseconds", static_cast<int>(took.count()));
  ASSERT_EQ(a.status, 200) << a.message;
  EXPECT_EQ(
      a.payload,
      canonical<logsAPI>(
          R"({"resourceLogs":[{"resource":{"attributes":[{"key":"cluster","value":{"stringValue":"c1"}}]},)"
          R"("scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"},)"
          R"("attributes":[{"key":"env","value":{"stringValue":"prod"}}]}]}]}]})"));
}

}  // namespace
}  // namespace morvex::api::roadtest
