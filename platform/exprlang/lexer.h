// Tokens of the expression language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::exprlang::internal {

enum class Tok : uint8_t {
  End,
  Word,     // identifier or keyword
  Int,      // integer literal (value in `intValue`)
  Float,    // float literal (value in `floatValue`)
  String,   // string literal (decoded text in `str`)
  Bytes,    // bytes literal b"..." or b'...' (decoded bytes in `str`)
  Op,       // operator or bracket (text in `text`)
  Pointer,  // "#", "#index", "#acc", ... (name after '#' in `str`)
};

struct Token {
  Tok kind = Tok::End;
  uint32_t pos = 0;       // byte offset in the source
  std::string_view text;  // source text of the token
  std::string str;        // decoded string literal or pointer name
  int64_t intValue = 0;
  double floatValue = 0;
  bool intOverflow = false;  // an integer literal beyond the 64-bit range (only 2^63 is kept)
};

// Splits `src` into tokens, ending with one Tok::End. Errors carry the byte offset of the fault.
struct LexError {
  std::string message;
  uint32_t pos = 0;
};
bool tokenize(std::string_view src, std::vector<Token>* out, LexError* err);

// "<message> (line:column)" followed by the source line and a marker under the column.
std::string withLocation(std::string_view message, std::string_view src, uint32_t pos);

}  // namespace platform::exprlang::internal
