// Patterns written in Go's regular-expression syntax, read by RE2. The two differ in two places:
// Go accepts the named group "(?<name>re)" beside "(?P<name>re)", which Debian's RE2 does not know,
// and RE2 accepts "\C" (any single byte, which can split a UTF-8 character), which Go refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::strings {

// The pattern as RE2 reads it: every "(?<name>" group opener becomes "(?P<name>"; escaped
// characters, character classes and \Q...\E quotes are left as they are. nullopt when the pattern
// holds the escape \C, which Go's syntax refuses.
std::optional<std::string> goRegexpToRE2(std::string_view pattern);

}  // namespace platform::strings
