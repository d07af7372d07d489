// Configuration of the sampling processor: the share of selected items to drop and the OTTL
// condition that selects them.
#pragma once

#include <string>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::samplingprocessor {

using platform::Error;
namespace confmap = platform::confmap;

extern const Error errInvalidDropRatio;  // "drop_ratio must be between 0.0 and 1.0"

class Config : public platform::component::ConfigRecord<Config> {
 public:
  // Probability with which a selected item is dropped, from 0 to 1.
  double DropRatio = 0.5;
  // OTTL condition selecting the items that may be dropped.
  std::string Condition = "true";

  // The ratio must lie in [0, 1]; the condition is not examined.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"drop_ratio", &Config::DropRatio,
         confmap::Doc{"Probability with which each selected item is dropped, from 0 to 1."}},
        {"condition", &Config::Condition,
         confmap::Doc{"OTTL condition selecting the items that may be dropped."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::samplingprocessor
