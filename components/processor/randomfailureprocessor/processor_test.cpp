#include "components/processor/randomfailureprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/processor/randomfailureprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"

namespace morvex::components::randomfailureprocessor {
namespace {

namespace component = platform::component;

pdata::LogsData oneLog() {
  pdata::LogsData ld;
  ld->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body()->set_string_value(
      "x");
  return ld;
}

TEST(RandomFailure, RefusesWhenTheDrawFallsBelowTheRate) {
  struct Case {
    double rate;
    double draw;
    bool refused;
  };
  const Case cases[] = {
      {0, 0, false},     {1, 0.9999999999, true}, {0.5, 0.4999, true},
      {0.5, 0.5, false}, {1.5, 0.99, true},       {-1, 0, false},
  };
  auto ctx = RequestContext::background();
  for (const auto& c : cases) {
    Config cfg;
    cfg.FailureRate = c.rate;
    cfg.ErrorMessage = "boom";
    randomFailureProcessor p(cfg, [&] { return c.draw; });
    auto out = p.process(ctx, oneLog());
    EXPECT_EQ(!out.ok(), c.refused) << c.rate << " " << c.draw;
    if (out.ok()) {
      EXPECT_EQ((*out)->resource_logs(0).scope_logs(0).log_records(0).body().string_value(), "x");
    } else {
      EXPECT_EQ(out.error().text(), "boom");  // nothing wrapped around it
    }
  }
}

TEST(RandomFailure, EverySignalAndAnEmptyMessage) {
  Config cfg;
  cfg.FailureRate = 1;
  cfg.ErrorMessage = "";
  randomFailureProcessor p(cfg, [] { return 0.0; });
  auto ctx = RequestContext::background();
  auto m = p.process(ctx, pdata::MetricsData());
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "");
  EXPECT_FALSE(p.process(ctx, pdata::TracesData()).ok());
  EXPECT_FALSE(p.process(ctx, pdata::LogsData()).ok());
}

TEST(RandomFailureFactory, DescribesTheType) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "randomfailure");
  EXPECT_EQ(f->LogsStability(), component::Stability::Development);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Development);
  EXPECT_EQ(f->TracesStability(), component::Stability::Development);
  component::componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");
}

}  // namespace
}  // namespace morvex::components::randomfailureprocessor
