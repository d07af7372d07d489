#include "platform/ottl/patterns.h"

#include <vector>

namespace platform::ottl {

namespace {

re2::RE2::Options quietOptions() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  return o;
}

int runeWidth(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
  }
  if (i + n > s.size()) return 1;
  for (int k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::shared_ptr<const re2::RE2>> compileRegex(std::string_view pattern) {
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                             quietOptions());
  if (!re->ok()) return errors::make("error parsing regexp: " + re->error());
  return re;
}

bool regexMatches(const re2::RE2& re, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::string expandTemplate(const re2::RE2& re, std::string_view templ,
                           const re2::StringPiece* groups, int ngroups) {
  std::string out;
  auto group = [&](std::string_view name) {
    int index = -1;
    bool numeric = !name.empty();
    for (char c : name) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
      index = 0;
      for (char c : name) {
        index = index * 10 + (c - '0');
        if (index > 100000) return;
      }
    } else {
      const auto& names = re.NamedCapturingGroups();
      auto it = names.find(std::string(name));
      if (it == names.end()) return;
      index = it->second;
    }
    if (index >= 0 && index < ngroups && groups[index].data() != nullptr) {
      out.append(groups[index].data(), groups[index].size());
    }
  };
  for (size_t i = 0; i < templ.size();) {
    const char c = templ[i];
    if (c != '$' || i + 1 >= templ.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (templ[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    if (templ[i + 1] == '{') {
      const size_t close = templ.find('}', i + 2);
      bool ok = close != std::string_view::npos && close > i + 2;
      if (ok) {
        for (size_t k = i + 2; k < close; ++k) ok = ok && isNameChar(templ[k]);
      }
      if (!ok) {
        out.push_back('$');
        ++i;
        continue;
      }
      group(templ.substr(i + 2, close - i - 2));
      i = close + 1;
      continue;
    }
    size_t end = i + 1;
    while (end < templ.size() && isNameChar(templ[end])) ++end;
    if (end == i + 1) {
      out.push_back('$');
      ++i;
      continue;
    }
    group(templ.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

Result<std::string> regexReplaceAll(const re2::RE2& re, std::string_view text,
                                    std::string_view templ, const ReplacementTransform& transform,
                                    size_t maxBytes) {
  const int ngroups = 1 + re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(ngroups);
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  size_t lastMatchEnd = 0;
  size_t searchPos = 0;
  while (searchPos <= text.size()) {
    if (!re.Match(input, searchPos, text.size(), re2::RE2::UNANCHORED, groups.data(), ngroups)) {
      break;
    }
    const size_t a0 = static_cast<size_t>(groups[0].data() - text.data());
    const size_t a1 = a0 + groups[0].size();
    out.append(text.substr(lastMatchEnd, a0 - lastMatchEnd));
    if (a1 > lastMatchEnd || a0 == 0) {
      std::string repl = expandTemplate(re, templ, groups.data(), ngroups);
      if (transform) {
        auto t = transform(repl);
        if (!t.ok()) return t.error();
        repl = std::move(*t);
      }
      out += repl;
    }
    if (out.size() > maxBytes) return errors::make("replacement result is too large");
    lastMatchEnd = a1;
    const size_t width =
        searchPos < text.size() ? static_cast<size_t>(runeWidth(text, searchPos)) : 0;
    if (searchPos + width > a1) {
      searchPos += width;
    } else if (searchPos + 1 > a1) {
      searchPos++;
    } else {
      searchPos = a1;
    }
  }
  out.append(text.substr(std::min(lastMatchEnd, text.size())));
  if (out.size() > maxBytes) return errors::make("replacement result is too large");
  return out;
}

Result<std::shared_ptr<const re2::RE2>> compileGlob(std::string_view pattern) {
  std::string rx = "(?s)^";
  int braces = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    switch (c) {
      case '*':
        rx += ".*";
        break;
      case '?':
        rx += ".";
        break;
      case '\\':
        if (i + 1 >= pattern.size()) return errors::make("unexpected end of pattern after \\");
        rx += re2::RE2::QuoteMeta(re2::StringPiece(&pattern[i + 1], 1));
        ++i;
        break;
      case '[': {
        size_t j = i + 1;
        std::string cls = "[";
        if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
          cls += "^";
          ++j;
        }
        bool closed = false;
        bool any = false;
        for (; j < pattern.size(); ++j) {
          const char d = pattern[j];
          if (d == ']' && any) {
            closed = true;
            break;
          }
          any = true;
          if (d == '\\' || d == '[' || d == ']' || d == '^') {
            if (d == '\\' && j + 1 < pattern.size()) ++j;
            cls += '\\';
            cls += pattern[j];
          } else {
            cls += d;
          }
        }
        if (!closed) return errors::make("unclosed character class in pattern");
        rx += cls + "]";
        i = j;
        break;
      }
      case '{':
        ++braces;
        rx += "(?:";
        break;
      case '}':
        if (braces == 0) return errors::make("unexpected '}' in pattern");
        --braces;
        rx += ")";
        break;
      case ',':
        rx += braces > 0 ? "|" : ",";
        break;
      default:
        rx += re2::RE2::QuoteMeta(re2::StringPiece(&pattern[i], 1));
    }
  }
  if (braces != 0) return errors::make("unclosed '{' in pattern");
  rx += "$";
  auto re = std::make_shared<const re2::RE2>(rx, quietOptions());
  if (!re->ok()) return errors::make("invalid pattern: " + re->error());
  return re;
}

}  // namespace platform::ottl
