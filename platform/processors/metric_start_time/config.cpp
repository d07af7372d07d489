#include "platform/processors/metric_start_time/config.h"

#include "platform/strings/regexp_syntax.h"

namespace platform::processors::metric_start_time {

Error Config::Validate() const {
  if (strategy != "true_reset_point" && strategy != "subtract_initial_point" &&
      strategy != "start_time_metric" && strategy != "start_time_attribute") {
    return errors::make("\"" + strategy + "\" is not a valid strategy");
  }
  if (gc_interval <= absl::ZeroDuration()) return errors::make("gc_interval must be positive");
  if (!start_time_metric_regex.empty()) {
    auto re = strings::compileGoRegexp(start_time_metric_regex);
    if (!re.ok()) {
      return errors::make("error parsing regexp: " + re.error().text() + ": `" +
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
