// Text helpers of the processor: white-space trimming by the Unicode White_Space property and
// lexical path clean-up.
#pragma once

#include <string>
#include <string_view>

namespace morvex::components::threatenrichmentprocessor {

// `s` without leading and trailing white space (ASCII blanks and controls \t \n \v \f \r, U+0085,
// U+00A0 and the other Unicode space characters). Invalid UTF-8 is not white space.
std::string_view trimSpace(std::string_view s);

// ASCII letters in lower case.
std::string toLowerAscii(std::string_view s);

// The shortest path naming the same file by lexical processing alone: repeated separators, "."
// elements and ".." after a name are removed; ".." at the root stays at the root. The empty path
// becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace morvex::components::threatenrichmentprocessor
