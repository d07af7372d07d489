// Text helpers of the processor: white-space trimming, lower case and lexical path clean-up.
#pragma once

#include <string>
#include <string_view>

#include "platform/strings/utf8.h"

namespace morvex::components::threatenrichmentprocessor {

// `s` without leading and trailing Unicode white space.
using platform::strings::trimSpace;

// `s` with every character in lower case (Unicode case mapping).
using platform::strings::toLower;

// The shortest path naming the same file by lexical processing alone: repeated separators, "."
// elements and ".." after a name are removed; ".." at the root stays at the root. The empty path
// becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace morvex::components::threatenrichmentprocessor
