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
  static const confmap::Fields<ToAttributes>& configFields();
};

struct Name {
  std::optional<std::vector<std::string>> from_attributes;
  std::string separator;
  std::optional<ToAttributes> to_attributes;
  static const confmap::Fields<Name>& configFields();
};

struct Status {
  std::string code;  // "Ok", "Error" or "Unset"
  std::string description;
  static const confmap::Fields<Status>& configFields();
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::optional<shared::MatchProperties> include;
  std::optional<shared::MatchProperties> exclude;
  Name name;
  std::optional<Status> status;
  static const confmap::Fields<Config>& configFields();
};

}  // namespace platform::processors::span
