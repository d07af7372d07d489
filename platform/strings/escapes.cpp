#include "platform/strings/escapes.h"

#include <cstdint>

#include "platform/strings/utf8.h"

namespace platform::strings {

bool decodeGoEscape(std::string_view s, size_t& i, std::string_view quotes, std::string& out) {
  const char e = s[i];
  // The n hexadecimal digits after the letter, `i` moved onto the last of them.
  const auto hexDigits = [&](size_t n, uint32_t* v) {
    if (i + n >= s.size()) return false;
    *v = 0;
    for (size_t k = 1; k <= n; ++k) {
      const int d = hexValue(s[i + k]);
      if (d < 0) return false;
      *v = *v * 16 + static_cast<uint32_t>(d);
    }
    i += n;
    return true;
  };
  uint32_t v = 0;
  switch (e) {
    case 'a':
      out.push_back('\a');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'v':
      out.push_back('\v');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case 'x':
      if (!hexDigits(2, &v)) return false;
      out.push_back(static_cast<char>(v));
      return true;
    case 'u':
    case 'U':
      if (!hexDigits(e == 'u' ? 4 : 8, &v) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return false;
      }
      appendRune(out, v);
      return true;
    default:
      break;
  }
  if (e == '\'' || e == '"') {
    if (quotes.find(e) == std::string_view::npos) return false;
    out.push_back(e);
    return true;
  }
  if (e < '0' || e > '7') return false;
  if (i + 2 >= s.size()) return false;
  for (size_t k = 1; k <= 2; ++k) {
    if (s[i + k] < '0' || s[i + k] > '7') return false;
  }
  v = static_cast<uint32_t>(e - '0') * 64 + static_cast<uint32_t>(s[i + 1] - '0') * 8 +
      static_cast<uint32_t>(s[i + 2] - '0');
  if (v > 255) return false;
  out.push_back(static_cast<char>(v));
  i += 2;
  return true;
}

}  // namespace platform::strings
