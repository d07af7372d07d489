// Configuration of the resource processor: the actions applied to each resource's attributes.
#pragma once

#include <vector>

#include "platform/component/config_record.h"
#include "platform/processors/shared/actions.h"

namespace platform::processors::resource {

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<shared::ActionKeyValue> attributes;
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"attributes", &Config::attributes,
         confmap::Doc{"The actions, applied in order to each resource's attributes."}}};
    return fields;
  }
};

}  // namespace platform::processors::resource
