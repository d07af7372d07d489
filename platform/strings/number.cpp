#include "platform/strings/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::strings {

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
    const char c = body[0];
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow (an error) from underflow (zero or a subnormal).
    const std::string copy(body);
    const double approx = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(approx)) return std::nullopt;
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
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (acc > (limit - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  if (neg) return static_cast<int64_t>(0 - acc);
  return static_cast<int64_t>(acc);
}

std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

std::optional<int64_t> truncToInt(double v) {
  if (std::isnan(v)) return std::nullopt;
  const double t = std::trunc(v);
  // The range of int64 is [-2^63, 2^63).
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

void appendFloat(std::string& out, double v, char verb, int prec) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v > 0 ? "+Inf" : "-Inf");
    return;
  }
  const bool upper = verb == 'E' || verb == 'G';
  const char lower = upper ? static_cast<char>(verb - 'A' + 'a') : verb;
  if (lower != 'e' && lower != 'f' && lower != 'g') {
    out.push_back('%');
    out.push_back(verb);
    return;
  }
  if (prec < -1) prec = -1;
  // Room for the longest text: 309 integer digits or 324 leading fraction zeros, plus the
  // requested digits.
  const size_t room = 400 + static_cast<size_t>(prec < 0 ? 0 : prec);
  char small[512];
  std::string large;
  if (room > sizeof small) large.resize(room);
  char* first = room > sizeof small ? large.data() : small;
  char* last = first + room;
  std::to_chars_result r;
  if (lower == 'f') {
    r = prec < 0 ? std::to_chars(first, last, v, std::chars_format::fixed)
                 : std::to_chars(first, last, v, std::chars_format::fixed, prec);
  } else if (lower == 'e') {
    r = prec < 0 ? std::to_chars(first, last, v, std::chars_format::scientific)
                 : std::to_chars(first, last, v, std::chars_format::scientific, prec);
  } else if (prec >= 0) {
    r = std::to_chars(first, last, v, std::chars_format::general, prec == 0 ? 1 : prec);
  } else {
    // Shortest digits; exponent form when the decimal exponent is below -4 or at least 6.
    r = std::to_chars(first, last, v, std::chars_format::scientific);
    const std::string_view sci(first, static_cast<size_t>(r.ptr - first));
    const size_t e = sci.find('e');
    int exp = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    if (exp >= -4 && exp < 6) r = std::to_chars(first, last, v, std::chars_format::fixed);
  }
  if (r.ec != std::errc()) return;
  const size_t start = out.size();
  out.append(first, r.ptr);
  if (upper) {
    for (size_t i = start; i < out.size(); ++i) {
      if (out[i] == 'e') out[i] = 'E';
    }
  }
}

std::string formatFloat(double v, char verb, int prec) {
  std::string out;
  appendFloat(out, v, verb, prec);
  return out;
}

}  // namespace platform::strings
