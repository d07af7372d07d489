#include "platform/processors/delta_to_rate/config.h"

namespace platform::processors::delta_to_rate {

Error Config::Validate() const {
  if (metrics.empty()) return errors::make("metric names are missing");
  return {};
}

}  // namespace platform::processors::delta_to_rate
