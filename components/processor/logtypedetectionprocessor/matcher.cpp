#include "components/processor/logtypedetectionprocessor/matcher.h"

#include "platform/strings/format.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace morvex::components::logtypedetectionprocessor {

namespace errors = platform::errors;
using platform::strings::quote;

namespace {

Error unknownMethod(const std::string& method) {
  return errors::make("unknown matcher method " + quote(method));
}

}  // namespace

Error MatcherConfig::Validate() const {
  if (Name.empty()) return errors::make("name is required");
  if (Priority && *Priority < 0) return errors::make("priority must be >= 0");
  if (Method == kMatcherRegex) {
    if (Value.empty()) return errors::make("regex matcher requires a value");
    auto re = platform::strings::compileGoRegexp(Value);
    if (!re.ok()) return errors::make("invalid regex " + quote(Value) + ": " + re.error().text());
    return {};
  }
  if (Method == kMatcherStartsWith) {
    if (Value.empty()) return errors::make("starts with matcher requires a value");
    return {};
  }
  return unknownMethod(Method);
}

Result<std::shared_ptr<const Matcher>> MatcherConfig::Build() const {
  if (Method == kMatcherRegex) {
    auto m = newRegexMatcher(Name, Value);
    if (!m.ok()) return m.error();
    return std::shared_ptr<const Matcher>(*m);
  }
  if (Method == kMatcherStartsWith) {
    return std::shared_ptr<const Matcher>(std::make_shared<const startsWithMatcher>(Name, Value));
  }
  return unknownMethod(Method);
}

Result<std::shared_ptr<const regexMatcher>> newRegexMatcher(std::string name,
                                                            const std::string& pattern) {
  auto re = platform::strings::compileGoRegexp(pattern);
  if (!re.ok()) return errors::make("compiling regex " + quote(pattern) + ": " + re.error().text());
  return std::make_shared<const regexMatcher>(std::move(name), std::move(*re));
}

bool regexMatcher::Test(std::string_view body) const {
  return platform::strings::partialMatch(body, *regex);
}

Error regexMatcher::Bound(const platform::RequestContext* request, std::string_view body) const {
  return platform::strings::checkSearch(request, *regex, body.size());
}

}  // namespace morvex::components::logtypedetectionprocessor
