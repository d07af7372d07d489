// The throughput measurement processor through the service's transform road: batches pass
// unchanged on every signal, a missing OpAMP extension is refused at start every time, and many
// concurrent requests sharing and not sharing instances leave the instance table empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/apitest/apitest.h"
#include "api/roadtest/http_road.h"
#include "components/pkg/measurements/registry.h"
#include "components/processor/throughputmeasurementprocessor/factory.h"
#include "components/processor/throughputmeasurementprocessor/processor.h"
#include "components/processor/throughputmeasurementprocessor/reporter.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::throughputmeasurementprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

using api::apitest::kOneLog;
using api::apitest::kOneMetric;
using api::apitest::kOneSpan;

TEST(ThroughputMeasurementRoad, BatchesPassUnchangedOnEverySignal) {
  const std::string chains[] = {
      R"([{"type":"throughputmeasurement","params":{"sampling_ratio":1,"measure_log_raw_bytes":true}}])",
      R"([{"type":"throughputmeasurement","params":{"count_on_delivery":true,"sampling_ratio":1}}])",
      R"([{"type":"throughputmeasurement","params":{"enabled":false,"tessaline_extension":"agent"}}])",
  };
  for (const auto& chain : chains) {
    const std::pair<api::apitest::Answer, const char*> answers[] = {
        {road().transform<api::logsAPI>(kOneLog, chain), kOneLog},
        {road().transform<api::metricsAPI>(kOneMetric, chain), kOneMetric},
        {road().transform<api::traceAPI>(kOneSpan, chain), kOneSpan},
    };
    for (const auto& [a, want] : answers) {
      EXPECT_EQ(a.status, 200) << chain << a.body;
      EXPECT_EQ(a.payload, want) << chain;
    }
  }
  EXPECT_EQ(processorCount(), 0u);
}

// A processor type whose creation always fails, to fail a pipeline after a throughput processor
// was made.
struct RefuseConfig : platform::component::ConfigRecord<RefuseConfig> {
  static const platform::confmap::Fields<RefuseConfig>& configFields() {
    static const platform::confmap::Fields<RefuseConfig> fields{};
    return fields;
  }
};
struct never {
  Result<pdata::MetricsData> processMetrics(const RequestContext&, pdata::MetricsData md) {
    return md;
  }
};
std::shared_ptr<const component::ProcessorFactory> refusingFactory() {
  return component::makeProcessorFactory<RefuseConfig>(
      {.type = "refuse",
       .signals = {{component::Signal::Metrics, component::Stability::Development}},
       .capabilities = {},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const RefuseConfig&) -> Result<std::shared_ptr<never>> {
        return platform::errors::make("no processor today");
      });
}

TEST(ThroughputMeasurementRoad, AFailedPipelineLeavesNoInstanceForTheNextRequest) {
  auto sink = std::make_shared<log::MemorySink>();
  api::apitest::Road road({NewFactory(), refusingFactory()},
                          log::Logger::create(log::Level::Warn, sink));
  // Creation fails after throughputmeasurement/0 was made with `opamp`; start fails with `opamp`.
  auto created = road.transform<api::metricsAPI>(
      kOneMetric, R"([{"type":"throughputmeasurement","params":{"opamp":"x"}},{"type":"refuse"}])");
  EXPECT_EQ(created.status, 400) << created.body;
  EXPECT_THAT(created.message, ::testing::HasSubstr("no processor today"));
  auto started = road.transform<api::metricsAPI>(
      kOneMetric, R"([{"type":"throughputmeasurement","params":{"opamp":"x"}}])");
  EXPECT_EQ(started.status, 400) << started.body;
  // The next request gets an instance of its own settings, not the failed one.
  for (int round = 0; round < 2; ++round) {
    auto a = road.transform<api::metricsAPI>(kOneMetric, R"([{"type":"throughputmeasurement"}])");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.payload, kOneMetric);
  }
  EXPECT_EQ(processorCount(), 0u);
  EXPECT_EQ(reporter().refs(), 0);
  // Later instances of an id already in the process-wide registry say so.
  bool warned = false;
  for (const auto& line : sink->lines()) {
    if (line.find("Failed to register measurements with tessaline agent registry.") !=
            std::string::npos &&
        line.find(R"(measurements for processor \"throughputmeasurement/0\" was already )"
                  R"(registered)") != std::string::npos) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
}

TEST(ThroughputMeasurementRoad, AMissingOpAMPExtensionIsRefusedEveryTime) {
  const std::string chains[] = {
      R"([{"type":"throughputmeasurement","params":{"opamp":"opamp"}}])",
      R"([{"type":"throughputmeasurement","params":{"opamp":"opamp","global":{"interval":"1s"}}}])",
  };
  for (const auto& chain : chains) {
    for (int round = 0; round < 2; ++round) {
      auto a = road().transform<api::logsAPI>(kOneLog, chain);
      EXPECT_EQ(a.status, 400) << a.body;
      EXPECT_EQ(a.message,
                "failed to construct pipeline from processor configuration: failed starting "
                "pipeline: opamp extension \"opamp\" does not exist")
          << chain << " round " << round;
    }
  }
  EXPECT_EQ(processorCount(), 0u);
  EXPECT_EQ(reporter().refs(), 0);
}

// A chain of `n` throughput processors: ids throughputmeasurement/0 ... /n-1.
std::string chainOf(int n) {
  std::string c = "[";
  for (int i = 0; i < n; ++i) {
    c += std::string(i ? "," : "") +
         R"({"type":"throughputmeasurement","params":{"sampling_ratio":1}})";
  }
  return c + "]";
}

TEST(ThroughputMeasurementRoad, ConcurrentRequestsWithSharedAndOwnInstances) {
  const size_t registeredBefore =
      measurements::TessalineAgentThroughputMeasurementsRegistry().size();
  api::roadtest::HttpRoad http({NewFactory()});
  // 64 connections at once: half name only throughputmeasurement/0 (one shared instance), the
  // others chains of up to eight, so that ids /1 ... /7 are shared by fewer requests.
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> answers(64);
  for (int c = 0; c < 64; ++c) {
    threads.emplace_back([&, c] {
      const int n = c % 2 == 0 ? 1 : 1 + c % 8;
      const char* path = c % 3 == 0 ? "/logs" : c % 3 == 1 ? "/metrics" : "/traces";
      const char* payload = c % 3 == 0 ? kOneLog : c % 3 == 1 ? kOneMetric : kOneSpan;
      answers[c] = http.hammer(path, api::roadtest::requestBody(payload, chainOf(n)), 1, 5);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& per : answers) {
    for (const auto& a : per) EXPECT_THAT(a, ::testing::StartsWith("200 ")) << a;
  }
  // A request's pipeline may still be shutting down when its answer has arrived.
  for (int i = 0; i < 1000 && (processorCount() != 0 || reporter().refs() != 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(processorCount(), 0u) << "every instance left the table with its last shutdown";
  const size_t registeredAfter =
      measurements::TessalineAgentThroughputMeasurementsRegistry().size();
  EXPECT_LE(registeredAfter, registeredBefore + 8) << "only names never seen before were added";
  EXPECT_EQ(reporter().refs(), 0);

  // After the burst a request still gets a fresh instance and its batch back.
  auto a = road().transform<api::logsAPI>(kOneLog, chainOf(2));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, kOneLog);
  EXPECT_EQ(processorCount(), 0u);
}

}  // namespace
}  // namespace morvex::components::throughputmeasurementprocessor
