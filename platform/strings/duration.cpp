#include "platform/strings/duration.h"

#include <cstdint>

#include "platform/strings/format.h"

namespace platform::strings {

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // magnitude bound of a 64-bit nanosecond count

Error invalid(std::string_view text) {
  return errors::make("time: invalid duration " + quote(text));
}

// Nanoseconds per unit; 0 for an unknown unit.
uint64_t unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<absl::Duration> parseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return absl::ZeroDuration();
  if (s.empty()) return invalid(text);

  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return invalid(text);

    // Integer part.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (whole > (kLimit - 1) / 10) return invalid(text);
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kLimit) return invalid(text);
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);

    // Fraction: digits past what 64 bits can hold are read but ignored.
    uint64_t frac = 0;
    double scale = 1;
    bool hasFrac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        if (overflow) continue;
        if (frac > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t next = frac * 10 + static_cast<uint64_t>(s[j] - '0');
        if (next > kLimit) {
          overflow = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      hasFrac = j > 0;
      s.remove_prefix(j);
    }
    if (!hasWhole && !hasFrac) return invalid(text);

    // Unit: everything up to the next digit or dot.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) {
      return errors::make("time: missing unit in duration " + quote(text));
    }
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    const uint64_t perUnit = unitNanos(unit);
    if (perUnit == 0) {
      return errors::make("time: unknown unit " + quote(unit) + " in duration " + quote(text));
    }

    if (whole > kLimit / perUnit) return invalid(text);
    whole *= perUnit;
    if (frac > 0) {
      whole +=
          static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(perUnit) / scale));
      if (whole > kLimit) return invalid(text);
    }
    total += whole;
    if (total > kLimit) return invalid(text);
  }
  if (neg) {
    // -2^63 is representable; computed without overflowing int64.
    if (total == kLimit) return absl::Nanoseconds(INT64_MIN);
    return absl::Nanoseconds(-static_cast<int64_t>(total));
  }
  if (total > kLimit - 1) return invalid(text);
  return absl::Nanoseconds(static_cast<int64_t>(total));
}

namespace {

// Appends (to the reversed buffer) the `prec` fraction digits of v, trailing zeros dropped and no
// dot when all are zero; returns the integral part v / 10^prec.
uint64_t putFraction(std::string& rev, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) rev.push_back(digit);
    v /= 10;
  }
  if (print) rev.push_back('.');
  return v;
}

void putInt(std::string& rev, uint64_t v) {
  if (v == 0) {
    rev.push_back('0');
    return;
  }
  while (v > 0) {
    rev.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  }
}

}  // namespace

std::string formatDuration(absl::Duration d) {
  const int64_t ns = absl::ToInt64Nanoseconds(d);  // saturates outside the 64-bit range
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  uint64_t u = neg ? uint64_t{0} - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);

  // Built back to front, then reversed.
  std::string rev;
  constexpr uint64_t kSecond = 1000 * 1000 * 1000;
  if (u < kSecond) {
    int prec = 0;
    rev.push_back('s');
    if (u < 1000) {
      rev.push_back('n');
    } else if (u < 1000 * 1000) {
      prec = 3;
      rev.append("\xb5\xc2");  // "µ" (U+00B5), reversed byte order
    } else {
      prec = 6;
      rev.push_back('m');
    }
    u = putFraction(rev, u, prec);
    putInt(rev, u);
  } else {
    rev.push_back('s');
    u = putFraction(rev, u, 9);
    putInt(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev.push_back('m');
      putInt(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev.push_back('h');
        putInt(rev, u);
      }
    }
  }
  if (neg) rev.push_back('-');
  return std::string(rev.rbegin(), rev.rend());
}

}  // namespace platform::strings
