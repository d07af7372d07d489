// Configuration of the memory_limiter processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>

#include "platform/component/config_record.h"

namespace platform::processors::memory_limiter {

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration check_interval = absl::ZeroDuration();
  uint32_t limit_mib = 0;
  uint32_t spike_limit_mib = 0;         // 0: a fifth of limit_mib
  uint32_t limit_percentage = 0;        // of the total memory; limit_mib wins when set
  uint32_t spike_limit_percentage = 0;  // 0: a fifth of limit_percentage
  // Garbage-collection pacing of the original runtime; accepted, without effect here.
  absl::Duration min_gc_interval_when_soft_limited = absl::Seconds(10);
  absl::Duration min_gc_interval_when_hard_limited = absl::ZeroDuration();
  absl::Duration max_gc_interval_when_soft_limited = absl::Seconds(30);
  absl::Duration max_gc_interval_when_hard_limited = absl::Seconds(30);

  // The published configuration check.
  Error Validate() const override;
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"check_interval", &Config::check_interval,
         confmap::Doc{"How often the process's memory is measured; must be positive."}},
        {"limit_mib", &Config::limit_mib, "MemoryLimitMiB",
         confmap::Doc{"The hard limit, in MiB of resident memory; it wins over `limit_percentage` "
                      "when set."}},
        {"spike_limit_mib", &Config::spike_limit_mib, "MemorySpikeLimitMiB",
         confmap::Doc{"The hard limit minus the soft limit, in MiB; 0: a fifth of `limit_mib`."}},
        {"limit_percentage", &Config::limit_percentage, "MemoryLimitPercentage",
         confmap::Doc{"The hard limit, as a percentage of the total memory (the control group's "
                      "limit, or the machine's)."}},
        {"spike_limit_percentage", &Config::spike_limit_percentage, "MemorySpikePercentage",
         confmap::Doc{"The hard limit minus the soft limit, as a percentage; 0: a fifth of "
                      "`limit_percentage`."}},
        {"min_gc_interval_when_soft_limited", &Config::min_gc_interval_when_soft_limited,
         "MinGCIntervalWhenSoftLimited",
         confmap::Doc{"Accepted without effect (collection pacing of another runtime)."}},
        {"min_gc_interval_when_hard_limited", &Config::min_gc_interval_when_hard_limited,
         "MinGCIntervalWhenHardLimited",
         confmap::Doc{"Accepted without effect (collection pacing of another runtime)."}},
        {"max_gc_interval_when_soft_limited", &Config::max_gc_interval_when_soft_limited,
         "MaxGCIntervalWhenSoftLimited",
         confmap::Doc{"Accepted without effect (collection pacing of another runtime)."}},
        {"max_gc_interval_when_hard_limited", &Config::max_gc_interval_when_hard_limited,
         "MaxGCIntervalWhenHardLimited",
         confmap::Doc{"Accepted without effect (collection pacing of another runtime)."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::memory_limiter
