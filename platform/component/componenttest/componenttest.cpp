#include "platform/component/componenttest/componenttest.h"

#include <gtest/gtest.h>

namespace platform::component::componenttest {

namespace {

struct ForeignConfig : Config {
  Error unmarshal(const confmap::Conf&) override { return {}; }
};

}  // namespace

void expectRefusesForeignConfig(const ProcessorFactory& factory, std::string_view want) {
  const ForeignConfig foreign;
  const ProcessorSettings set;
  const auto ctx = RequestContext::background();
  int offered = 0;
  auto check = [&](Stability s, const auto& made, std::string_view signal) {
    if (s == Stability::Undefined) return;
    ++offered;
    ASSERT_FALSE(made.ok()) << signal << ": a foreign record was accepted";
    EXPECT_EQ(made.error().text(), want) << signal;
  };
  check(factory.LogsStability(), factory.CreateLogs(ctx, set, foreign, nullptr), "logs");
  check(factory.MetricsStability(), factory.CreateMetrics(ctx, set, foreign, nullptr), "metrics");
  check(factory.TracesStability(), factory.CreateTraces(ctx, set, foreign, nullptr), "traces");
  EXPECT_GT(offered, 0) << "the factory offers no signal";
}

}  // namespace platform::component::componenttest
