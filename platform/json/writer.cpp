#include "platform/json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/strings/growth.h"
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
struct Escape {
  char text[8];
  size_t len;
};
using AsciiEscapes = std::array<Escape, 128>;
constexpr AsciiEscapes kAsciiEscapes = [] {
  AsciiEscapes t{};
  for (int c = 0; c < 128; ++c) {
    t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0, 0}, 6};
  }
  for (const auto& [c, second] : {std::pair{'"', '"'}, std::pair{'\\', '\\'}, std::pair{'\n', 'n'},
                                  std::pair{'\r', 'r'}, std::pair{'\t', 't'}}) {
    t[static_cast<unsigned char>(c)] = {{'\\', second, 0, 0, 0, 0, 0, 0}, 2};
  }
  return t;
}();

// An escape as it reads inside the text of another JSON string: escaped once more. Escapes are
// ASCII, and only their backslashes and quotes change (\" becomes \\\", \u003c becomes \\u003c).
constexpr Escape escapeAgain(const Escape& e) {
  Escape out{};
  for (size_t i = 0; i < e.len; ++i) {
    if (e.text[i] == '\\' || e.text[i] == '"') out.text[out.len++] = '\\';
    out.text[out.len++] = e.text[i];
  }
  return out;
}
constexpr Escape escapeAgain(std::string_view text) {
  Escape e{};
  for (char c : text) e.text[e.len++] = c;
  return escapeAgain(e);
}

// The escapes of one layer of quoting (a string written as a JSON value) or of two (a string
// written inside JSON text that is itself carried as a JSON string).
template <bool kInString>
struct Escapes;
template <>
struct Escapes<false> {
  static constexpr const AsciiEscapes& ascii = kAsciiEscapes;
  static constexpr Escape kReplacement{{'\\', 'u', 'f', 'f', 'f', 'd'}, 6};
  static constexpr Escape kLineSeparator{{'\\', 'u', '2', '0', '2', '8'}, 6};
  static constexpr Escape kParagraphSeparator{{'\\', 'u', '2', '0', '2', '9'}, 6};
  static constexpr Escape kQuote{{'"'}, 1};
  // The longest escape of one byte, and what a quote, a backslash and <, > or & grow by.
  static constexpr size_t kMaxPerByte = 6;
  static constexpr int kTwoGrowth = 1;
  static constexpr int kSixGrowth = 5;
};
template <>
struct Escapes<true> {
  static constexpr AsciiEscapes ascii = [] {
    AsciiEscapes t{};
    for (int c = 0; c < 128; ++c) t[c] = escapeAgain(kAsciiEscapes[c]);
    return t;
  }();
  static constexpr Escape kReplacement = escapeAgain(Escapes<false>::kReplacement);
  static constexpr Escape kLineSeparator = escapeAgain(Escapes<false>::kLineSeparator);
  static constexpr Escape kParagraphSeparator = escapeAgain(Escapes<false>::kParagraphSeparator);
  static constexpr Escape kQuote = escapeAgain("\"");
  static constexpr size_t kMaxPerByte = 7;
  static constexpr int kTwoGrowth = 3;
  static constexpr int kSixGrowth = 6;
};
static_assert(Escapes<true>::ascii['"'].len == 4 && Escapes<true>::ascii['<'].len == 7);

// Escapes the byte or UTF-8 sequence at s[i], which is not plain; writes the escape to `dst`
// when kWrite, with up to 8 bytes of room past it. Returns the bytes it took from `s` and the
// bytes of its escape.
template <bool kInString, bool kWrite>
inline std::pair<size_t, size_t> escapeAt(std::string_view s, size_t i, char* dst) {
  using E = Escapes<kInString>;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    if constexpr (kWrite) std::memcpy(dst, E::ascii[c].text, 8);
    return {1, E::ascii[c].len};
  }
  const size_t n = strings::decodeRune(s, i).first;
  if (n == 0) {
    if constexpr (kWrite) std::memcpy(dst, E::kReplacement.text, 8);
    return {1, E::kReplacement.len};
  }
  if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
    const Escape& e =
        static_cast<unsigned char>(s[i + 2]) == 0xA8 ? E::kLineSeparator : E::kParagraphSeparator;
    if constexpr (kWrite) std::memcpy(dst, e.text, 8);
    return {3, e.len};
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
  explicit Block(const char* p) : Block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
  explicit Block(__m128i v) : bytes(v) {
    const auto is = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    two = _mm_or_si128(is('"'), is('\\'));
    six = _mm_or_si128(_mm_or_si128(is('<'), is('>')), is('&'));
    // A signed comparison: control bytes and every byte from 0x80 up are below the space.
    other = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  }
  // The lanes holding a byte that is not plain, as bits.
  unsigned stops() const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(two, six), other)));
  }
};
#endif

// The length of the escaped text of `s`, without the quotes. Kept out of line, so that callers
// with short strings do not pay for its registers.
template <bool kInString>
[[gnu::noinline]] size_t escapedLength(std::string_view s) {
  size_t out = 0;
  size_t i = 0;
  // One plain byte, or one escape.
  const auto step = [&] {
    if (kPlain[static_cast<unsigned char>(s[i])]) {
      ++out;
      ++i;
    } else {
      const auto [took, made] = escapeAt<kInString, false>(s, i, nullptr);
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
    const __m128i add =
        _mm_or_si128(_mm_and_si128(b.two, _mm_set1_epi8(Escapes<kInString>::kTwoGrowth)),
                     _mm_and_si128(b.six, _mm_set1_epi8(Escapes<kInString>::kSixGrowth)));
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

static_assert(kEscapeSlack >= 16, "escapeInto writes up to 16 bytes past the escaped text");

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
template <bool kInString>
size_t escapeInto(std::string_view s, char* dst) {
  const char* const p = s.data();
  const char* const end = p + s.size();
  const size_t n = s.size();
  size_t i = 0;
  size_t w = 0;
#if defined(__SSE2__)
  // Short strings (keys and values, when not quoted inline) without escapes are copied whole: their
  // first and last eight or four bytes, which overlap, looked at in one block and stored as they
  // are; the shortest as their first, middle and last bytes.
  if (n < 16) {
    if (n >= 8) {
      uint64_t first, last;
      std::memcpy(&first, p, 8);
      std::memcpy(&last, end - 8, 8);
      if (Block(_mm_set_epi64x(static_cast<int64_t>(last), static_cast<int64_t>(first))).stops() ==
          0) {
        std::memcpy(dst, &first, 8);
        std::memcpy(dst + n - 8, &last, 8);
        return n;
      }
    } else if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, end - 4, 4);
      const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)),
                                              _mm_cvtsi32_si128(static_cast<int>(last)));
      if ((Block(both).stops() & 0xFF) == 0) {
        std::memcpy(dst, &first, 4);
        std::memcpy(dst + n - 4, &last, 4);
        return n;
      }
    } else if (n > 0) {
      const char a = p[0], b = p[n / 2], c = p[n - 1];
      if (kPlain[static_cast<unsigned char>(a)] && kPlain[static_cast<unsigned char>(b)] &&
          kPlain[static_cast<unsigned char>(c)]) {
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
        return n;
      }
    } else {
      return 0;
    }
  }
  while (i + 16 <= n) {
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
      const auto& esc = Escapes<kInString>::ascii[static_cast<unsigned char>(p[i + k])];
      std::memcpy(dst + w, esc.text, 8);
      w += esc.len;
      from = k + 1;
    }
    copyShort(dst + w, p + i + from, upto - from, end);
    w += upto - from;
    i += upto;
    if (other != 0) {
      const auto [took, made] = escapeAt<kInString, true>(s, i, dst + w);
      i += took;
      w += made;
    }
  }
  // The last bytes of a longer string, when they need no escape: the last block, which overlaps
  // bytes already written as they were, stored where those were.
  if (i < n && n >= 16) {
    const Block b(end - 16);
    if (b.stops() == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w - (i - (n - 16))), b.bytes);
      return w + (n - i);
    }
  }
#endif
  while (i < s.size()) {
    while (i < s.size() && kPlain[static_cast<unsigned char>(p[i])]) dst[w++] = p[i++];
    if (i == s.size()) break;
    const auto [took, made] = escapeAt<kInString, true>(s, i, dst + w);
    i += took;
    w += made;
  }
  return w;
}

template <bool kInString>
size_t measuredRoom(std::string_view s) {
  using E = Escapes<kInString>;
  return escapedLength<kInString>(s) + 2 * E::kQuote.len + kEscapeSlack;
}

template <bool kInString>
size_t writeQuotedText(char* dst, std::string_view s) {
  constexpr Escape kQuote = Escapes<kInString>::kQuote;
  std::memcpy(dst, kQuote.text, kQuote.len);
  size_t len = kQuote.len + escapeInto<kInString>(s, dst + kQuote.len);
  std::memcpy(dst + len, kQuote.text, kQuote.len);
  return len + kQuote.len;
}

}  // namespace

// The short strings' room in the header is their longest escape.
static_assert(Escapes<false>::kMaxPerByte == 6 && Escapes<false>::kQuote.len == 1 &&
              Escapes<true>::kMaxPerByte == 7 && Escapes<true>::kQuote.len == 2);

size_t measuredQuotedRoom(std::string_view s) { return measuredRoom<false>(s); }
size_t writeQuoted(char* dst, std::string_view s) { return writeQuotedText<false>(dst, s); }
size_t measuredQuotedRoomInString(std::string_view s) { return measuredRoom<true>(s); }
size_t writeQuotedInString(char* dst, std::string_view s) { return writeQuotedText<true>(dst, s); }

void appendString(std::string& out, std::string_view s, size_t room) {
  const size_t at = out.size();
  strings::resizeForOverwrite(out, at + room);
  out.resize(at + writeQuoted(out.data() + at, s));
}

void appendString(std::string& out, std::string_view s) { appendString(out, s, quotedRoom(s)); }

namespace {

// v < 10^8 as its eight decimal digits, leading zeros included, in the bytes of a 64-bit word in
// the order they are written (the first digit in the lowest byte). The halves, their hundreds and
// their tens are split in lanes of one word: v / 10^4 and v % 10^4 in 32-bit lanes, each split by
// 100 into 16-bit lanes, each of those by 10 into bytes. The multiplications by reciprocals are
// exact for the lanes' ranges (x * 10486 >> 20 is x / 100 below 43699, x * 103 >> 10 is x / 10
// below 179), and no lane's product reaches the next lane's bits that are kept.
inline uint64_t eightDigitsWord(uint32_t v) {
  static_assert(std::endian::native == std::endian::little);
  const uint64_t halves = (v / 10000) | (uint64_t{v % 10000} << 32);
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  const uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030;
}

constexpr uint64_t kZeroDigits = 0x3030303030303030;

// Eight digits in a word (as above) written without their leading zeros but the last digit: all
// eight bytes are stored, the end moves past the digits kept.
inline char* writeDigitsWordTrimmed(char* dst, uint64_t digits) {
  // The leading zeros are the lowest bytes that are 0 once the digits' '0' is taken off.
  const int zeros = std::countr_zero((digits - kZeroDigits) | (uint64_t{1} << 56)) / 8;
  const uint64_t kept = digits >> (8 * zeros);
  std::memcpy(dst, &kept, 8);
  return dst + 8 - zeros;
}

// The six digits of a fraction f < 10^6 (millionths) after a point, without trailing zeros: f is
// not 0, so one digit is kept. Eight bytes are stored.
inline char* writeMillionthsTrimmed(char* dst, uint64_t digitsOfFraction) {
  // Its first two of eight digits are zeros.
  const uint64_t point = static_cast<unsigned char>('.');
  const uint64_t text = point | ((digitsOfFraction >> 16) << 8);
  std::memcpy(dst, &text, 8);
  // The trailing zeros are the highest bytes that are 0 once the digits' '0' is taken off (the top
  // byte, past the six digits, is 0 already).
  const uint64_t values = text - (kZeroDigits & 0x00FFFFFFFFFFFF00) - point;
  return dst + 8 - std::countl_zero(values) / 8;
}

#if defined(__SSE2__)
// The eight digits of each of `high` and `low` (both below 10^8), leading zeros included, side by
// side in one register, high's first. Both are split in the lanes of the register at once: each by
// 10^4 (in 32-bit lanes, by the reciprocal), the four quarters by 100 and the eight pairs by 10 (in
// 16-bit lanes, by the high half of a product with a reciprocal: x * 5243 >> 19 is x / 100 below
// 43699, x * 6554 >> 16 is x / 10 below 16389), the quotients and remainders interleaved at each
// step so that the digits end in order.
inline __m128i sixteenDigits(uint32_t high, uint32_t low) {
  // 64-bit lanes: the high half first.
  const __m128i halves = _mm_set_epi64x(low, high);
  const __m128i quarters1 = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(0xD1B71759)), 45);
  const __m128i quarters2 = _mm_sub_epi32(halves, _mm_mul_epu32(quarters1, _mm_set1_epi32(10000)));
  // 32-bit lanes: the four quarters in order.
  const __m128i quarters = _mm_or_si128(quarters1, _mm_slli_epi64(quarters2, 32));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(quarters, _mm_set1_epi16(5243)), 3);
  const __m128i pairs = _mm_or_si128(
      hundreds,
      _mm_slli_epi32(_mm_sub_epi16(quarters, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100))), 16));
  // 16-bit lanes: the eight pairs in order.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i digits = _mm_or_si128(
      tens, _mm_slli_epi16(_mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10))), 8));
  return _mm_add_epi8(digits, _mm_set1_epi8('0'));
}
#endif

// The digit words (as eightDigitsWord gives them) of `high` and `low`, both below 10^8.
struct DigitWords {
  uint64_t high, low;
};
inline DigitWords digitWords(uint32_t high, uint32_t low) {
#if defined(__SSE2__)
  const __m128i digits = sixteenDigits(high, low);
  return {static_cast<uint64_t>(_mm_cvtsi128_si64(digits)),
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)))};
#else
  return {eightDigitsWord(high), eightDigitsWord(low)};
#endif
}

// m / 10^6 written as a decimal (below).
char* writeUnitsAndMillionths(char* dst, int64_t m);

// Most measured values are decimals with few digits after the point (12.5, 0.25, 1200.125). Such a
// value is written here without the general shortest-text search. At the largest scale 10^k,
// k <= kMaxDecimals, that keeps |v| * 10^k below 2^50, the rounding interval of v scaled by 10^k is
// narrower than 1/4: at most one integer m there reads back as v (m / 10^k == v), and rounding the
// scaled value finds it. Without its trailing zeros (fewer decimals) it still reads back as v, and
// then no shorter text does: it is exactly the shortest fixed-notation text. Values with more
// decimals, or too large for that scale, are left to the general path.
constexpr int kMaxDecimals = 6;
constexpr double kPow10[kMaxDecimals + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
constexpr uint64_t kPow10Int[kMaxDecimals + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr double kMaxUnits = 0x1p50;

// The values of at least 2^50 / 10^6 that take fewer decimals, as above; null for the others.
[[gnu::noinline]] char* writeFewerDecimals(char* dst, double v, double a) {
  int k = kMaxDecimals - 1;
  while (k > 0 && !(a * kPow10[k] < kMaxUnits)) --k;
  const double scaled = v * kPow10[k];
  const auto m = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  if (static_cast<double>(m) / kPow10[k] != v) return nullptr;
  uint64_t units = m < 0 ? static_cast<uint64_t>(-m) : static_cast<uint64_t>(m);
  while (k > 0 && units % 10 == 0) {
    units /= 10;
    --k;
  }
  char* p = dst;
  if (m < 0) *p++ = '-';
  if (k == 0) return writeUint(p, units);
  p = writeUint(p, units / kPow10Int[k]);
  *p++ = '.';
  // The fraction's k digits, leading zeros included.
  uint64_t fraction = units % kPow10Int[k];
  for (int d = k - 1; d >= 0; --d) {
    p[d] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return p + k;
}

// The shortest digits that read back as v, laid out in plain or exponent notation.
[[gnu::noinline]] char* writeShortest(char* dst, double v) {
  // The shortest digits with their decimal exponent: d.ddde[+-]XX.
  char sci[kDoubleRoom];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  char* out = dst;
  if (*p == '-') *out++ = *p++;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', r.ptr - p));
  char digits[24];
  int n = 0;
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp);
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // Exponent notation with the exponent's padding zero dropped: 1e-7, 1.5e+21.
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + n, out);
    }
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    return writeUint(out, static_cast<uint64_t>(exp < 0 ? -exp : exp));
  }
  // Plain notation: the digits, padded with zeros up to the point or after "0.".
  if (exp < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exp - 1, '0');
    return std::copy(digits, digits + n, out);
  }
  if (exp + 1 >= n) {
    out = std::copy(digits, digits + n, out);
    return std::fill_n(out, exp + 1 - n, '0');
  }
  out = std::copy(digits, digits + exp + 1, out);
  *out++ = '.';
  return std::copy(digits + exp + 1, digits + n, out);
}

}  // namespace

char* writeFraction(char* dst, double v) {
  // The common case, six decimals within range: without the search for the shortest fraction.
  const double a = std::fabs(v);
  if (a * kPow10[kMaxDecimals] < kMaxUnits) [[likely]] {
    const double scaled = v * kPow10[kMaxDecimals];
    const auto m = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(m) / kPow10[kMaxDecimals] == v) return writeUnitsAndMillionths(dst, m);
  } else if (char* end = writeFewerDecimals(dst, v, a)) {
    return end;
  }
  return writeShortest(dst, v);
}

char* writeDouble(char* dst, double v) {
  // Zeros keep their sign in the general path; NaN fails the comparison.
  if (std::fabs(v) < kMaxUnits && v != 0) [[likely]] {
    // Whole numbers (bucket bounds, counts) need no search.
    if (const auto whole = static_cast<int64_t>(v); static_cast<double>(whole) == v) {
      return writeInt(dst, whole);
    }
    return writeFraction(dst, v);
  }
  return writeShortest(dst, v);
}

void appendDouble(std::string& out, double v) {
  char buf[kDoubleRoom];
  out.append(buf, writeDouble(buf, v) - buf);
}

namespace {

// The two digits of each number below 100.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

inline void writePair(char* dst, uint32_t v) { std::memcpy(dst, &kDigitPairs[2 * v], 2); }

// Writes v < 10^4 as exactly four digits.
inline void writeFourDigits(char* dst, uint32_t v) {
  writePair(dst, v / 100);
  writePair(dst + 2, v % 100);
}

// Writes v < 10^8 as exactly eight digits.
inline void writeEightDigits(char* dst, uint32_t v) {
  const uint64_t digits = eightDigitsWord(v);
  std::memcpy(dst, &digits, 8);
}

// Writes v < 10^4 without leading zeros; returns the end.
inline char* writeUpToFourDigits(char* dst, uint32_t v) {
  if (v < 10) {
    *dst = static_cast<char>('0' + v);
    return dst + 1;
  }
  if (v < 100) {
    writePair(dst, v);
    return dst + 2;
  }
  if (v < 1000) {
    *dst = static_cast<char>('0' + v / 100);
    writePair(dst + 1, v % 100);
    return dst + 3;
  }
  writeFourDigits(dst, v);
  return dst + 4;
}

// Writes v < 10^8 without leading zeros; returns the end.
inline char* writeUpToEightDigits(char* dst, uint32_t v) {
  if (v < 10000) return writeUpToFourDigits(dst, v);
  char* p = writeUpToFourDigits(dst, v / 10000);
  writeFourDigits(p, v % 10000);
  return p + 4;
}

// Writes v < 10^16 as exactly sixteen digits.
inline void writeSixteenDigits(char* dst, uint64_t v) {
  constexpr uint64_t k8 = 100000000;
  const auto high = static_cast<uint32_t>(v / k8);
  const auto low = static_cast<uint32_t>(v % k8);
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), sixteenDigits(high, low));
#else
  writeEightDigits(dst, high);
  writeEightDigits(dst + 8, low);
#endif
}

}  // namespace

char* writeUint(char* dst, uint64_t v) {
  constexpr uint64_t k8 = 100000000;
  if (v < k8) return writeUpToEightDigits(dst, static_cast<uint32_t>(v));
  // Long numbers in blocks of eight digits.
  if (v < k8 * k8) {
    char* p = writeUpToEightDigits(dst, static_cast<uint32_t>(v / k8));
    writeEightDigits(p, static_cast<uint32_t>(v % k8));
    return p + 8;
  }
  // At most 1844 above the last sixteen digits (nanosecond timestamps have 19 digits), its four
  // digits stored at once and the end moved past the leading zeros.
  const auto top = static_cast<uint32_t>(v / (k8 * k8));
  uint32_t four;
  writeFourDigits(reinterpret_cast<char*>(&four), top);
  const int zeros = std::countr_zero((four - 0x30303030u) | (uint32_t{1} << 24)) / 8;
  four >>= 8 * zeros;
  std::memcpy(dst, &four, 4);
  char* p = dst + 4 - zeros;
  writeSixteenDigits(p, v % (k8 * k8));
  return p + 16;
}

namespace {

// m / 10^6, which is not whole: its whole part and its fraction without trailing zeros. The whole
// part below 10^8 (all but the largest values) is split into digits with the fraction's, at once.
char* writeUnitsAndMillionths(char* dst, int64_t m) {
  char* p = dst;
  if (m < 0) *p++ = '-';
  const uint64_t units = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  const uint64_t whole = units / 1000000;
  const auto fraction = static_cast<uint32_t>(units % 1000000);
  if (whole < 100000000) [[likely]] {
    const DigitWords digits = digitWords(static_cast<uint32_t>(whole), fraction);
    p = writeDigitsWordTrimmed(p, digits.high);
    return writeMillionthsTrimmed(p, digits.low);
  }
  p = writeUint(p, whole);
  return writeMillionthsTrimmed(p, eightDigitsWord(fraction));
}

}  // namespace

char* writeInt(char* dst, int64_t v) {
  if (v >= 0) return writeUint(dst, static_cast<uint64_t>(v));
  *dst = '-';
  return writeUint(dst + 1, ~static_cast<uint64_t>(v) + 1);
}

void appendInt(std::string& out, int64_t v) {
  char buf[kIntegerRoom];
  out.append(buf, writeInt(buf, v) - buf);
}

void appendUint(std::string& out, uint64_t v) {
  char buf[kIntegerRoom];
  out.append(buf, writeUint(buf, v) - buf);
}

}  // namespace platform::json
