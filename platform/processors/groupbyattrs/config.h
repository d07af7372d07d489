// Configuration of the groupbyattrs processor: the record attribute keys to group by.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::groupbyattrs {

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<std::string> keys;  // empty: only compaction
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"keys", &Config::keys,
         confmap::Doc{"Record attribute keys to group by; empty: records stay where they are and "
                      "equal resources, scopes and metrics are merged."}}};
    return fields;
  }
};

}  // namespace platform::processors::groupbyattrs
