#include "components/processor/maskprocessor/config.h"

#include <absl/strings/str_cat.h>
#include <re2/re2.h>

#include "platform/strings/regexp_syntax.h"

namespace morvex::components::maskprocessor {

namespace errors = platform::errors;

Error Config::Validate() const {
  if (Rules.empty()) return {};
  auto compiled = compileRules(Rules);
  return compiled.ok() ? Error{} : compiled.error();
}

namespace {

// A compiled copy of `pattern` (Go's syntax); nullptr when it does not compile.
std::shared_ptr<const re2::RE2> compile(const std::string& pattern) {
  auto re = platform::strings::compileGoRegexp(pattern);
  return re.ok() ? std::move(*re) : nullptr;
}

}  // namespace

std::shared_ptr<const re2::RE2::Set> compileAnyOf(const std::vector<CompiledRule>& rules) {
  if (rules.size() < 2) return nullptr;
  std::vector<const re2::RE2*> patterns;
  patterns.reserve(rules.size());
  for (const auto& rule : rules) patterns.push_back(rule.second.get());
  return platform::strings::goRegexpSet(patterns, re2::RE2::UNANCHORED);
}

Result<std::vector<CompiledRule>> compileRules(const std::map<std::string, std::string>& rules) {
  std::vector<CompiledRule> out;
  out.reserve(rules.size());
  for (const auto& [name, pattern] : rules) {
    auto re = compile(pattern);
    if (!re) return errors::make("rule '" + name + "' does not compile as valid regex");
    out.emplace_back(name, std::move(re));
  }
  return out;
}

std::vector<CompiledRule> defaultRules() {
  // The e-mail classes hold the em dash (U+2014) and a literal bar.
  static const std::pair<const char*, std::string> sources[] = {
      {"email", "\\b[a-z0-9._%\\+\\-\xE2\x80\x94|]+@[a-z0-9.\\-\xE2\x80\x94|]+\\.[a-z|]{2,6}\\b"},
      {"ssn", R"(\b\d{3}[- ]\d{2}[- ]\d{4}\b)"},
      {"credit_card", R"(\b(?:(?:(?:\d{4}[- ]?){3}\d{4}|\d{15,16}))\b)"},
      {"phone",
       R"(\b((\+|\b)[1l][\-\. ])?\(?\b[\dOlZSB]{3,5}([\-\. ]|\) ?)[\dOlZSB]{3}[\-\. ][\dOlZSB]{4}\b)"},
      {"ipv4", R"(\b(?:[0-9]{1,3}\.){3}[0-9]{1,3}\b)"},
  };
  std::vector<CompiledRule> out;
  for (const auto& [name, pattern] : sources) out.emplace_back(name, compile(pattern));
  return out;
}

}  // namespace morvex::components::maskprocessor
