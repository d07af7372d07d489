#include "platform/strings/utf8.h"

#include <unicode/uchar.h>

namespace platform::strings {

std::pair<size_t, uint32_t> decodeRune(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return {1, c};
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {2, (c & 0x1Fu) << 6 | (b(1) & 0x3Fu)};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    const uint32_t r = (c & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {0, 0};
    return {3, r};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const uint32_t r =
        (c & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    if (r < 0x10000 || r > 0x10FFFF) return {0, 0};
    return {4, r};
  }
  return {0, 0};
}

uint32_t nextRune(std::string_view s, size_t& i) {
  const auto [n, cp] = decodeRune(s, i);
  if (n == 0) {
    ++i;
    return kReplacementChar;
  }
  i += n;
  return cp;
}

char* writeRune(char* dst, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    *dst++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *dst++ = static_cast<char>(0xC0 | (cp >> 6));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | (cp >> 12));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | (cp >> 18));
    *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return dst;
}

void appendRune(std::string& out, uint32_t cp) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(writeRune(buffer, cp) - buffer));
}

bool isSpace(uint32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

uint32_t toLowerRune(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<uint32_t>(u_tolower(static_cast<UChar32>(c)));
}

uint32_t toUpperRune(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(c)));
}

namespace {

std::string mapCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(upper ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                                            : (c >= 'A' && c <= 'Z' ? c + 32 : c)));
      ++i;
      continue;
    }
    const uint32_t r = nextRune(s, i);
    appendRune(out, upper ? toUpperRune(r) : toLowerRune(r));
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view s) { return mapCase(s, false); }
std::string toUpper(std::string_view s) { return mapCase(s, true); }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [n, cp] = decodeRune(s, 0);
    if (n == 0 || !isSpace(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // The last character starts at most three continuation bytes before the end.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto [n, cp] = decodeRune(s, start);
    if (n == 0 || start + n != s.size() || !isSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [n, cp] = decodeRune(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [n, cp] = decodeRune(s, i);
    if (n == 0) {
      appendRune(out, kReplacementChar);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace platform::strings
