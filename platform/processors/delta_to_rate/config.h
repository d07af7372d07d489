// Configuration of the delta_to_rate processor.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::delta_to_rate {

class Config : public component::ConfigRecord<Config> {
 public:
  // The delta sums to turn into rates, by exact name.
  std::vector<std::string> metrics;

  // The published configuration check: at least one metric.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"metrics", &Config::metrics,
         confmap::Doc{"The delta sums turned into rates, by exact name; at least one."}}};
    return fields;
  }
};

}  // namespace platform::processors::delta_to_rate
