// Whole-number literals beyond the 64-bit range. JSON sets no range for numbers and a standard
// decoder reads such a literal (100000000000000000000, which is how the writer prints 1e20) as a
// double, but the parser refuses integers that fit neither int64 nor uint64. Parsers retry with
// the text this gives when a parse fails on a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

// `text` with ".0" after every integer literal, outside strings, that is below -2^63 or above
// 2^64-1, so that it reads as a double of the same value; nullopt when there is none.
std::optional<std::string> widenLongIntegers(std::string_view text);

}  // namespace platform::json
