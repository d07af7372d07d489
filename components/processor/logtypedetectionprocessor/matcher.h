// Log type matchers: one matcher's settings, the two kinds of matcher (a regular expression found
// anywhere in the body, a byte prefix) and the check of the settings.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/confmap/decode.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace morvex::components::logtypedetectionprocessor {

namespace confmap = platform::confmap;
using platform::Error;
using platform::Result;

// The methods of MatcherConfig::Method.
inline constexpr std::string_view kMatcherRegex = "regex";
inline constexpr std::string_view kMatcherStartsWith = "starts_with";

class Matcher {
 public:
  virtual ~Matcher() = default;
  // The log type written when the matcher accepts a body.
  virtual const std::string& Name() const = 0;
  virtual bool Test(std::string_view body) const = 0;
  // Whether Test may run over `body` for `request`: a search too long for the request's deadline
  // is refused (platform::strings::checkSearch), the request ended and its error given.
  virtual Error Bound(const platform::RequestContext* /*request*/,
                      std::string_view /*body*/) const {
    return {};
  }
};

// One matcher's settings. A matcher without a priority runs after every one that has one.
struct MatcherConfig {
  std::string Name;
  std::optional<int64_t> Priority;
  std::string Method;  // "regex" or "starts_with"
  std::string Value;   // the regular expression or the prefix

  // The settings check, first failure returned.
  Error Validate() const;
  Result<std::shared_ptr<const Matcher>> Build() const;

  static const confmap::Fields<MatcherConfig>& configFields() {
    static const confmap::Fields<MatcherConfig> fields{
        {"name", &MatcherConfig::Name,
         confmap::Doc{"The log type written when the matcher accepts a body."}},
        {"priority", &MatcherConfig::Priority,
         confmap::Doc{"Order of the matchers, lowest first; a matcher without one runs after every "
                      "one that has one."}},
        {"method", &MatcherConfig::Method,
         confmap::Doc{"`regex` (the pattern matches anywhere in the body) or `starts_with` "
                      "(the body begins with the prefix)."}},
        {"value", &MatcherConfig::Value, confmap::Doc{"The regular expression or the prefix."}},
    };
    return fields;
  }
};

class matcherBase : public Matcher {
 public:
  explicit matcherBase(std::string name) : name(std::move(name)) {}
  const std::string& Name() const override { return name; }

 private:
  std::string name;
};

// Accepts a body where the expression matches anywhere (Go's syntax, case-sensitive, "." not
// matching a line feed, "^" and "$" anchoring the whole text).
class regexMatcher : public matcherBase {
 public:
  regexMatcher(std::string name, std::shared_ptr<const RE2> regex)
      : matcherBase(std::move(name)), regex(std::move(regex)) {}
  bool Test(std::string_view body) const override;
  Error Bound(const platform::RequestContext* request, std::string_view body) const override;

 private:
  std::shared_ptr<const RE2> regex;
};

// Accepts a body that begins with the prefix, byte for byte (an empty prefix accepts every body).
class startsWithMatcher : public matcherBase {
 public:
  startsWithMatcher(std::string name, std::string prefix)
      : matcherBase(std::move(name)), prefix(std::move(prefix)) {}
  bool Test(std::string_view body) const override { return body.starts_with(prefix); }

 private:
  std::string prefix;
};

// Errors: "compiling regex %q: %w".
Result<std::shared_ptr<const regexMatcher>> newRegexMatcher(std::string name,
                                                            const std::string& pattern);

}  // namespace morvex::components::logtypedetectionprocessor
