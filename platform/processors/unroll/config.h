// Configuration of the unroll processor.
#pragma once

#include "platform/component/config_record.h"

namespace platform::processors::unroll {

class Config : public component::ConfigRecord<Config> {
 public:
  bool recursive = false;  // unroll lists inside lists too
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"recursive", &Config::recursive,
         confmap::Doc{"Whether lists inside the list are unrolled as well."}}};
    return fields;
  }
};

}  // namespace platform::processors::unroll
