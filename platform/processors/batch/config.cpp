#include "platform/processors/batch/config.h"

namespace platform::processors::batch {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"timeout", &Config::timeout},
      {"send_batch_size", &Config::send_batch_size},
      {"send_batch_max_size", &Config::send_batch_max_size},
      {"metadata_keys", &Config::metadata_keys},
      {"metadata_cardinality_limit", &Config::metadata_cardinality_limit},
  };
  return fields;
}

}  // namespace platform::processors::batch
