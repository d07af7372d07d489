#include "platform/pdata/slices.h"
#include "platform/processors/delta_to_rate/processor.h"

namespace platform::processors::delta_to_rate {

namespace {

double rate(double value, uint64_t start, uint64_t time) {
  if (time <= start) return 0;
  return value / (static_cast<double>(time - start) / 1e9);
}

void toRate(pdata::Metric& m) {
  pdata::Sum* sum = m.mutable_sum();
  auto points = std::move(*sum->mutable_data_points());
  for (auto& p : points) {
    const double v = pdata::numberValueKind(p) == pdata::NumberValueKind::Int
                         ? static_cast<double>(p.as_int())
                         : p.as_double();
    p.set_as_double(rate(v, p.start_time_unix_nano(), p.time_unix_nano()));
  }
  pdata::moveInto(*m.mutable_gauge()->mutable_data_points(), points);
}

}  // namespace

deltaToRateProcessor::deltaToRateProcessor(const Config& cfg)
    : names_(cfg.metrics.begin(), cfg.metrics.end()) {}

Result<pdata::MetricsData> deltaToRateProcessor::processMetrics(const RequestContext&,
                                                                pdata::MetricsData md) const {
  if (names_.empty()) return md;
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        if (pdata::metricKind(m) != pdata::MetricKind::Sum ||
            m.sum().aggregation_temporality() !=
                pdata::AGGREGATION_TEMPORALITY_DELTA ||
            !names_.contains(m.name())) {
          continue;
        }
        toRate(m);
      }
    }
  }
  return md;
}

}  // namespace platform::processors::delta_to_rate
