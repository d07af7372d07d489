// Patterns written in Go's regular-expression syntax, read by RE2: the syntax of every pattern a
// caller writes (the processors' settings, OTTL's pattern functions, the expression language's
// `matches`). The two differ in two places: Go accepts the named group "(?<name>re)" beside
// "(?P<name>re)", which Debian's RE2 does not know, and RE2 accepts "\C" (any single byte, which
// can split a UTF-8 character), which Go refuses. A pattern without either reads the same in both.
#pragma once

#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::strings {

// The pattern as RE2 reads it: every "(?<name>" group opener becomes "(?P<name>"; escaped
// characters, character classes and \Q...\E quotes are left as they are. nullopt when the pattern
// holds the escape \C, which Go's syntax refuses.
std::optional<std::string> goRegexpToRE2(std::string_view pattern);

// The options of every pattern in Go's syntax: RE2's defaults (UTF-8, case-sensitive,
// leftmost-first, Perl's classes, as Go reads a pattern), without RE2's line on the standard error
// for a pattern it refuses (that is the caller's error).
re2::RE2::Options goRegexpOptions();

// A caller's pattern in Go's syntax, compiled with goRegexpOptions through the shared cache
// (sharedRegexp). The error tells why it does not compile, for the caller to word its message
// around: RE2's text ("missing ): (") or "invalid escape sequence: `\C`".
Result<std::shared_ptr<const re2::RE2>> compileGoRegexp(std::string_view pattern);

// The same compiled for one use, outside the shared cache: for a pattern that comes with the data
// (a record's value), which would push the processors' patterns out of it. It compiles unrefused,
// as the shared ones do.
Result<std::unique_ptr<const re2::RE2>> compileGoRegexpOnce(std::string_view pattern);

// Patterns compileGoRegexp compiled, as one set (sharedRegexpSet) with `anchor`, each at its index
// in `compiled`; nullptr when the set cannot be built.
std::shared_ptr<const re2::RE2::Set> goRegexpSet(const std::vector<const re2::RE2*>& compiled,
                                                 re2::RE2::Anchor anchor);

}  // namespace platform::strings
