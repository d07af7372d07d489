// The random failure processor through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/randomfailureprocessor/factory.h"

namespace morvex::components::randomfailureprocessor {
namespace {

constexpr auto road = api::apitest::roadOf<NewFactory>;

using api::apitest::kOneLog;
using api::apitest::kOneMetric;
using api::apitest::kOneSpan;

TEST(RandomFailureTransform, RateOneRefusesEverySignalWithTheMessage) {
  const std::string chain =
      R"([{"type":"randomfailure","params":{"failure_rate":1,"error_message":"boom"}}])";
  const api::apitest::Answer answers[] = {
      road().transform<api::logsAPI>(kOneLog, chain),
      road().transform<api::metricsAPI>(kOneMetric, chain),
      road().transform<api::traceAPI>(kOneSpan, chain),
  };
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 500) << a.body;
    EXPECT_EQ(a.message, "failed to process payload in pipeline: boom");
  }
}

TEST(RandomFailureTransform, RateZeroPassesTheBatchUnchanged) {
  auto a = road().transform<api::logsAPI>(
      kOneLog, R"([{"type":"randomfailure","params":{"failure_rate":0}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, kOneLog);
}

}  // namespace
}  // namespace morvex::components::randomfailureprocessor
