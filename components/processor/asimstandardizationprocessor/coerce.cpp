#include "components/processor/asimstandardizationprocessor/coerce.h"

#include <absl/time/civil_time.h>

#include "platform/pdata/convert.h"
#include "platform/strings/datetime_scan.h"
#include "platform/strings/duration.h"
#include "platform/strings/number.h"
#include "platform/strings/utf8.h"

namespace morvex::components::asimstandardizationprocessor {

namespace strings = platform::strings;
using Kind = DynamicValue::Kind;

namespace {

bool isSignedInteger(const DynamicValue& v) { return v.isInteger(); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strconv.ParseInt(s, 16, 64): an optional sign, then hexadecimal digits only.
std::optional<int64_t> parseHex(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t acc = 0;
  for (char c : s) {
    const int d = strings::hexValue(c);
    if (d < 0) return std::nullopt;
    if (acc > (limit - static_cast<uint64_t>(d)) / 16) return std::nullopt;
    acc = acc * 16 + static_cast<uint64_t>(d);
  }
  return neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
}

}  // namespace

std::optional<absl::Time> parseDateTime(std::string_view s) {
  size_t pos = 0;
  const auto year = strings::scanDigits(s, pos, 4);
  if (!year || !strings::scanChar(s, pos, '-')) return std::nullopt;
  const auto month = strings::scanDigits(s, pos, 2);
  if (!month || !strings::scanChar(s, pos, '-')) return std::nullopt;
  const auto day = strings::scanDigits(s, pos, 2);
  if (!day || pos >= s.size() || (s[pos] != 'T' && s[pos] != ' ')) return std::nullopt;
  const bool zoned = s[pos++] == 'T';
  // The hour takes one or two digits.
  auto hour = strings::scanDigits(s, pos, 1);
  if (!hour) return std::nullopt;
  if (pos < s.size() && isDigit(s[pos])) *hour = *hour * 10 + (s[pos++] - '0');
  if (!strings::scanChar(s, pos, ':')) return std::nullopt;
  const auto minute = strings::scanDigits(s, pos, 2);
  if (!minute || !strings::scanChar(s, pos, ':')) return std::nullopt;
  const auto second = strings::scanDigits(s, pos, 2);
  if (!second) return std::nullopt;
  int64_t nanos = 0;
  if (pos + 1 < s.size() && (s[pos] == '.' || s[pos] == ',') && isDigit(s[pos + 1])) {
    ++pos;
    size_t count = 0;
    nanos = strings::scanFractionNanos(s, pos, count);
  }
  int64_t offsetSeconds = 0;
  if (zoned && pos < s.size()) {
    if (s[pos] == 'Z') {
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      const int64_t sign = s[pos] == '-' ? -1 : 1;
      ++pos;
      const auto oh = strings::scanDigits(s, pos, 2);
      if (!oh || !strings::scanChar(s, pos, ':')) return std::nullopt;
      const auto om = strings::scanDigits(s, pos, 2);
      if (!om || *oh > 24 || *om > 60) return std::nullopt;
      offsetSeconds = sign * (*oh * 3600 + *om * 60);
    } else {
      return std::nullopt;
    }
  }
  if (pos != s.size()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > strings::daysInMonth(*year, *month) ||
      *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const absl::Time t = absl::FromCivil(
      absl::CivilSecond(*year, *month, *day, *hour, *minute, *second), absl::UTCTimeZone());
  return t + absl::Nanoseconds(nanos) - absl::Seconds(offsetSeconds);
}

namespace {

// "YYYY-MM-DDTHH:MM:SS" then ".fffffffff" without trailing zeros, then "Z"; the year in 0...9999.
std::string dateTimeText(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                         int64_t second, int64_t nanos) {
  char buf[32];
  const auto put = [&buf](size_t at, int64_t v, size_t width) {
    for (size_t i = width; i-- > 0; v /= 10) buf[at + i] = static_cast<char>('0' + v % 10);
  };
  put(0, year, 4);
  buf[4] = '-';
  put(5, month, 2);
  buf[7] = '-';
  put(8, day, 2);
  buf[10] = 'T';
  put(11, hour, 2);
  buf[13] = ':';
  put(14, minute, 2);
  buf[16] = ':';
  put(17, second, 2);
  size_t n = 19;
  if (nanos != 0) {
    buf[n] = '.';
    put(n + 1, nanos, 9);
    n += 10;
    while (buf[n - 1] == '0') --n;
  }
  buf[n++] = 'Z';
  return std::string(buf, n);
}

}  // namespace

std::string formatDateTime(absl::Time t) {
  // From 0000-01-01 to 9999-12-31 the date is worked out from the seconds since year zero as the
  // proleptic Gregorian calendar counts them (the civil-from-days reckoning over 400-year eras),
  // without a time-zone look-up.
  constexpr int64_t kFirstSecond = -62167219200;       // 0000-01-01T00:00:00Z
  constexpr int64_t kEndSecond = 253402300800;         // 10000-01-01T00:00:00Z
  const int64_t unixSeconds = absl::ToUnixSeconds(t);  // rounded down
  if (unixSeconds >= kFirstSecond && unixSeconds < kEndSecond) {
    const int64_t nanos = absl::ToInt64Nanoseconds(t - absl::FromUnixSeconds(unixSeconds));
    const int64_t sinceYearZero = unixSeconds - kFirstSecond;
    const int64_t daySecond = sinceYearZero % 86400;
    // Days since 0000-03-01 (year 0 is a leap year: 60 days after 0000-01-01), in eras of 400
    // years (146097 days) that start on a 1 March, so that a leap day ends its year.
    const int64_t z = sinceYearZero / 86400 - 60;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return dateTimeText(year, month, day, daySecond / 3600, daySecond / 60 % 60, daySecond % 60,
                        nanos);
  }
  const absl::TimeZone utc = absl::UTCTimeZone();
  const absl::CivilSecond cs = absl::ToCivilSecond(t, utc);
  int64_t nanos = absl::ToInt64Nanoseconds(t - absl::FromCivil(cs, utc));
  const int64_t year = cs.year();
  if (year < 0 || year > 9999) {
    // Outside four digits: a sign and at least four digits, as the calendar allows.
    std::string out = year < 0 ? "-" : "";
    std::string digits = std::to_string(year < 0 ? -year : year);
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
    out += formatDateTime(absl::FromCivil(absl::CivilSecond(2000, cs.month(), cs.day(), cs.hour(),
                                                            cs.minute(), cs.second()),
                                          utc) +
                          absl::Nanoseconds(nanos))
               .substr(4);
    return out;
  }
  return dateTimeText(year, cs.month(), cs.day(), cs.hour(), cs.minute(), cs.second(), nanos);
}

std::optional<int64_t> toInt64(const DynamicValue& value) {
  switch (value.kind()) {
    case Kind::String: {
      const std::string_view s = strings::trimSpace(value.asString());
      if (s.empty()) return std::nullopt;
      if (auto n = strings::parseInt(s)) return n;
      if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (auto n = parseHex(s.substr(2))) return n;
      }
      if (auto x = strings::parseFloatLiteral(s)) return strings::truncToInt(*x);
      return std::nullopt;
    }
    case Kind::Int64:
    case Kind::Int:
    case Kind::Int32:
      return value.asInt();
    case Kind::Uint64:
      return static_cast<int64_t>(value.asUint64());  // the same bits, read as signed
    case Kind::Double:
      // Out of the signed 64-bit range, NaN and the infinities fail rather than wrap.
      return strings::truncToInt(value.asDouble());
    case Kind::Bool:
      return value.asBool() ? 1 : 0;
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> coerceInt(const DynamicValue& value) {
  auto n = toInt64(value);
  if (!n || *n < -2147483648LL || *n > 2147483647LL) return std::nullopt;
  return n;
}

std::optional<double> coerceReal(const DynamicValue& value) {
  switch (value.kind()) {
    case Kind::String: {
      const std::string_view s = strings::trimSpace(value.asString());
      if (s.empty()) return std::nullopt;
      return strings::parseFloatLiteral(s);
    }
    case Kind::Int64:
    case Kind::Int:
    case Kind::Int32:
      return static_cast<double>(value.asInt());
    case Kind::Uint64:
      return static_cast<double>(static_cast<int64_t>(value.asUint64()));
    case Kind::Double:
      return value.asDouble();
    default:
      return std::nullopt;
  }
}

std::optional<bool> coerceBool(const DynamicValue& value) {
  if (value.isString()) {
    const std::string s = strings::toLower(strings::trimSpace(value.asString()));
    if (s == "true" || s == "yes" || s == "1") return true;
    if (s == "false" || s == "no" || s == "0") return false;
    return std::nullopt;
  }
  if (value.isBool()) return value.asBool();
  if (isSignedInteger(value)) return value.asInt() != 0;
  return std::nullopt;
}

std::optional<std::string> coerceString(const DynamicValue& value) {
  switch (value.kind()) {
    case Kind::String:
      return value.asString();
    case Kind::Int64:
    case Kind::Int:
    case Kind::Int32:
      return std::to_string(value.asInt());
    case Kind::Uint64:
      return std::to_string(value.asUint64());
    case Kind::Double:
      return strings::formatFloat(value.asDouble());
    case Kind::Bool:
      return std::string(value.asBool() ? "true" : "false");
    case Kind::Time:
      return formatDateTime(value.asTime());
    case Kind::Duration:
      return strings::formatDuration(value.asDuration());
    case Kind::List:
    case Kind::Map: {
      std::string out;
      if (!platform::pdata::appendJson(out, value)) return std::nullopt;  // NaN or an infinity
      return out;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> coerceDateTime(const DynamicValue& value) {
  if (value.isTime()) return formatDateTime(value.asTime());
  if (!value.isString()) return std::nullopt;
  const std::string_view s = strings::trimSpace(value.asString());
  if (s.empty()) return std::nullopt;
  auto t = parseDateTime(s);
  if (!t) return std::nullopt;
  return formatDateTime(*t);
}

std::optional<DynamicValue> coerceValue(const DynamicValue& value, ColType type) {
  if (value.isNull()) return std::nullopt;
  const auto wrap = [](auto result, auto make) -> std::optional<DynamicValue> {
    if (!result) return std::nullopt;
    return make(std::move(*result));
  };
  if (type == kInt) return wrap(coerceInt(value), DynamicValue::ofInt64);
  if (type == kLong) return wrap(toInt64(value), DynamicValue::ofInt64);
  if (type == kReal) return wrap(coerceReal(value), DynamicValue::ofDouble);
  if (type == kString) return wrap(coerceString(value), DynamicValue::ofString);
  if (type == kBoolean) return wrap(coerceBool(value), DynamicValue::ofBool);
  if (type == kDatetime) return wrap(coerceDateTime(value), DynamicValue::ofString);
  return value;  // "dynamic" and any other type text
}

}  // namespace morvex::components::asimstandardizationprocessor
