#include "platform/processors/metrics_transform/processor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/pdata/attributes.h"
#include "platform/testenv/slow_search.h"

namespace platform::processors::metrics_transform {
namespace {

// A regexp label match's search over a point's label value is bounded by the request's deadline:
// one that cannot end in time is not run (the request is ended and the point does not match); one
// that can runs as before.
TEST(MetricsTransform, LabelMatchIsBoundedByTheRequestsDeadline) {
  const std::string huge = testenv::slowSearchText();
  Config cfg;
  Transform t;
  t.include = "^m$";
  t.match_type = "regexp";
  t.experimental_match_labels = {{"a", "[ab]*a[ab]{300}c"}};
  t.action = "update";
  t.new_name = "renamed";
  cfg.transforms.push_back(t);
  ASSERT_FALSE(cfg.Validate()) << cfg.Validate().text();
  auto transforms = compile(cfg, "test");
  ASSERT_TRUE(transforms.ok()) << transforms.error().text();
  const metricsTransformProcessor processor(log::Logger(), std::move(*transforms));
  const struct {
    const char* name;
    std::string value;
    bool refused;
  } cases[] = {
      {"huge label value", huge, true},
      {"short label value", std::string(1001, 'a') + "c", false},
  };
  for (const auto& c : cases) {
    pdata::MetricsData md;
    pdata::Metric* m = md->add_resource_metrics()->add_scope_metrics()->add_metrics();
    m->set_name("m");
    pdata::NumberDataPoint* p = m->mutable_gauge()->add_data_points();
    p->set_as_int(1);
    pdata::AttributeMap(p->mutable_attributes()).putStr("a", c.value);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = processor.processMetrics(request, std::move(md));
    ASSERT_TRUE(out.ok()) << c.name;
    const std::string name((*out)->resource_metrics(0).scope_metrics(0).metrics(0).name());
    if (c.refused) {
      EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded)) << c.name;
      EXPECT_EQ(name, "m") << c.name;
    } else {
      EXPECT_FALSE(request.done()) << c.name;
      EXPECT_EQ(name, "renamed") << c.name;
    }
  }
}

// So is a regexp include's search over a metric's name: the name is the caller's too.
TEST(MetricsTransform, NameMatchIsBoundedByTheRequestsDeadline) {
  Config cfg;
  Transform t;
  t.include = testenv::kSlowPattern;
  t.match_type = "regexp";
  t.action = "update";
  t.new_name = "renamed";
  cfg.transforms.push_back(t);
  ASSERT_FALSE(cfg.Validate()) << cfg.Validate().text();
  auto transforms = compile(cfg, "test");
  ASSERT_TRUE(transforms.ok()) << transforms.error().text();
  const metricsTransformProcessor processor(log::Logger(), std::move(*transforms));
  const struct {
    const char* name;
    std::string metric;
    bool refused;
  } cases[] = {
      {"huge name", testenv::slowSearchText(), true},
      {"short name", std::string(1001, 'a') + "c", false},
  };
  for (const auto& c : cases) {
    pdata::MetricsData md;
    pdata::Metric* m = md->add_resource_metrics()->add_scope_metrics()->add_metrics();
    m->set_name(c.metric);
    m->mutable_gauge()->add_data_points()->set_as_int(1);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = processor.processMetrics(request, std::move(md));
    ASSERT_TRUE(out.ok()) << c.name;
    const std::string name((*out)->resource_metrics(0).scope_metrics(0).metrics(0).name());
    if (c.refused) {
      EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded)) << c.name;
      EXPECT_EQ(name, c.metric) << c.name;
    } else {
      EXPECT_FALSE(request.done()) << c.name;
      EXPECT_EQ(name, "renamed") << c.name;
    }
  }
}

}  // namespace
}  // namespace platform::processors::metrics_transform
