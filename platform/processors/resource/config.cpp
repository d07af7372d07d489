#include "platform/processors/resource/config.h"

namespace platform::processors::resource {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{{"attributes", &Config::attributes}};
  return fields;
}

}  // namespace platform::processors::resource
