// Configuration of the delta_to_cumulative processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <limits>

#include "platform/component/config_record.h"

namespace platform::processors::delta_to_cumulative {

class Config : public component::ConfigRecord<Config> {
 public:
  // How long a stream without new points is kept.
  absl::Duration max_stale = absl::Minutes(5);
  // How many streams are tracked at most; points of further streams are dropped. 0: no limit.
  int64_t max_streams = std::numeric_limits<int64_t>::max();
  // Whether summaries add up their count and sum (their quantiles are the latest point's).
  bool accumulate_summaries = false;

  // The published configuration check: a positive max_stale, a max_streams not below 0.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"max_stale", &Config::max_stale,
         confmap::Doc{"How long a stream without new points is kept; must be positive."}},
        {"max_streams", &Config::max_streams,
         confmap::Doc{"Most streams tracked; points of further streams are dropped. 0: no limit."}},
        {"accumulate_summaries", &Config::accumulate_summaries,
         confmap::Doc{"Whether summaries add up their count and sum (their quantiles are the "
                      "latest point's)."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::delta_to_cumulative
