// Walks over the record levels of batches that several ready-made processors share.
#pragma once

#include "platform/pdata/batch.h"

namespace platform::processors::shared {

// f(pdata::KeyValues*) for the attributes of every data point of the metric, whatever its kind.
template <class F>
void forEachDataPointAttributes(pdata::Metric& m, F f);

// Gives `to` the name, description, unit, metadata, kind and aggregation settings of `from`,
// without data points.
void copyMetricShape(const pdata::Metric& from, pdata::Metric* to);

// f(List<Point>*) for the data point list of the metric's kind.
template <class F>
void withDataPoints(pdata::Metric& m, F f) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
      f(m.mutable_gauge()->mutable_data_points());
      break;
    case pdata::MetricKind::Sum:
      f(m.mutable_sum()->mutable_data_points());
      break;
    case pdata::MetricKind::Histogram:
      f(m.mutable_histogram()->mutable_data_points());
      break;
    case pdata::MetricKind::ExponentialHistogram:
      f(m.mutable_exponential_histogram()->mutable_data_points());
      break;
    case pdata::MetricKind::Summary:
      f(m.mutable_summary()->mutable_data_points());
      break;
    case pdata::MetricKind::Empty:
      break;
  }
}

template <class F>
void forEachDataPointAttributes(pdata::Metric& m, F f) {
  withDataPoints(m, [&](auto* points) {
    for (auto& p : *points) f(p.mutable_attributes());
  });
}

}  // namespace platform::processors::shared
