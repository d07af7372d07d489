// Reading a JSON document's top level without parsing all of it: a string un-escaped over its own
// bytes, and the extent of a value. A document that carries another JSON text as a long string
// (full of escaped quotes) is read this way in one pass, with no copy of that string.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string_view>

namespace platform::json {

// Bytes past `end` that the functions below may read (never write).
inline constexpr size_t kScanPadding = 16;

// `p` points just past the opening quote of a JSON string lying in [p, end). Un-escapes the
// string over its own bytes, from `p` on, checking its escapes and that it has no raw control
// byte (UTF-8 is not checked). On success *text is the un-escaped string (it starts at `p`) and
// *next points past the closing quote. Nothing outside the string's own bytes is written.
// Errors: UNCLOSED_STRING, STRING_ERROR (an unknown escape, a bad \u escape or a lone surrogate),
// UNESCAPED_CHARS.
simdjson::error_code unescapeInPlace(char* p, const char* end, std::string_view* text,
                                     const char** next);

namespace detail {
// The byte-at-a-time form of unescapeInPlace, which processors without the block instructions
// use (open to tests, which hold both forms to the same results).
simdjson::error_code unescapeBytes(char* p, const char* end, std::string_view* text,
                                   const char** next);
// The 16-byte block form, which processors without AVX2 use (the byte form where even that
// cannot run).
simdjson::error_code unescapeNarrowBlocks(char* p, const char* end, std::string_view* text,
                                          const char** next);
}  // namespace detail

// `p` points at the first byte of a JSON value lying in [p, end). Returns the end of the value:
// past a string's closing quote, past the bracket that closes an array or object, or at the byte
// that ends a number or literal. Finding the end checks only strings and bracket nesting, not the
// rest of the syntax. nullptr when the value runs to `end` unclosed (a string or a bracket).
const char* skipValue(const char* p, const char* end);

// Past the JSON whitespace from `p` on.
inline const char* skipSpace(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

}  // namespace platform::json
