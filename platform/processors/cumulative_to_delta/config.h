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
        {"metrics", &MatchMetrics::metrics},
        {"match_type", &MatchMetrics::match_type},
        {"regexp", &MatchMetrics::regexp},
        {"metric_types", &MatchMetrics::metric_types},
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
        {"include", &Config::include},
        {"exclude", &Config::exclude},
        {"max_staleness", &Config::max_staleness},
        {"initial_value", &Config::initial_value},
        {"histogram_fields", &Config::histogram_fields},
        {"metrics", &Config::metrics},
    };
    return fields;
  }
};

}  // namespace platform::processors::cumulative_to_delta
