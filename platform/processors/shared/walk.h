// Walks over the record levels of batches that several ready-made processors share.
#pragma once

#include "platform/pdata/batch.h"

namespace platform::processors::shared {

// f(pdata::KeyValues*) for the attributes of every data point of the metric, whatever its kind.
template <class F>
void forEachDataPointAttributes(pdata::Metric& m, F f) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
      for (auto& p : *m.mutable_gauge()->mutable_data_points()) f(p.mutable_attributes());
      break;
    case pdata::MetricKind::Sum:
      for (auto& p : *m.mutable_sum()->mutable_data_points()) f(p.mutable_attributes());
      break;
    case pdata::MetricKind::Histogram:
      for (auto& p : *m.mutable_histogram()->mutable_data_points()) f(p.mutable_attributes());
      break;
    case pdata::MetricKind::ExponentialHistogram:
      for (auto& p : *m.mutable_exponential_histogram()->mutable_data_points()) {
        f(p.mutable_attributes());
      }
      break;
    case pdata::MetricKind::Summary:
      for (auto& p : *m.mutable_summary()->mutable_data_points()) f(p.mutable_attributes());
      break;
    case pdata::MetricKind::Empty:
      break;
  }
}

}  // namespace platform::processors::shared
