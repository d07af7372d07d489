// The metric statistics processor through the service's transform road: with a short interval a
// flush lands within the request and the answer holds the statistics; with the default one the
// absorbed points are gone and the answer is empty.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/datapointcountprocessor/factory.h"
#include "components/processor/metricstatsprocessor/factory.h"
#include "platform/memory/injected.h"
#include "platform/otlpjson/otlpjson.h"

namespace morvex::components::metricstatsprocessor {
namespace {

namespace log = platform::log;

const char* kMetrics =
    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"cpu","gauge":{"dataPoints":[)"
    R"({"asInt":"2","attributes":[{"key":"k","value":{"stringValue":"a"}}]},)"
    R"({"asInt":"4","attributes":[{"key":"k","value":{"stringValue":"a"}}]},)"
    R"({"asInt":"7","attributes":[{"key":"k","value":{"stringValue":"b"}}]}]}}]}]}]})";

TEST(MetricStatsTransform, AShortIntervalAnswersWithTheStatistics) {
  const api::apitest::Road road({NewFactory()});
  auto a = road.transform<api::metricsAPI>(
      kMetrics, R"([{"type":"metricstats","params":{"interval":"100ms"}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  auto md = platform::otlpjson::decodeMetrics(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(md.ok()) << md.error().text();
  const auto& ms = (*md)->resource_metrics(0).scope_metrics(0).metrics();
  ASSERT_EQ(ms.size(), 3) << a.payload;
  const std::pair<const char*, std::pair<int64_t, int64_t>> want[] = {
      {"cpu.min", {2, 7}}, {"cpu.max", {4, 7}}, {"cpu.avg", {3, 7}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ms[i].name(), want[i].first);
    ASSERT_EQ(ms[i].gauge().data_points_size(), 2);
    EXPECT_EQ(ms[i].gauge().data_points(0).as_int(), want[i].second.first);
    EXPECT_EQ(ms[i].gauge().data_points(1).as_int(), want[i].second.second);
  }
}

TEST(MetricStatsTransform, ARefusalAtAnyAllocationLeavesNothingBrokenForTheFlush) {
  // The statistics are flushed every millisecond while the request runs and once more at its end,
  // whatever allocation of the request was refused before: also the one that takes room for the
  // copy of a large resource.
  const api::apitest::Road road({NewFactory()});
  const std::string chain = R"([{"type":"metricstats","params":{"interval":"1ms"}}])";
  const std::string metrics =
      R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"big","value":{"stringValue":")" +
      std::string(size_t{4} << 20, 'r') + R"("}}]},)" + std::string(kMetrics).substr(21);
  uint64_t allocations = 0;
  {
    const platform::memory::InjectedRefusal counting(0);
    ASSERT_EQ(road.transform<api::metricsAPI>(metrics, chain).status, 200);
    allocations = counting.allocations();
  }
  ASSERT_GT(allocations, 0u);
  // The count moves with the ticks that land in the request, and a refusal in a tick after the
  // answer was written leaves the answer as it is; a refusal before it is the answer.
  for (uint64_t at = 1; at <= allocations + 10; ++at) {
    const platform::memory::InjectedRefusal refusal(at);
    const auto a = road.transform<api::metricsAPI>(metrics, chain);
    if (a.status == 200) continue;
    EXPECT_EQ(a.status, 500) << "refused at " << at << ": " << a.body.substr(0, 300);
    EXPECT_NE(a.message.find("request exceeds its working-memory budget"), std::string::npos)
        << "refused at " << at << ": " << a.message;
    EXPECT_TRUE(refusal.refused()) << "refused at " << at;
  }
}

TEST(MetricStatsTransform, TheDefaultIntervalAnswersAnEmptyBatch) {
  const api::apitest::Road road({NewFactory()});
  auto a = road.transform<api::metricsAPI>(kMetrics, R"([{"type":"metricstats"}])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, "{}");
}

TEST(MetricStatsTransform, RefusalsAtCreation) {
  const api::apitest::Road road({NewFactory()});
  auto zero = road.transform<api::metricsAPI>(
      kMetrics, R"([{"type":"metricstats","params":{"interval":"0s"}}])");
  EXPECT_EQ(zero.status, 400);
  EXPECT_NE(zero.message.find("failed while creating metric processor for metricstats/0: failed "
                              "to create metricstats processor: interval must be positive"),
            std::string::npos)
      << zero.message;
  auto logs = road.transform<api::logsAPI>(R"({"resourceLogs":[]})", R"([{"type":"metricstats"}])");
  EXPECT_EQ(logs.status, 400);
  EXPECT_NE(logs.message.find("metricstats/0: telemetry type is not supported"), std::string::npos)
      << logs.message;
}

TEST(MetricStatsTransform, ACountFlushWhileTheStatisticsWaitLogsTheRefusal) {
  // metricstats holds the request open until its flush; the data point count ticks meanwhile.
  auto sink = std::make_shared<log::MemorySink>();
  const api::apitest::Road road({NewFactory(), datapointcountprocessor::NewFactory()},
                                log::Logger::create(log::Level::Info, sink));
  auto a = road.transform<api::metricsAPI>(
      kMetrics, R"([{"type":"datapointcount","params":{"interval":"10ms"}},)"
                R"({"type":"metricstats","params":{"interval":"200ms"}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  bool logged = false;
  for (const auto& line : sink->lines()) {
    logged |= line.find(R"("message":"Failed to send metrics","error":"route not defined")") !=
              std::string::npos;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace morvex::components::metricstatsprocessor
