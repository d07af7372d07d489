// Configuration of the log count processor (keys in components/internal/countprocessor).
#pragma once

#include "components/internal/countprocessor/settings.h"

namespace morvex::components::logcountprocessor {

using platform::Error;

struct logCountDefaults {
  static constexpr const char* metricName = "log.count";
  static constexpr const char* metricUnit = "{logs}";
};

using Config = countprocessor::Config<logCountDefaults>;

}  // namespace morvex::components::logcountprocessor
