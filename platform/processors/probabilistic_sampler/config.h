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
  std::string attribute_source = "traceID";  // logs: "traceID" or "record"
  std::string from_attribute;                // logs
  std::string sampling_priority;             // logs
  static const confmap::Fields<Config>& configFields();
};

}  // namespace platform::processors::probabilistic_sampler
