#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/strings/utf8.h"

namespace platform::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII other than the quote, the backslash, <, > and &.
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// The escape of each ASCII byte that is not plain (\" \\ \n \r \t, or \u00XX), padded to 8 bytes
// so that it is copied with one store, and its length.
struct AsciiEscape {
  char text[8];
  size_t len;
};
constexpr auto kAsciiEscapes = [] {
  std::array<AsciiEscape, 128> t{};
  for (int c = 0; c < 128; ++c) {
    t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0, 0}, 6};
  }
  for (const auto& [c, second] : {std::pair{'"', '"'}, std::pair{'\\', '\\'}, std::pair{'\n', 'n'},
                                  std::pair{'\r', 'r'}, std::pair{'\t', 't'}}) {
    t[static_cast<unsigned char>(c)] = {{'\\', second, 0, 0, 0, 0, 0, 0}, 2};
  }
  return t;
}();

// Escapes the byte or UTF-8 sequence at s[i], which is not plain; writes the escape to `dst`
// when kWrite, with up to 8 bytes of room past it. Returns the bytes it took from `s` and the
// bytes of its escape.
template <bool kWrite>
inline std::pair<size_t, size_t> escapeAt(std::string_view s, size_t i, char* dst) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    if constexpr (kWrite) std::memcpy(dst, kAsciiEscapes[c].text, 8);
    return {1, kAsciiEscapes[c].len};
  }
  const size_t n = strings::decodeRune(s, i).first;
  if (n == 0) {
    if constexpr (kWrite) std::memcpy(dst, "\\ufffd", 6);
    return {1, 6};
  }
  if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
    if constexpr (kWrite) {
      std::memcpy(dst, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
    }
    return {3, 6};
  }
  if constexpr (kWrite) std::memcpy(dst, s.data() + i, n);
  return {n, n};
}

#if defined(__SSE2__)
// A 16-byte block and, as byte masks, its bytes escaped in two bytes (quote, backslash), in six
// (<, > and &), and those looked at one by one (control bytes and bytes from 0x80 up). JSON text
// carried inside a string has a quote every few bytes, so the scans below go a block at a time.
struct Block {
  __m128i bytes, two, six, other;
  explicit Block(const char* p) : bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {
    const auto is = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    two = _mm_or_si128(is('"'), is('\\'));
    six = _mm_or_si128(_mm_or_si128(is('<'), is('>')), is('&'));
    // A signed comparison: control bytes and every byte from 0x80 up are below the space.
    other = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  }
};
#endif

// The length of the escaped text of `s`, without the quotes.
size_t escapedLength(std::string_view s) {
  size_t out = 0;
  size_t i = 0;
  // One plain byte, or one escape.
  const auto step = [&] {
    if (kPlain[static_cast<unsigned char>(s[i])]) {
      ++out;
      ++i;
    } else {
      const auto [took, made] = escapeAt<false>(s, i, nullptr);
      i += took;
      out += made;
    }
  };
#if defined(__SSE2__)
  // Blocks without bytes looked at one by one: each byte's growth (1 or 5) summed across lanes.
  __m128i growth = _mm_setzero_si128();
  while (i + 16 <= s.size()) {
    const Block b(s.data() + i);
    if (_mm_movemask_epi8(b.other) != 0) {
      for (const size_t end = i + 16; i < end;) step();
      continue;
    }
    const __m128i add = _mm_or_si128(_mm_and_si128(b.two, _mm_set1_epi8(1)),
                                     _mm_and_si128(b.six, _mm_set1_epi8(5)));
    growth = _mm_add_epi64(growth, _mm_sad_epu8(add, _mm_setzero_si128()));
    out += 16;
    i += 16;
  }
  out += static_cast<size_t>(_mm_cvtsi128_si64(growth)) +
         static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(growth, growth)));
#endif
  while (i < s.size()) step();
  return out;
}

// Room escapeInto needs past the end of what it writes.
constexpr size_t kEscapeSlack = 16;

#if defined(__SSE2__)
// Copies `len` < 16 bytes from `src` to `dst`, 16 at once when they can be read (`dst` has room).
inline void copyShort(char* dst, const char* src, size_t len, const char* srcEnd) {
  if (srcEnd - src >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  } else {
    std::memcpy(dst, src, len);
  }
}
#endif

// Writes the escaped text of `s` to `dst`, which has room for escapedLength(s) + kEscapeSlack
// bytes, and returns its length; the bytes past the escaped text are left undefined.
size_t escapeInto(std::string_view s, char* dst) {
  const char* const p = s.data();
  const char* const end = p + s.size();
  size_t i = 0;
  size_t w = 0;
#if defined(__SSE2__)
  while (i + 16 <= s.size()) {
    const Block b(p + i);
    const auto other = static_cast<unsigned>(_mm_movemask_epi8(b.other));
    auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(b.two, b.six)));
    if ((stop | other) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), b.bytes);
      i += 16;
      w += 16;
      continue;
    }
    // The quotes, backslashes, <, > and & of the block up to its first byte looked at alone, each
    // after the plain bytes before it.
    const unsigned upto = other != 0 ? static_cast<unsigned>(__builtin_ctz(other)) : 16;
    stop &= (1u << upto) - 1;
    unsigned from = 0;
    while (stop != 0) {
      const auto k = static_cast<unsigned>(__builtin_ctz(stop));
      stop &= stop - 1;
      copyShort(dst + w, p + i + from, k - from, end);
      w += k - from;
      const auto& esc = kAsciiEscapes[static_cast<unsigned char>(p[i + k])];
      std::memcpy(dst + w, esc.text, 8);
      w += esc.len;
      from = k + 1;
    }
    copyShort(dst + w, p + i + from, upto - from, end);
    w += upto - from;
    i += upto;
    if (other != 0) {
      const auto [took, made] = escapeAt<true>(s, i, dst + w);
      i += took;
      w += made;
    }
  }
#endif
  while (i < s.size()) {
    while (i < s.size() && kPlain[static_cast<unsigned char>(p[i])]) dst[w++] = p[i++];
    if (i == s.size()) break;
    const auto [took, made] = escapeAt<true>(s, i, dst + w);
    i += took;
    w += made;
  }
  return w;
}

}  // namespace

// Strings up to this long are escaped in one pass into room for their longest escape (six bytes
// for each byte); longer ones are measured first, so that their room is exact.
constexpr size_t kShortString = 64;

size_t quotedRoom(std::string_view s) {
  const size_t escaped = s.size() <= kShortString ? 6 * s.size() : escapedLength(s);
  return escaped + 2 + kEscapeSlack;
}

size_t writeQuoted(char* dst, std::string_view s) {
  dst[0] = '"';
  const size_t len = escapeInto(s, dst + 1) + 2;
  dst[len - 1] = '"';
  return len;
}

void appendString(std::string& out, std::string_view s, size_t room) {
  const size_t at = out.size();
  out.resize(at + room);
  out.resize(at + writeQuoted(out.data() + at, s));
}

void appendString(std::string& out, std::string_view s) { appendString(out, s, quotedRoom(s)); }

char* writeDouble(char* dst, double v) {
  const double a = std::fabs(v);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(dst, dst + kDoubleRoom, v, std::chars_format::scientific);
    // to_chars writes e-07 / e+21; JSON as Go writes it drops the padding zero: e-7, e+21.
    char* e = static_cast<char*>(std::memchr(dst, 'e', r.ptr - dst));
    if (e && e + 3 < r.ptr && e[2] == '0') {
      std::memmove(e + 2, e + 3, r.ptr - (e + 3));
      --r.ptr;
    }
  } else {
    r = std::to_chars(dst, dst + kDoubleRoom, v, std::chars_format::fixed);
  }
  return r.ptr;
}

void appendDouble(std::string& out, double v) {
  char buf[kDoubleRoom];
  out.append(buf, writeDouble(buf, v) - buf);
}

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

void appendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

}  // namespace platform::json
