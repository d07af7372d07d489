#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/strings/number.h"

namespace morvex::components::ocsfstandardizationprocessor::internal {

namespace strings = platform::strings;
using Kind = DynamicValue::Kind;

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Underscores may stand only between two digits, or between a base prefix and a digit.
bool underscoresOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (isDigit(c) || (hex && isHexDigit(c))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

bool isIntegerKind(const DynamicValue& v) {
  return v.kind() == Kind::Int || v.kind() == Kind::Int64;
}

int64_t truncated(double x) {
  return strings::truncToInt(x).value_or(std::numeric_limits<int64_t>::min());
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonth(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`.
std::optional<int64_t> digits(std::string_view s, size_t& pos, size_t n) {
  if (s.size() < pos + n) return std::nullopt;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isDigit(s[pos + i])) return std::nullopt;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  return v;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<int64_t> parseIntAnyBase(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const std::string_view whole = s;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    if (n > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
    n = n * base + d;
  }
  if (underscores && !underscoresOK(whole)) return std::nullopt;
  const uint64_t limit = uint64_t{1} << 63;
  if (neg) {
    if (n > limit) return std::nullopt;
    return n == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  }
  if (n >= limit) return std::nullopt;
  return static_cast<int64_t>(n);
}

std::optional<double> parseFloatText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // The words.
  {
    std::string_view body = s;
    const bool signed_ = body[0] == '+' || body[0] == '-';
    if (signed_) body.remove_prefix(1);
    if (equalFold(body, "inf") || equalFold(body, "infinity")) {
      return s[0] == '-' ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    }
    if (!signed_ && equalFold(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  }
  // The shape of a decimal or hexadecimal literal.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = false;
  if (s.size() >= i + 2 && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool underscores = false;
  bool sawDigits = false;
  bool sawDot = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (sawDot) break;
      sawDot = true;
    } else if (isDigit(c) || (hex && isHexDigit(c))) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return std::nullopt;
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      underscores = underscores || s[i] == '_';
    }
  } else if (hex) {
    return std::nullopt;  // a hexadecimal mantissa needs its binary exponent
  }
  if (i != s.size()) return std::nullopt;
  if (underscores && !underscoresOK(s)) return std::nullopt;
  std::string plain;
  plain.reserve(s.size());
  for (char c : s) {
    if (c != '_') plain.push_back(c);
  }
  return strings::parseFloat(plain);
}

std::optional<int64_t> parseRFC3339Millis(std::string_view s) {
  size_t pos = 0;
  auto year = digits(s, pos, 4);
  if (!year || !expect(s, pos, '-')) return std::nullopt;
  auto month = digits(s, pos, 2);
  if (!month || !expect(s, pos, '-')) return std::nullopt;
  auto day = digits(s, pos, 2);
  if (!day || !expect(s, pos, 'T')) return std::nullopt;
  auto hour = digits(s, pos, 2);
  if (!hour || !expect(s, pos, ':')) return std::nullopt;
  auto minute = digits(s, pos, 2);
  if (!minute || !expect(s, pos, ':')) return std::nullopt;
  auto second = digits(s, pos, 2);
  if (!second) return std::nullopt;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t count = 0;
    int64_t scale = 100000000;
    while (pos < s.size() && isDigit(s[pos])) {
      if (count < 9) {
        nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int64_t sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto oh = digits(s, pos, 2);
    if (!oh || !expect(s, pos, ':')) return std::nullopt;
    auto om = digits(s, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return seconds * 1000 + nanos / 1000000;
}

std::string formatDatetime(int64_t ms) {
  int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y = 0, m = 0, d = 0;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

DynamicValue coerceToInt(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt(truncated(value.asDouble()));
  if (value.isBool()) return DynamicValue::ofInt(value.asBool() ? 1 : 0);
  if (value.isString()) {
    if (auto n = parseIntAnyBase(value.asString())) return DynamicValue::ofInt(*n);
  }
  return value;
}

DynamicValue coerceToInt64(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt64(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt64(truncated(value.asDouble()));
  if (value.isBool()) return DynamicValue::ofInt64(value.asBool() ? 1 : 0);
  if (value.isString()) {
    if (auto n = parseIntAnyBase(value.asString())) return DynamicValue::ofInt64(*n);
  }
  return value;
}

DynamicValue coerceToFloat64(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofDouble(static_cast<double>(value.asInt()));
  if (value.isString()) {
    if (auto x = parseFloatText(value.asString())) return DynamicValue::ofDouble(*x);
  }
  return value;  // a double as it is; a bool and every other kind unchanged
}

DynamicValue coerceToBool(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofBool(value.asInt() != 0);
  if (value.isDouble()) return DynamicValue::ofBool(value.asDouble() != 0);
  if (value.isString()) {
    const std::string& s = value.asString();
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
      return DynamicValue::ofBool(true);
    }
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
      return DynamicValue::ofBool(false);
    }
  }
  return value;
}

DynamicValue coerceToTimestamp(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt64(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt64(truncated(value.asDouble()));
  if (value.isString()) {
    if (auto n = strings::parseInt(value.asString())) return DynamicValue::ofInt64(*n);
    if (auto ms = parseRFC3339Millis(value.asString())) return DynamicValue::ofInt64(*ms);
  }
  return value;
}

DynamicValue coerceToDatetime(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofString(formatDatetime(value.asInt()));
  if (value.isDouble()) return DynamicValue::ofString(formatDatetime(truncated(value.asDouble())));
  return value;
}

DynamicValue coerceType(const DynamicValue& value, std::string_view typeName) {
  if (typeName == "integer") return coerceToInt(value);
  if (typeName == "long") return coerceToInt64(value);
  if (typeName == "float") return coerceToFloat64(value);
  if (typeName == "boolean") return coerceToBool(value);
  if (typeName == "timestamp") return coerceToTimestamp(value);
  if (typeName == "datetime") return coerceToDatetime(value);
  return value;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::internal
