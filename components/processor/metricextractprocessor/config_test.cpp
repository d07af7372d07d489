#include "components/processor/metricextractprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/metricextractprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::metricextractprocessor {
namespace {

namespace componenttest = platform::component::componenttest;

TEST(MetricExtractConfig, ValidateInOrder) {
  const std::pair<const char*, std::string> cases[] = {
      {"{ottl_extract: 'attributes[\"n\"]'}", ""},
      {"{extract: attributes.n, match: 'attributes.n > 1', attributes: {k: body}}", ""},
      {"{extract: x, ottl_match: 'true'}",
       "cannot use ottl fields (ottl_match, ottl_extract, ottl_attributes) and expr fields "
       "(match, extract, attributes)"},
      {"{attributes: {}, ottl_extract: x}",
       "cannot use ottl fields (ottl_match, ottl_extract, ottl_attributes) and expr fields "
       "(match, extract, attributes)"},
      {"{extract: x, metric_type: gauge}", "invalid metric type"},
      {"{metric_type: counter_int}", "ottl_extract expression is required"},
      {"{match: 'true'}", "extract expression is required"},
      {"{extract: x, match: '1 +'}", "invalid match: "},
      {"{extract: 'x ==', match: 'true'}", "invalid extract: "},
      {"{extract: x, attributes: {k: '(('}}",
       "invalid attributes: failed to create expression for k: "},
      {"{ottl_extract: x, ottl_match: 'attributes['}", "invalid ottl_match: "},
      {"{ottl_extract: 'attributes[', metric_type: gauge_int}", "invalid ottl_extract: "},
      {"{ottl_extract: body, ottl_attributes: {k: 'Nope('}}",
       "invalid ottl_attributes: failed to create expr for attribute \"k\": "},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    const std::string got = cfg.Validate().text();
    if (want.empty()) {
      EXPECT_EQ(got, "") << yaml;
    } else {
      EXPECT_EQ(got.substr(0, want.size()), want) << yaml << " -> " << got;
    }
  }
}

TEST(MetricExtractConfig, DefaultsAndFamilies) {
  auto defaults = NewFactory()->CreateDefaultConfig();
  const auto& d = dynamic_cast<const Config&>(*defaults);
  EXPECT_EQ(d.Route, "");
  EXPECT_EQ(d.MetricName, "extracted.metric");
  EXPECT_EQ(d.MetricUnit, "{units}");
  EXPECT_EQ(d.MetricType, "gauge_double");
  EXPECT_EQ(d.describe(),
            "{Route: Match:<nil> OTTLMatch:<nil> Extract: OTTLExtract: MetricName:extracted.metric "
            "MetricUnit:{units} MetricType:gauge_double Attributes:<nil> OTTLAttributes:<nil>}");
  EXPECT_FALSE(d.exprFamilyPresent());
  EXPECT_FALSE(d.ottlFamilyPresent());
  const std::pair<const char*, std::pair<bool, bool>> families[] = {
      {"{match: ''}", {true, false}},           {"{attributes: {}}", {true, false}},
      {"{extract: ''}", {false, false}},        {"{ottl_match: ''}", {false, true}},
      {"{ottl_attributes: {}}", {false, true}}, {"{ottl_extract: x, extract: y}", {true, true}},
  };
  for (const auto& [yaml, want] : families) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.exprFamilyPresent(), want.first) << yaml;
    EXPECT_EQ(cfg.ottlFamilyPresent(), want.second) << yaml;
  }
}

}  // namespace
}  // namespace morvex::components::metricextractprocessor
