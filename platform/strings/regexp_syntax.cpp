#include "platform/strings/regexp_syntax.h"

namespace platform::strings {

std::optional<std::string> goRegexpToRE2(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool quoted = false;    // inside \Q...\E
  bool inClass = false;   // inside [...]
  size_t classStart = 0;  // where a class's first member stands (a ']' there is literal)
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (quoted) {
      if (p.substr(i, 2) == "\\E") {
        quoted = false;
        out.append("\\E");
        i += 2;
      } else {
        out.push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '\\') {
      if (i + 1 < p.size()) {
        const char next = p[i + 1];
        if (next == 'C') return std::nullopt;
        if (next == 'Q' && !inClass) quoted = true;
        out.push_back(c);
        out.push_back(next);
        i += 2;
      } else {
        out.push_back(c);  // a trailing backslash: the compiler refuses it
        ++i;
      }
      continue;
    }
    if (inClass) {
      if (c == '[' && p.substr(i, 2) == "[:") {
        // A named class such as [:alpha:] inside the brackets.
        const size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 2;
          continue;
        }
      }
      if (c == ']' && i != classStart) inClass = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '[') {
      inClass = true;
      classStart = i + 1;
      if (classStart < p.size() && p[classStart] == '^') ++classStart;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' &&
        p[i + 3] != '!') {
      out.append("(?P<");
      i += 3;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace platform::strings
