#include "platform/processors/unroll/config.h"

namespace platform::processors::unroll {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{{"recursive", &Config::recursive}};
  return fields;
}

}  // namespace platform::processors::unroll
