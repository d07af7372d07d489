// Regular expressions with Go's replacement rules, and glob patterns.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/strings/patterns.h"

namespace platform::ottl {

// A compiled pattern, with what searches may pass over read from it once: the text every match
// begins with (strings::requiredPrefix), and whether the pattern is that text alone.
class Regex {
 public:
  explicit Regex(std::shared_ptr<const re2::RE2> re);

  const re2::RE2& operator*() const { return *re_; }
  const re2::RE2* operator->() const { return re_.get(); }
  const std::shared_ptr<const re2::RE2>& shared() const { return re_; }
  std::string_view prefix() const { return prefix_; }
  bool literal() const { return literal_; }
  // The pattern as a literal text and a class repeated, found without the engine; null when it is
  // not one.
  const strings::LiteralThenRun* run() const { return run_ ? &*run_ : nullptr; }

 private:
  std::shared_ptr<const re2::RE2> re_;
  std::string_view prefix_;  // in the pattern `re_` holds
  bool literal_ = false;
  std::optional<strings::LiteralThenRun> run_;
};

// Compiles a pattern in Go's regexp syntax (strings::compileGoRegexp); the error is "error parsing
// regexp: " and why.
Result<Regex> compileRegex(std::string_view pattern);

// Unanchored search, like Go's MatchString. A search over a text too long to end before the
// deadline of `request` (the statement's, or none) is not run: strings::checkSearch.
Result<bool> regexMatches(const RequestContext* request, const Regex& re, std::string_view text);

// Expands a Go replacement template ($1, ${1}, $name, ${name}, $$) for one match; `groups` holds
// the match and its submatches (unset groups expand to nothing).
std::string expandTemplate(const re2::RE2& re, std::string_view templ,
                           const re2::StringPiece* groups, int ngroups);

// Go's ReplaceAllString: every leftmost match replaced by the expanded template; an empty match
// right after a previous match is not replaced. `transform`, when given, turns each expanded
// replacement into the text inserted. Fails when the result would exceed `maxBytes`, and as
// regexMatches does for `request`.
using ReplacementTransform = std::function<Result<std::string>(const std::string&)>;
Result<std::string> regexReplaceAll(const RequestContext* request, const Regex& re,
                                    std::string_view text, std::string_view templ,
                                    const ReplacementTransform& transform, size_t maxBytes);

// Glob patterns read as Go's filepath.Match reads them: `*` any run of characters other than '/',
// `?` one character other than '/', `[abc]`, `[a-z]` and negated `[^abc]` classes (a class may
// match '/'), `\` takes the next character literally; any other character matches itself. The
// whole text must match.
class Glob {
 public:
  // A malformed pattern (an unclosed or empty class, a range without an end, a trailing `\`, an
  // invalid UTF-8 byte in a class) is refused: "syntax error in pattern".
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;

 private:
  explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace platform::ottl
