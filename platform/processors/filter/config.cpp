#include "platform/processors/filter/config.h"

namespace platform::processors::filter {

Error Config::Validate() const {
  if ((!traces.span.empty() || !traces.spanevent.empty()) && (spans.include || spans.exclude)) {
    return errors::make("cannot use ottl conditions and include/exclude for spans at the same time");
  }
  if ((!metrics.metric.empty() || !metrics.datapoint.empty()) &&
      (metrics.include || metrics.exclude)) {
    return errors::make(
        "cannot use ottl conditions and include/exclude for metrics at the same time");
  }
  if (!logs.log_record.empty() && (logs.include || logs.exclude)) {
    return errors::make("cannot use ottl conditions and include/exclude for logs at the same time");
  }
  return {};
}

}  // namespace platform::processors::filter
