#include "components/processor/threatenrichmentprocessor/text.h"

#include <cstdint>
#include <vector>

namespace morvex::components::threatenrichmentprocessor {

namespace {

constexpr char32_t kInvalid = 0xFFFD;

// The code point at the start of `s` and its length in bytes; (U+FFFD, 1) for an invalid
// sequence.
std::pair<char32_t, size_t> decodeFirst(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return {kInvalid, 1};
  char32_t r = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (i > 1 && (b(i) < 0x80 || b(i) > 0xBF)) return {kInvalid, 1};
    r = (r << 6) | (b(i) & 0x3F);
  }
  return {r, len};
}

// The code point that ends `s` and its length; (U+FFFD, 1) for an invalid sequence.
std::pair<char32_t, size_t> decodeLast(std::string_view s) {
  const size_t end = s.size();
  if (static_cast<uint8_t>(s[end - 1]) < 0x80) return {static_cast<uint8_t>(s[end - 1]), 1};
  const size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  auto [r, size] = decodeFirst(s.substr(start));
  if (start + size != end) return {kInvalid, 1};
  return {r, size};
}

bool isSpace(char32_t r) {
  switch (r) {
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
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, size] = decodeFirst(s);
    if (!isSpace(r)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    auto [r, size] = decodeLast(s);
    if (!isSpace(r)) break;
    s.remove_suffix(size);
  }
  return s;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

}  // namespace morvex::components::threatenrichmentprocessor
