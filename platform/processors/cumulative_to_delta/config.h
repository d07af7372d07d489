// Configuration of the cumulative_to_delta processor.
#pragma once

#include <absl/time/time.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::cumulative_to_delta {

// Which metrics a section selects: names (strict or regexp) and metric types.
struct MatchMetrics {
  std::vector<std::string> metrics;
  std::string match_type;
  std::optional<shared::RegexpOptions> regexp;
  std::vector<std::string> metric_types;  // "sum", "histogram"
  static const confmap::Fields<MatchMetrics>& configFields() {
    static const confmap::Fields<MatchMetrics> fields{
        {"metrics", &MatchMetrics::metrics,
         confmap::Doc{"Metric names selected, compared as `match_type` says."}},
        {"match_type", &MatchMetrics::match_type,
         confmap::Doc{"How the names are compared: `strict` (whole) or `regexp` (pattern search); "
                      "required with `metrics`."}},
        {"regexp", &MatchMetrics::regexp, confmap::Doc{"Options of the `regexp` comparisons."}},
        {"metric_types", &MatchMetrics::metric_types,
         confmap::Doc{"Metric types selected: `sum`, `histogram`; empty: both."}},
    };
    return fields;
  }
};

// What happens to the first point of a stream: "auto", "keep" or "drop".
struct InitialValue {
  enum Mode { Auto, Keep, Drop } mode = Auto;
  Error unmarshalText(std::string_view text);
  std::string describe() const;
};

class Config : public component::ConfigRecord<Config> {
 public:
  MatchMetrics include;
  MatchMetrics exclude;
  absl::Duration max_staleness = absl::ZeroDuration();  // 0: state is kept for good
  InitialValue initial_value;
  // The histogram fields turned into deltas ("bucket_counts", "sum", "count"); empty: all.
  std::vector<std::string> histogram_fields;
  // Deprecated: the names of the metrics to convert, compared whole.
  std::vector<std::string> metrics;
  // The published configuration check: metrics and match_type come together, metric types are
  // sums or histograms.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"include", &Config::include,
         confmap::Doc{"The metrics converted (by name and type); empty: all."}},
        {"exclude", &Config::exclude,
         confmap::Doc{"Metrics left as they are, even when `include` takes them."}},
        {"max_staleness", &Config::max_staleness,
         confmap::Doc{"How long a stream's state is kept without new points; 0: for good (nothing "
                      "ages within one request)."}},
        {"initial_value", &Config::initial_value,
         confmap::Doc{
             "What happens to a stream's first point: `auto` (kept when its start time is set, "
             "later than the processor's start and not its own timestamp), `keep` or `drop`."}},
        {"histogram_fields", &Config::histogram_fields,
         confmap::Doc{
             "Histogram fields turned into deltas (`bucket_counts`, `sum`, `count`); empty: all."}},
        {"metrics", &Config::metrics,
         confmap::Doc{"Deprecated: names of the metrics converted, compared whole."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::cumulative_to_delta
