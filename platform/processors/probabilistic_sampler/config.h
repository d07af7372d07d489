// Configuration of the probabilistic_sampler processor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/component/config_record.h"

namespace platform::processors::probabilistic_sampler {

class Config : public component::ConfigRecord<Config> {
 public:
  float sampling_percentage = 0;
  uint32_t hash_seed = 0;
  std::string mode;  // "proportional", "equalizing", "hash_seed"; "" chooses (see processor.h)
  bool fail_closed = true;
  int sampling_precision = 4;
  // logs: "traceID", "record", or empty (read as "record": only "traceID" hashes the trace id)
  std::string attribute_source = "traceID";
  std::string from_attribute;                // logs
  std::string sampling_priority;             // logs

  // The published configuration check: the mode, the percentage, the attribute source and the
  // precision.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"sampling_percentage", &Config::sampling_percentage},
        {"hash_seed", &Config::hash_seed},
        {"mode", &Config::mode},
        {"fail_closed", &Config::fail_closed},
        {"sampling_precision", &Config::sampling_precision},
        {"attribute_source", &Config::attribute_source},
        {"from_attribute", &Config::from_attribute},
        {"sampling_priority", &Config::sampling_priority},
    };
    return fields;
  }
};

}  // namespace platform::processors::probabilistic_sampler
