// Configuration of the span processor: renaming spans from attributes or into attributes, and
// setting their status, for the spans its include/exclude sections select.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::span {

struct ToAttributes {
  std::vector<std::string> rules;  // patterns with named groups
  bool break_after_match = false;
  bool keep_original_name = false;
  static const confmap::Fields<ToAttributes>& configFields() {
    static const confmap::Fields<ToAttributes> fields{
        {"rules", &ToAttributes::rules},
        {"break_after_match", &ToAttributes::break_after_match},
        {"keep_original_name", &ToAttributes::keep_original_name},
    };
    return fields;
  }
};

struct Name {
  std::optional<std::vector<std::string>> from_attributes;
  std::string separator;
  std::optional<ToAttributes> to_attributes;
  static const confmap::Fields<Name>& configFields() {
    static const confmap::Fields<Name> fields{
        {"from_attributes", &Name::from_attributes},
        {"separator", &Name::separator},
        {"to_attributes", &Name::to_attributes},
    };
    return fields;
  }
};

struct Status {
  std::string code;  // "Ok", "Error" or "Unset"
  std::string description;
  static const confmap::Fields<Status>& configFields() {
    static const confmap::Fields<Status> fields{
        {"code", &Status::code},
        {"description", &Status::description},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::optional<shared::MatchProperties> include;
  std::optional<shared::MatchProperties> exclude;
  Name name;
  std::optional<Status> status;
  // The published processor's check at creation: a name rule with attributes or rules, or a
  // status, and a status code and description it knows.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"include", &Config::include},
        {"exclude", &Config::exclude},
        {"name", &Config::name},
        {"status", &Config::status},
    };
    return fields;
  }
};

}  // namespace platform::processors::span
