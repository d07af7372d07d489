#include "platform/exprlang/value_format.h"

#include <absl/time/time.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/confmap/duration.h"
#include "platform/exprlang/time_layout.h"

namespace platform::exprlang {

using pdata::DynamicValue;

std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);  // [-]d[.ddd]e[+-]dd
  bool neg = false;
  if (sci[0] == '-') {
    neg = true;
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);

  std::string out;
  if (neg) out.push_back('-');
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out.append(std::to_string(a));
    return out;
  }
  if (exp < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
    return out;
  }
  const size_t intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out.append(digits);
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out.push_back('.');
    out.append(digits, intDigits, std::string::npos);
  }
  return out;
}

void appendValue(std::string& out, const DynamicValue& v) {
  using K = DynamicValue::Kind;
  switch (v.kind()) {
    case K::Null:
      out.append("<nil>");
      return;
    case K::String:
      out.append(v.asString());
      return;
    case K::Bool:
      out.append(v.asBool() ? "true" : "false");
      return;
    case K::Int64:
    case K::Int:
    case K::Int32:
      out.append(std::to_string(v.asInt()));
      return;
    case K::Double:
      out.append(formatFloat(v.asDouble()));
      return;
    case K::Bytes: {
      out.push_back('[');
      bool first = true;
      for (unsigned char c : v.asBytes()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(std::to_string(static_cast<int>(c)));
      }
      out.push_back(']');
      return;
    }
    case K::List: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.asList()) {
        if (!first) out.push_back(' ');
        first = false;
        appendValue(out, e);
      }
      out.push_back(']');
      return;
    }
    case K::Map: {
      out.append("map[");
      bool first = true;
      for (const auto& [k, e] : v.asMap()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(k);
        out.push_back(':');
        appendValue(out, e);
      }
      out.push_back(']');
      return;
    }
    case K::Time:
      out.append(formatTime(v.asTime(), absl::UTCTimeZone(), kDefaultTimeLayout));
      return;
    case K::Duration:
      out.append(confmap::formatDuration(v.asDuration()));
      return;
  }
}

std::string formatValue(const DynamicValue& v) {
  std::string out;
  appendValue(out, v);
  return out;
}

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equalFold(body, "inf") || equalFold(body, "infinity")) {
    return neg ? -HUGE_VAL : HUGE_VAL;
  }
  if (equalFold(body, "nan")) {
    if (body.size() != s.size()) return std::nullopt;
    return std::nan("");
  }
  if (body.empty()) return std::nullopt;
  double v = 0;
  std::from_chars_result r;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    std::string_view hex = body.substr(2);
    // A hexadecimal float needs its binary exponent.
    if (hex.find_first_of("pP") == std::string_view::npos) return std::nullopt;
    if (hex.empty() || hex[0] == '+' || hex[0] == '-') return std::nullopt;
    r = std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    if (r.ptr != hex.data() + hex.size()) return std::nullopt;
  } else {
    // from_chars accepts neither a sign here nor "inf"/"nan", which were handled above.
    char c = body[0];
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow (an error) from underflow (zero or a subnormal).
    std::string copy(body);
    errno = 0;
    double approx = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(approx) || std::fabs(approx) == HUGE_VAL) return std::nullopt;
    v = approx;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::optional<int64_t> parseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t acc = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (acc > (limit - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  if (neg) return static_cast<int64_t>(0 - acc);
  return static_cast<int64_t>(acc);
}

std::optional<int64_t> truncToInt(double v) {
  if (std::isnan(v)) return std::nullopt;
  double t = std::trunc(v);
  // The range of int64 is [-2^63, 2^63).
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace platform::exprlang
