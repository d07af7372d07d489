#include "platform/processors/metric_start_time/config.h"

#include <re2/re2.h>

#include "platform/strings/patterns.h"

namespace platform::processors::metric_start_time {

Error Config::Validate() const {
  if (strategy != "true_reset_point" && strategy != "subtract_initial_point" &&
      strategy != "start_time_metric" && strategy != "start_time_attribute") {
    return errors::make("\"" + strategy + "\" is not a valid strategy");
  }
  if (gc_interval <= absl::ZeroDuration()) return errors::make("gc_interval must be positive");
  if (!start_time_metric_regex.empty()) {
    re2::RE2::Options o;
    o.set_log_errors(false);
    auto re = strings::sharedRegexp(start_time_metric_regex, o);
    if (!re->ok()) {
      return errors::make("error parsing regexp: " + re->error() + ": `" +
                          start_time_metric_regex + "`");
    }
    if (strategy != "start_time_metric") {
      return errors::make(
          "start_time_metric_regex can only be used with the start_time_metric strategy");
    }
  }
  return {};
}

}  // namespace platform::processors::metric_start_time
