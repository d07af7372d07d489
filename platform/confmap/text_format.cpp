#include "platform/confmap/text_format.h"

#include <absl/time/time.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/confmap/duration.h"

namespace platform::confmap {

void appendFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v > 0 ? "+Inf" : "-Inf");
    return;
  }
  // The shortest round-trip digits in exponent form: "-d.ddde+XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  if (neg) out.push_back('-');
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int mag = exp < 0 ? -exp : exp;
    if (mag < 10) out.push_back('0');
    out.append(std::to_string(mag));
    return;
  }
  if (exp < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
    return;
  }
  const auto intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out.append(digits);
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out.push_back('.');
    out.append(digits, intDigits, std::string::npos);
  }
}

std::string formatFloat(double v) {
  std::string out;
  appendFloat(out, v);
  return out;
}

void appendValue(std::string& out, const pdata::DynamicValue& v) {
  using Kind = pdata::DynamicValue::Kind;
  switch (v.kind()) {
    case Kind::Null:
      out.append("<nil>");
      return;
    case Kind::String:
      out.append(v.asString());
      return;
    case Kind::Bool:
      out.append(v.asBool() ? "true" : "false");
      return;
    case Kind::Int64:
    case Kind::Int:
    case Kind::Int32:
      out.append(std::to_string(v.asInt()));
      return;
    case Kind::Double:
      appendFloat(out, v.asDouble());
      return;
    case Kind::Bytes: {
      out.push_back('[');
      bool first = true;
      for (char c : v.asBytes()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(std::to_string(static_cast<unsigned char>(c)));
      }
      out.push_back(']');
      return;
    }
    case Kind::List: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.asList()) {
        if (!first) out.push_back(' ');
        first = false;
        appendValue(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      out.append("map[");
      bool first = true;
      for (const auto& [key, item] : v.asMap()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(key);
        out.push_back(':');
        appendValue(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Time:
      out.append(absl::FormatTime("%Y-%m-%d %H:%M:%E*S %z %Z", v.asTime(), absl::UTCTimeZone()));
      return;
    case Kind::Duration:
      out.append(formatDuration(v.asDuration()));
      return;
  }
}

}  // namespace platform::confmap
