#include "components/processor/samplingprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/samplingprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::samplingprocessor {
namespace {

namespace componenttest = platform::component::componenttest;

TEST(SamplingConfig, DecodesDescribesAndValidates) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", ""},
      {"{drop_ratio: 0}", ""},
      {"{drop_ratio: 1, condition: 'not valid ottl ('}", ""},  // the condition is not examined
      {"{drop_ratio: -0.01}", "drop_ratio must be between 0.0 and 1.0"},
      {"{drop_ratio: 1.01}", "drop_ratio must be between 0.0 and 1.0"},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.Validate().text(), want) << yaml;
  }
  EXPECT_EQ(NewFactory()->CreateDefaultConfig()->describe(), "{DropRatio:0.5 Condition:true}");
  Config bad;
  EXPECT_NE(componenttest::unmarshalYaml(bad, "{ratio: 1}").text().find("has invalid keys: ratio"),
            std::string::npos);
}

}  // namespace
}  // namespace morvex::components::samplingprocessor
