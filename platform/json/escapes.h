// JSON's short string escapes, in one place for the readers that un-escape strings.
#pragma once

namespace platform::json {

// The byte that a backslash and `letter` stand for: \" \\ \/ \b \f \n \r \t; 0 when the letter
// makes no short escape (a \u escape, or none JSON knows).
inline char shortEscape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

}  // namespace platform::json
