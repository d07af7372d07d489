#include "platform/processors/shared/walk.h"

namespace platform::processors::shared {

void copyMetricShape(const pdata::Metric& from, pdata::Metric* to) {
  to->set_name(from.name());
  to->set_description(from.description());
  to->set_unit(from.unit());
  to->mutable_metadata()->CopyFrom(from.metadata());
  switch (pdata::metricKind(from)) {
    case pdata::MetricKind::Gauge:
      to->mutable_gauge();
      break;
    case pdata::MetricKind::Sum:
      to->mutable_sum()->set_aggregation_temporality(from.sum().aggregation_temporality());
      to->mutable_sum()->set_is_monotonic(from.sum().is_monotonic());
      break;
    case pdata::MetricKind::Histogram:
      to->mutable_histogram()->set_aggregation_temporality(
          from.histogram().aggregation_temporality());
      break;
    case pdata::MetricKind::ExponentialHistogram:
      to->mutable_exponential_histogram()->set_aggregation_temporality(
          from.exponential_histogram().aggregation_temporality());
      break;
    case pdata::MetricKind::Summary:
      to->mutable_summary();
      break;
    case pdata::MetricKind::Empty:
      break;
  }
}

}  // namespace platform::processors::shared
