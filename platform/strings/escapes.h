// Backslash escapes as Go's string literals write them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::strings {

// Decodes the Go escape sequence whose letter is s[i] (the character after the backslash) and
// appends what it stands for to `out`: \a \b \f \n \r \t \v \\, \xhh (one byte), \ooo (one byte,
// three octal digits up to \377), \uhhhh and \Uhhhhhhhh (a character, written as UTF-8; no
// surrogate and nothing past U+10FFFF), and a backslashed quote when `quotes` holds it. On success
// `i` is left on the sequence's last character; on failure nothing is appended and `i` is left
// where the sequence went wrong: on its letter, or on the last digit of a \u or \U whose digits
// name no character.
bool decodeGoEscape(std::string_view s, size_t& i, std::string_view quotes, std::string& out);

}  // namespace platform::strings
