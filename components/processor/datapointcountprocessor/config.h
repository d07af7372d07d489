// Configuration of the data point count processor (keys in components/internal/countprocessor).
#pragma once

#include "components/internal/countprocessor/settings.h"

namespace morvex::components::datapointcountprocessor {

using platform::Error;

struct datapointCountDefaults {
  static constexpr const char* metricName = "datapoint.count";
  static constexpr const char* metricUnit = "{datapoints}";
};

using Config = countprocessor::Config<datapointCountDefaults>;

}  // namespace morvex::components::datapointcountprocessor
