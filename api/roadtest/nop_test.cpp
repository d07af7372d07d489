// The nop processor through the service's transform road.
#include <gtest/gtest.h>

#include <string>

#include "api/apitest/apitest.h"
#include "platform/processors/nop/factory.h"

namespace platform::processors::nop {
namespace {

namespace apitest = morvex::api::apitest;
namespace api = morvex::api;

constexpr auto road = apitest::roadOf<NewFactory>;

// Every signal's batch is taken and nothing handed on: the answer is an empty batch, also when
// another step follows.
TEST(NopTransform, EverySignalAnswersAnEmptyBatch) {
  for (const std::string chain : {R"([{"type":"nop"}])", R"([{"type":"nop"},{"type":"nop"}])"}) {
    const apitest::Answer answers[] = {
        road().transform<api::logsAPI>(apitest::kOneLog, chain),
        road().transform<api::metricsAPI>(apitest::kOneMetric, chain),
        road().transform<api::traceAPI>(apitest::kOneSpan, chain),
    };
    for (const auto& a : answers) {
      ASSERT_EQ(a.status, 200) << chain << ": " << a.body;
      EXPECT_EQ(a.payload, "{}");
      EXPECT_NE(a.body.find(R"("result_size_bytes":0)"), std::string::npos) << a.body;
    }
  }
}

// It has no settings: empty ones are its defaults, any other is refused.
TEST(NopTransform, HasNoSettings) {
  auto empty = road().transform<api::logsAPI>(apitest::kOneLog, R"([{"type":"nop","params":{}}])");
  EXPECT_EQ(empty.status, 200) << empty.body;
  auto given =
      road().transform<api::logsAPI>(apitest::kOneLog, R"([{"type":"nop","params":{"x":1}}])");
  EXPECT_EQ(given.status, 400) << given.body;
  EXPECT_NE(given.message.find("'' has invalid keys: x"), std::string::npos) << given.message;
}

}  // namespace
}  // namespace platform::processors::nop
