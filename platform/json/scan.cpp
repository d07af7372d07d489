#include "platform/json/scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/json/escapes.h"
#include "platform/strings/utf8.h"

namespace platform::json {

namespace {

// The four hex digits at `p` as a number: -1 when one is not a hex digit, -2 when the text ends
// first.
int32_t hex4(const char* p, const char* end) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p + i >= end) return -2;
    const int d = strings::hexValue(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The escape whose letter is at `at` (after a backslash) written at `dst`; advances `at` past
// the escape and `dst` past what it stands for. An escape is never shorter than what it stands
// for, so `dst` stays before `at`.
simdjson::error_code unescapeAt(const char*& at, char*& dst, const char* end) {
  if (at >= end) return simdjson::UNCLOSED_STRING;
  if (const char c = shortEscape(*at)) {
    *dst++ = c;
    ++at;
    return simdjson::SUCCESS;
  }
  if (*at != 'u') return simdjson::STRING_ERROR;
  const int32_t unit = hex4(at + 1, end);
  if (unit < 0) return unit == -2 ? simdjson::UNCLOSED_STRING : simdjson::STRING_ERROR;
  uint32_t cp = static_cast<uint32_t>(unit);
  size_t used = 5;
  if (unit >= 0xD800 && unit < 0xDC00) {
    // A high surrogate must be followed by an escaped low one.
    const char* next = at + 5;
    if (next >= end || (next[0] == '\\' && next + 1 >= end)) return simdjson::UNCLOSED_STRING;
    if (next[0] != '\\' || next[1] != 'u') return simdjson::STRING_ERROR;
    const int32_t low = hex4(next + 2, end);
    if (low == -2) return simdjson::UNCLOSED_STRING;
    if (low < 0xDC00 || low >= 0xE000) return simdjson::STRING_ERROR;
    cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
    used = 11;
  } else if (unit >= 0xDC00 && unit < 0xE000) {
    return simdjson::STRING_ERROR;
  }
  dst = strings::writeRune(dst, cp);
  at += used;
  return simdjson::SUCCESS;
}

// The escapes of a block of kBits bytes (at most 64) whose backslashes are the bits set in
// `backslashes`. `carried` is 1 when the byte before the block is a backslash that begins an
// escape, so that the block's first byte is its letter. In a run of backslashes every other one,
// from the run's first, begins an escape: one addition finds them for every run at once (from
// whether each run begins on an odd or an even byte), so that a block of \\ and \" is read whole.
struct Escapes {
  uint64_t starts;   // the backslashes that begin an escape
  uint64_t letters;  // the byte after each of them (the first byte too when `carried`)
  unsigned carry;    // the block's last byte begins an escape
};

template <unsigned kBits>
inline Escapes findEscapes(uint64_t backslashes, unsigned carried) {
  static_assert(kBits > 0 && kBits <= 64);
  constexpr uint64_t kAll = kBits == 64 ? ~uint64_t{0} : (uint64_t{1} << kBits) - 1;
  constexpr uint64_t kEven = 0x5555555555555555u & kAll;
  const uint64_t first = uint64_t{carried};
  const uint64_t bs = backslashes & ~first;
  const uint64_t follows = ((bs << 1) | first) & kAll;
  // The runs that begin on an odd byte, added to all of them: the sum's bits flip the runs that
  // begin on an even byte, whose letters are then the odd bytes.
  const uint64_t oddStarts = bs & ~kEven & ~follows;
  uint64_t sum;
  unsigned carry;
  if constexpr (kBits == 64) {
    carry = __builtin_add_overflow(oddStarts, bs, &sum) ? 1u : 0u;
  } else {
    sum = oddStarts + bs;
    carry = static_cast<unsigned>(sum >> kBits) & 1u;
  }
  const uint64_t letters = (kEven ^ (sum << 1)) & follows;
  return {bs & ~letters, letters, carry};
}

// Whether a block is of the common kind, which is un-escaped by dropping the backslashes that
// begin escapes: every escape is \", \\ or \/, no quote ends the string, no control byte.
inline bool commonBlock(const Escapes& e, uint64_t quotes, uint64_t letters, bool controls) {
  return ((e.letters & ~letters) | (quotes & ~e.letters)) == 0 && !controls;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("ssse3")

// Shuffle controls that gather the bytes of an 8-byte group whose bits are set in the index, in
// order, to the front: at[0] for the low half of a 16-byte register, at[1] for its high half.
// Each control is 16 bytes, so that the shuffle reads it from memory: the last 8 bytes gather into
// the part of the result that is not stored, and the last one holds how many bytes are kept.
struct GatherTable {
  alignas(16) uint8_t at[2][256][16];
  constexpr GatherTable() : at() {
    for (unsigned half = 0; half < 2; ++half) {
      for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i) {
          if (keep & (1u << i)) at[half][keep][n++] = static_cast<uint8_t>(8 * half + i);
        }
        const auto kept = static_cast<uint8_t>(n);
        for (; n < 15; ++n) at[half][keep][n] = 0x80;
        at[half][keep][15] = kept;
      }
    }
  }
};
constexpr GatherTable kGather;

// The bytes of `v` that `control` (an entry of kGather) gathers, written to `dst` (8 bytes);
// returns past those kept.
inline char* gatherWith(__m128i v, const uint8_t* control, char* dst) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                   _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(control))));
  return dst + control[15];
}

// The 16 bytes of `v` less those whose bit is set in `drop`, gathered to `dst`; writes 16 bytes
// and returns past those kept.
inline char* gatherBlock(__m128i v, unsigned drop, char* dst) {
  const unsigned keep = ~drop & 0xFFFFu;
  dst = gatherWith(v, kGather.at[0][keep & 0xFFu], dst);
  return gatherWith(v, kGather.at[1][keep >> 8], dst);
}

inline unsigned bytesEqual(__m128i v, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")

// 64 bytes at a time, as long as the blocks are of the common kind (commonBlock).
void unescapeWideRun(const char*& srcRef, char*& dstRef, const char* end, unsigned& carriedRef) {
  // Worked on in locals: the bytes stored through `dst` could otherwise be the pointers themselves
  // to the compiler, which would then keep them in memory from one block to the next.
  const char* src = srcRef;
  char* dst = dstRef;
  unsigned carried = carriedRef;
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i control = _mm256_set1_epi8(0x1F);
  while (end - src >= 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    auto bits = [](__m256i l, __m256i h) {
      return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(l))} |
             uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(h))} << 32;
    };
    const __m256i loQuotes = _mm256_cmpeq_epi8(lo, quote);
    const __m256i hiQuotes = _mm256_cmpeq_epi8(hi, quote);
    const uint64_t backslashes =
        bits(_mm256_cmpeq_epi8(lo, backslash), _mm256_cmpeq_epi8(hi, backslash));
    const uint64_t quotes = bits(loQuotes, hiQuotes);
    // A control byte in either half leaves one in the bytewise least of the two.
    const __m256i least = _mm256_min_epu8(lo, hi);
    const __m256i controls = _mm256_cmpeq_epi8(_mm256_max_epu8(least, control), control);
    if (!_mm256_testz_si256(controls, controls)) break;
    uint64_t starts = backslashes;
    unsigned carry = static_cast<unsigned>(backslashes >> 63);
    // Most blocks of JSON text carried in a string escape nothing but quotes: every backslash is
    // then followed by a quote and every quote follows one. Other blocks are read whole.
    if (((backslashes << 1) | carried) != quotes) {
      const uint64_t letters =
          backslashes | bits(_mm256_or_si256(loQuotes, _mm256_cmpeq_epi8(lo, slash)),
                             _mm256_or_si256(hiQuotes, _mm256_cmpeq_epi8(hi, slash)));
      const Escapes e = findEscapes<64>(backslashes, carried);
      if (!commonBlock(e, quotes, letters, false)) break;
      starts = e.starts;
      carry = e.carry;
    }
    // The offsets in kGather of the eight groups' controls, found at once: each group's kept bits
    // times the size of a control, in 16-bit lanes, and in the odd lanes (the high halves of the
    // 16-byte registers) the offset of their table too.
    static_assert(sizeof kGather.at[0] == 0x1000 && sizeof kGather.at[0][0] == 16);
    const __m128i groups = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<long long>(~starts)));
    const __m128i highTable = _mm_set1_epi32(static_cast<int>(sizeof kGather.at[0] << 16));
    alignas(16) uint16_t offsets[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets),
                    _mm_add_epi16(_mm_slli_epi16(groups, 4), highTable));
    const uint8_t* table = kGather.at[0][0];
    const __m128i lo0 = _mm256_castsi256_si128(lo);
    const __m128i lo1 = _mm256_extracti128_si256(lo, 1);
    const __m128i hi0 = _mm256_castsi256_si128(hi);
    const __m128i hi1 = _mm256_extracti128_si256(hi, 1);
    dst = gatherWith(lo0, table + offsets[0], dst);
    dst = gatherWith(lo0, table + offsets[1], dst);
    dst = gatherWith(lo1, table + offsets[2], dst);
    dst = gatherWith(lo1, table + offsets[3], dst);
    dst = gatherWith(hi0, table + offsets[4], dst);
    dst = gatherWith(hi0, table + offsets[5], dst);
    dst = gatherWith(hi1, table + offsets[6], dst);
    dst = gatherWith(hi1, table + offsets[7], dst);
    src += 64;
    carried = carry;
  }
  srcRef = src;
  dstRef = dst;
  carriedRef = carried;
}

#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("ssse3")

// The block form: 16 bytes at a time, or with kWide (the processor has AVX2) runs of the common
// blocks 64 bytes at a time.
template <bool kWide>
simdjson::error_code unescapeBlocks(char* p, const char* end, std::string_view* text,
                                    const char** next) {
  char* dst = p;
  const char* src = p;
  // Set when the block before ended with a backslash that starts an escape: the first byte of
  // this one is its letter.
  unsigned carried = 0;
  for (;;) {
    if constexpr (kWide) unescapeWideRun(src, dst, end, carried);
    if (src >= end) return simdjson::UNCLOSED_STRING;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const size_t avail = static_cast<size_t>(end - src);
    const unsigned backslashes = bytesEqual(v, '\\');
    const unsigned quotes = bytesEqual(v, '"');
    const unsigned controls = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))));
    if (avail >= 16) {
      // JSON text carried in a string has an escaped quote every few bytes: a block of the common
      // kind is handled at once, the backslashes that begin escapes dropped. The bytes written
      // end no further than the block, and the next block is always the next 16 bytes.
      const Escapes e = findEscapes<16>(backslashes, carried);
      if (commonBlock(e, quotes, quotes | backslashes | bytesEqual(v, '/'), controls != 0)) {
        dst = gatherBlock(v, static_cast<unsigned>(e.starts), dst);
        src += 16;
        carried = e.carry;
        continue;
      }
    }
    if (carried != 0) {
      // The escape begun by the last byte of the block before.
      carried = 0;
      if (auto err = unescapeAt(src, dst, end)) return err;
      continue;
    }
    // Otherwise the bytes before the first special one move down to `dst` (nothing moves while no
    // escape has been met); a full 16-byte store is safe once `dst` trails `src` by 16.
    unsigned m = backslashes | quotes | controls;
    if (avail < 16) m |= (0xFFFFu << avail) & 0xFFFFu;
    const size_t gap = static_cast<size_t>(src - dst);
    const size_t plain = m == 0 ? 16 : static_cast<size_t>(__builtin_ctz(m));
    if (gap >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    } else if (gap != 0) {
      std::memmove(dst, src, plain);
    }
    src += plain;
    dst += plain;
    if (m == 0) continue;
    if (src >= end) return simdjson::UNCLOSED_STRING;
    if (*src == '"') {
      *text = std::string_view(p, static_cast<size_t>(dst - p));
      *next = src + 1;
      return simdjson::SUCCESS;
    }
    if (*src != '\\') return simdjson::UNESCAPED_CHARS;
    ++src;
    if (auto err = unescapeAt(src, dst, end)) return err;
  }
}

#pragma GCC pop_options
#endif

#if defined(__SSE2__)
// Bit i set when byte i of the 16 at `p` is a quote or a backslash.
inline unsigned quotesOrBackslashes(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
}
#endif

// Past the closing quote of the string whose text starts at `p`, or nullptr.
const char* skipString(const char* p, const char* end) {
  while (p < end) {
#if defined(__SSE2__)
    unsigned m = quotesOrBackslashes(p);
    const size_t avail = static_cast<size_t>(end - p);
    if (avail < 16) m |= (0xFFFFu << avail) & 0xFFFFu;
    if (m == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(m);
    if (p >= end) return nullptr;
#endif
    if (*p == '"') return p + 1;
    if (*p == '\\') {
      p += 2;
    } else {
      ++p;
    }
  }
  return nullptr;
}

}  // namespace

namespace detail {

simdjson::error_code unescapeBytes(char* p, const char* end, std::string_view* text,
                                   const char** next) {
  char* dst = p;
  const char* src = p;
  for (;;) {
    if (src >= end) return simdjson::UNCLOSED_STRING;
    const char c = *src;
    if (c == '"') {
      *text = std::string_view(p, static_cast<size_t>(dst - p));
      *next = src + 1;
      return simdjson::SUCCESS;
    }
    if (c == '\\') {
      ++src;
      if (auto err = unescapeAt(src, dst, end)) return err;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return simdjson::UNESCAPED_CHARS;
    } else {
      *dst++ = c;
      ++src;
    }
  }
}

}  // namespace detail

simdjson::error_code unescapeInPlace(char* p, const char* end, std::string_view* text,
                                     const char** next) {
#if defined(__x86_64__)
  enum class Form { Bytes, Blocks, Wide };
  static const Form form = [] {
    __builtin_cpu_init();  // in case this first runs before the library's own initialisation
    if (!__builtin_cpu_supports("ssse3")) return Form::Bytes;
    return __builtin_cpu_supports("avx2") ? Form::Wide : Form::Blocks;
  }();
  if (form == Form::Wide) return unescapeBlocks<true>(p, end, text, next);
  if (form == Form::Blocks) return unescapeBlocks<false>(p, end, text, next);
#endif
  return detail::unescapeBytes(p, end, text, next);
}

simdjson::error_code detail::unescapeNarrowBlocks(char* p, const char* end, std::string_view* text,
                                                  const char** next) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) {
    return unescapeBlocks<false>(p, end, text, next);
  }
#endif
  return unescapeBytes(p, end, text, next);
}

const char* skipValue(const char* p, const char* end) {
  if (p >= end) return nullptr;
  if (*p == '"') return skipString(p + 1, end);
  if (*p == '{' || *p == '[') {
    size_t depth = 0;
    while (p < end) {
      const char c = *p;
      if (c == '"') {
        p = skipString(p + 1, end);
        if (p == nullptr) return nullptr;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return p + 1;
      }
      ++p;
    }
    return nullptr;
  }
  while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' &&
         *p != '\t') {
    ++p;
  }
  return p;
}

}  // namespace platform::json
