#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/strings/datetime_scan.h"
#include "platform/strings/number.h"

namespace morvex::components::ocsfstandardizationprocessor::internal {

namespace strings = platform::strings;
using Kind = DynamicValue::Kind;

namespace {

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

}  // namespace

std::optional<int64_t> parseRFC3339Millis(std::string_view s) {
  size_t pos = 0;
  auto year = strings::scanDigits(s, pos, 4);
  if (!year || !strings::scanChar(s, pos, '-')) return std::nullopt;
  auto month = strings::scanDigits(s, pos, 2);
  if (!month || !strings::scanChar(s, pos, '-')) return std::nullopt;
  auto day = strings::scanDigits(s, pos, 2);
  if (!day || !strings::scanChar(s, pos, 'T')) return std::nullopt;
  auto hour = strings::scanDigits(s, pos, 2);
  if (!hour || !strings::scanChar(s, pos, ':')) return std::nullopt;
  auto minute = strings::scanDigits(s, pos, 2);
  if (!minute || !strings::scanChar(s, pos, ':')) return std::nullopt;
  auto second = strings::scanDigits(s, pos, 2);
  if (!second) return std::nullopt;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t count = 0;
    nanos = strings::scanFractionNanos(s, pos, count);
    if (count == 0) return std::nullopt;
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int64_t sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto oh = strings::scanDigits(s, pos, 2);
    if (!oh || !strings::scanChar(s, pos, ':')) return std::nullopt;
    auto om = strings::scanDigits(s, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > strings::daysInMonth(*year, *month) ||
      *hour > 23 || *minute > 59 || *second > 59) {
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

namespace {

// Each conversion gives nothing where the value stays as it is.
using Converted = std::optional<DynamicValue>;

// The conversions of a text, which every value conversion of a text is.
Converted textToInt(std::string_view s) {
  if (auto n = strings::parseIntLiteral(s)) return DynamicValue::ofInt(*n);
  return std::nullopt;
}

Converted textToInt64(std::string_view s) {
  if (auto n = strings::parseIntLiteral(s)) return DynamicValue::ofInt64(*n);
  return std::nullopt;
}

Converted textToFloat64(std::string_view s) {
  if (auto x = strings::parseFloatLiteral(s)) return DynamicValue::ofDouble(*x);
  return std::nullopt;
}

Converted textToBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    return DynamicValue::ofBool(true);
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return DynamicValue::ofBool(false);
  }
  return std::nullopt;
}

Converted textToTimestamp(std::string_view s) {
  if (auto n = strings::parseInt(s)) return DynamicValue::ofInt64(*n);
  if (auto ms = parseRFC3339Millis(s)) return DynamicValue::ofInt64(*ms);
  return std::nullopt;
}

Converted toInt(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt(truncated(value.asDouble()));
  if (value.isBool()) return DynamicValue::ofInt(value.asBool() ? 1 : 0);
  if (value.isString()) return textToInt(value.asString());
  return std::nullopt;
}

Converted toInt64(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt64(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt64(truncated(value.asDouble()));
  if (value.isBool()) return DynamicValue::ofInt64(value.asBool() ? 1 : 0);
  if (value.isString()) return textToInt64(value.asString());
  return std::nullopt;
}

Converted toFloat64(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofDouble(static_cast<double>(value.asInt()));
  if (value.isString()) return textToFloat64(value.asString());
  return std::nullopt;  // a double as it is; a bool and every other kind unchanged
}

Converted toBool(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofBool(value.asInt() != 0);
  if (value.isDouble()) return DynamicValue::ofBool(value.asDouble() != 0);
  if (value.isString()) return textToBool(value.asString());
  return std::nullopt;
}

Converted toTimestamp(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofInt64(value.asInt());
  if (value.isDouble()) return DynamicValue::ofInt64(truncated(value.asDouble()));
  if (value.isString()) return textToTimestamp(value.asString());
  return std::nullopt;
}

Converted toDatetime(const DynamicValue& value) {
  if (isIntegerKind(value)) return DynamicValue::ofString(formatDatetime(value.asInt()));
  if (value.isDouble()) return DynamicValue::ofString(formatDatetime(truncated(value.asDouble())));
  return std::nullopt;
}

DynamicValue applied(Coercion c, DynamicValue value) {
  Converted converted = c(value);
  return converted ? std::move(*converted) : std::move(value);
}

}  // namespace

DynamicValue coerceToInt(DynamicValue value) { return applied(toInt, std::move(value)); }
DynamicValue coerceToInt64(DynamicValue value) { return applied(toInt64, std::move(value)); }
DynamicValue coerceToFloat64(DynamicValue value) { return applied(toFloat64, std::move(value)); }
DynamicValue coerceToBool(DynamicValue value) { return applied(toBool, std::move(value)); }
DynamicValue coerceToTimestamp(DynamicValue value) {
  return applied(toTimestamp, std::move(value));
}
DynamicValue coerceToDatetime(DynamicValue value) { return applied(toDatetime, std::move(value)); }

Coercion coercionFor(std::string_view typeName) {
  if (typeName == "integer") return toInt;
  if (typeName == "long") return toInt64;
  if (typeName == "float") return toFloat64;
  if (typeName == "boolean") return toBool;
  if (typeName == "timestamp") return toTimestamp;
  if (typeName == "datetime") return toDatetime;
  return nullptr;
}

TextCoercion textCoercionFor(std::string_view typeName) {
  if (typeName == "integer") return textToInt;
  if (typeName == "long") return textToInt64;
  if (typeName == "float") return textToFloat64;
  if (typeName == "boolean") return textToBool;
  if (typeName == "timestamp") return textToTimestamp;
  return nullptr;  // "datetime" converts no text
}

DynamicValue coerceType(DynamicValue value, std::string_view typeName) {
  const Coercion c = coercionFor(typeName);
  return c == nullptr ? value : applied(c, std::move(value));
}

}  // namespace morvex::components::ocsfstandardizationprocessor::internal
