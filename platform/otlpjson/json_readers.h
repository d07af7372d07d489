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

#include <algorithm>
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
#include "platform/strings/utf8.h"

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

// The DOM reader: the document validated and built into a tree first, every failure explained.
class DomReader {
 public:
  using Value = element;
  using Key = std::string_view;

  Error error() const { return trail_.error(); }

  // For a tree read from `text` widened: marks the fields whose values are rounded literals
  // (above), which are then refused where an integer is expected and shown as written.
  void markRoundedLiterals(std::string_view text, element root) {
    const std::vector<RoundedLiteral> found = roundedLiterals(text);
    if (found.empty()) return;
    // The tree holds the text's strings in the text's order: the key of the k-th is found by
    // counting them.
    size_t ordinal = 0;
    size_t next = 0;
    const auto walk = [&](const auto& self, element e) -> void {
      if (e.type() == element_type::OBJECT) {
        const dom::object obj = e.get_object().value_unsafe();
        for (dom::key_value_pair kv : obj) {
          if (next == found.size()) return;
          if (found[next].keyOrdinal == ordinal) {
            rounded_.push_back({kv.key.data(), found[next++].literal});
          }
          ++ordinal;
          self(self, kv.value);
        }
      } else if (e.type() == element_type::ARRAY) {
        const dom::array arr = e.get_array().value_unsafe();
        for (element x : arr) {
          if (next == found.size()) return;
          self(self, x);
        }
      } else if (e.type() == element_type::STRING) {
        ++ordinal;
      }
    };
    walk(walk, root);
    std::sort(rounded_.begin(), rounded_.end(),
              [](const Rounded& a, const Rounded& b) { return a.key < b.key; });
  }

 protected:
  // The walk has reached a batch's item; nothing to do for a tree.
  void passed(element) {}

  // ---- failure and path bookkeeping

  bool unknownKey() { return true; }

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failExpected(std::string_view what, element v) {
    // A rounded literal is shown as written.
    return fail(concat("expected ", what, ", got ",
                       literal_.empty() ? describe(v) : std::string(literal_)));
  }

  // ---- structure

  // Calls f(key, value) for every field whose value is not null; f returns true for unknown keys.
  template <class F>
  bool eachField(element v, F&& f) {
    if (v.type() != element_type::OBJECT) return failExpected("an object", v);
    const dom::object obj = v.get_object().value_unsafe();
    for (dom::key_value_pair kv : obj) {
      if (kv.value.type() == element_type::NULL_VALUE) continue;
      if (!rounded_.empty()) [[unlikely]] {
        literal_ = roundedLiteral(kv.key);
      }
      if (!f(kv.key, kv.value)) {
        return trail_.inField(kv.key);
      }
    }
    // What follows is no field's value.
    literal_ = {};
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
        // A rounded literal is below every integer type's range.
        if (!doubleInRange<T>(d) || !literal_.empty()) break;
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

  // The literal a rounded field value was written as, or empty: the key (as the tree holds it) of
  // each marked field.
  std::string_view roundedLiteral(std::string_view key) const {
    const auto it = std::lower_bound(rounded_.begin(), rounded_.end(), key.data(),
                                     [](const Rounded& r, const char* k) { return r.key < k; });
    return it != rounded_.end() && it->key == key.data() ? it->literal : std::string_view();
  }

  ErrorTrail trail_;
  struct Rounded {
    const char* key;
    std::string_view literal;
  };
  std::vector<Rounded> rounded_;  // by key
  std::string_view literal_;      // of the field value being read, where it is a rounded literal
};

// The on-demand reader: walks the document's structural index (the position of every token, from
// the parser's first pass, which has also checked that the text is UTF-8 and that its strings
// close) and reads each token's text where it lies, checking the grammar as it goes. It gives up
// on the first thing it is not sure of, leaving the explanation to the DOM reader. Every function
// reads the value starting at its token and leaves next_ at the token after the value.
class OnDemandReader {
 public:
  using Value = uint32_t;  // the value's first token
  using Key = std::string_view;

  // The document `text` and its tokens. With `behind` (active) and `arena`, the index the walk has
  // passed is lent to the arena item by item.
  OnDemandReader(std::string_view text, json::OnDemandParser::Tokens tokens,
                 json::IndexBehind* behind = nullptr, pdata::model::Arena* arena = nullptr)
      : text_(text.data()),
        at_(tokens.at),
        count_(tokens.count),
        behind_(behind != nullptr && behind->active() && arena != nullptr ? behind : nullptr),
        arena_(arena) {}

  // Whether the walk has read every token of the document.
  bool finished() const { return next_ == count_; }

 protected:
  // The walk has reached the item `v` of a batch (a record, span or metric) and goes on forward.
  void passed(Value v) {
    if (behind_ == nullptr || (++passedItems_ & 15) != 0) return;
    const auto [from, to] = behind_->passed(text_ + at_[v]);
    arena_->lend(from, to);
  }

  bool unknownKey() { return false; }
  bool fail(const std::string&) { return false; }

  template <class F>
  bool eachField(Value v, F&& f) {
    if (first(v) != '{') return false;
    uint32_t t = v + 1;
    if (first(t) == '}') {
      next_ = t + 1;
      return true;
    }
    for (;;) {
      if (first(t) != '"' || first(t + 1) != ':') return false;
      // The key's closing quote is the last byte before the colon that is not whitespace. A key
      // with escapes holds a backslash, so it matches no field name.
      const char* open = text_ + at_[t];
      const char* close = text_ + at_[t + 1] - 1;
      while (space(*close)) --close;  // stops at the opening quote at the latest
      if (close == open || *close != '"') return false;
      const std::string_view key(open + 1, static_cast<size_t>(close - open - 1));
      t += 2;
      if (first(t) == 'n') {
        if (!literally(t, "null")) return false;
        ++t;
      } else {
        if (!f(key, t)) return false;
        t = next_;
      }
      const char c = first(t);
      if (c == ',') {
        ++t;
      } else if (c == '}') {
        next_ = t + 1;
        return true;
      } else {
        return false;
      }
    }
  }

  template <class F>
  bool eachElement(Value v, F&& f) {
    if (first(v) != '[') return false;
    uint32_t t = v + 1;
    if (first(t) == ']') {
      next_ = t + 1;
      return true;
    }
    for (;;) {
      if (!f(t)) return false;
      t = next_;
      const char c = first(t);
      if (c == ',') {
        ++t;
      } else if (c == ']') {
        next_ = t + 1;
        return true;
      } else {
        return false;
      }
    }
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
    const bool b = first(v) == 't';
    if (!(b ? literally(v, "true") : literally(v, "false"))) return false;
    next_ = v + 1;
    set(b);
    return true;
  }

  template <class T, class Set>
  bool integer(Value v, Set&& set) {
    if (first(v) == '"') {
      // Integers of 64 bits are written as decimal strings: a token whose whole inside reads as the
      // integer is all digits, so it has no escapes and is the string's value.
      const std::string_view t = token(v);
      T x;
      if (t.size() >= 2 && t.back() == '"' && parseInteger(inside(t), &x)) {
        next_ = v + 1;
        set(x);
        return true;
      }
      std::string_view s;
      if (!text(v, &s) || !parseInteger(s, &x)) return false;
      set(x);
      return true;
    }
    Number n;
    if (!literal(v, &n)) return false;
    switch (n.type) {
      case Number::kSigned:
        if (!inRange<T>(n.i)) return false;
        set(static_cast<T>(n.i));
        return true;
      case Number::kUnsigned:
        // Only values above INT64_MAX are typed unsigned.
        if constexpr (!std::is_same_v<T, uint64_t>) return false;
        set(static_cast<T>(n.u));
        return true;
      case Number::kFloating:
        if (!doubleInRange<T>(n.d)) return false;
        set(static_cast<T>(n.d));
        return true;
    }
    return false;
  }

  template <class Set>
  bool number(Value v, Set&& set) {
    if (first(v) == '"') {
      std::string_view s;
      double d;
      if (!text(v, &s) || !parseDouble(s, &d)) return false;
      set(d);
      return true;
    }
    Number n;
    if (!literal(v, &n)) return false;
    switch (n.type) {
      case Number::kSigned:
        set(static_cast<double>(n.i));
        return true;
      case Number::kUnsigned:
        set(static_cast<double>(n.u));
        return true;
      case Number::kFloating:
        set(n.d);
        return true;
    }
    return false;
  }

  template <class E, class Set>
  bool enumeration(Value v, std::string_view, bool (*parse)(std::string_view, E*), Set&& set) {
    if (first(v) == '"') {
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
    if (const std::string_view t = token(v); t.size() == size * 2 + 2 && t.front() == '"' &&
                                             t.back() == '"' && decodeHex(inside(t), buf)) {
      next_ = v + 1;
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
    return text(v, &s) && decodeBase64(s, out);
  }

 private:
  static bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // The first byte of token `t`; 0 past the last token.
  char first(uint32_t t) const { return t < count_ ? text_[at_[t]] : '\0'; }

  // A string token's inside: without its quotes.
  static std::string_view inside(std::string_view t) { return {t.data() + 1, t.size() - 2}; }

  // Whether token `t` is the literal `word` (true, false, null).
  template <size_t N>
  bool literally(uint32_t t, const char (&word)[N]) const {
    const std::string_view w = token(t);
    return w.size() == N - 1 && std::memcmp(w.data(), word, N - 1) == 0;
  }

  // Token `t`'s text up to the next token, without the whitespace after it. Always inlined: every
  // string and number reads it, and the compiler's budget for the file would otherwise call it.
  [[gnu::always_inline]] std::string_view token(uint32_t t) const {
    if (t >= count_) return {};
    const char* begin = text_ + at_[t];
    const char* end = text_ + at_[t + 1];
    while (end > begin && space(end[-1])) --end;
    return {begin, static_cast<size_t>(end - begin)};
  }

  // A string value's text: where it lies in the document when it has no escapes (nor the control
  // characters JSON refuses), else unescaped into a buffer of the reader's, valid until the next
  // call.
  bool text(Value v, std::string_view* out) {
    if (first(v) != '"') return false;
    const std::string_view t = token(v);
    if (t.size() < 2 || t.back() != '"') return false;
    const std::string_view quoted = inside(t);
    next_ = v + 1;
    if (plainText(quoted)) [[likely]] {
      *out = quoted;
      return true;
    }
    return unescape(quoted, out);
  }

  // The inside of a string with escapes, unescaped as JSON reads it. False for what the DOM reader
  // should judge: a control character, an unknown escape, a surrogate that is not half of a pair.
  [[gnu::noinline]] bool unescape(std::string_view s, std::string_view* out) {
    std::string& u = unescaped_;
    u.clear();
    u.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      // The bytes up to the next escape, as they are.
      size_t plain = i;
      while (plain < s.size() && static_cast<unsigned char>(s[plain]) >= 0x20 && s[plain] != '"' &&
             s[plain] != '\\') {
        ++plain;
      }
      u.append(s.data() + i, plain - i);
      i = plain;
      if (i == s.size()) break;
      if (s[i] != '\\' || i + 1 >= s.size()) return false;
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          u.push_back(e);
          continue;
        case 'b':
          u.push_back('\b');
          continue;
        case 'f':
          u.push_back('\f');
          continue;
        case 'n':
          u.push_back('\n');
          continue;
        case 'r':
          u.push_back('\r');
          continue;
        case 't':
          u.push_back('\t');
          continue;
        case 'u':
          break;
        default:
          return false;
      }
      uint32_t cp;
      if (!hex4(s, i, &cp)) return false;
      i += 4;
      if (cp >= 0xD800 && cp < 0xDC00) {
        uint32_t low;
        if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || !hex4(s, i + 2, &low) ||
            low < 0xDC00 || low >= 0xE000) {
          return false;
        }
        i += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        return false;
      }
      strings::appendRune(u, cp);
    }
    *out = u;
    return true;
  }

  static bool hex4(std::string_view s, size_t at, uint32_t* out) {
    if (at + 4 > s.size()) return false;
    uint32_t v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const int d = strings::hexValue(s[k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
  }

  // A JSON number token, typed as the DOM reader types it: an integer in int64's range is signed,
  // one above it up to UINT64_MAX unsigned, anything with a fraction or an exponent floating.
  struct Number {
    enum Type { kSigned, kUnsigned, kFloating } type;
    int64_t i;
    uint64_t u;
    double d;
  };
  bool literal(Value v, Number* n) {
    if (const char c = first(v); c != '-' && (c < '0' || c > '9')) return false;
    const std::string_view t = token(v);
    const char* p = t.data();
    const char* const end = p + t.size();
    const bool negative = *p == '-';
    if (negative) ++p;
    const auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
    // The digits as one integer (exact while there are at most 19 of them) and the power of ten
    // they are to be scaled by.
    uint64_t m = 0;
    const char* const whole = p;
    if (p < end && *p == '0') {
      ++p;
    } else {
      for (; digit(); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
    }
    size_t digits = static_cast<size_t>(p - whole);
    if (digits == 0) return false;
    bool floating = false;
    int64_t scale = 0;
    if (p < end && *p == '.') {
      const char* const fraction = ++p;
      for (; digit(); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
      if (p == fraction) return false;
      digits += static_cast<size_t>(p - fraction);
      scale = -(p - fraction);
      floating = true;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool down = p < end && *p == '-';
      if (p < end && (*p == '+' || *p == '-')) ++p;
      const char* const exponent = p;
      int64_t e = 0;
      for (; digit(); ++p) e = std::min<int64_t>(e * 10 + (*p - '0'), 1000000);
      if (p == exponent) return false;
      scale += down ? -e : e;
      floating = true;
    }
    if (p != end) return false;
    if (floating) {
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      if (digits <= 19 && m <= uint64_t{1} << 53 && scale >= -22 && scale <= 22) {
        // The digits and the power of ten are both exact doubles, so one multiplication or
        // division rounds correctly, as the parser does.
        double d = static_cast<double>(m);
        d = scale < 0 ? d / kPowers[-scale] : d * kPowers[scale];
        n->d = negative ? -d : d;
      } else {
        // Correctly rounded, as the parser reads it; a value beyond a double's range is left to
        // the DOM reader.
        const auto r = std::from_chars(t.data(), end, n->d);
        if (r.ec != std::errc() || r.ptr != end) return false;
      }
      n->type = Number::kFloating;
    } else {
      // Longer integers, and minus zero, are left to the DOM reader, which types them.
      if (digits > 19) return false;
      if (negative) {
        if (m == 0 || m > uint64_t{1} << 63) return false;
        n->type = Number::kSigned;
        n->i = static_cast<int64_t>(0 - m);
      } else if (m <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        n->type = Number::kSigned;
        n->i = static_cast<int64_t>(m);
      } else {
        n->type = Number::kUnsigned;
        n->u = m;
      }
    }
    next_ = v + 1;
    return true;
  }

  const char* text_;
  const uint32_t* at_;
  uint32_t count_;
  uint32_t next_ = 0;  // the token after the value read last
  json::IndexBehind* behind_;
  pdata::model::Arena* arena_;
  unsigned passedItems_ = 0;
  std::string unescaped_;
};

}  // namespace platform::otlpjson::readers
