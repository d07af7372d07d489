#include "platform/ottl/gotext.h"

#include <absl/strings/str_cat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "platform/ottl/value.h"

namespace platform::ottl {

namespace {

// Decodes one UTF-8 rune at s[i]; returns the rune and its width, or (-1, 1) for an invalid byte.
std::pair<int32_t, int> decodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  int n = 0;
  int32_t r = 0;
  int32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (i + n > s.size()) return {-1, 1};
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {-1, 1};
  return {r, n};
}

void appendRune(std::string& out, int32_t r) {
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool printableRune(int32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  return true;
}

const char kHex[] = "0123456789abcdef";

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    i += decodeRune(s, i).second;
    ++n;
  }
  return n;
}

}  // namespace

std::string goQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    auto [r, w] = decodeRune(s, i);
    if (r < 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      i += 1;
      continue;
    }
    i += w;
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (printableRune(r)) {
      appendRune(out, r);
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x80) {
            out += "\\x";
            out.push_back(kHex[r >> 4]);
            out.push_back(kHex[r & 15]);
          } else if (r < 0x10000) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 15]);
          } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 15]);
          }
      }
    }
  }
  out.push_back('"');
  return out;
}

std::optional<double> parseGoFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) return std::nullopt;
  }
  double d = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Go returns ±Inf (and an error) or 0 on underflow; treat overflow as not a number.
    return std::nullopt;
  }
  if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return std::nullopt;
  return neg ? -d : d;
}

// Truncation of a double to int64; NaN and values outside the range give the smallest int64, as
// the conversion gives on the machines the original ran on.
int64_t truncateToInt(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(d);
}

std::optional<bool> parseGoBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return std::nullopt;
}

std::string formatGoFloat(double v, char verb, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[1024];
  const bool upper = verb == 'E' || verb == 'G';
  const char lower = static_cast<char>(upper ? verb + ('a' - 'A') : verb);
  std::string out;
  if (lower == 'f') {
    if (prec > 300) prec = 300;
    auto r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                      : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    out.assign(buf, r.ec == std::errc() ? r.ptr : buf);
    return out;
  }
  if (lower == 'e') {
    if (prec > 300) prec = 300;
    auto r = prec < 0
                 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
    out.assign(buf, r.ec == std::errc() ? r.ptr : buf);
  } else if (prec >= 0) {
    if (prec == 0) prec = 1;
    if (prec > 300) prec = 300;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec);
    out.assign(buf, r.ec == std::errc() ? r.ptr : buf);
  } else {
    // Shortest digits, in exponent form when the exponent is below -4 or 6 and above (the
    // cut-off Go uses for the shortest precision).
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    const int exp = std::atoi(sci.c_str() + e + 1);
    if (exp < -4 || exp >= 6) {
      out = sci;
    } else {
      auto f = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
      out.assign(buf, f.ptr);
    }
  }
  if (upper) {
    for (char& c : out) {
      if (c == 'e') c = 'E';
    }
  }
  return out;
}

Result<absl::Duration> parseDuration(std::string_view orig) {
  auto invalid = [&] { return errors::make("time: invalid duration " + goQuote(orig)); };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return absl::ZeroDuration();
  if (s.empty()) return invalid();
  uint64_t total = 0;  // nanoseconds
  const uint64_t maxNs = uint64_t{1} << 63;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    uint64_t whole = 0;
    size_t i = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (whole > (maxNs - 9) / 10) overflow = true;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
    }
    if (overflow) return invalid();
    const bool pre = i > 0;
    uint64_t frac = 0;
    double scale = 1;
    bool post = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      const size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (frac < (uint64_t{1} << 62) / 10) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
        ++i;
      }
      post = i > start;
    }
    if (!pre && !post) return invalid();
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == i) return errors::make("time: missing unit in duration " + goQuote(orig));
    const std::string_view unit = s.substr(i, u - i);
    uint64_t mult = 0;
    if (unit == "ns") {
      mult = 1;
    } else if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") {
      mult = 1000;
    } else if (unit == "ms") {
      mult = 1000000;
    } else if (unit == "s") {
      mult = 1000000000;
    } else if (unit == "m") {
      mult = 60ull * 1000000000;
    } else if (unit == "h") {
      mult = 3600ull * 1000000000;
    } else {
      return errors::make("time: unknown unit " + goQuote(unit) + " in duration " + goQuote(orig));
    }
    if (whole > maxNs / mult) return invalid();
    uint64_t v = whole * mult;
    if (frac > 0) {
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(mult) / scale));
      if (v > maxNs) return invalid();
    }
    total += v;
    if (total > maxNs) return invalid();
    s.remove_prefix(u);
  }
  if (!neg && total > maxNs - 1) return invalid();
  const int64_t ns = neg ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return absl::Nanoseconds(ns);
}

namespace {

// Appends the value v / 10^prec with trailing zeros of the fraction dropped.
std::string fracText(uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  std::string frac;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  std::string out = std::to_string(v);
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string formatDuration(absl::Duration d) {
  const int64_t ns = absl::ToInt64Nanoseconds(d);
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1000000000) {
    if (u < 1000) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000) {
      out = fracText(u, 3) + "\u00b5s";
    } else {
      out = fracText(u, 6) + "ms";
    }
  } else {
    std::string secs = fracText(u % 1000000000 + (u / 1000000000 % 60) * 1000000000, 9) + "s";
    u /= 1000000000;
    u /= 60;
    out = secs;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

std::string formatGoTime(absl::Time t, absl::TimeZone zone) {
  return absl::FormatTime("%Y-%m-%d %H:%M:%E*S %z %Z", t, zone);
}

namespace {

struct Verb {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
};

void pad(std::string& out, std::string_view body, const Verb& fl, bool numeric) {
  const size_t len = runeCount(body);
  if (fl.width < 0 || static_cast<size_t>(fl.width) <= len) {
    out.append(body);
    return;
  }
  const size_t fill = static_cast<size_t>(fl.width) - len;
  if (fl.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (fl.zero && numeric) {
    size_t signLen =
        (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out.append(body.substr(0, signLen));
    out.append(fill, '0');
    out.append(body.substr(signLen));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

std::string intText(int64_t v, char verb, const Verb& fl) {
  const bool neg = v < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  int base = 10;
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  const char* upper = "0123456789ABCDEF";
  switch (verb) {
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16, digits = upper;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    default:
      break;
  }
  std::string body;
  if (u == 0) body = "0";
  while (u > 0) {
    body.insert(body.begin(), digits[u % base]);
    u /= base;
  }
  if (fl.prec >= 0 && body.size() < static_cast<size_t>(fl.prec)) {
    body.insert(0, static_cast<size_t>(fl.prec) - body.size(), '0');
  }
  if (fl.prec == 0 && v == 0) body.clear();
  if (verb == 'O') body = "0o" + body;
  if (fl.sharp) {
    if (verb == 'x') body = "0x" + body;
    if (verb == 'X') body = "0X" + body;
    if (verb == 'o' && (body.empty() || body[0] != '0')) body = "0" + body;
    if (verb == 'b') body = "0b" + body;
  }
  if (neg) return "-" + body;
  if (fl.plus) return "+" + body;
  if (fl.space) return " " + body;
  return body;
}

std::string hexOf(std::string_view s, bool upper, const Verb& fl) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (fl.space && i > 0) out.push_back(' ');
    if (fl.sharp && (fl.space || i == 0)) out += upper ? "0X" : "0x";
    const auto b = static_cast<unsigned char>(s[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string defaultText(const Value& v, int depth);

std::string anyText(AnyValue& a, int depth) { return defaultText(fromAny(a), depth); }

std::string defaultText(const Value& v, int depth) {
  if (depth > kMaxValueDepth) return "...";
  switch (v.kind()) {
    case Value::Kind::Null:
      return "<nil>";
    case Value::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case Value::Kind::Int:
      return std::to_string(v.asInt());
    case Value::Kind::Double:
      return formatGoFloat(v.asDouble(), 'g', -1);
    case Value::Kind::String:
      return v.asString();
    case Value::Kind::Bytes: {
      std::string out = "[";
      for (size_t i = 0; i < v.asBytes().size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += std::to_string(static_cast<unsigned char>(v.asBytes()[i]));
      }
      return out + "]";
    }
    case Value::Kind::Time:
      return formatGoTime(v.asTime(), v.zone());
    case Value::Kind::Duration:
      return formatDuration(v.asDuration());
    case Value::Kind::Map: {
      std::map<std::string_view, AnyValue*> sorted;
      for (auto& kv : *v.asMap()) sorted.try_emplace(kv.key(), kv.mutable_value());
      std::string out = "map[";
      bool first = true;
      for (auto& [k, e] : sorted) {
        if (!first) out.push_back(' ');
        first = false;
        absl::StrAppend(&out, av(k), ":", anyText(*e, depth + 1));
      }
      return out + "]";
    }
    case Value::Kind::Slice: {
      std::string out = "[";
      bool first = true;
      for (auto& e : *v.asSlice()) {
        if (!first) out.push_back(' ');
        first = false;
        out += anyText(e, depth + 1);
      }
      return out + "]";
    }
  }
  return "";
}

std::string badVerb(char verb, const Value& v) {
  if (v.isNull()) return std::string("%!") + verb + "(<nil>)";
  return std::string("%!") + verb + "(" + std::string(v.typeName()) + "=" + defaultText(v, 0) + ")";
}

std::string quoteRune(int64_t r) {
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r == '\'') return "'\\''";
  std::string s;
  appendRune(s, static_cast<int32_t>(r));
  std::string q = goQuote(s);
  if (q == "\"\\\"\"") return "'\"'";
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// One formatted argument.
std::string formatOne(char verb, const Value& v, const Verb& fl, bool& numeric) {
  numeric = false;
  switch (verb) {
    case 'v':
      if (v.isInt()) {
        numeric = true;
        return intText(v.asInt(), 'd', fl);
      }
      if (v.isDouble()) {
        numeric = true;
        std::string s = formatGoFloat(v.asDouble(), 'g', fl.prec);
        if (fl.plus && v.asDouble() >= 0) s = "+" + s;
        return s;
      }
      return defaultText(v, 0);
    case 'd':
    case 'o':
    case 'O':
    case 'b':
    case 'x':
    case 'X':
      if (v.isInt()) {
        numeric = true;
        return intText(v.asInt(), verb, fl);
      }
      if ((verb == 'x' || verb == 'X') && (v.isString() || v.isBytes())) {
        std::string_view s = v.isString() ? std::string_view(v.asString()) : v.asBytes();
        if (fl.prec >= 0 && s.size() > static_cast<size_t>(fl.prec)) s = s.substr(0, fl.prec);
        return hexOf(s, verb == 'X', fl);
      }
      if (verb == 'b' && v.isDouble()) return badVerb(verb, v);
      return badVerb(verb, v);
    case 'c':
      if (v.isInt()) {
        std::string s;
        int64_t r = v.asInt();
        appendRune(s, (r < 0 || r > 0x10FFFF) ? 0xFFFD : static_cast<int32_t>(r));
        return s;
      }
      return badVerb(verb, v);
    case 'U':
      if (v.isInt()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(v.asInt()));
        return buf;
      }
      return badVerb(verb, v);
    case 'q':
      if (v.isString()) return goQuote(v.asString());
      if (v.isBytes()) return goQuote(v.asBytes());
      if (v.isInt()) return quoteRune(v.asInt());
      return badVerb(verb, v);
    case 's':
      if (v.isString() || v.isBytes()) {
        std::string_view s = v.isString() ? std::string_view(v.asString()) : v.asBytes();
        if (fl.prec >= 0) {
          size_t i = 0;
          for (int n = 0; n < fl.prec && i < s.size(); ++n) i += decodeRune(s, i).second;
          s = s.substr(0, i);
        }
        return std::string(s);
      }
      if (v.isTime() || v.isDuration() || v.isMap() || v.isSlice()) return defaultText(v, 0);
      return badVerb(verb, v);
    case 't':
      if (v.isBool()) return v.asBool() ? "true" : "false";
      return badVerb(verb, v);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (v.isDouble()) {
        numeric = true;
        const char fv = verb == 'F' ? 'f' : verb;
        int prec = fl.prec;
        if (prec < 0 && (fv == 'e' || fv == 'E' || fv == 'f')) prec = 6;
        std::string s = formatGoFloat(v.asDouble(), fv, prec);
        if (fl.plus && v.asDouble() >= 0) s = "+" + s;
        if (!fl.plus && fl.space && v.asDouble() >= 0) s = " " + s;
        return s;
      }
      return badVerb(verb, v);
    default:
      return badVerb(verb, v);
  }
}

}  // namespace

Result<std::string> goSprintf(std::string_view format, const std::vector<Value>& args,
                              size_t maxBytes) {
  std::string out;
  size_t argi = 0;
  auto tooLong = [&] { return errors::make("formatted text is too long"); };
  for (size_t i = 0; i < format.size();) {
    if (out.size() > maxBytes) return tooLong();
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Verb fl;
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '+') {
        fl.plus = true;
      } else if (f == '-') {
        fl.minus = true;
      } else if (f == '#') {
        fl.sharp = true;
      } else if (f == ' ') {
        fl.space = true;
      } else if (f == '0') {
        fl.zero = true;
      } else {
        break;
      }
    }
    auto readNum = [&](int& dst) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (argi < args.size() && args[argi].isInt()) {
          const int64_t n = args[argi++].asInt();
          dst = static_cast<int>(std::clamp<int64_t>(n, -1000000, 1000000));
          if (dst < 0) {
            fl.minus = true;
            dst = -dst;
          }
        } else {
          out += "%!(BADWIDTH)";
          if (argi < args.size()) ++argi;
        }
        return;
      }
      int n = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        n = (n < 0 ? 0 : n) * 10 + (format[i] - '0');
        if (n > 1000000) n = 1000000;
        ++i;
      }
      if (n >= 0) dst = n;
    };
    readNum(fl.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      fl.prec = 0;
      readNum(fl.prec);
    }
    if (fl.width >= 0 && static_cast<size_t>(fl.width) > maxBytes) return tooLong();
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    auto [verbRune, w] = decodeRune(format, i);
    i += w;
    if (verbRune == '%') {
      out.push_back('%');
      continue;
    }
    const char verb = verbRune > 0 && verbRune < 0x80 ? static_cast<char>(verbRune) : '?';
    if (argi >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    bool numeric = false;
    const std::string body = formatOne(verb, args[argi++], fl, numeric);
    pad(out, body, fl, numeric);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      if (args[k].isNull()) {
        out += "<nil>";
      } else {
        absl::StrAppend(&out, av(args[k].typeName()), "=", defaultText(args[k], 0));
      }
    }
    out += ")";
  }
  if (out.size() > maxBytes) return tooLong();
  return out;
}

}  // namespace platform::ottl
