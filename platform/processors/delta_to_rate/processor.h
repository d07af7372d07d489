// The delta_to_rate processor: turns the named delta sums into gauges holding each point's rate
// per second, its value divided by the seconds from its start time to its time (0 when that span is
// not positive). Other metrics, and named metrics that are not delta sums, pass unchanged.
#pragma once

#include <string>

#include "platform/component/component.h"
#include "platform/pdata/string_keys.h"
#include "platform/processors/delta_to_rate/config.h"

namespace platform::processors::delta_to_rate {

class deltaToRateProcessor {
 public:
  explicit deltaToRateProcessor(const Config& cfg);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;

 private:
  pdata::StringSet names_;
};

}  // namespace platform::processors::delta_to_rate
