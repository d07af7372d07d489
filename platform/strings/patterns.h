// Compiled RE2 patterns and pattern sets shared through the process-wide CompiledCache: each copy
// handed out is used by its holder alone until dropped, then goes back for the next holder, so a
// processor built for every request does not compile its patterns again.
#pragma once

#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform::strings {

// A compiled copy of `pattern` with `options`, never null. A pattern that does not compile comes
// back uncached with ok() false, its error() telling why.
std::shared_ptr<const re2::RE2> sharedRegexp(std::string_view pattern,
                                             const re2::RE2::Options& options);

// The patterns compiled together as one set with `options` and `anchor`, each at its index in
// `patterns`; nullptr when one of them does not compile or the set cannot be built.
std::shared_ptr<const re2::RE2::Set> sharedRegexpSet(const std::vector<std::string>& patterns,
                                                     const re2::RE2::Options& options,
                                                     re2::RE2::Anchor anchor);

// The text every match of `re` begins with, as far as its pattern says so plainly: the leading
// literal characters, less the last one when a quantifier that may leave it out follows (`ab*`
// gives "a", `ab+` gives "ab"). Empty when nothing is told: a pattern with a `|` anywhere, one that
// begins with a special character (a flag group, an anchor, a class, an escape), or one compiled
// case-insensitively or as Latin-1. A search may pass over a text that does not hold it.
std::string_view requiredPrefix(const re2::RE2& re);

// Whether every match of `re` is exactly its required prefix: the pattern is one literal text, and
// an unanchored search is a search for that text.
bool isLiteral(const re2::RE2& re);

// Pattern texts the single-pattern cache holds right now.
size_t cachedRegexps();

}  // namespace platform::strings
