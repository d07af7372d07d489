// The topology processor through the service's transform road: batches pass unchanged on every
// signal and a missing OpAMP extension is refused at start every time.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/topologyprocessor/factory.h"
#include "components/processor/topologyprocessor/processor.h"
#include "components/processor/topologyprocessor/reporter.h"

namespace morvex::components::topologyprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

using api::apitest::kOneLog;
using api::apitest::kOneMetric;
using api::apitest::kOneSpan;

TEST(TopologyRoad, BatchesPassUnchangedOnEverySignal) {
  const std::string chain =
      R"([{"type":"topology","params":{"configuration":"c","organizationID":"o","accountID":"a"}},)"
      R"({"type":"topology","params":{"tessaline_extension":"agent"}}])";
  const std::pair<api::apitest::Answer, const char*> answers[] = {
      {road().transform<api::logsAPI>(kOneLog, chain), kOneLog},
      {road().transform<api::metricsAPI>(kOneMetric, chain), kOneMetric},
      {road().transform<api::traceAPI>(kOneSpan, chain), kOneSpan},
  };
  for (const auto& [a, want] : answers) {
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.payload, want);
  }
  EXPECT_EQ(processorCount(), 0u);
}

TEST(TopologyRoad, AMissingOpAMPExtensionIsRefusedEveryTime) {
  const std::string chain = R"([{"type":"topology","params":{"opamp":"opamp"}}])";
  for (int round = 0; round < 2; ++round) {
    auto a = road().transform<api::metricsAPI>(kOneMetric, chain);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.message,
              "failed to construct pipeline from processor configuration: failed starting "
              "pipeline: opamp extension \"opamp\" does not exist")
        << "round " << round;
  }
  EXPECT_EQ(processorCount(), 0u);
  EXPECT_EQ(reporter().refs(), 0);
}

}  // namespace
}  // namespace morvex::components::topologyprocessor
