// The two JSON readers the model decoder runs its walk over (decode.cpp), and the scalar parsing
// they share.
//
// The on-demand reader goes first: it reads the text as the walk asks for values, without building
// a tree, and gives up (returns false) on anything it is not sure of: a syntax or type error, an
// unknown or escaped key, a value out of range, trailing text. The document is then decoded again
// by the DOM reader, which validates the whole text up front and owns every error message and
// every leniency, so the outcome never depends on which reader finished.
//
// In the DOM reader every function returns false on failure after recording the message; each
// enclosing object field and array element then adds its segment to the path on the way out, so
// the success path never builds a path.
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
#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/model/arena.h"

namespace platform::otlpjson::readers {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;
using dom::element;
using dom::element_type;

static_assert(kDocumentPadding == simdjson::SIMDJSON_PADDING);
// Longest piece of an offending string quoted in an error text.
inline constexpr size_t kQuoteLimit = 64;

// Key comparisons against literals, so that the length is known and memcmp becomes a few loads.
template <size_t N>
inline bool named(std::string_view key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}
template <size_t N, size_t M>
inline bool named(std::string_view key, const char (&camel)[N], const char (&snake)[M]) {
  return named(key, camel) || named(key, snake);
}

// True when `s`, the inside of a JSON string, has neither a backslash nor a control character, so
// that it is its own value. Reads up to 15 bytes past its end, which must be readable.
inline bool plainText(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  auto special = [&](const char* at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(b, lastControl), b);
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(b, backslash))));
  };
  for (; n >= 16; p += 16, n -= 16) {
    if (special(p) != 0) return false;
  }
  return n == 0 || (special(p) & ((uint32_t{1} << n) - 1)) == 0;
#else
  for (; n > 0; ++p, --n) {
    if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
#endif
}

// An object key as it stands in the text, from `text` (the character after its opening quote) to
// the next quote. A key without escapes is its own value; one with escapes contains a backslash,
// so it matches no field name. Reads up to 15 bytes past the quote, which must be readable.
inline std::string_view rawKey(const char* text) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  for (size_t at = 0;; at += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, quote)));
    if (hits != 0) return {text, at + static_cast<size_t>(__builtin_ctz(hits))};
  }
#else
  return {text, static_cast<size_t>(std::strchr(text, '"') - text)};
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

// The DOM reader: the document validated and built into a tree first, every failure explained.
class DomReader {
 public:
  using Value = element;
  using Key = std::string_view;

  Error error() const { return trail_.error(); }

 protected:
  // The walk has reached a batch's item; nothing to do for a tree.
  void passed(element) {}

  // ---- failure and path bookkeeping

  bool unknownKey() { return true; }

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failExpected(std::string_view what, element v) {
    return fail(concat("expected ", what, ", got ", describe(v)));
  }

  // ---- structure

  // Calls f(key, value) for every field whose value is not null; f returns true for unknown keys.
  template <class F>
  bool eachField(element v, F&& f) {
    if (v.type() != element_type::OBJECT) return failExpected("an object", v);
    const dom::object obj = v.get_object().value_unsafe();
    for (dom::key_value_pair kv : obj) {
      if (kv.value.type() == element_type::NULL_VALUE) continue;
      if (!f(kv.key, kv.value)) {
        return trail_.inField(kv.key);
      }
    }
    return true;
  }

  // Calls f(element) for every element of an array.
  template <class F>
  bool eachElement(element v, F&& f) {
    if (v.type() != element_type::ARRAY) return failExpected("an array", v);
    size_t i = 0;
    const dom::array arr = v.get_array().value_unsafe();
    for (element e : arr) {
      if (!f(e)) {
        return trail_.inElement(i);
      }
      ++i;
    }
    return true;
  }

  // Decodes an array of messages with f(element, Message*), appending to `list`.
  template <class M, class F>
  bool eachItem(element v, pdata::model::List<M>* list, F&& f) {
    if (v.type() == element_type::ARRAY) {
      const dom::array arr = v.get_array().value_unsafe();
      list->Reserve(list->size() + static_cast<int>(arr.size()));
    }
    return eachElement(v, [&](element e) { return f(e, list->Add()); });
  }

  // ---- scalars; each calls set(value) on success

  template <class Set>
  bool string(element v, Set&& set) {
    if (v.type() != element_type::STRING) return failExpected("a string", v);
    set(v.get_string().value_unsafe());
    return true;
  }

  template <class Set>
  bool boolean(element v, Set&& set) {
    if (v.type() != element_type::BOOL) return failExpected("a boolean", v);
    set(v.get_bool().value_unsafe());
    return true;
  }

  // An integer of type T from a JSON number that is a whole value in range or a decimal string.
  template <class T, class Set>
  bool integer(element v, Set&& set) {
    switch (v.type()) {
      case element_type::INT64: {
        const int64_t x = v.get_int64().value_unsafe();
        if (!inRange<T>(x)) break;
        set(static_cast<T>(x));
        return true;
      }
      case element_type::UINT64: {
        // Only values above INT64_MAX are typed UINT64.
        if constexpr (!std::is_same_v<T, uint64_t>) break;
        set(static_cast<T>(v.get_uint64().value_unsafe()));
        return true;
      }
      case element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        if (!doubleInRange<T>(d)) break;
        set(static_cast<T>(d));
        return true;
      }
      case element_type::STRING: {
        T x;
        if (!parseInteger(v.get_string().value_unsafe(), &x)) break;
        set(x);
        return true;
      }
      default:
        break;
    }
    return failExpected(integerName<T>(), v);
  }

  // A double from a JSON number or a string ("NaN", "Infinity", "-Infinity" or a number).
  template <class Set>
  bool number(element v, Set&& set) {
    switch (v.type()) {
      case element_type::INT64:
        set(static_cast<double>(v.get_int64().value_unsafe()));
        return true;
      case element_type::UINT64:
        set(static_cast<double>(v.get_uint64().value_unsafe()));
        return true;
      case element_type::DOUBLE:
        set(v.get_double().value_unsafe());
        return true;
      case element_type::STRING: {
        double d;
        if (!parseDouble(v.get_string().value_unsafe(), &d)) break;
        set(d);
        return true;
      }
      default:
        break;
    }
    return failExpected("a number", v);
  }

  // An enum value from an integer, a numeric string or a value name.
  template <class E, class Set>
  bool enumeration(element v, std::string_view typeName, bool (*parse)(std::string_view, E*),
                   Set&& set) {
    if (v.type() == element_type::STRING) {
      const std::string_view s = v.get_string().value_unsafe();
      int32_t n;
      if (parseInteger(s, &n)) {
        set(static_cast<E>(n));
        return true;
      }
      E e;
      if (!parse(s, &e)) {
        return fail(concat("unknown ", typeName, " value ", quote(s)));
      }
      set(e);
      return true;
    }
    if (v.type() == element_type::OBJECT || v.type() == element_type::ARRAY ||
        v.type() == element_type::BOOL) {
      return failExpected(concat("a ", typeName, " name or number"), v);
    }
    return integer<int32_t>(v, [&](int32_t n) { set(static_cast<E>(n)); });
  }

  // Hex id of exactly `size` bytes; the empty string is an empty id.
  template <class Set>
  bool id(element v, size_t size, std::string_view what, Set&& set) {
    if (v.type() != element_type::STRING) return failExpected(concat("a hex ", what), v);
    const std::string_view s = v.get_string().value_unsafe();
    if (s.empty()) {
      set(std::string_view("", 0));
      return true;
    }
    if (s.size() != size * 2) {
      return fail(concat("invalid ", what, " ", quote(s), ": expected ", size * 2,
                         " hex digits, got ", s.size(), " characters"));
    }
    char buf[kTraceIdSize];
    if (!decodeHex(s, buf)) {
      return fail(concat("invalid ", what, " ", quote(s), ": not a hex text"));
    }
    set(std::string_view(buf, size));
    return true;
  }
  bool base64(element v, std::string* out) {
    if (v.type() != element_type::STRING) return failExpected("a base64 string", v);
    const std::string_view s = v.get_string().value_unsafe();
    if (!decodeBase64(s, out)) return fail(concat("invalid base64 ", quote(s)));
    return true;
  }

  ErrorTrail trail_;
};

// The on-demand reader: gives up on the first thing it is not sure of, leaving the explanation to
// the DOM reader.
class OnDemandReader {
 public:
  using Value = ondemand::value;
  using Key = std::string_view;

  // `end` is where the document's text ends. With `behind` (active) and `arena`, the index the
  // walk has passed is lent to the arena item by item.
  explicit OnDemandReader(const char* end, json::IndexBehind* behind = nullptr,
                          pdata::model::Arena* arena = nullptr)
      : end_(end),
        behind_(behind != nullptr && behind->active() && arena != nullptr ? behind : nullptr),
        arena_(arena) {}

 protected:
  // The walk has reached the item `v` of a batch (a record, span or metric) and goes on forward.
  void passed(Value v) {
    if (behind_ == nullptr || (++passedItems_ & 15) != 0) return;
    const auto [from, to] = behind_->passed(rawToken(v).data());
    arena_->lend(from, to);
  }

  bool unknownKey() { return false; }
  bool fail(const std::string&) { return false; }

  // A string value's text: straight from the document where it has no escapes (nor the control
  // characters the parser refuses), else unescaped by the parser. False for other values, and
  // for a token that does not lie within the text.
  bool text(Value v, std::string_view* out) const {
    // The token runs to the next one: the string and the whitespace after it, of which compact
    // text has none.
    const std::string_view token = rawToken(v);
    const size_t n = token.size();
    if (n >= 2 && token[0] == '"' && token[n - 1] == '"' && plainText(token.substr(1, n - 2)))
        [[likely]] {
      return plain(v, token, out);
    }
    return spacedOrEscaped(v, token, out);
  }

  // A token that is a string without escapes: its inside, read past.
  static bool plain(Value v, std::string_view token, std::string_view* out) {
    ondemand::raw_json_string consumed;
    if (v.get_raw_json_string().get(consumed)) return false;
    *out = token.substr(1, token.size() - 2);
    return true;
  }

  // The rest of text(): a string token followed by whitespace, or one with escapes.
  [[gnu::noinline]] bool spacedOrEscaped(Value v, std::string_view token,
                                         std::string_view* out) const {
    if (token.empty()) return false;
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                              token.back() == '\t')) {
      token.remove_suffix(1);
    }
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
        plainText(token.substr(1, token.size() - 2))) {
      return plain(v, token, out);
    }
    return !v.get_string().get(*out);
  }

  // The value's token as it stands in the text, up to the next one; empty when it does not lie
  // within the text.
  std::string_view rawToken(Value v) const {
    const std::string_view token = v.raw_json_token();
    if (token.data() > end_ || token.size() > static_cast<size_t>(end_ - token.data())) return {};
    return token;
  }

  // A floating-point number's value, `token` its text. The parser's number reading gives 0 for a
  // number whose digits before the exponent are more than 19; such a number is left to the DOM
  // reader.
  static bool floating(std::string_view token, ondemand::number n, double* out) {
    if (token.empty()) return false;
    // A token of 19 bytes or fewer has no more digits than that.
    if (token.size() > 19) {
      size_t digits = 0;
      for (const char c : token) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9' && ++digits > 19) return false;
      }
    }
    *out = n.get_double();
    return true;
  }

  template <class F>
  bool eachField(Value v, F&& f) {
    ondemand::object obj;
    if (v.get_object().get(obj)) return false;
    for (auto member : obj) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      Value x = field.value();
      // Only a value that starts with 'n' can be null (or be refused as one); the text is padded,
      // so the byte is readable even where no token lies.
      if (*x.raw_json_token().data() == 'n') {
        bool isNull;
        if (x.is_null().get(isNull)) return false;
        if (isNull) continue;
      }
      if (!f(rawKey(field.key().raw()), x)) return false;
    }
    return true;
  }

  template <class F>
  bool eachElement(Value v, F&& f) {
    ondemand::array arr;
    if (v.get_array().get(arr)) return false;
    for (auto item : arr) {
      Value e;
      if (std::move(item).get(e) || !f(e)) return false;
    }
    return true;
  }

  // The messages are made first and added to `list` together, so that it grows once. They are
  // added even when one fails, so that the list owns every message made.
  template <class M, class F>
  bool eachItem(Value v, pdata::model::List<M>* list, F&& f) {
    constexpr size_t kLocal = 32;
    M* local[kLocal];
    size_t n = 0;
    std::vector<M*> more;
    pdata::model::Arena* arena = list->arena();
    const bool ok = eachElement(v, [&](Value e) {
      M* item = arena->make<M>(arena);
      if (n < kLocal) {
        local[n++] = item;
      } else {
        more.push_back(item);
      }
      return f(e, item);
    });
    if (n == 0) return ok;
    list->Reserve(list->size() + static_cast<int>(n + more.size()));
    // Every message was made in the list's own arena.
    for (size_t i = 0; i < n; ++i) list->AddAllocated(local[i]);
    for (M* item : more) list->AddAllocated(item);
    return ok;
  }

  template <class Set>
  bool string(Value v, Set&& set) {
    std::string_view s;
    if (!text(v, &s)) return false;
    set(s);
    return true;
  }

  template <class Set>
  bool boolean(Value v, Set&& set) {
    bool b;
    if (v.get_bool().get(b)) return false;
    set(b);
    return true;
  }

  template <class T, class Set>
  bool integer(Value v, Set&& set) {
    // Integers of 64 bits are written as decimal strings: when the token is a string whose whole
    // inside reads as the integer, the inside is all digits, so it has no escapes and is the
    // string's value. Anything else takes the general way below.
    const std::string_view raw = rawToken(v);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
      T x;
      if (parseInteger(raw.substr(1, raw.size() - 2), &x)) {
        ondemand::raw_json_string consumed;
        if (v.get_raw_json_string().get(consumed)) return false;
        set(x);
        return true;
      }
    } else if (!raw.empty() && ((raw[0] >= '0' && raw[0] <= '9') || raw[0] == '-')) {
      // A number that reads as a 64-bit integer (the parser reads it whole, or not at all) is the
      // value the number's type would give below; any other number takes that way.
      int64_t x;
      if (!v.get_int64().get(x)) {
        if (!inRange<T>(x)) return false;
        set(static_cast<T>(x));
        return true;
      }
    }
    ondemand::json_type type;
    if (v.type().get(type)) return false;
    if (type == ondemand::json_type::string) {
      std::string_view s;
      T x;
      if (!text(v, &s) || !parseInteger(s, &x)) return false;
      set(x);
      return true;
    }
    const std::string_view token = rawToken(v);
    ondemand::number n;
    if (type != ondemand::json_type::number || v.get_number().get(n)) return false;
    switch (n.get_number_type()) {
      case ondemand::number_type::signed_integer: {
        const int64_t x = n.get_int64();
        if (!inRange<T>(x)) return false;
        set(static_cast<T>(x));
        return true;
      }
      case ondemand::number_type::unsigned_integer:
        // Only values above INT64_MAX are typed unsigned.
        if constexpr (!std::is_same_v<T, uint64_t>) return false;
        set(static_cast<T>(n.get_uint64()));
        return true;
      case ondemand::number_type::floating_point_number: {
        double d;
        if (!floating(token, n, &d) || !doubleInRange<T>(d)) return false;
        set(static_cast<T>(d));
        return true;
      }
    }
    return false;
  }

  template <class Set>
  bool number(Value v, Set&& set) {
    ondemand::json_type type;
    if (v.type().get(type)) return false;
    if (type == ondemand::json_type::string) {
      std::string_view s;
      double d;
      if (!text(v, &s) || !parseDouble(s, &d)) return false;
      set(d);
      return true;
    }
    const std::string_view token = rawToken(v);
    ondemand::number n;
    if (type != ondemand::json_type::number || v.get_number().get(n)) return false;
    switch (n.get_number_type()) {
      case ondemand::number_type::signed_integer:
        set(static_cast<double>(n.get_int64()));
        return true;
      case ondemand::number_type::unsigned_integer:
        set(static_cast<double>(n.get_uint64()));
        return true;
      case ondemand::number_type::floating_point_number: {
        double d;
        if (!floating(token, n, &d)) return false;
        set(d);
        return true;
      }
    }
    return false;
  }

  template <class E, class Set>
  bool enumeration(Value v, std::string_view, bool (*parse)(std::string_view, E*), Set&& set) {
    // A value whose token starts with a quote is a string; integer() reads everything else.
    if (const std::string_view raw = rawToken(v); !raw.empty() && raw.front() == '"') {
      std::string_view s;
      if (!text(v, &s)) return false;
      int32_t n;
      E e;
      if (parseInteger(s, &n)) {
        e = static_cast<E>(n);
      } else if (!parse(s, &e)) {
        return false;
      }
      set(e);
      return true;
    }
    return integer<int32_t>(v, [&](int32_t n) { set(static_cast<E>(n)); });
  }

  template <class Set>
  bool id(Value v, size_t size, std::string_view, Set&& set) {
    char buf[kTraceIdSize];
    // A token that is a quoted id's hex digits: hex digits are neither escapes nor control
    // characters, so they are the string's value.
    if (const std::string_view raw = rawToken(v);
        raw.size() == size * 2 + 2 && raw.front() == '"' && raw.back() == '"' &&
        decodeHex(raw.substr(1, size * 2), buf)) {
      ondemand::raw_json_string consumed;
      if (v.get_raw_json_string().get(consumed)) return false;
      set(std::string_view(buf, size));
      return true;
    }
    std::string_view s;
    if (!text(v, &s)) return false;
    if (s.empty()) {
      set(std::string_view("", 0));
      return true;
    }
    if (s.size() != size * 2 || !decodeHex(s, buf)) return false;
    set(std::string_view(buf, size));
    return true;
  }

  bool base64(Value v, std::string* out) {
    std::string_view s;
    return !!text(v, &s) && decodeBase64(s, out);
  }

 private:
  const char* end_;
  json::IndexBehind* behind_;
  pdata::model::Arena* arena_;
  unsigned passedItems_ = 0;
};

}  // namespace platform::otlpjson::readers
