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
        {"rules", &ToAttributes::rules,
         confmap::Doc{"Patterns with named groups matched against the span name."}},
        {"break_after_match", &ToAttributes::break_after_match,
         confmap::Doc{"Whether only the first matching rule applies."}},
        {"keep_original_name", &ToAttributes::keep_original_name,
         confmap::Doc{
             "Whether the name is kept instead of getting `{group}` for each group's part."}},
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
        {"from_attributes", &Name::from_attributes,
         confmap::Doc{"Attributes whose values, joined by `separator`, become the name when all "
                      "are present."}},
        {"separator", &Name::separator,
         confmap::Doc{"The text between the joined attribute values."}},
        {"to_attributes", &Name::to_attributes,
         confmap::Doc{"Rules that turn parts of the name into attributes."}},
    };
    return fields;
  }
};

struct Status {
  std::string code;  // "Ok", "Error" or "Unset"
  std::string description;
  static const confmap::Fields<Status>& configFields() {
    static const confmap::Fields<Status> fields{
        {"code", &Status::code, confmap::Doc{"The status code set: `Ok`, `Error` or `Unset`."}},
        {"description", &Status::description,
         confmap::Doc{"The status message, set with code `Error` only."}},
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
  // The field table's listing, with the meanings the span processor gives the shared match keys
  // that select other records than spans.
  std::vector<confmap::FieldInfo> listFields() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"include", &Config::include,
         confmap::Doc{
             "Which spans are changed: those matching every property given here; unset: all."}},
        {"exclude", &Config::exclude,
         confmap::Doc{"Spans matching every property given here are left alone."}},
        {"name", &Config::name,
         confmap::Doc{"How the span name is built from attributes, or turned into attributes."}},
        {"status", &Config::status, confmap::Doc{"The status set on each selected span."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::span
