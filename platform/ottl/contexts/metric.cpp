// Paths and enums of the metric context (and of `metric.` in the data point context).
#include "platform/ottl/contexts/paths.h"

namespace platform::ottl::paths {

using pdata::Metric;

namespace {

int64_t metricType(const Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Empty:
      return 0;
    case pdata::MetricKind::Gauge:
      return 1;
    case pdata::MetricKind::Sum:
      return 2;
    case pdata::MetricKind::Histogram:
      return 3;
    case pdata::MetricKind::ExponentialHistogram:
      return 4;
    case pdata::MetricKind::Summary:
      return 5;
  }
  return 0;
}

// The data type follows from the data the metric holds; writing it changes nothing.
GetSetter metricTypePath() {
  return make(
      [](TransformContext& c) -> Result<Value> {
        if (c.metric == nullptr) return Value();
        return Value::ofInt(metricType(*c.metric));
      },
      [](TransformContext&, const Value&) -> Error { return {}; });
}

// The temporality of a sum, histogram or exponential histogram.
GetSetter aggregationTemporality() {
  return make(
      [](TransformContext& c) -> Result<Value> {
        Metric* m = c.metric;
        if (m == nullptr) return Value();
        if (m->has_sum()) return Value::ofInt(m->sum().aggregation_temporality());
        if (m->has_histogram()) {
          return Value::ofInt(m->histogram().aggregation_temporality());
        }
        if (m->has_exponential_histogram()) {
          return Value::ofInt(m->exponential_histogram().aggregation_temporality());
        }
        return Value();
      },
      [](TransformContext& c, const Value& v) -> Error {
        Metric* m = c.metric;
        if (m == nullptr || !v.isInt()) return {};
        const auto t = static_cast<pdata::AggregationTemporality>(v.asInt());
        if (m->has_sum()) m->mutable_sum()->set_aggregation_temporality(t);
        if (m->has_histogram()) {
          m->mutable_histogram()->set_aggregation_temporality(t);
        }
        if (m->has_exponential_histogram()) {
          m->mutable_exponential_histogram()->set_aggregation_temporality(t);
        }
        return {};
      });
}

GetSetter isMonotonic() {
  return make(
      [](TransformContext& c) -> Result<Value> {
        if (c.metric == nullptr || !c.metric->has_sum()) return Value();
        return Value::ofBool(c.metric->sum().is_monotonic());
      },
      [](TransformContext& c, const Value& v) -> Error {
        if (c.metric != nullptr && c.metric->has_sum() && v.isBool()) {
          c.metric->mutable_sum()->set_is_monotonic(v.asBool());
        }
        return {};
      });
}

// The data points of the metric, whichever kind of data it holds.
ObjectRef dataPoints(Metric& m) {
  auto points = [](std::string_view type, auto* data) {
    return listObject(type, data->mutable_data_points());
  };
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
      return points("pmetric.NumberDataPointSlice", m.mutable_gauge());
    case pdata::MetricKind::Sum:
      return points("pmetric.NumberDataPointSlice", m.mutable_sum());
    case pdata::MetricKind::Histogram:
      return points("pmetric.HistogramDataPointSlice", m.mutable_histogram());
    case pdata::MetricKind::ExponentialHistogram:
      return points("pmetric.ExponentialHistogramDataPointSlice",
                    m.mutable_exponential_histogram());
    case pdata::MetricKind::Summary:
      return points("pmetric.SummaryDataPointSlice", m.mutable_summary());
    case pdata::MetricKind::Empty:
      break;
  }
  return {};
}

constexpr EnumSymbol kMetricEnums[] = {
    {"AGGREGATION_TEMPORALITY_UNSPECIFIED", 0},
    {"AGGREGATION_TEMPORALITY_DELTA", 1},
    {"AGGREGATION_TEMPORALITY_CUMULATIVE", 2},
    {"METRIC_DATA_TYPE_NONE", 0},
    {"METRIC_DATA_TYPE_GAUGE", 1},
    {"METRIC_DATA_TYPE_SUM", 2},
    {"METRIC_DATA_TYPE_HISTOGRAM", 3},
    {"METRIC_DATA_TYPE_EXPONENTIAL_HISTOGRAM", 4},
    {"METRIC_DATA_TYPE_SUMMARY", 5},
};

}  // namespace

const PathTable& metricPaths() {
  static const PathTable table("metric", [](PathTable& t) {
    Fields<Member<&TransformContext::metric>> f(t);
    f.object(PathTable::kWhole, [](Metric& m) { return messageObject("pmetric.Metric", &m); });
    f.object("data_points", dataPoints);
    f.map("metadata", [](Metric& m) { return m.mutable_metadata(); });
    f.text("name", Name{});
    f.text(
        "description", [](const Metric& m) -> std::string_view { return m.description(); },
        [](Metric& m, std::string_view s) { m.set_description(pdata::str(s)); });
    f.text(
        "unit", [](const Metric& m) -> std::string_view { return m.unit(); },
        [](Metric& m, std::string_view s) { m.set_unit(pdata::str(s)); });
    t.add("type", metricTypePath());
    t.add("aggregation_temporality", aggregationTemporality());
    t.add("is_monotonic", isMonotonic());
  });
  return table;
}

std::span<const EnumSymbol> metricEnums() { return kMetricEnums; }

}  // namespace platform::ottl::paths
