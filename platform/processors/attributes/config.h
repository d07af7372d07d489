// Configuration of the attributes processor: the actions, and which records they apply to.
#pragma once

#include <optional>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/processors/shared/actions.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::attributes {

class Config : public component::ConfigRecord<Config> {
 public:
  std::optional<shared::MatchProperties> include;
  std::optional<shared::MatchProperties> exclude;
  std::vector<shared::ActionKeyValue> actions;
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"include", &Config::include,
         confmap::Doc{"Which records the actions apply to: those matching every property given "
                      "here; unset: all."}},
        {"exclude", &Config::exclude,
         confmap::Doc{"Records matching every property given here are left alone."}},
        {"actions", &Config::actions,
         confmap::Doc{"The actions, applied in order to each selected record's attributes."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::attributes
