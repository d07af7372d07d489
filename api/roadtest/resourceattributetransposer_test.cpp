// The resource attribute transposer through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/resourceattributetransposerprocessor/factory.h"

namespace morvex::components::resourceattributetransposerprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

const std::string kChain =
    R"([{"type":"resourceattributetransposer","params":{"operations":[{"from":"host.name","to":"host"}]}}])";

TEST(TransposerTransform, LogsAndMetricsGetTheResourceAttribute) {
  auto logs = road().transform<api::logsAPI>(
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host.name","value":{"stringValue":"h1"}}]},)"
      R"("scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}}]}]}]})",
      kChain);
  ASSERT_EQ(logs.status, 200) << logs.body;
  EXPECT_NE(logs.payload.find(R"("attributes":[{"key":"host","value":{"stringValue":"h1"}}])"),
            std::string::npos)
      << logs.payload;

  auto metrics = road().transform<api::metricsAPI>(
      R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host.name","value":{"stringValue":"h1"}}]},)"
      R"("scopeMetrics":[{"metrics":[{"name":"g","gauge":{"dataPoints":[{"asInt":"1"}]}},)"
      R"({"name":"e","exponentialHistogram":{"dataPoints":[{"count":"1"}]}}]}]}]})",
      kChain);
  ASSERT_EQ(metrics.status, 200) << metrics.body;
  const std::string host = R"({"key":"host","value":{"stringValue":"h1"}})";
  const size_t first = metrics.payload.find(host);
  ASSERT_NE(first, std::string::npos) << metrics.payload;
  EXPECT_EQ(metrics.payload.find(host, first + 1), std::string::npos)  // not on the exponential
      << metrics.payload;
}

TEST(TransposerTransform, TracesAreNotSupported) {
  auto a = road().transform<api::traceAPI>(R"({"resourceSpans":[]})", kChain);
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("failed while creating trace processor for "
                           "resourceattributetransposer/0: telemetry type is not supported"),
            std::string::npos)
      << a.message;
}

}  // namespace
}  // namespace morvex::components::resourceattributetransposerprocessor
