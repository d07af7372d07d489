// OTLP/JSON decoder: one walk over the OTLP schema that fills the protobuf messages directly, run
// over either of two readers of the JSON text.
//
// The on-demand reader goes first: it reads the text as the walk asks for values, without building
// a tree, and gives up (returns false) on anything it is not sure of: a syntax or type error, an
// unknown or escaped key, a value out of range, trailing text. The document is then decoded again
// by the DOM reader, which validates the whole text up front and owns every error message and
// every leniency, so the outcome never depends on which reader finished. Documents from
// well-behaved senders finish on the first.
//
// In the DOM reader every function returns false on failure after recording the message; each
// enclosing object field and array element then adds its segment to the path on the way out, so
// the success path never builds a path.
// The codec of the generated classes; a build on the data model of our own uses the model's
// codec (model_road.cpp).
#if !MORVEX_OWN_MODEL

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

namespace {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;
using dom::element;
using dom::element_type;
using KeyValues = google::protobuf::RepeatedPtrField<pdata::KeyValue>;

static_assert(kDocumentPadding == simdjson::SIMDJSON_PADDING);
// Longest piece of an offending string quoted in an error text.
constexpr size_t kQuoteLimit = 64;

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

std::string quote(std::string_view s) {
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
std::string describe(element v) {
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
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseDouble(std::string_view s, double* out) {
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
  bool eachItem(element v, google::protobuf::RepeatedPtrField<M>* list, F&& f) {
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
  bool enumeration(element v, std::string_view typeName,
                   bool (*parse)(google::protobuf::ConstStringParam, E*), Set&& set) {
    if (v.type() == element_type::STRING) {
      const std::string_view s = v.get_string().value_unsafe();
      int32_t n;
      if (parseInteger(s, &n)) {
        set(static_cast<E>(n));
        return true;
      }
      E e;
      if (!parse(std::string(s), &e)) {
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

  // `end` is where the document's text ends.
  explicit OnDemandReader(const char* end) : end_(end) {}

 protected:
  bool unknownKey() { return false; }
  bool fail(const std::string&) { return false; }

  // A string value's text: straight from the document where it has no escapes (nor the control
  // characters the parser refuses), else unescaped by the parser. False for other values, and
  // for a token that does not lie within the text.
  bool text(Value v, std::string_view* out) const {
    // The token runs to the next one: the string and the whitespace after it.
    std::string_view token = rawToken(v);
    if (token.empty()) return false;
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                              token.back() == '\t')) {
      token.remove_suffix(1);
    }
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
        plainText(token.substr(1, token.size() - 2))) {
      ondemand::raw_json_string consumed;
      if (v.get_raw_json_string().get(consumed)) return false;
      *out = token.substr(1, token.size() - 2);
      return true;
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
    size_t digits = 0;
    for (const char c : token) {
      if (c == 'e' || c == 'E') break;
      if (c >= '0' && c <= '9' && ++digits > 19) return false;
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
      bool isNull;
      if (x.is_null().get(isNull)) return false;
      if (isNull) continue;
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
  bool eachItem(Value v, google::protobuf::RepeatedPtrField<M>* list, F&& f) {
    constexpr size_t kLocal = 32;
    M* local[kLocal];
    size_t n = 0;
    std::vector<M*> more;
    google::protobuf::Arena* arena = list->GetArena();
    const bool ok = eachElement(v, [&](Value e) {
      M* item = google::protobuf::Arena::CreateMessage<M>(arena);
      if (n < kLocal) {
        local[n++] = item;
      } else {
        more.push_back(item);
      }
      return f(e, item);
    });
    if (n == 0) return ok;
    list->Reserve(list->size() + static_cast<int>(n + more.size()));
    // Every message was made on the list's own arena.
    for (size_t i = 0; i < n; ++i) list->UnsafeArenaAddAllocated(local[i]);
    for (M* item : more) list->UnsafeArenaAddAllocated(item);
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
  bool enumeration(Value v, std::string_view, bool (*parse)(google::protobuf::ConstStringParam, E*),
                   Set&& set) {
    ondemand::json_type type;
    if (v.type().get(type)) return false;
    if (type == ondemand::json_type::string) {
      std::string_view s;
      if (!text(v, &s)) return false;
      int32_t n;
      E e;
      if (parseInteger(s, &n)) {
        e = static_cast<E>(n);
      } else if (!parse(std::string(s), &e)) {
        return false;
      }
      set(e);
      return true;
    }
    return integer<int32_t>(v, [&](int32_t n) { set(static_cast<E>(n)); });
  }

  template <class Set>
  bool id(Value v, size_t size, std::string_view, Set&& set) {
    std::string_view s;
    if (!text(v, &s)) return false;
    if (s.empty()) {
      set(std::string_view("", 0));
      return true;
    }
    char buf[kTraceIdSize];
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
};

// The OTLP schema, read with Reader's structure and scalar functions.
template <class Reader>
class Decoder : public Reader {
 public:
  using Reader::Reader;
  using Value = typename Reader::Value;
  using Key = typename Reader::Key;

  bool logsData(Value v, pdata::otlplogs::LogsData* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "resourceLogs", "resource_logs")) {
        return eachItem(x, out->mutable_resource_logs(),
                        [&](Value e, pdata::ResourceLogs* r) { return resourceLogs(e, r); });
      }
      return unknownKey();
    });
  }

  bool metricsData(Value v, pdata::otlpmetrics::MetricsData* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "resourceMetrics", "resource_metrics")) {
        return eachItem(x, out->mutable_resource_metrics(),
                        [&](Value e, pdata::ResourceMetrics* r) { return resourceMetrics(e, r); });
      }
      return unknownKey();
    });
  }

  bool tracesData(Value v, pdata::otlptrace::TracesData* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "resourceSpans", "resource_spans")) {
        return eachItem(x, out->mutable_resource_spans(),
                        [&](Value e, pdata::ResourceSpans* r) { return resourceSpans(e, r); });
      }
      return unknownKey();
    });
  }

 private:
  using Reader::base64;
  using Reader::boolean;
  using Reader::eachElement;
  using Reader::eachField;
  using Reader::eachItem;
  using Reader::enumeration;
  using Reader::fail;
  using Reader::id;
  using Reader::number;
  using Reader::string;
  using Reader::unknownKey;

  template <class Set>
  bool traceId(Value v, Set&& set) {
    return id(v, kTraceIdSize, "trace id", set);
  }
  template <class Set>
  bool spanId(Value v, Set&& set) {
    return id(v, kSpanIdSize, "span id", set);
  }

  // ---- common messages

  bool anyValue(Value v, pdata::AnyValue* out, int depth) {
    if (depth > kMaxValueDepth) {
      return fail(concat("values nested more than ", kMaxValueDepth, " levels deep"));
    }
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "stringValue", "string_value")) {
        return string(x, [&](std::string_view s) { out->set_string_value(std::string(s)); });
      }
      if (named(k, "boolValue", "bool_value")) {
        return boolean(x, [&](bool b) { out->set_bool_value(b); });
      }
      if (named(k, "intValue", "int_value")) {
        return this->template integer<int64_t>(x, [&](int64_t n) { out->set_int_value(n); });
      }
      if (named(k, "doubleValue", "double_value")) {
        return number(x, [&](double d) { out->set_double_value(d); });
      }
      if (named(k, "arrayValue", "array_value")) {
        pdata::ArrayValue* arr = out->mutable_array_value();
        return eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachItem(x2, arr->mutable_values(), [&](Value e, pdata::AnyValue* item) {
            return anyValue(e, item, depth + 1);
          });
        });
      }
      if (named(k, "kvlistValue", "kvlist_value")) {
        pdata::KeyValueList* list = out->mutable_kvlist_value();
        return eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachItem(x2, list->mutable_values(),
                          [&](Value e, pdata::KeyValue* kv) { return keyValue(e, kv, depth + 1); });
        });
      }
      if (named(k, "bytesValue", "bytes_value")) return base64(x, out->mutable_bytes_value());
      return unknownKey();
    });
  }

  bool keyValue(Value v, pdata::KeyValue* out, int depth) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "key")) {
        return string(x, [&](std::string_view s) { out->set_key(std::string(s)); });
      }
      if (named(k, "value")) return anyValue(x, out->mutable_value(), depth);
      return unknownKey();
    });
  }

  bool attributes(Value v, KeyValues* out) {
    return eachItem(v, out, [&](Value e, pdata::KeyValue* kv) { return keyValue(e, kv, 1); });
  }

  template <class Set>
  bool strings(Value v, Set&& add) {
    return eachElement(v, [&](Value e) { return string(e, add); });
  }

  bool entityRef(Value v, pdata::otlpcommon::EntityRef* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(std::string(s)); });
      }
      if (named(k, "type")) {
        return string(x, [&](std::string_view s) { out->set_type(std::string(s)); });
      }
      if (named(k, "idKeys", "id_keys")) {
        return strings(x, [&](std::string_view s) { out->add_id_keys(std::string(s)); });
      }
      if (named(k, "descriptionKeys", "description_keys")) {
        return strings(x, [&](std::string_view s) { out->add_description_keys(std::string(s)); });
      }
      return unknownKey();
    });
  }

  bool resource(Value v, pdata::Resource* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "entityRefs", "entity_refs")) {
        return eachItem(x, out->mutable_entity_refs(),
                        [&](Value e, pdata::otlpcommon::EntityRef* r) { return entityRef(e, r); });
      }
      return unknownKey();
    });
  }

  bool scope(Value v, pdata::InstrumentationScope* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(std::string(s)); });
      }
      if (named(k, "version")) {
        return string(x, [&](std::string_view s) { out->set_version(std::string(s)); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
  }

  // The resource / scope envelope shared by the three signals: `items` decodes the list under
  // the scope-level key (scopeLogs, scopeMetrics, scopeSpans) and the record list inside it.
  template <class R, size_t N, size_t M, class F>
  bool resourceEnvelope(Value v, R* out, const char (&camel)[N], const char (&snake)[M],
                        F&& items) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "resource")) return resource(x, out->mutable_resource());
      if (named(k, camel, snake)) return items(x);
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(std::string(s)); });
      }
      return unknownKey();
    });
  }
  template <class S, size_t N, size_t M, class F>
  bool scopeEnvelope(Value v, S* out, const char (&camel)[N], const char (&snake)[M], F&& items) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "scope")) return scope(x, out->mutable_scope());
      if (named(k, camel, snake)) return items(x);
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(std::string(s)); });
      }
      return unknownKey();
    });
  }

  // ---- logs

  bool resourceLogs(Value v, pdata::ResourceLogs* out) {
    return resourceEnvelope(v, out, "scopeLogs", "scope_logs", [&](Value x) {
      return eachItem(x, out->mutable_scope_logs(), [&](Value e, pdata::ScopeLogs* sl) {
        return scopeEnvelope(e, sl, "logRecords", "log_records", [&](Value y) {
          return eachItem(y, sl->mutable_log_records(),
                          [&](Value r, pdata::LogRecord* rec) { return logRecord(r, rec); });
        });
      });
    });
  }

  bool logRecord(Value v, pdata::LogRecord* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "observedTimeUnixNano", "observed_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_observed_time_unix_nano(n); });
      }
      if (named(k, "severityNumber", "severity_number")) {
        return enumeration(x, "SeverityNumber", &pdata::otlplogs::SeverityNumber_Parse,
                           [&](pdata::SeverityNumber n) { out->set_severity_number(n); });
      }
      if (named(k, "severityText", "severity_text")) {
        return string(x, [&](std::string_view s) { out->set_severity_text(std::string(s)); });
      }
      if (named(k, "body")) return anyValue(x, out->mutable_body(), 1);
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(std::string(b)); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(std::string(b)); });
      }
      if (named(k, "eventName", "event_name")) {
        return string(x, [&](std::string_view s) { out->set_event_name(std::string(s)); });
      }
      return unknownKey();
    });
  }

  // ---- traces

  bool resourceSpans(Value v, pdata::ResourceSpans* out) {
    return resourceEnvelope(v, out, "scopeSpans", "scope_spans", [&](Value x) {
      return eachItem(x, out->mutable_scope_spans(), [&](Value e, pdata::ScopeSpans* ss) {
        return scopeEnvelope(e, ss, "spans", "spans", [&](Value y) {
          return eachItem(y, ss->mutable_spans(),
                          [&](Value r, pdata::Span* span) { return this->span(r, span); });
        });
      });
    });
  }

  bool span(Value v, pdata::Span* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(std::string(b)); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(std::string(b)); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(std::string(s)); });
      }
      if (named(k, "parentSpanId", "parent_span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_parent_span_id(std::string(b)); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(std::string(s)); });
      }
      if (named(k, "kind")) {
        return enumeration(x, "SpanKind", &pdata::Span::SpanKind_Parse,
                           [&](pdata::SpanKind n) { out->set_kind(n); });
      }
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "endTimeUnixNano", "end_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_end_time_unix_nano(n); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "events")) {
        return eachItem(x, out->mutable_events(),
                        [&](Value e, pdata::SpanEvent* ev) { return event(e, ev); });
      }
      if (named(k, "droppedEventsCount", "dropped_events_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_events_count(n); });
      }
      if (named(k, "links")) {
        return eachItem(x, out->mutable_links(),
                        [&](Value e, pdata::SpanLink* l) { return link(e, l); });
      }
      if (named(k, "droppedLinksCount", "dropped_links_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_links_count(n); });
      }
      if (named(k, "status")) return status(x, out->mutable_status());
      return unknownKey();
    });
  }

  bool event(Value v, pdata::SpanEvent* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(std::string(s)); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
  }

  bool link(Value v, pdata::SpanLink* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(std::string(b)); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(std::string(b)); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(std::string(s)); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return unknownKey();
    });
  }

  bool status(Value v, pdata::Status* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "message")) {
        return string(x, [&](std::string_view s) { out->set_message(std::string(s)); });
      }
      if (named(k, "code")) {
        return enumeration(x, "StatusCode", &pdata::Status::StatusCode_Parse,
                           [&](pdata::StatusCode n) { out->set_code(n); });
      }
      return unknownKey();
    });
  }

  // ---- metrics

  bool resourceMetrics(Value v, pdata::ResourceMetrics* out) {
    return resourceEnvelope(v, out, "scopeMetrics", "scope_metrics", [&](Value x) {
      return eachItem(x, out->mutable_scope_metrics(), [&](Value e, pdata::ScopeMetrics* sm) {
        return scopeEnvelope(e, sm, "metrics", "metrics", [&](Value y) {
          return eachItem(y, sm->mutable_metrics(),
                          [&](Value r, pdata::Metric* m) { return metric(r, m); });
        });
      });
    });
  }

  template <class Set>
  bool temporality(Value v, Set&& set) {
    return enumeration(v, "AggregationTemporality",
                       &pdata::otlpmetrics::AggregationTemporality_Parse, set);
  }

  bool metric(Value v, pdata::Metric* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(std::string(s)); });
      }
      if (named(k, "description")) {
        return string(x, [&](std::string_view s) { out->set_description(std::string(s)); });
      }
      if (named(k, "unit")) {
        return string(x, [&](std::string_view s) { out->set_unit(std::string(s)); });
      }
      if (named(k, "gauge")) {
        pdata::Gauge* g = out->mutable_gauge();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, g->mutable_data_points());
          return unknownKey();
        });
      }
      if (named(k, "sum")) {
        pdata::Sum* s = out->mutable_sum();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, s->mutable_data_points());
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { s->set_aggregation_temporality(t); });
          }
          if (named(k2, "isMonotonic", "is_monotonic")) {
            return boolean(x2, [&](bool b) { s->set_is_monotonic(b); });
          }
          return unknownKey();
        });
      }
      if (named(k, "histogram")) {
        pdata::Histogram* h = out->mutable_histogram();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(
                x2, h->mutable_data_points(),
                [&](Value e, pdata::HistogramDataPoint* p) { return histogramPoint(e, p); });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return unknownKey();
        });
      }
      if (named(k, "exponentialHistogram", "exponential_histogram")) {
        pdata::ExponentialHistogram* h = out->mutable_exponential_histogram();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, h->mutable_data_points(),
                            [&](Value e, pdata::ExponentialHistogramDataPoint* p) {
                              return exponentialPoint(e, p);
                            });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return unknownKey();
        });
      }
      if (named(k, "summary")) {
        pdata::Summary* s = out->mutable_summary();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, s->mutable_data_points(), [&](Value e, pdata::SummaryDataPoint* p) {
              return summaryPoint(e, p);
            });
          }
          return unknownKey();
        });
      }
      if (named(k, "metadata")) return attributes(x, out->mutable_metadata());
      return unknownKey();
    });
  }

  bool numberPoints(Value v, google::protobuf::RepeatedPtrField<pdata::NumberDataPoint>* out) {
    return eachItem(v, out, [&](Value e, pdata::NumberDataPoint* p) { return numberPoint(e, p); });
  }

  // The fields the point kinds share: attributes, the two times and flags in every kind, exemplars
  // in all but summaries, count and sum in all but number points, min and max in histograms of
  // both forms. `own(key, value)` reads the kind's other fields.
  template <class P, class F>
  bool point(Value v, P* out, F&& own) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if constexpr (requires { out->set_count(0); }) {
        if (named(k, "count"))
          return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_count(n); });
        if (named(k, "sum")) return number(x, [&](double d) { out->set_sum(d); });
      }
      if constexpr (requires { out->mutable_exemplars(); }) {
        if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars());
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if constexpr (requires { out->set_min(0); }) {
        if (named(k, "min")) return number(x, [&](double d) { out->set_min(d); });
        if (named(k, "max")) return number(x, [&](double d) { out->set_max(d); });
      }
      return own(k, x);
    });
  }

  bool numberPoint(Value v, pdata::NumberDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "asDouble", "as_double")) {
        return number(x, [&](double d) { out->set_as_double(d); });
      }
      if (named(k, "asInt", "as_int")) {
        return this->template integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
      }
      return unknownKey();
    });
  }

  // A list of numbers appended to `out` in one growth: `readOne(element, add)` reads an element
  // and hands its value to `add`. The values are gathered first, so that the field is not regrown
  // (and its old storage left on the arena) as it fills.
  template <class T, class ReadOne>
  bool numberList(Value v, google::protobuf::RepeatedField<T>* out, ReadOne&& readOne) {
    constexpr size_t kLocal = 64;
    T local[kLocal];
    size_t n = 0;
    std::vector<T> more;
    auto add = [&](T x) {
      if (n < kLocal) {
        local[n++] = x;
      } else {
        more.push_back(x);
      }
    };
    if (!eachElement(v, [&](Value e) { return readOne(e, add); })) return false;
    out->Reserve(out->size() + static_cast<int>(n + more.size()));
    out->Add(local, local + n);
    out->Add(more.begin(), more.end());
    return true;
  }

  bool counts(Value v, google::protobuf::RepeatedField<uint64_t>* out) {
    return numberList(
        v, out, [&](Value e, auto&& add) { return this->template integer<uint64_t>(e, add); });
  }

  bool histogramPoint(Value v, pdata::HistogramDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
      if (named(k, "explicitBounds", "explicit_bounds")) {
        return numberList(x, out->mutable_explicit_bounds(),
                          [&](Value e, auto&& add) { return this->number(e, add); });
      }
      return unknownKey();
    });
  }

  bool buckets(Value v, pdata::ExponentialHistogramDataPoint::Buckets* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "offset"))
        return this->template integer<int32_t>(x, [&](int32_t n) { out->set_offset(n); });
      if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
      return unknownKey();
    });
  }

  bool exponentialPoint(Value v, pdata::ExponentialHistogramDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "scale"))
        return this->template integer<int32_t>(x, [&](int32_t n) { out->set_scale(n); });
      if (named(k, "zeroCount", "zero_count")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_zero_count(n); });
      }
      if (named(k, "positive")) return buckets(x, out->mutable_positive());
      if (named(k, "negative")) return buckets(x, out->mutable_negative());
      if (named(k, "zeroThreshold", "zero_threshold")) {
        return number(x, [&](double d) { out->set_zero_threshold(d); });
      }
      return unknownKey();
    });
  }

  bool summaryPoint(Value v, pdata::SummaryDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "quantileValues", "quantile_values")) {
        return eachItem(x, out->mutable_quantile_values(),
                        [&](Value e, pdata::SummaryDataPoint::ValueAtQuantile* q) {
                          return eachField(e, [&](Key k2, Value x2) {
                            if (named(k2, "quantile")) {
                              return number(x2, [&](double d) { q->set_quantile(d); });
                            }
                            if (named(k2, "value")) {
                              return number(x2, [&](double d) { q->set_value(d); });
                            }
                            return unknownKey();
                          });
                        });
      }
      return unknownKey();
    });
  }

  bool exemplars(Value v, google::protobuf::RepeatedPtrField<pdata::Exemplar>* out) {
    return eachItem(v, out, [&](Value e, pdata::Exemplar* ex) { return exemplar(e, ex); });
  }

  bool exemplar(Value v, pdata::Exemplar* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "filteredAttributes", "filtered_attributes")) {
        return attributes(x, out->mutable_filtered_attributes());
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "asDouble", "as_double")) {
        return number(x, [&](double d) { out->set_as_double(d); });
      }
      if (named(k, "asInt", "as_int")) {
        return this->template integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(std::string(b)); });
      }
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(std::string(b)); });
      }
      return unknownKey();
    });
  }
};

// Decodes with the on-demand reader; false when it gave up.
template <class Fill, class M>
bool decodeOnDemand(std::string_view json, bool padded, Fill& fill, M* out) {
  const auto parser = json::acquireOnDemandParser(json.size());
  const std::string_view text = padded ? json : parser->padded(json);
  ondemand::document doc;
  ondemand::value root;
  if (!parser->reserve(text.size())) throw std::bad_alloc();
  if (parser->parser().iterate(text.data(), text.size(), text.size() + kDocumentPadding).get(doc)) {
    return false;
  }
  // The reader checks that the text ends where its root object does (the last token is that
  // object's closing brace, and the brackets balance where the byte after the text is one too)
  // only when the root is entered as the document's object; entered as a value, a text cut short
  // would be read past its last token, into the bytes after it. So the root is entered once that
  // way, then read again from the start as a value.
  ondemand::object rootObject;
  if (doc.get_object().get(rootObject)) return false;
  doc.rewind();
  if (doc.get_value().get(root)) return false;
  Decoder<OnDemandReader> decoder(text.data() + text.size());
  // Nothing may follow the root object: past the last token the location is out of bounds.
  return fill(decoder, root, out) && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Parses `json` and runs fill(decoder, root, message) on a new batch allocated on `arena`, with
// the readers `readers` names.
template <class B, class Fill>
Result<B> decodeDocument(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                         size_t readable, detail::Readers readers, Fill fill) {
  // Without the padding both parsers read a padded copy of the text.
  const bool padded = readable >= json.size() + kDocumentPadding;
  if (readers != detail::Readers::Dom) {
    B batch(arena);
    if (decodeOnDemand(json, padded, fill, batch.get())) return batch;
    if (readers == detail::Readers::OnDemand) return errors::make("the on-demand reader gave up");
    // What it built stays on the arena until the arena goes.
  }
  const auto parser = json::acquireParser(json.size());
  element root;
  auto err = parser->parse(json.data(), json.size(), !padded).get(root);
  std::optional<std::string> wide;
  if (err == simdjson::NUMBER_ERROR && (wide = platform::json::widenLongIntegers(json))) {
    // Whole numbers beyond 64 bits (as the encoder writes a double of 1e20 or more) read as
    // doubles; where an integer is expected they are then out of range.
    err = parser->parse(wide->data(), wide->size()).get(root);
  }
  // Memory the parser could not have is the service's failure, not the document's.
  if (err == simdjson::MEMALLOC) throw std::bad_alloc();
  if (err) {
    return errors::make(concat("malformed JSON: ", simdjson::error_message(err)));
  }
  if (root.type() != element_type::OBJECT) {
    return errors::make(concat("expected a JSON object, got ", describe(root)));
  }
  B batch(std::move(arena));
  Decoder<DomReader> decoder;
  if (!fill(decoder, root, batch.get())) return decoder.error();
  return batch;
}

}  // namespace

namespace detail {

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable, Readers readers) {
  return decodeDocument<pdata::LogsData>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, pdata::otlplogs::LogsData* out) { return d.logsData(root, out); });
}

Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable, Readers readers) {
  return decodeDocument<pdata::MetricsData>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, pdata::otlpmetrics::MetricsData* out) {
        return d.metricsData(root, out);
      });
}

Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable, Readers readers) {
  return decodeDocument<pdata::TracesData>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, pdata::otlptrace::TracesData* out) {
        return d.tracesData(root, out);
      });
}

}  // namespace detail

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable) {
  return detail::decodeLogs(json, std::move(arena), readable, detail::Readers::Both);
}

Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable) {
  return detail::decodeMetrics(json, std::move(arena), readable, detail::Readers::Both);
}

Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable) {
  return detail::decodeTraces(json, std::move(arena), readable, detail::Readers::Both);
}

}  // namespace platform::otlpjson

#endif  // !MORVEX_OWN_MODEL
