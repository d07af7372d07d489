#include "platform/processors/delta_to_cumulative/processor.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::processors::delta_to_cumulative {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;

// A batch of one delta sum and one delta histogram with a point per stream (attribute "s"), each
// taken at `time` (seconds) with the value 1, an exemplar and a start at second 1.
pdata::MetricsData deltas(int streams, uint64_t time) {
  pdata::MetricsData md;
  auto* rm = md->add_resource_metrics();
  auto* kv = rm->mutable_resource()->add_attributes();
  kv->set_key("service.name");
  kv->mutable_value()->set_string_value("checkout");
  auto* sm = rm->add_scope_metrics();
  auto* sum = sm->add_metrics();
  sum->set_name("requests");
  sum->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
  sum->mutable_sum()->set_is_monotonic(true);
  auto* histogram = sm->add_metrics();
  histogram->set_name("latency");
  histogram->mutable_histogram()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
  for (int i = 0; i < streams; ++i) {
    const std::string stream = "stream-" + std::to_string(i);
    auto common = [&](auto* p) {
      auto* a = p->add_attributes();
      a->set_key("s");
      a->mutable_value()->set_string_value(stream);
      p->set_start_time_unix_nano(kSecond);
      p->set_time_unix_nano(time * kSecond);
      auto* e = p->add_exemplars();
      e->set_time_unix_nano(time * kSecond);
      e->set_trace_id(std::string(16, 't'));
      e->set_span_id(std::string(8, 's'));
      e->set_as_double(0.25);
      auto* f = e->add_filtered_attributes();
      f->set_key("user");
      f->mutable_value()->set_string_value("a user name longer than a short string " + stream);
    };
    auto* n = sum->mutable_sum()->add_data_points();
    common(n);
    n->set_as_int(1);
    auto* h = histogram->mutable_histogram()->add_data_points();
    common(h);
    h->set_count(1);
    h->set_sum(2);
    for (double b : {1.0, 5.0, 10.0}) h->add_explicit_bounds(b);
    for (uint64_t c : {0, 1, 0, 0}) h->add_bucket_counts(c);
  }
  return md;
}

TEST(DeltaToCumulative, PointsBecomeTheRunningTotalOfTheirStream) {
  deltaToCumulativeProcessor p{Config()};
  auto first = p.processMetrics(RequestContext::background(), deltas(1, 2));
  ASSERT_TRUE(first.ok()) << first.error().text();
  const auto& firstSum = (*first)->resource_metrics(0).scope_metrics(0).metrics(0).sum();
  EXPECT_EQ(firstSum.aggregation_temporality(), pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
  // The first point as it came, then the zero just before the stream's start.
  ASSERT_EQ(firstSum.data_points_size(), 2);
  EXPECT_EQ(firstSum.data_points(0).as_int(), 1);
  EXPECT_EQ(firstSum.data_points(1).as_int(), 0);
  EXPECT_EQ(firstSum.data_points(1).time_unix_nano(), kSecond - 1);

  for (uint64_t t = 3; t <= 5; ++t) {
    auto out = p.processMetrics(RequestContext::background(), deltas(1, t));
    ASSERT_TRUE(out.ok()) << out.error().text();
    const auto& metrics = (*out)->resource_metrics(0).scope_metrics(0).metrics();
    ASSERT_EQ(metrics[0].sum().data_points_size(), 1);
    const auto& n = metrics[0].sum().data_points(0);
    EXPECT_EQ(n.as_int(), static_cast<int64_t>(t - 1));
    EXPECT_EQ(n.start_time_unix_nano(), kSecond);
    EXPECT_EQ(n.time_unix_nano(), t * kSecond);
    ASSERT_EQ(n.exemplars_size(), 1);
    EXPECT_EQ(n.exemplars(0).time_unix_nano(), t * kSecond);
    EXPECT_EQ(n.exemplars(0).filtered_attributes(0).value().string_value(),
              "a user name longer than a short string stream-0");
    const auto& h = metrics[1].histogram().data_points(0);
    EXPECT_EQ(h.count(), t - 1);
    EXPECT_EQ(h.sum(), 2.0 * static_cast<double>(t - 1));
    EXPECT_EQ(h.bucket_counts(1), t - 1);
  }
  // A point not newer than the stream's last one goes, and so does its metric.
  auto stale = p.processMetrics(RequestContext::background(), deltas(1, 4));
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(pdata::dataPointCount(*stale), 0u);
}

// The totals are overwritten with every point (their exemplars with the point's): what the streams
// hold stays the same size however many points came.
TEST(DeltaToCumulative, StreamTotalsStayTheirSizeOverManyRequests) {
  constexpr int kStreams = 20;
  deltaToCumulativeProcessor p{Config()};
  uint64_t t = 2;
  auto run = [&](int requests) {
    for (int i = 0; i < requests; ++i, ++t) {
      auto out = p.processMetrics(RequestContext::background(), deltas(kStreams, t));
      ASSERT_TRUE(out.ok()) << out.error().text();
    }
  };
  run(50);
  const size_t early = p.stateBytes();
  ASSERT_GT(early, 0u);
  run(2000);
  const size_t late = p.stateBytes();
  EXPECT_LE(late, 3 * early) << "early " << early << ", late " << late;
  EXPECT_LT(late / (2 * kStreams), 8192u);
  // The totals are still right.
  auto out = p.processMetrics(RequestContext::background(), deltas(kStreams, t));
  ASSERT_TRUE(out.ok());
  const auto& metrics = (*out)->resource_metrics(0).scope_metrics(0).metrics();
  EXPECT_EQ(metrics[0].sum().data_points(kStreams - 1).as_int(), 2051);
  EXPECT_EQ(metrics[1].histogram().data_points(0).bucket_counts(1), 2051u);
}

}  // namespace
}  // namespace platform::processors::delta_to_cumulative
