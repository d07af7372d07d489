// Configuration of the metric statistics processor: the flush interval, the metrics it takes (by
// name) and the statistics it keeps.
#pragma once

#include <absl/time/time.h>

#include <optional>
#include <string>
#include <vector>

#include "components/processor/metricstatsprocessor/internal/stats/stats.h"
#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::metricstatsprocessor {

using platform::Error;
namespace confmap = platform::confmap;

class Config : public platform::component::ConfigRecord<Config> {
 public:
  // Period between flushes.
  absl::Duration Interval = absl::Minutes(1);
  // Pattern (Go's syntax); a metric whose name it matches anywhere is taken.
  std::string Include = ".*";
  // Statistics to keep, in output order.
  std::optional<std::vector<stats::StatType>> Stats;

  // `stats` when given (even empty), otherwise "min", "max", "avg".
  std::vector<stats::StatType> StatTypes() const;

  // First failure: "`include` regex must be valid: %w", "interval must be positive", "at least one
  // statistic must be specified in `stats`", "invalid statistic type for `type`: %s", "each
  // statistic type can only be specified once (%s specified more than once)".
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"interval", &Config::Interval,
         confmap::Doc{"Period between flushes of the statistics; must be positive."}},
        {"include", &Config::Include,
         confmap::Doc{
             "Pattern; a gauge or cumulative sum whose name it matches anywhere is taken."}},
        {"stats", &Config::Stats,
         confmap::Doc{"Statistics to keep, in output order (`min`, `max`, `first`, `last`, `avg`); "
                      "unset: `min`, `max`, `avg`."}},
    };
    return fields;
  }
};

extern const Error errIntervalNotPositive;  // "interval must be positive"

}  // namespace morvex::components::metricstatsprocessor
