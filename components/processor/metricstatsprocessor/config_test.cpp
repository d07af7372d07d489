#include "components/processor/metricstatsprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/metricstatsprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::metricstatsprocessor {
namespace {

namespace componenttest = platform::component::componenttest;

TEST(MetricStatsConfig, ValidateInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", ""},
      {"{stats: [first, last], include: '^cpu'}", ""},
      {"{include: '(', interval: 0s}", "`include` regex must be valid: missing ): ("},
      {"{interval: 0s, stats: []}", "interval must be positive"},
      {"{interval: -1m}", "interval must be positive"},
      {"{stats: []}", "at least one statistic must be specified in `stats`"},
      {"{stats: [min, median, min]}", "invalid statistic type for `type`: median"},
      {"{stats: [min, max, min]}",
       "each statistic type can only be specified once (min specified more than once)"},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.Validate().text(), want) << yaml;
  }
}

TEST(MetricStatsConfig, DefaultsAndStatTypes) {
  auto defaults = NewFactory()->CreateDefaultConfig();
  EXPECT_EQ(defaults->describe(), "{Interval:1m0s Include:.* Stats:<nil>}");
  const auto& d = dynamic_cast<const Config&>(*defaults);
  EXPECT_EQ(d.StatTypes(), (std::vector<stats::StatType>{"min", "max", "avg"}));
  Config empty;
  ASSERT_TRUE(componenttest::unmarshalYaml(empty, "{stats: []}").ok());
  EXPECT_TRUE(empty.StatTypes().empty());
}

}  // namespace
}  // namespace morvex::components::metricstatsprocessor
