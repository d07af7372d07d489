#include "platform/processors/cumulative_to_delta/processor.h"

#include <gtest/gtest.h>

#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/testenv/slow_search.h"

namespace platform::processors::cumulative_to_delta {
namespace {

using clock::clocktest::FakeClock;

// A batch with one cumulative monotonic sum of one point, starting `start` and taken at `time`.
pdata::MetricsData cumulativePoint(absl::Time start, absl::Time time) {
  pdata::MetricsData md;
  auto* m = md->add_resource_metrics()->add_scope_metrics()->add_metrics();
  m->set_name("requests");
  auto* sum = m->mutable_sum();
  sum->set_is_monotonic(true);
  sum->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
  auto* p = sum->add_data_points();
  p->set_start_time_unix_nano(static_cast<uint64_t>(absl::ToUnixNanos(start)));
  p->set_time_unix_nano(static_cast<uint64_t>(absl::ToUnixNanos(time)));
  p->set_as_int(5);
  return md;
}

// By default a stream's first point is kept only when the stream started after the processor did
// (by its clock, read at creation and again at start) and the point is not its own start.
TEST(CumulativeToDelta, TheFirstPointIsKeptWhenItsStreamStartedAfterTheProcessor) {
  struct Row {
    const char* what;
    absl::Duration start, time;  // from the processor's start
    bool kept;
  };
  const Row rows[] = {
      {"started after the processor", absl::Seconds(1), absl::Seconds(2), true},
      {"started with the processor", absl::ZeroDuration(), absl::Seconds(2), false},
      {"started before the processor", -absl::Seconds(1), absl::Seconds(2), false},
      {"the point is the stream's start", absl::Seconds(1), absl::Seconds(1), false},
  };
  for (const auto& r : rows) {
    auto clock = std::make_shared<FakeClock>();
    auto p = cumulativeToDeltaProcessor::create(Config(), clock);
    ASSERT_TRUE(p.ok()) << p.error().text();
    clock->advance(absl::Minutes(1));  // the start moves the processor's start time
    component::componenttest::EmptyHost host;
    ASSERT_TRUE((*p)->start(RequestContext::background(), host).ok());
    const absl::Time started = clock->now();
    auto out = (*p)->processMetrics(RequestContext::background(),
                                    cumulativePoint(started + r.start, started + r.time));
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(pdata::dataPointCount(*out), r.kept ? 1u : 0u) << r.what;
  }
}

// An include pattern's search over a metric's name is bounded by the request's deadline: one that
// cannot end in time is not run (the request is ended and the metric is left as it is); one that
// can runs as before.
TEST(CumulativeToDelta, IncludeSearchIsBoundedByTheRequestsDeadline) {
  Config cfg;
  cfg.include.metrics = {testenv::kSlowPattern};
  cfg.include.match_type = "regexp";
  const std::string huge = testenv::slowSearchText();
  const std::string small = std::string(1001, 'a') + "c";
  for (const std::string* name : {&huge, &small}) {
    const bool refused = name == &huge;
    auto p = cumulativeToDeltaProcessor::create(cfg);
    ASSERT_TRUE(p.ok()) << p.error().text();
    pdata::MetricsData md =
        cumulativePoint(absl::UnixEpoch(), absl::UnixEpoch() + absl::Seconds(1));
    md->mutable_resource_metrics(0)->mutable_scope_metrics(0)->mutable_metrics(0)->set_name(*name);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = (*p)->processMetrics(request, std::move(md));
    ASSERT_TRUE(out.ok()) << out.error().text();
    if (refused) {
      EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded));
      ASSERT_EQ(pdata::dataPointCount(*out), 1u) << "left as it is";
      EXPECT_EQ(
          (*out)->resource_metrics(0).scope_metrics(0).metrics(0).sum().aggregation_temporality(),
          pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
    } else {
      EXPECT_FALSE(request.done());
      EXPECT_EQ(pdata::dataPointCount(*out), 0u) << "taken in as the stream's first point";
    }
  }
}

}  // namespace
}  // namespace platform::processors::cumulative_to_delta
