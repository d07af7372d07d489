#include "platform/processors/cumulative_to_delta/config.h"

#include <absl/strings/ascii.h>

namespace platform::processors::cumulative_to_delta {

Error InitialValue::unmarshalText(std::string_view text) {
  if (text == "auto") {
    mode = Auto;
  } else if (text == "keep") {
    mode = Keep;
  } else if (text == "drop") {
    mode = Drop;
  } else {
    return errors::make("unknown initial_value: " + std::string(text));
  }
  return {};
}

namespace {

// Each metric type named in a section is a sum or a histogram, in any case.
Error checkMetricTypes(const MatchMetrics& section, std::string_view name) {
  for (const std::string& t : section.metric_types) {
    const std::string lower = absl::AsciiStrToLower(t);
    if (lower != "sum" && lower != "histogram") {
      return errors::make("found invalid metric type in " + std::string(name) +
                          ".metric_types: " + t + ". Valid values are [sum histogram]");
    }
  }
  return {};
}

}  // namespace

Error Config::Validate() const {
  if ((!include.metrics.empty() && include.match_type.empty()) ||
      (!exclude.metrics.empty() && exclude.match_type.empty())) {
    return errors::make("match_type must be set if metrics are supplied");
  }
  if ((!include.match_type.empty() && include.metrics.empty()) ||
      (!exclude.match_type.empty() && exclude.metrics.empty())) {
    return errors::make("metrics must be supplied if match_type is set");
  }
  if (Error e = checkMetricTypes(exclude, "exclude"); !e.ok()) return e;
  return checkMetricTypes(include, "include");
}

std::string InitialValue::describe() const {
  switch (mode) {
    case Keep:
      return "keep";
    case Drop:
      return "drop";
    case Auto:
      break;
  }
  return "auto";
}

}  // namespace platform::processors::cumulative_to_delta
