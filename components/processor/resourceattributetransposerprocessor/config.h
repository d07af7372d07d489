// Configuration of the resource attribute transposer: copy operations, applied in list order.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::resourceattributetransposerprocessor {

namespace confmap = platform::confmap;

// Copies the resource attribute `From` onto the records below the resource as `To`.
struct CopyResourceConfig {
  std::string From;
  std::string To;

  static const confmap::Fields<CopyResourceConfig>& configFields() {
    static const confmap::Fields<CopyResourceConfig> fields{
        {"from", &CopyResourceConfig::From,
         confmap::Doc{"The resource attribute whose value is copied."}},
        {"to", &CopyResourceConfig::To,
         confmap::Doc{
             "The attribute name the copy gets on each log record or data point of the resource."}},
    };
    return fields;
  }
};

class Config : public platform::component::ConfigRecord<Config> {
 public:
  std::vector<CopyResourceConfig> Operations;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"operations", &Config::Operations,
         confmap::Doc{"The copy operations, applied in list order."}}};

    return fields;
  }
};

}  // namespace morvex::components::resourceattributetransposerprocessor
