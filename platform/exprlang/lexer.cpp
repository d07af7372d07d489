#include "platform/exprlang/lexer.h"

#include <charconv>
#include <cmath>

#include "platform/strings/number.h"
#include "platform/strings/utf8.h"

namespace platform::exprlang::internal {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentPart(char c) { return isIdentStart(c) || isDigit(c); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the operator at src[i] (longest match), 0 when there is none.
size_t operatorLength(std::string_view src, size_t i) {
  const char c = src[i];
  const char d = i + 1 < src.size() ? src[i + 1] : '\0';
  switch (c) {
    case '?':
      return (d == '.' || d == '?') ? 2 : 1;
    case '*':
      return d == '*' ? 2 : 1;
    case '.':
      return d == '.' ? 2 : 1;
    case '=':
    case '!':
    case '<':
    case '>':
      return d == '=' ? 2 : 1;
    case '&':
      return d == '&' ? 2 : 0;
    case '|':
      return d == '|' ? 2 : 1;
    case '+':
    case '-':
    case '/':
    case '%':
    case '^':
    case ':':
    case ',':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ';':
      return 1;
    default:
      return 0;
  }
}

// Decodes a quoted string starting at src[i] (the quote); sets *end past the closing quote. A bytes
// literal (`bytes`) takes no \u or \U escapes.
bool lexString(std::string_view src, size_t i, std::string* out, size_t* end, LexError* err,
               bool bytes = false) {
  const char quote = src[i];
  size_t j = i + 1;
  if (quote == '`') {
    size_t close = src.find('`', j);
    if (close == std::string_view::npos) {
      *err = {"literal not terminated", static_cast<uint32_t>(i)};
      return false;
    }
    out->assign(src.substr(j, close - j));
    *end = close + 1;
    return true;
  }
  while (true) {
    if (j >= src.size() || src[j] == '\n') {
      *err = {"literal not terminated", static_cast<uint32_t>(i)};
      return false;
    }
    char c = src[j];
    if (c == quote) break;
    if (c != '\\') {
      out->push_back(c);
      ++j;
      continue;
    }
    const size_t escPos = j;
    ++j;
    if (j >= src.size()) {
      *err = {"literal not terminated", static_cast<uint32_t>(i)};
      return false;
    }
    char e = src[j++];
    auto hexDigits = [&](int n, uint32_t* v) {
      *v = 0;
      for (int k = 0; k < n; ++k) {
        if (j >= src.size() || hexValue(src[j]) < 0) return false;
        *v = *v * 16 + static_cast<uint32_t>(hexValue(src[j++]));
      }
      return true;
    };
    uint32_t v = 0;
    switch (e) {
      case 'n':
        out->push_back('\n');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 'a':
        out->push_back('\a');
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'v':
        out->push_back('\v');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case '"':
        out->push_back('"');
        break;
      case '\'':
        out->push_back('\'');
        break;
      case 'x':
        if (!hexDigits(2, &v)) {
          *err = {"invalid char escape", static_cast<uint32_t>(escPos)};
          return false;
        }
        out->push_back(static_cast<char>(v));
        break;
      case 'u':
      case 'U':
        if (bytes || !hexDigits(e == 'u' ? 4 : 8, &v)) {
          *err = {"invalid char escape", static_cast<uint32_t>(escPos)};
          return false;
        }
        strings::appendRune(*out, v);
        break;
      default:
        if (e >= '0' && e <= '7') {
          v = static_cast<uint32_t>(e - '0');
          for (int k = 0; k < 2; ++k) {
            if (j >= src.size() || src[j] < '0' || src[j] > '7') {
              *err = {"invalid char escape", static_cast<uint32_t>(escPos)};
              return false;
            }
            v = v * 8 + static_cast<uint32_t>(src[j++] - '0');
          }
          if (v > 255) {
            *err = {"invalid char escape", static_cast<uint32_t>(escPos)};
            return false;
          }
          out->push_back(static_cast<char>(v));
          break;
        }
        *err = {"invalid char escape", static_cast<uint32_t>(escPos)};
        return false;
    }
  }
  *end = j + 1;
  return true;
}

// Reads a number literal starting at src[i]: decimal with "_" separators, fraction and exponent, or
// an integer with a 0x, 0o or 0b prefix.
bool lexNumber(std::string_view src, size_t i, Token* t, size_t* end, LexError* err) {
  size_t j = i;
  const auto fail = [&](const char* msg) {
    *err = {msg, static_cast<uint32_t>(i)};
    return false;
  };
  int base = 10;
  if (src[j] == '0' && j + 1 < src.size()) {
    char p = src[j + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) j += 2;
  }
  if (base != 10) {
    std::string digits;
    while (j < src.size() && (isIdentPart(src[j]))) {
      if (src[j] != '_') digits.push_back(src[j]);
      ++j;
    }
    uint64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (digits.empty() || r.ptr != digits.data() + digits.size()) {
      return fail("invalid number literal");
    }
    if (r.ec != std::errc() || v > static_cast<uint64_t>(INT64_MAX)) {
      return fail("integer literal out of range");
    }
    t->kind = Tok::Int;
    t->intValue = static_cast<int64_t>(v);
    *end = j;
    return true;
  }
  std::string digits;
  bool isFloat = false;
  auto readDigits = [&]() {
    while (j < src.size() && (isDigit(src[j]) || src[j] == '_')) {
      if (src[j] != '_') digits.push_back(src[j]);
      ++j;
    }
  };
  readDigits();
  // A fraction, but not the range operator "..".
  if (j < src.size() && src[j] == '.' && !(j + 1 < src.size() && src[j + 1] == '.')) {
    isFloat = true;
    digits.push_back('.');
    ++j;
    readDigits();
  }
  if (j < src.size() && (src[j] == 'e' || src[j] == 'E')) {
    size_t k = j + 1;
    if (k < src.size() && (src[k] == '+' || src[k] == '-')) ++k;
    if (k < src.size() && isDigit(src[k])) {
      isFloat = true;
      digits.push_back('e');
      digits.append(src.substr(j + 1, k - j - 1));
      j = k;
      readDigits();
    }
  }
  if (j < src.size() && isIdentStart(src[j])) return fail("invalid number literal");
  if (isFloat) {
    auto v = strings::parseFloat(digits);
    if (!v || std::isinf(*v)) return fail("invalid float literal");
    t->kind = Tok::Float;
    t->floatValue = *v;
  } else {
    uint64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
    if (r.ptr != digits.data() + digits.size()) return fail("invalid number literal");
    t->kind = Tok::Int;
    if (r.ec != std::errc() || v > (uint64_t{1} << 63)) return fail("integer literal out of range");
    if (v == (uint64_t{1} << 63)) {
      t->intOverflow = true;  // only valid right after a unary minus
      t->intValue = INT64_MIN;
    } else {
      t->intValue = static_cast<int64_t>(v);
    }
  }
  *end = j;
  return true;
}

}  // namespace

bool tokenize(std::string_view src, std::vector<Token>* out, LexError* err) {
  size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      size_t close = src.find("*/", i + 2);
      if (close == std::string_view::npos) {
        *err = {"unclosed comment", static_cast<uint32_t>(i)};
        return false;
      }
      i = close + 2;
      continue;
    }
    Token t;
    t.pos = static_cast<uint32_t>(i);
    size_t end = i;
    const bool afterValue =
        !out->empty() &&
        (out->back().kind == Tok::Word || out->back().kind == Tok::Int ||
         out->back().kind == Tok::Float || out->back().kind == Tok::String ||
         out->back().kind == Tok::Bytes || out->back().kind == Tok::Pointer ||
         (out->back().kind == Tok::Op &&
          (out->back().text == ")" || out->back().text == "]" || out->back().text == "}")));
    if (isDigit(c) || (c == '.' && !afterValue && i + 1 < src.size() && isDigit(src[i + 1]))) {
      if (!lexNumber(src, i, &t, &end, err)) return false;
    } else if ((c == 'b' || c == 'B') && i + 1 < src.size() &&
               (src[i + 1] == '"' || src[i + 1] == '\'')) {
      t.kind = Tok::Bytes;
      if (!lexString(src, i + 1, &t.str, &end, err, true)) return false;
    } else if (isIdentStart(c)) {
      while (end < src.size() && isIdentPart(src[end])) ++end;
      t.kind = Tok::Word;
    } else if (c == '"' || c == '\'' || c == '`') {
      t.kind = Tok::String;
      if (!lexString(src, i, &t.str, &end, err)) return false;
    } else if (c == '#') {
      end = i + 1;
      while (end < src.size() && isIdentPart(src[end])) ++end;
      t.kind = Tok::Pointer;
      t.str = std::string(src.substr(i + 1, end - i - 1));
    } else {
      const size_t len = operatorLength(src, i);
      if (len == 0) {
        *err = {"unrecognized character", static_cast<uint32_t>(i)};
        return false;
      }
      t.kind = Tok::Op;
      end = i + len;
    }
    t.text = src.substr(i, end - i);
    out->push_back(std::move(t));
    i = end;
  }
  Token e;
  e.kind = Tok::End;
  e.pos = static_cast<uint32_t>(src.size());
  out->push_back(std::move(e));
  return true;
}

std::string withLocation(std::string_view message, std::string_view src, uint32_t pos) {
  if (pos > src.size()) pos = static_cast<uint32_t>(src.size());
  size_t lineStart = 0;
  int line = 1;
  for (size_t k = 0; k < pos; ++k) {
    if (src[k] == '\n') {
      ++line;
      lineStart = k + 1;
    }
  }
  size_t lineEnd = src.find('\n', lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = src.size();
  // Column in characters, not bytes.
  int col = 1;
  for (size_t k = lineStart; k < pos; ++k) {
    if ((static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) ++col;
  }
  // Long lines are shown as a window around the column.
  constexpr size_t kWindow = 80;
  size_t from = lineStart, to = lineEnd;
  if (to - from > kWindow) {
    from = pos > lineStart + kWindow / 2 ? pos - kWindow / 2 : lineStart;
    while (from > lineStart && (static_cast<unsigned char>(src[from]) & 0xC0) == 0x80) --from;
    to = from + kWindow < lineEnd ? from + kWindow : lineEnd;
    while (to < lineEnd && (static_cast<unsigned char>(src[to]) & 0xC0) == 0x80) ++to;
  }
  size_t marker = 0;
  for (size_t k = from; k < pos && k < to; ++k) {
    if ((static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) ++marker;
  }
  std::string out(message);
  out.append(" (").append(std::to_string(line)).append(":").append(std::to_string(col));
  out.append(")\n | ").append(src.substr(from, to - from)).append("\n | ");
  out.append(marker, '.').append("^");
  return out;
}

}  // namespace platform::exprlang::internal
