#include "components/processor/resourceattributetransposerprocessor/config.h"

namespace morvex::components::resourceattributetransposerprocessor {

const confmap::Fields<CopyResourceConfig>& CopyResourceConfig::configFields() {
  static const confmap::Fields<CopyResourceConfig> fields{
      {"from", &CopyResourceConfig::From},
      {"to", &CopyResourceConfig::To},
  };
  return fields;
}

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{{"operations", &Config::Operations}};
  return fields;
}

}  // namespace morvex::components::resourceattributetransposerprocessor
