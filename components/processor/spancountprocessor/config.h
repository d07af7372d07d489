// Configuration of the span count processor (keys in components/internal/countprocessor).
#pragma once

#include "components/internal/countprocessor/settings.h"

namespace morvex::components::spancountprocessor {

using platform::Error;

struct spanCountDefaults {
  static constexpr const char* metricName = "span.count";
  static constexpr const char* metricUnit = "{spans}";
};

using Config = countprocessor::Config<spanCountDefaults>;

}  // namespace morvex::components::spancountprocessor
