#include "platform/strings/datetime_scan.h"

namespace platform::strings {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> scanDigits(std::string_view s, size_t& pos, size_t n) {
  if (s.size() < pos + n) return std::nullopt;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isDigit(s[pos + i])) return std::nullopt;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  return v;
}

bool scanChar(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

int64_t scanFractionNanos(std::string_view s, size_t& pos, size_t& count) {
  int64_t nanos = 0;
  int64_t scale = 100000000;
  for (count = 0; pos < s.size() && isDigit(s[pos]); ++pos, ++count) {
    if (count < 9) {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
    }
  }
  return nanos;
}

int64_t daysInMonth(int64_t year, int64_t month) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace platform::strings
