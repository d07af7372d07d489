// Configuration of the interval processor.
#pragma once

#include <absl/time/time.h>

#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::interval {

// Which kinds are handed on at once instead of being aggregated.
struct PassThrough {
  bool gauge = false;
  bool summary = false;
  static const confmap::Fields<PassThrough>& configFields() {
    static const confmap::Fields<PassThrough> fields{
        {"gauge", &PassThrough::gauge,
         confmap::Doc{"Whether gauges are handed on at once instead of being aggregated."}},
        {"summary", &PassThrough::summary,
         confmap::Doc{"Whether summaries are handed on at once instead of being aggregated."}},
    };
    return fields;
  }
};

// A gauge or sum whose values are counted into a histogram "<metric_name>_histogram" with these
// bucket bounds.
struct HistogramAggregation {
  std::string metric_name;
  std::vector<double> buckets;
  static const confmap::Fields<HistogramAggregation>& configFields() {
    static const confmap::Fields<HistogramAggregation> fields{
        {"metric_name", &HistogramAggregation::metric_name,
         confmap::Doc{"The gauge or sum whose values are counted into the histogram "
                      "`<metric_name>_histogram`."}},
        {"buckets", &HistogramAggregation::buckets,
         confmap::Doc{"The histogram's bucket bounds, ascending."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration interval = absl::Seconds(60);  // how often the aggregate is handed on
  PassThrough pass_through;
  std::vector<HistogramAggregation> aggregate_to_histogram;

  // "invalid interval value" unless the interval is positive; each histogram aggregation names
  // its metric and gives bucket bounds in ascending order.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"interval", &Config::interval,
         confmap::Doc{"How often the aggregated points are handed on; must be positive."}},
        {"pass_through", &Config::pass_through, confmap::Doc{"Which kinds are handed on at once."}},
        {"aggregate_to_histogram", &Config::aggregate_to_histogram,
         confmap::Doc{
             "Gauges and sums whose values are counted into delta histograms per stream."}},
    };
    return fields;
  }
};

inline const Error errInvalidIntervalValue = errors::make("invalid interval value");

}  // namespace platform::processors::interval
