#include "platform/processors/probabilistic_sampler/config.h"

namespace platform::processors::probabilistic_sampler {

const confmap::Fields<Config>& Config::configFields() {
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

}  // namespace platform::processors::probabilistic_sampler
