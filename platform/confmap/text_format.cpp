#include "platform/confmap/text_format.h"

#include <absl/time/time.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/confmap/duration.h"

namespace platform::confmap {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

void appendHexByte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append("\\x");
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\a':
          out.append("\\a");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\v':
          out.append("\\v");
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            appendHexByte(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const size_t len = utf8Length(s, i);
    if (len == 0) {
      appendHexByte(out, c);
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out.push_back('"');
  return out;
}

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
