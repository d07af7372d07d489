// Whole-number literals beyond the 64-bit range. JSON sets no range for numbers and a standard
// decoder reads such a literal (100000000000000000000, which is how the writer prints 1e20) as a
// double, but the parser refuses integers that fit neither int64 nor uint64. Parsers retry with
// the text this gives when a parse fails on a number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

// `text` with ".0" after every integer literal, outside strings, that is below -2^63 or above
// 2^64-1, so that it reads as a double of the same value; nullopt when there is none.
std::optional<std::string> widenLongIntegers(std::string_view text);

// The index past the closing quote of the string whose opening quote is text[open] (past the end
// when it is unclosed). Escapes are stepped over, not checked.
inline size_t pastString(std::string_view text, size_t open) {
  size_t i = open + 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return i + 1;
}

// A byte that may stand in a number literal after its first one (digits, fraction, exponent).
inline bool inNumber(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace platform::json
