#include "platform/processors/memory_limiter/config.h"

namespace platform::processors::memory_limiter {

Error Config::Validate() const {
  if (check_interval <= absl::ZeroDuration()) {
    return errors::make("'check_interval' must be greater than zero");
  }
  if (min_gc_interval_when_soft_limited < min_gc_interval_when_hard_limited) {
    return errors::make(
        "'min_gc_interval_when_soft_limited' should be larger than "
        "'min_gc_interval_when_hard_limited'");
  }
  if (limit_mib == 0 && limit_percentage == 0) {
    return errors::make("'limit_mib' or 'limit_percentage' must be greater than zero");
  }
  if (limit_percentage > 100 || spike_limit_percentage > 100) {
    return errors::make(
        "'limit_percentage' and 'spike_limit_percentage' must be greater than zero and less than "
        "or equal to hundred");
  }
  if (limit_mib > 0 && limit_mib <= spike_limit_mib) {
    return errors::make("'spike_limit_mib' must be smaller than 'limit_mib'");
  }
  if (limit_percentage > 0 && limit_percentage <= spike_limit_percentage) {
    return errors::make("'spike_limit_percentage' must be smaller than 'limit_percentage'");
  }
  return {};
}

}  // namespace platform::processors::memory_limiter
