// Splitting text at a delimiter that quotes can hide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::strings {

// Splits `s` at each `delim` outside single or double quotes: a quote runs to the next quote of
// the same character, and the quotes stay in the pieces. An empty `delim` splits at every white
// space character (space, \t, \n, \r, \v, \f) and leaves out the empty pieces; otherwise every
// piece is kept, empty ones included.
std::vector<std::string> splitOutsideQuotes(std::string_view s, std::string_view delim);

}  // namespace platform::strings
