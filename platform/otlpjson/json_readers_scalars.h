// What the two JSON readers of the model decoder (json_readers.h) share: key comparisons, the
// checks and descriptions of values for error texts, and the parsing of integers and doubles from
// their literal text.
#pragma once

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/numbers.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson::readers {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;
using dom::element;
using dom::element_type;

static_assert(kDocumentPadding == simdjson::SIMDJSON_PADDING);
// Longest piece of an offending string quoted in an error text.
inline constexpr size_t kQuoteLimit = 64;

// Key comparisons against literals, so that the length is known and the comparison is a few loads
// (of eight bytes, the last one overlapping the one before; memcmp is called for longer names).
template <size_t N>
inline bool named(std::string_view key, const char (&name)[N]) {
  constexpr size_t n = N - 1;
  if (key.size() != n) return false;
  if constexpr (n >= 8 && n <= 32) {
    const auto word = [](const char* p) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    uint64_t diff = 0;
    for (size_t at = 0; at + 8 < n; at += 8) diff |= word(key.data() + at) ^ word(name + at);
    return (diff | (word(key.data() + n - 8) ^ word(name + n - 8))) == 0;
  } else {
    return std::memcmp(key.data(), name, n) == 0;
  }
}
template <size_t N, size_t M>
inline bool named(std::string_view key, const char (&camel)[N], const char (&snake)[M]) {
  return named(key, camel) || named(key, snake);
}

// True when `s`, the inside of a JSON string, has no backslash, quote or control character, so that
// it is its own value. Reads up to 15 bytes past its end, which must be readable.
inline bool plainText(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i quoteMark = _mm_set1_epi8('"');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  auto special = [&](const char* at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(b, lastControl), b);
    const __m128i escape = _mm_or_si128(_mm_cmpeq_epi8(b, backslash), _mm_cmpeq_epi8(b, quoteMark));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, escape)));
  };
  for (; n >= 16; p += 16, n -= 16) {
    if (special(p) != 0) return false;
  }
  return n == 0 || (special(p) & ((uint32_t{1} << n) - 1)) == 0;
#else
  for (; n > 0; ++p, --n) {
    if (*p == '\\' || *p == '"' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
#endif
}

inline std::string quote(std::string_view s) {
  std::string out;
  if (s.size() > kQuoteLimit) {
    json::appendString(out, s.substr(0, kQuoteLimit));
    out.insert(out.size() - 1, "...");
  } else {
    json::appendString(out, s);
  }
  return out;
}

// A short description of a JSON value for error texts.
inline std::string describe(element v) {
  switch (v.type()) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
      return concat(v.get_int64().value_unsafe());
    case element_type::UINT64:
      return concat(v.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      const double d = v.get_double().value_unsafe();
      std::string out;
      if (std::fabs(d) >= 0x1p53 && std::fabs(d) < 1e21) {
        // A whole number too long for its double is shown with the double's exact digits
        // (18446744073709551616), not its shortest ones padded with zeros as JSON writes it.
        char buf[32];
        out.assign(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr);
        return out;
      }
      json::appendDouble(out, d);
      return out;
    }
    case element_type::STRING:
      return quote(v.get_string().value_unsafe());
    case element_type::BOOL:
      return v.get_bool().value_unsafe() ? "true" : "false";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

template <class T>
constexpr std::string_view integerName() {
  if constexpr (std::is_same_v<T, uint64_t>) return "a 64-bit unsigned integer";
  if constexpr (std::is_same_v<T, int64_t>) return "a 64-bit integer";
  if constexpr (std::is_same_v<T, uint32_t>) return "a 32-bit unsigned integer";
  if constexpr (std::is_same_v<T, int32_t>) return "a 32-bit integer";
}

template <class T>
bool inRange(int64_t x) {
  if constexpr (std::is_unsigned_v<T>) {
    return x >= 0 && static_cast<uint64_t>(x) <= std::numeric_limits<T>::max();
  } else {
    return x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max();
  }
}

// A double that is a whole number inside T's range.
template <class T>
bool doubleInRange(double d) {
  if (!(std::trunc(d) == d)) return false;  // also false for NaN
  // -2^63 and 2^63, 2^64 are exact doubles; the upper bounds are exclusive.
  if constexpr (std::is_same_v<T, uint64_t>) return d >= 0 && d < 18446744073709551616.0;
  if constexpr (std::is_same_v<T, int64_t>) {
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
  }
  if constexpr (sizeof(T) == 4) {
    return d >= static_cast<double>(std::numeric_limits<T>::min()) &&
           d <= static_cast<double>(std::numeric_limits<T>::max());
  }
}

// Eight decimal digits at `p` as their value, or false when one of them is not a digit.
inline bool eightDigits(const char* p, uint64_t* value) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // Every byte 0x30..0x39: its high half is 3, and adding 6 does not carry out of its low half.
  if (((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) !=
      0x3333333333333333) {
    return false;
  }
  v -= 0x3030303030303030;
  // The first digit is the lowest byte: pairs, then fours, then the eight.
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  *value = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
  return true;
}

// `s` read whole by std::from_chars; kept out of line, so that the short numbers parseInteger reads
// itself do not pay for its registers.
template <class T>
[[gnu::noinline]] bool wholeFromChars(std::string_view s, T* out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A decimal integer that is the whole of `s` (a leading '-' for signed types), as std::from_chars
// reads it. Numbers of up to 19 digits (all below 2^64), nanosecond timestamps among them, are read
// eight digits at a time.
template <class T>
bool parseInteger(std::string_view s, T* out) {
  if (s.empty()) return false;
  if constexpr (sizeof(T) == 8) {
    const bool negative = std::is_signed_v<T> && s[0] == '-';
    const char* p = s.data() + (negative ? 1 : 0);
    size_t n = s.size() - (negative ? 1 : 0);
    if (n > 0 && n <= 19) {
      uint64_t v = 0;
      for (; n >= 8; p += 8, n -= 8) {
        uint64_t eight;
        if (!eightDigits(p, &eight)) return false;
        v = v * 100000000 + eight;
      }
      for (; n > 0; ++p, --n) {
        const auto d = static_cast<unsigned>(*p - '0');
        if (d > 9) return false;
        v = v * 10 + d;
      }
      if constexpr (std::is_signed_v<T>) {
        if (v > uint64_t{std::numeric_limits<T>::max()} + (negative ? 1 : 0)) return false;
      }
      *out = negative ? static_cast<T>(0 - v) : static_cast<T>(v);
      return true;
    }
  }
  return wholeFromChars(s, out);
}

inline bool parseDouble(std::string_view s, double* out) {
  if (s == "NaN") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (s == "Infinity") {
    *out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "-Infinity") {
    *out = -std::numeric_limits<double>::infinity();
    return true;
  }
  // Only number syntax: from_chars alone would also take "inf", "nan" and the like.
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A field's value in a JSON text that is an integer literal from -2^63-1 down to -2^63-1024, and
// the number of strings (keys and values) before it in the text, its key being the last of them.
// Widened into a double (platform/json/numbers.h), such a literal rounds to -2^63, which is in
// int64's range, so the double alone does not tell it from -2^63.
struct RoundedLiteral {
  size_t keyOrdinal;
  std::string_view literal;
};

// The rounded literals of the valid JSON text `text`, in the order of the text.
inline std::vector<RoundedLiteral> roundedLiterals(std::string_view text) {
  std::vector<RoundedLiteral> out;
  // They all start so: -9223372036854775809 to -9223372036854776832.
  if (text.find("-922337203685477") == std::string_view::npos) return out;
  size_t strings = 0;
  char before = 0;  // the last byte outside strings that is not whitespace
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = json::pastString(text, i);
      ++strings;
      before = c;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      while (end < text.size() && json::inNumber(text[end])) ++end;
      const std::string_view t = text.substr(i, end - i);
      const std::string_view digits = t.substr(1);
      if (before == ':' && t.size() == 20 && c == '-' &&
          digits.find_first_not_of("0123456789") == std::string_view::npos &&
          digits >= "9223372036854775809" && digits <= "9223372036854776832") {
        out.push_back({strings - 1, t});
      }
      before = '0';
      i = end;
      continue;
    }
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') before = c;
    ++i;
  }
  return out;
}

}  // namespace platform::otlpjson::readers
