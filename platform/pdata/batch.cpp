#include "platform/pdata/batch.h"

#include "platform/pdata/walk.h"

namespace platform::pdata {

MetricKind metricKind(const Metric& m) {
  switch (m.data_case()) {
    case Metric::kGauge:
      return MetricKind::Gauge;
    case Metric::kSum:
      return MetricKind::Sum;
    case Metric::kHistogram:
      return MetricKind::Histogram;
    case Metric::kExponentialHistogram:
      return MetricKind::ExponentialHistogram;
    case Metric::kSummary:
      return MetricKind::Summary;
    default:
      return MetricKind::Empty;
  }
}

std::string_view metricKindName(MetricKind k) {
  switch (k) {
    case MetricKind::Gauge:
      return "Gauge";
    case MetricKind::Sum:
      return "Sum";
    case MetricKind::Histogram:
      return "Histogram";
    case MetricKind::ExponentialHistogram:
      return "ExponentialHistogram";
    case MetricKind::Summary:
      return "Summary";
    case MetricKind::Empty:
      break;
  }
  return "Empty";
}

NumberValueKind numberValueKind(const NumberDataPoint& p) {
  switch (p.value_case()) {
    case NumberDataPoint::kAsInt:
      return NumberValueKind::Int;
    case NumberDataPoint::kAsDouble:
      return NumberValueKind::Double;
    default:
      return NumberValueKind::Empty;
  }
}

size_t logRecordCount(const LogsData& b) {
  size_t n = 0;
  for (const auto& rl : b->resource_logs())
    for (const auto& sl : rl.scope_logs()) n += sl.log_records_size();
  return n;
}

size_t spanCount(const TracesData& b) {
  size_t n = 0;
  for (const auto& rs : b->resource_spans())
    for (const auto& ss : rs.scope_spans()) n += ss.spans_size();
  return n;
}

size_t dataPointCount(const Metric& m) {
  size_t n = 0;
  withDataPoints(m, [&](const auto& points) { n = static_cast<size_t>(points.size()); });
  return n;
}

size_t dataPointCount(const MetricsData& b) {
  size_t n = 0;
  for (const auto& rm : b->resource_metrics())
    for (const auto& sm : rm.scope_metrics())
      for (const auto& m : sm.metrics()) n += dataPointCount(m);
  return n;
}

}  // namespace platform::pdata
