#include "platform/processors/memory_limiter/config.h"

namespace platform::processors::memory_limiter {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"check_interval", &Config::check_interval},
      {"limit_mib", &Config::limit_mib, "MemoryLimitMiB"},
      {"spike_limit_mib", &Config::spike_limit_mib, "MemorySpikeLimitMiB"},
      {"limit_percentage", &Config::limit_percentage, "MemoryLimitPercentage"},
      {"spike_limit_percentage", &Config::spike_limit_percentage, "MemorySpikePercentage"},
      {"min_gc_interval_when_soft_limited", &Config::min_gc_interval_when_soft_limited,
       "MinGCIntervalWhenSoftLimited"},
      {"min_gc_interval_when_hard_limited", &Config::min_gc_interval_when_hard_limited,
       "MinGCIntervalWhenHardLimited"},
      {"max_gc_interval_when_soft_limited", &Config::max_gc_interval_when_soft_limited,
       "MaxGCIntervalWhenSoftLimited"},
      {"max_gc_interval_when_hard_limited", &Config::max_gc_interval_when_hard_limited,
       "MaxGCIntervalWhenHardLimited"},
  };
  return fields;
}

}  // namespace platform::processors::memory_limiter
