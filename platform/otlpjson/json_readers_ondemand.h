// The on-demand reader of the model decoder (json_readers.h): reads the text as the walk asks for
// values and gives up on anything it is not sure of.
#pragma once

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/parser_pool.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/json_readers_scalars.h"
#include "platform/pdata/model/arena.h"
#include "platform/strings/utf8.h"

namespace platform::otlpjson::readers {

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
