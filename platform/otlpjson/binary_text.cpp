#include "platform/otlpjson/binary_text.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/strings/growth.h"

namespace platform::otlpjson {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kBad = 0xFF;

constexpr std::array<uint8_t, 256> makeHexTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['a' + i] = static_cast<uint8_t>(10 + i);
    t['A' + i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}

// Both alphabets at once: '+' and '-' are 62, '/' and '_' are 63.
constexpr std::array<uint8_t, 256> makeBase64Table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kBase64Digits[i])] = static_cast<uint8_t>(i);
  t['-'] = 62;
  t['_'] = 63;
  return t;
}

constexpr auto kHexTable = makeHexTable();
constexpr auto kBase64Table = makeBase64Table();

}  // namespace

char* writeHex(char* dst, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    *dst++ = kHexDigits[c >> 4];
    *dst++ = kHexDigits[c & 0xF];
  }
  return dst;
}

void appendHex(std::string& out, std::string_view bytes) {
  const size_t at = out.size();
  strings::resizeForOverwrite(out, at + bytes.size() * 2);
  writeHex(out.data() + at, bytes);
}

#if defined(__SSE2__)
namespace {
// 16 hex digits at `in` to 8 bytes at `out`; false if any of them is not a hex digit.
inline bool decodeHex16(const char* in, char* out) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Bytes above 0x7F compare as negative: neither a digit nor a letter.
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
  const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
  const __m128i value =
      _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                   _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  // Each pair of digits (high first: the low byte of a 16-bit lane) to high * 16 + low, then the
  // lanes narrowed to bytes.
  const __m128i pairs = _mm_or_si128(
      _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(value, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
  return true;
}
}  // namespace
#endif

bool decodeHex(std::string_view text, char* out) {
  if (text.size() % 2 != 0) return false;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16, out += 8) {
    if (!decodeHex16(text.data() + i, out)) return false;
  }
#endif
  for (; i < text.size(); i += 2) {
    const uint8_t hi = kHexTable[static_cast<uint8_t>(text[i])];
    const uint8_t lo = kHexTable[static_cast<uint8_t>(text[i + 1])];
    if ((hi | lo) > 15) return false;
    *out++ = static_cast<char>((hi << 4) | lo);
  }
  return true;
}

void appendBase64(std::string& out, std::string_view bytes) {
  const size_t at = out.size();
  strings::resizeForOverwrite(out, at + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + at;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8) | s[i + 2];
    *p++ = kBase64Digits[v >> 18];
    *p++ = kBase64Digits[(v >> 12) & 63];
    *p++ = kBase64Digits[(v >> 6) & 63];
    *p++ = kBase64Digits[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{s[i]} << 16;
    *p++ = kBase64Digits[v >> 18];
    *p++ = kBase64Digits[(v >> 12) & 63];
    *p++ = '=';
    *p++ = '=';
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8);
    *p++ = kBase64Digits[v >> 18];
    *p++ = kBase64Digits[(v >> 12) & 63];
    *p++ = kBase64Digits[(v >> 6) & 63];
    *p++ = '=';
  }
}

bool decodeBase64(std::string_view text, std::string* out) {
  // Padding: when present it completes the last group to four characters.
  size_t len = text.size();
  size_t pad = 0;
  while (len > 0 && text[len - 1] == '=' && pad < 2) {
    --len;
    ++pad;
  }
  if (len % 4 == 1) return false;
  if (pad > 0 && (len + pad) % 4 != 0) return false;
  out->clear();
  strings::resizeForOverwrite(*out, len / 4 * 3 + (len % 4 == 0 ? 0 : len % 4 - 1));
  char* p = out->data();
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    const uint8_t a = kBase64Table[static_cast<uint8_t>(text[i])];
    const uint8_t b = kBase64Table[static_cast<uint8_t>(text[i + 1])];
    const uint8_t c = kBase64Table[static_cast<uint8_t>(text[i + 2])];
    const uint8_t d = kBase64Table[static_cast<uint8_t>(text[i + 3])];
    if ((a | b | c | d) & 0xC0) return false;
    const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    *p++ = static_cast<char>(v >> 16);
    *p++ = static_cast<char>((v >> 8) & 0xFF);
    *p++ = static_cast<char>(v & 0xFF);
  }
  const size_t rest = len - i;
  if (rest >= 2) {
    const uint8_t a = kBase64Table[static_cast<uint8_t>(text[i])];
    const uint8_t b = kBase64Table[static_cast<uint8_t>(text[i + 1])];
    const uint8_t c = rest == 3 ? kBase64Table[static_cast<uint8_t>(text[i + 2])] : 0;
    if ((a | b | c) & 0xC0) return false;
    const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6);
    *p++ = static_cast<char>(v >> 16);
    if (rest == 3) *p++ = static_cast<char>((v >> 8) & 0xFF);
  }
  return true;
}

}  // namespace platform::otlpjson
