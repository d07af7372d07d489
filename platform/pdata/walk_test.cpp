#include "platform/pdata/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/pdata/attributes.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"

namespace platform::pdata {
namespace {

// A metric of the kind with two points, each with attribute "k".
Scratch<Metric> metricOf(MetricKind kind) {
  Scratch<Metric> made;
  Metric& m = *made;
  m.set_name("m");
  auto fill = [](auto* points) {
    for (int i = 0; i < 2; ++i) {
      auto* kv = points->Add()->add_attributes();
      kv->set_key("k");
      kv->mutable_value()->set_string_value(std::to_string(i));
    }
  };
  switch (kind) {
    case MetricKind::Gauge:
      fill(m.mutable_gauge()->mutable_data_points());
      break;
    case MetricKind::Sum:
      m.mutable_sum()->set_is_monotonic(true);
      m.mutable_sum()->set_aggregation_temporality(AGGREGATION_TEMPORALITY_DELTA);
      fill(m.mutable_sum()->mutable_data_points());
      break;
    case MetricKind::Histogram:
      m.mutable_histogram()->set_aggregation_temporality(AGGREGATION_TEMPORALITY_CUMULATIVE);
      fill(m.mutable_histogram()->mutable_data_points());
      break;
    case MetricKind::ExponentialHistogram:
      m.mutable_exponential_histogram()->set_aggregation_temporality(AGGREGATION_TEMPORALITY_DELTA);
      fill(m.mutable_exponential_histogram()->mutable_data_points());
      break;
    case MetricKind::Summary:
      fill(m.mutable_summary()->mutable_data_points());
      break;
    case MetricKind::Empty:
      break;
  }
  return made;
}

template <class Points>
std::string pointName() {
  using P = typename Points::value_type;
  if constexpr (std::is_same_v<P, NumberDataPoint>) return "number";
  if constexpr (std::is_same_v<P, HistogramDataPoint>) return "histogram";
  if constexpr (std::is_same_v<P, ExponentialHistogramDataPoint>) return "exponential";
  if constexpr (std::is_same_v<P, SummaryDataPoint>) return "summary";
  return "?";
}

const struct {
  MetricKind kind;
  std::string points;  // the point type the walk hands over; empty: no call
} kKinds[] = {
    {MetricKind::Gauge, "number"},        {MetricKind::Sum, "number"},
    {MetricKind::Histogram, "histogram"}, {MetricKind::ExponentialHistogram, "exponential"},
    {MetricKind::Summary, "summary"},     {MetricKind::Empty, ""},
};

TEST(Walk, HandsOverThePointListOfEveryKind) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(std::string(metricKindName(c.kind)));
    Scratch<Metric> made = metricOf(c.kind);
    Metric& m = *made;
    std::string seen;
    int size = -1;
    withDataPoints(m, [&](auto* points) {
      seen = pointName<std::remove_pointer_t<decltype(points)>>();
      size = points->size();
      points->RemoveLast();
    });
    EXPECT_EQ(seen, c.points);
    if (!c.points.empty()) {
      EXPECT_EQ(size, 2);
      EXPECT_EQ(dataPointCount(m), 1u);  // the walk reached the metric's own list
    }

    const Metric& read = m;
    std::string seenConst;
    withDataPoints(read, [&](const auto& points) {
      seenConst = pointName<std::remove_cvref_t<decltype(points)>>();
    });
    EXPECT_EQ(seenConst, c.points);
  }
}

TEST(Walk, VisitsTheAttributesOfEveryPoint) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(std::string(metricKindName(c.kind)));
    Scratch<Metric> made = metricOf(c.kind);
    Metric& m = *made;
    forEachDataPointAttributes(m, [](KeyValues* attrs) { AttributeMap(attrs).putStr("x", "y"); });
    int marked = 0;
    withDataPoints(static_cast<const Metric&>(m), [&](const auto& points) {
      for (const auto& p : points) marked += getAttribute(p.attributes(), "x") != nullptr;
    });
    EXPECT_EQ(marked, c.points.empty() ? 0 : 2);
  }
}

TEST(Walk, IntoGivesTheTargetTheSourceKind) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(std::string(metricKindName(c.kind)));
    Scratch<Metric> made = metricOf(c.kind);
    Metric& from = *made;
    Scratch<Metric> madeTo;
    Metric& to = *madeTo;
    copyMetricShape(from, &to);
    withDataPointsInto(from, to, [](auto* src, auto* dst) { moveAndAppend(src, dst); });
    EXPECT_EQ(metricKind(to), c.kind);
    EXPECT_EQ(dataPointCount(to), c.points.empty() ? 0u : 2u);
    EXPECT_EQ(dataPointCount(from), 0u);

    Scratch<Metric> madeCopy;
    Metric& copy = *madeCopy;
    withDataPointsInto(static_cast<const Metric&>(to), copy,
                       [](const auto* src, auto* dst) { copyTo(*src, dst); });
    EXPECT_EQ(metricKind(copy), c.kind);
    EXPECT_EQ(dataPointCount(copy), dataPointCount(to));
  }
}

TEST(Walk, CopyMetricShapeKeepsSettingsWithoutPoints) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(std::string(metricKindName(c.kind)));
    Scratch<Metric> made = metricOf(c.kind);
    Metric& from = *made;
    from.set_description("d");
    from.set_unit("u");
    Scratch<Metric> madeTo;
    Metric& to = *madeTo;
    copyMetricShape(from, &to);
    EXPECT_EQ(to.name(), "m");
    EXPECT_EQ(to.description(), "d");
    EXPECT_EQ(to.unit(), "u");
    EXPECT_EQ(metricKind(to), c.kind);
    EXPECT_EQ(dataPointCount(to), 0u);
  }
  Scratch<Metric> madeTo;
  Metric& to = *madeTo;
  copyMetricShape(*metricOf(MetricKind::Sum), &to);
  EXPECT_TRUE(to.sum().is_monotonic());
  EXPECT_EQ(to.sum().aggregation_temporality(), AGGREGATION_TEMPORALITY_DELTA);
  copyMetricShape(*metricOf(MetricKind::Histogram), &to);
  EXPECT_EQ(to.histogram().aggregation_temporality(), AGGREGATION_TEMPORALITY_CUMULATIVE);
  copyMetricShape(*metricOf(MetricKind::ExponentialHistogram), &to);
  EXPECT_EQ(to.exponential_histogram().aggregation_temporality(), AGGREGATION_TEMPORALITY_DELTA);
}

}  // namespace
}  // namespace platform::pdata
