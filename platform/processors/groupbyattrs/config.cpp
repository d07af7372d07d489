#include "platform/processors/groupbyattrs/config.h"

namespace platform::processors::groupbyattrs {

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{{"keys", &Config::keys}};
  return fields;
}

}  // namespace platform::processors::groupbyattrs
