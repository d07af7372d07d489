#include "platform/processors/interval/config.h"

namespace platform::processors::interval {

Error Config::Validate() const {
  if (interval <= absl::ZeroDuration()) return errInvalidIntervalValue;
  // Every aggregation makes an explicit-bucket histogram.
  for (const auto& h : aggregate_to_histogram) {
    if (h.metric_name.empty()) {
      return errors::make("histogram aggregation metric name cannot be empty");
    }
    if (h.buckets.empty()) {
      return errors::make("explicit histogram aggregation requires at least one bucket boundary");
    }
    for (size_t i = 1; i < h.buckets.size(); ++i) {
      if (h.buckets[i] <= h.buckets[i - 1]) {
        return errors::make("histogram buckets must be sorted in ascending order");
      }
    }
  }
  return {};
}

}  // namespace platform::processors::interval
