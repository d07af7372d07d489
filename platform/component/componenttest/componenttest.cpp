#include "platform/component/componenttest/componenttest.h"

#include <gtest/gtest.h>

#include "platform/confmap/conf.h"
#include "platform/confmap/yaml_provider.h"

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

Error unmarshalYaml(Config& cfg, std::string_view yaml) {
  auto tree = confmap::parseYaml(yaml);
  if (!tree.ok()) return tree.error();
  auto conf = confmap::Conf::of(*tree);
  if (!conf.ok()) return conf.error();
  return cfg.unmarshal(*conf);
}

}  // namespace platform::component::componenttest
