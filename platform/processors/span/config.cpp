#include "platform/processors/span/config.h"

namespace platform::processors::span {

const confmap::Fields<ToAttributes>& ToAttributes::configFields() {
  static const confmap::Fields<ToAttributes> fields{
      {"rules", &ToAttributes::rules},
      {"break_after_match", &ToAttributes::break_after_match},
      {"keep_original_name", &ToAttributes::keep_original_name},
  };
  return fields;
}

const confmap::Fields<Name>& Name::configFields() {
  static const confmap::Fields<Name> fields{
      {"from_attributes", &Name::from_attributes},
      {"separator", &Name::separator},
      {"to_attributes", &Name::to_attributes},
  };
  return fields;
}

const confmap::Fields<Status>& Status::configFields() {
  static const confmap::Fields<Status> fields{
      {"code", &Status::code},
      {"description", &Status::description},
  };
  return fields;
}

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"include", &Config::include},
      {"exclude", &Config::exclude},
      {"name", &Config::name},
      {"status", &Config::status},
  };
  return fields;
}

}  // namespace platform::processors::span
