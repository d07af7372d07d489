// Grok: regular expressions (Go's RE2 syntax) that name reusable patterns, `%{SYNTAX}`,
// `%{SYNTAX:ID}` and `%{SYNTAX:ID:TYPE}`, from a pattern set (Debian's
// golang-github-vjeantet-grok-dev set, embedded at build time) and caller definitions.
#pragma once

#include <re2/re2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/ottl/value.h"

namespace platform::ottl {

// Named patterns: "NAME regex" lines (the set's files) or "NAME=regex" definitions.
class GrokPatterns {
 public:
  // The built-in set, read once.
  static const GrokPatterns& builtin();
  // Lines "NAME regex"; blank lines and lines starting with '#' are skipped. The first
  // definition of a name wins.
  static GrokPatterns fromText(std::string_view text);

  // Adds "NAME=regex" definitions over these (a definition replaces a pattern of its name). A
  // name is letters, digits and '_': anything else is refused.
  Result<GrokPatterns> with(const std::vector<std::string>& definitions) const;

  const std::string* find(std::string_view name) const;
  size_t size() const { return patterns_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> patterns_;
};

class Grok {
 public:
  // Expands the patterns named in `pattern` and compiles the result. `%{SYNTAX:ID}` captures as
  // ID; a bare `%{SYNTAX}` captures as SYNTAX unless `namedCapturesOnly`; `(?P<name>...)` and
  // `(?<name>...)` capture as name (dots allowed). TYPE int / long give integers, float / double
  // floats, bool / boolean booleans. Errors: an unknown pattern name, patterns nested deeper
  // than 64 (a pattern that names itself), a regex RE2 refuses.
  static Result<Grok> compile(std::string_view pattern, const GrokPatterns& patterns,
                              bool namedCapturesOnly);

  bool hasCaptures() const { return !captures_.empty(); }
  // The captures of the leftmost match, by name (a capture that took no part is left out; of
  // captures of one name the last that took part wins); an empty map when nothing matches. A
  // search too long for the deadline of `request` is not run (strings::checkSearch).
  Result<Value> extract(const RequestContext* request, std::string_view text) const;

 private:
  struct Capture {
    int group;
    std::string name;
    char type;  // 's' text, 'i' integer, 'f' float, 'b' boolean
  };
  std::shared_ptr<const re2::RE2> re_;
  std::vector<Capture> captures_;
};

}  // namespace platform::ottl
