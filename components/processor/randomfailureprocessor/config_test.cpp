#include "components/processor/randomfailureprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/randomfailureprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::randomfailureprocessor {
namespace {

namespace componenttest = platform::component::componenttest;

TEST(RandomFailureConfig, DecodesDescribesAndValidates) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", ""},
      {"{failure_rate: 0, error_message: x}", ""},
      {"{failure_rate: 1}", ""},
      {"{failure_rate: -0.1}", "failure_rate must be between 0 and 1"},
      {"{failure_rate: 1.5, error_message: ''}", "failure_rate must be between 0 and 1"},
      {"{error_message: ''}", "error_message must be a non-empty string"},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.Validate().text(), want) << yaml;
  }
  auto defaults = NewFactory()->CreateDefaultConfig();
  EXPECT_EQ(defaults->describe(), "{FailureRate:0.5 ErrorMessage:random failure}");
  EXPECT_TRUE(Config().Validate().ok());
  Config bad;
  EXPECT_NE(componenttest::unmarshalYaml(bad, "{rate: 1}").text().find("has invalid keys: rate"),
            std::string::npos);
}

}  // namespace
}  // namespace morvex::components::randomfailureprocessor
