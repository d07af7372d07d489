#include "platform/processors/attributes/config.h"

namespace platform::processors::attributes {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"include", &Config::include},
      {"exclude", &Config::exclude},
      {"actions", &Config::actions},
  };
  return fields;
}

}  // namespace platform::processors::attributes
