#include "platform/json/numbers.h"

namespace platform::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the digits (no sign, no leading zeros) lie outside the integer range of their sign.
bool outOfRange(std::string_view digits, bool negative) {
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

}  // namespace

std::optional<std::string> widenLongIntegers(std::string_view text) {
  std::string out;
  size_t copied = 0;  // text[0, copied) is in `out` already
  bool changed = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = pastString(text, i);
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    const bool negative = c == '-';
    if (negative) ++i;
    const size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const size_t digitsEnd = i;
    // A fraction or exponent makes it a double already; whatever else follows is the parser's
    // business.
    bool integer = digitsEnd > digitsStart;
    while (i < text.size() && inNumber(text[i])) {
      integer = false;
      ++i;
    }
    const std::string_view digits = text.substr(digitsStart, digitsEnd - digitsStart);
    if (!integer || (digits.size() > 1 && digits[0] == '0') || !outOfRange(digits, negative)) {
      continue;
    }
    if (!changed) out.reserve(text.size() + 16);
    out.append(text.substr(copied, digitsEnd - copied));
    out.append(".0");
    copied = digitsEnd;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace platform::json
