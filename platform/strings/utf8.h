// UTF-8 helpers shared by the text-handling code (expression engines, processors, formatting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::strings {

inline constexpr uint32_t kReplacementChar = 0xFFFD;

// Decodes the UTF-8 sequence at s[i]: its length and code point, or length 0 when the bytes there
// are not a valid sequence (overlong forms, surrogates and values past U+10FFFF are not valid).
std::pair<size_t, uint32_t> decodeRune(std::string_view s, size_t i);

// Decodes the character at s[i] and moves `i` past it; an invalid byte gives U+FFFD and moves `i`
// by one (Go's utf8.DecodeRuneInString).
uint32_t nextRune(std::string_view s, size_t& i);

// Appends the UTF-8 form of `cp`; a surrogate or a value past U+10FFFF is written as U+FFFD.
void appendRune(std::string& out, uint32_t cp);
// The same written at `dst`, which has room for 4 bytes; returns the end of what was written.
char* writeRune(char* dst, uint32_t cp);

// The value of a hexadecimal digit (either case), or -1.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// White space as Unicode defines it (Go's unicode.IsSpace).
bool isSpace(uint32_t cp);

// The one-to-one case mapping of every Unicode character, from ICU's character database (Go's
// unicode.ToLower / unicode.ToUpper: U+212A KELVIN SIGN lowers to "k", U+0130 to "i"); characters
// without a mapping are returned unchanged. Every case-insensitive text operation goes through
// these two.
uint32_t toLowerRune(uint32_t cp);
uint32_t toUpperRune(uint32_t cp);
// `s` with every character mapped by toLowerRune / toUpperRune; invalid bytes become U+FFFD.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// `s` without leading and trailing white space as isSpace sees it (Go's strings.TrimSpace);
// invalid UTF-8 is not white space.
std::string_view trimSpace(std::string_view s);

bool validUtf8(std::string_view s);
// Whether a character may start at byte `i` of `s` (the ends count; a continuation byte does not).
inline bool isRuneStart(std::string_view s, size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
// `s` with every invalid byte replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

}  // namespace platform::strings
