// The memory_limiter processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/memory_limiter/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::memory_limiter::NewFactory>;

TEST(MemoryLimiterRoad, PassesBelowTheLimitAndChecksItsSettings) {
  const std::string logs = apitest::kOneLog;
  expectCases<logsAPI>(
      road(),
      {
          {"below the soft limit the batch passes",
           R"([{"type":"memory_limiter","params":{"check_interval":"1s","limit_mib":100000,"spike_limit_mib":1}}])",
           logs, logs},
          {"the default settings are refused at creation", R"([{"type":"memory_limiter"}])", logs,
           400, "'check_interval' must be greater than zero"},
          {"a limit is required", R"([{"type":"memory_limiter","params":{"check_interval":"1s"}}])",
           logs, 400, "'limit_mib' or 'limit_percentage' must be greater than zero"},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
