// A small JSON writer appending to a std::string. Strings are escaped as Go's encoding/json does:
// quote, backslash, \n \r \t, other control bytes as \u00XX, <, > and & as \u003c \u003e \u0026,
// U+2028 and U+2029 escaped, and invalid UTF-8 replaced by \ufffd. Doubles use the shortest text
// that reads back the same value, in plain notation unless |x| < 1e-6 or |x| >= 1e21.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {

// Appends `s` as a quoted, escaped JSON string; it grows `out` once.
void appendString(std::string& out, std::string_view s);
// The same, with quotedRoom(s) known already.
void appendString(std::string& out, std::string_view s, size_t room);

// For writers with their own buffer: the room writeQuoted needs for `s` (for a long string its
// exact quoted length plus a little, so that a buffer can be sized beforehand), and the quoted
// string written to `dst` with that room; returns the bytes written (what appendString appends),
// leaving the rest of the room undefined.
//
// Strings up to kShortString bytes get room for their longest escape (six bytes for each byte,
// seven inside a string) without being measured; longer ones are measured, so that their room is
// exact but for kEscapeSlack bytes the writers may write past the escaped text.
inline constexpr size_t kShortString = 64;
inline constexpr size_t kEscapeSlack = 16;
size_t measuredQuotedRoom(std::string_view s);
size_t measuredQuotedRoomInString(std::string_view s);
size_t writeQuoted(char* dst, std::string_view s);
// The same for a string written inside JSON text that is itself carried as a JSON string: what
// appendString of the quoted text would append for it (each escape escaped once more: a quote is
// \\\", < is \\u003c, and the quotes around it are \").
size_t writeQuotedInString(char* dst, std::string_view s);

// The room for the longest escape of any string of n bytes.
inline constexpr size_t longestQuotedRoom(size_t n) { return 6 * n + 2 + kEscapeSlack; }
inline constexpr size_t longestQuotedRoomInString(size_t n) { return 7 * n + 4 + kEscapeSlack; }

inline size_t quotedRoom(std::string_view s) {
  return s.size() <= kShortString ? longestQuotedRoom(s.size()) : measuredQuotedRoom(s);
}
inline size_t quotedRoomInString(std::string_view s) {
  return s.size() <= kShortString ? longestQuotedRoomInString(s.size())
                                  : measuredQuotedRoomInString(s);
}

// writeQuoted (writeQuotedInString with kInString), into the same room, with the common case
// inline: a string of 1 to 31 bytes that needs no escape (most keys and values) goes out as one or
// two 16-byte blocks as they are. The blocks are read from the string's start, past its end when
// it is shorter: the bytes past it are not looked at, and a read that stays within the string's
// page cannot fault; a string near the end of its page goes the general way. (The sanitizer's
// build, which would flag those reads, always does.)
template <bool kInString>
[[gnu::always_inline]] inline size_t writeQuotedInline(char* dst, std::string_view s) {
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__)
  constexpr size_t kPage = 4096;
  constexpr size_t kQuote = kInString ? 2 : 1;
  const size_t n = s.size();
  const char* p = s.data();
  // (Not empty: an empty view may point nowhere.)
  if (n - 1 < 31 && (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - 32) [[likely]] {
    // Bytes escaped: control bytes and those from 0x80 up (below the space, compared signed), the
    // backslash, < and > (with bit 1 set: >) and " and & (with bit 2 set: &).
    const auto stops = [](__m128i v) {
      const __m128i marks = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
          _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')),
                       _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('&'))));
      return static_cast<uint32_t>(_mm_movemask_epi8(marks));
    };
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const uint32_t lanes = (uint32_t{1} << n) - 1;  // the string's bytes
    if (((stops(first) | (stops(second) << 16)) & lanes) == 0) [[likely]] {
      const char* quote = kInString ? "\\\"" : "\"";
      std::memcpy(dst, quote, kQuote);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kQuote), first);
      if (n > 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kQuote + 16), second);
      std::memcpy(dst + kQuote + n, quote, kQuote);
      return n + 2 * kQuote;
    }
  }
#endif
  if constexpr (kInString) {
    return writeQuotedInString(dst, s);
  } else {
    return writeQuoted(dst, s);
  }
}
// Room for writeDouble.
inline constexpr size_t kDoubleRoom = 64;
// Writes what appendDouble appends to `dst`, which has kDoubleRoom bytes; returns the end.
char* writeDouble(char* dst, double v);
// writeDouble for a value its caller knows is not whole and below 2^50 in magnitude (neither NaN,
// an infinity nor a zero): the same text, without looking again.
char* writeFraction(char* dst, double v);
// Appends a finite double (NaN and infinities are the caller's business).
void appendDouble(std::string& out, double v);
// Room for writeInt and writeUint, which write what appendInt and appendUint append and return
// the end.
inline constexpr size_t kIntegerRoom = 20;
char* writeInt(char* dst, int64_t v);
char* writeUint(char* dst, uint64_t v);
// The same with numbers below 100 (counts, codes, kinds, small bounds) written inline, without a
// branch on their length.
[[gnu::always_inline]] inline char* writeUintInline(char* dst, uint64_t v) {
  if (v >= 100) return writeUint(dst, v);
  const auto n = static_cast<uint32_t>(v);
  const char ones = static_cast<char>('0' + n % 10);
  dst[0] = n < 10 ? ones : static_cast<char>('0' + n / 10);
  dst[1] = ones;
  return dst + 1 + (n >= 10);
}
[[gnu::always_inline]] inline char* writeIntInline(char* dst, int64_t v) {
  return v >= 0 ? writeUintInline(dst, static_cast<uint64_t>(v)) : writeInt(dst, v);
}
void appendInt(std::string& out, int64_t v);
void appendUint(std::string& out, uint64_t v);

// Streaming writer that inserts commas itself. Usage:
//   Writer w(out); w.beginObject(); w.key("a"); w.value(1); w.endObject();
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void beginObject() {
    sep();
    out_.push_back('{');
    first_ = true;
  }
  void endObject() {
    out_.push_back('}');
    first_ = false;
  }
  void beginArray() {
    sep();
    out_.push_back('[');
    first_ = true;
  }
  void endArray() {
    out_.push_back(']');
    first_ = false;
  }
  void key(std::string_view k) {
    sep();
    appendString(out_, k);
    out_.push_back(':');
    first_ = true;
  }

  void string(std::string_view s) { string(s, quotedRoom(s)); }
  // A string whose quotedRoom is known.
  void string(std::string_view s, size_t room) {
    sep();
    appendString(out_, s, room);
  }
  void number(double v) {
    sep();
    appendDouble(out_, v);
  }
  void number(int64_t v) {
    sep();
    appendInt(out_, v);
  }
  void number(uint64_t v) {
    sep();
    appendUint(out_, v);
  }
  void boolean(bool b) {
    sep();
    out_.append(b ? "true" : "false");
  }
  void null() {
    sep();
    out_.append("null");
  }
  // Appends already-encoded JSON text as one value.
  void raw(std::string_view text) {
    sep();
    out_.append(text);
  }
  // One value appended by `append(out)`, which writes its JSON text.
  template <class Append>
  void rawWith(Append&& append) {
    sep();
    append(out_);
  }

  std::string& out() { return out_; }

 private:
  void sep() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace platform::json
