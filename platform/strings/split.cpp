#include "platform/strings/split.h"

namespace platform::strings {

std::vector<std::string> splitOutsideQuotes(std::string_view s, std::string_view delim) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      cur.push_back(c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      cur.push_back(c);
      ++i;
      continue;
    }
    if (delim.empty() ? (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
                      : s.compare(i, delim.size(), delim) == 0) {
      if (!cur.empty() || !delim.empty()) out.push_back(std::move(cur));
      cur.clear();
      i += delim.empty() ? 1 : delim.size();
      continue;
    }
    cur.push_back(c);
    ++i;
  }
  if (!cur.empty() || !delim.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace platform::strings
