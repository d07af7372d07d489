#include "platform/processors/metrics_transform/processor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/pdata/attributes.h"
#include "platform/testenv/slow_search.h"

namespace platform::processors::metrics_transform {
namespace {

// Runs an update of the metrics whose name `include` matches (as a regexp), to "renamed", over
// each case's one gauge: a search too long for the request's deadline of a second is not run
// (the request is ended and the metric keeps its name); one that can end runs as before.
struct Case {
  const char* name;
  std::string metric;  // the gauge's name
  std::string label;   // its point's value of label "a"
  bool refused;
};
void expectBoundedByTheDeadline(Transform t, const std::vector<Case>& cases) {
  Config cfg;
  t.match_type = "regexp";
  t.action = "update";
  t.new_name = "renamed";
  cfg.transforms.push_back(t);
  ASSERT_FALSE(cfg.Validate()) << cfg.Validate().text();
  auto transforms = compile(cfg, "test");
  ASSERT_TRUE(transforms.ok()) << transforms.error().text();
  const metricsTransformProcessor processor(log::Logger(), std::move(*transforms));
  for (const Case& c : cases) {
    pdata::MetricsData md;
    pdata::Metric* m = md->add_resource_metrics()->add_scope_metrics()->add_metrics();
    m->set_name(c.metric);
    pdata::NumberDataPoint* p = m->mutable_gauge()->add_data_points();
    p->set_as_int(1);
    pdata::AttributeMap(p->mutable_attributes()).putStr("a", c.label);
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

// A regexp label match's search over a point's label value: the value is the caller's.
TEST(MetricsTransform, LabelMatchIsBoundedByTheRequestsDeadline) {
  Transform t;
  t.include = "^m$";
  t.experimental_match_labels = {{"a", "[ab]*a[ab]{300}c"}};
  expectBoundedByTheDeadline(t, {{"huge label value", "m", testenv::slowSearchText(), true},
                                 {"short label value", "m", std::string(1001, 'a') + "c", false}});
}

// So is a regexp include's search over a metric's name: the name is the caller's too.
TEST(MetricsTransform, NameMatchIsBoundedByTheRequestsDeadline) {
  Transform t;
  t.include = testenv::kSlowPattern;
  expectBoundedByTheDeadline(t, {{"huge name", testenv::slowSearchText(), "", true},
                                 {"short name", std::string(1001, 'a') + "c", "", false}});
}

}  // namespace
}  // namespace platform::processors::metrics_transform
