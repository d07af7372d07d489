// Configuration of the mask processor: named regular-expression rules (replacing the built-in
// rules when given) and value paths that are never masked.
#pragma once

#include <re2/set.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::maskprocessor {

using platform::Error;
using platform::Result;
namespace confmap = platform::confmap;

class Config : public platform::component::ConfigRecord<Config> {
 public:
  // Rule name -> pattern (Go's syntax). Empty: the built-in rules apply.
  std::map<std::string, std::string> Rules;
  // Value paths that are never masked ("resource.k", "attributes.k", "body", "attributes.k.inner").
  std::vector<std::string> Exclude;

  // Compiles every configured rule; see compileRules.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"rules", &Config::Rules,
         confmap::Doc{"Rule name -> pattern; a match becomes `[masked_<name>]`. Empty: the "
                      "built-in rules `email`, `ssn`, `credit_card`, `phone` and `ipv4`."}},
        {"exclude", &Config::Exclude,
         confmap::Doc{"Value paths that are never masked (`resource.k`, `attributes.k`, `body`, "
                      "`attributes.k.inner`)."}},
    };
    return fields;
  }
};

// A rule name and its compiled pattern.
using CompiledRule = std::pair<std::string, std::shared_ptr<const re2::RE2>>;

// Compiles each rule (Go's syntax, leftmost-first), in name order. Error: "rule '%s' does not
// compile as valid regex" for the first that does not compile.
Result<std::vector<CompiledRule>> compileRules(const std::map<std::string, std::string>& rules);

// Compiled patterns come from the process-wide cache of platform/strings/patterns.h: each one
// returned is used by its holder alone until dropped, then goes back for the next holder.

// One pass over a text telling which of the rules' patterns match in it: the patterns compiled
// together as a set, in the rules' order, from the same cache. nullptr for fewer
// than two rules, or when the set cannot be compiled.
std::shared_ptr<const re2::RE2::Set> compileAnyOf(const std::vector<CompiledRule>& rules);

// The built-in rules "email", "ssn", "credit_card", "phone" and "ipv4", in that order.
std::vector<CompiledRule> defaultRules();

}  // namespace morvex::components::maskprocessor
