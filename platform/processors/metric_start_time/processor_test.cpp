#include "platform/processors/metric_start_time/processor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testenv/slow_search.h"

namespace platform::processors::metric_start_time {
namespace {

constexpr uint64_t kServiceStart = 5'000'000'000;     // the service's start: 5 s
constexpr uint64_t kMetricStart = 1'000'000'000'000;  // the start metric's: 1,000 s

// The searches of metric names, the start metric's and the include filter's, are bounded by the
// request's deadline: one that cannot end in time is not run (the request is ended and the name
// does not match); one that can runs as before.
TEST(MetricStartTime, NameSearchesAreBoundedByTheRequestsDeadline) {
  const std::string huge = testenv::slowSearchText();
  const std::string small = std::string(1001, 'a') + "c";
  Config byStartMetric;
  byStartMetric.strategy = "start_time_metric";
  byStartMetric.start_time_metric_regex = testenv::kSlowPattern;
  Config byInclude;
  byInclude.strategy = "start_time_metric";
  byInclude.start_time_metric_regex = "^start$";
  byInclude.include_metrics.metrics = {testenv::kSlowPattern};
  byInclude.include_metrics.match_type = "regexp";
  struct Row {
    const char* what;
    const Config* cfg;
    bool nameIsTheStartMetrics;  // the name searched: the start metric's, or the sum's
    const std::string* name;
    uint64_t start;  // the start the sum's point is given
  };
  const Row rows[] = {
      {"start metric, huge name", &byStartMetric, true, &huge, kServiceStart},
      {"start metric, short name", &byStartMetric, true, &small, kMetricStart},
      {"include, huge name", &byInclude, false, &huge, 0},
      {"include, short name", &byInclude, false, &small, kMetricStart},
  };
  for (const Row& r : rows) {
    auto p = metricStartTimeProcessor::create(
        *r.cfg, absl::FromUnixNanos(static_cast<int64_t>(kServiceStart)), kube::APIConfig());
    ASSERT_TRUE(p.ok()) << r.what << ": " << p.error().text();
    pdata::MetricsData md;
    auto* sm = md->add_resource_metrics()->add_scope_metrics();
    pdata::Metric* start = sm->add_metrics();
    start->set_name(r.nameIsTheStartMetrics ? *r.name : "start");
    start->mutable_gauge()->add_data_points()->set_as_double(1000);
    pdata::Metric* sum = sm->add_metrics();
    sum->set_name(r.nameIsTheStartMetrics ? "requests" : *r.name);
    sum->mutable_sum()->set_is_monotonic(true);
    sum->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
    sum->mutable_sum()->add_data_points()->set_as_int(3);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = (*p)->processMetrics(request, std::move(md));
    ASSERT_TRUE(out.ok()) << r.what << ": " << out.error().text();
    const auto& point =
        (*out)->resource_metrics(0).scope_metrics(0).metrics(1).sum().data_points(0);
    EXPECT_EQ(point.start_time_unix_nano(), r.start) << r.what;
    if (r.name == &huge) {
      EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded)) << r.what;
    } else {
      EXPECT_FALSE(request.done()) << r.what;
    }
  }
}

}  // namespace
}  // namespace platform::processors::metric_start_time
