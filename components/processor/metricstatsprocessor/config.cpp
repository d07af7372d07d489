#include "components/processor/metricstatsprocessor/config.h"

#include <set>

#include "platform/strings/regexp_syntax.h"

namespace morvex::components::metricstatsprocessor {

namespace errors = platform::errors;

const Error errIntervalNotPositive = errors::make("interval must be positive");

std::vector<stats::StatType> Config::StatTypes() const {
  if (Stats) return *Stats;
  return {"min", "max", "avg"};
}

Error Config::Validate() const {
  auto include = platform::strings::compileGoRegexp(Include);
  if (!include.ok()) return errors::wrap("`include` regex must be valid", include.error());
  if (Interval <= absl::ZeroDuration()) return errIntervalNotPositive;
  if (!Stats) return {};
  if (Stats->empty()) return errors::make("at least one statistic must be specified in `stats`");
  std::set<stats::StatType> seen;
  for (const auto& t : *Stats) {
    if (!stats::Valid(t)) return errors::make("invalid statistic type for `type`: " + t);
    if (!seen.insert(t).second) {
      return errors::make("each statistic type can only be specified once (" + t +
                          " specified more than once)");
    }
  }
  return {};
}

}  // namespace morvex::components::metricstatsprocessor
