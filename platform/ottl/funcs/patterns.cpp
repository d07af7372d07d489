#include "platform/ottl/funcs/patterns.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <vector>

#include "platform/ottl/value.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"
#include "platform/strings/utf8.h"

namespace platform::ottl {

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Regex::Regex(std::shared_ptr<const re2::RE2> re)
    : re_(std::move(re)),
      prefix_(strings::requiredPrefix(*re_)),
      literal_(strings::isLiteral(*re_)),
      run_(strings::LiteralThenRun::of(*re_)) {}

Result<Regex> compileRegex(std::string_view pattern) {
  auto re = strings::compileGoRegexp(pattern);
  if (!re.ok()) return errors::make("error parsing regexp: " + re.error().text());
  return Regex(std::move(*re));
}

Result<bool> regexMatches(const RequestContext* request, const Regex& re, std::string_view text) {
  // A text without the text every match begins with cannot match; a literal pattern is that text.
  if (!re.prefix().empty()) {
    if (text.find(re.prefix()) == std::string_view::npos) return false;
    if (re.literal()) return true;
  }
  if (const strings::LiteralThenRun* run = re.run()) {
    size_t begin = 0;
    size_t end = 0;
    return run->find(text, 0, false, begin, end);
  }
  if (Error e = strings::checkSearch(request, *re, text.size())) return e;
  return strings::partialMatch(re2::StringPiece(text.data(), text.size()), *re);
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

Result<std::string> regexReplaceAll(const RequestContext* request, const Regex& regex,
                                    std::string_view text, std::string_view templ,
                                    const ReplacementTransform& transform, size_t maxBytes) {
  const re2::RE2& re = *regex;
  const int ngroups = 1 + re.NumberOfCapturingGroups();
  absl::InlinedVector<re2::StringPiece, 4> groups(static_cast<size_t>(ngroups));
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  out.reserve(text.size());
  auto tooLarge = [&out] {
    if (out.size() <= kMaxValueBytes) {
      if (Error e = checkRoom(out.size())) return e;
    }
    return errors::make("replacement result is too large");
  };
  // Every match begins with this.
  const std::string_view prefix = regex.prefix();
  // A template without a "$" is its own expansion.
  const bool plainTemplate = !transform && templ.find('$') == std::string_view::npos;
  size_t lastMatchEnd = 0;
  size_t searchPos = 0;
  const strings::LiteralThenRun* run = regex.run();
  auto search = [&](size_t from, re2::RE2::Anchor anchor) {
    if (run == nullptr) {
      return strings::match(re, input, from, text.size(), anchor, groups.data(), ngroups);
    }
    size_t begin = 0;
    size_t end = 0;
    if (!run->find(text, from, anchor == re2::RE2::ANCHOR_START, begin, end)) return false;
    groups[0] = re2::StringPiece(text.data() + begin, end - begin);
    return true;
  };
  // The searches together read the text about once: the rest of it is weighed against the
  // deadline before the first one and again every so many after it (the engine's; a plan's run
  // in linear time, as any scan of the text).
  constexpr size_t kSearchesPerCheck = 64;
  for (size_t searches = 0; searchPos <= text.size(); ++searches) {
    if (run == nullptr && searches % kSearchesPerCheck == 0) {
      if (Error e = strings::checkSearch(request, re, text.size() - searchPos)) return e;
    }
    bool found;
    if (prefix.empty()) {
      found = search(searchPos, re2::RE2::UNANCHORED);
    } else {
      // No match begins before the prefix's next place, so a match anchored there is the leftmost
      // one; without one, the search goes on after it.
      const size_t at = text.find(prefix, searchPos);
      if (at == std::string_view::npos) break;
      found = search(at, re2::RE2::ANCHOR_START) || search(at + 1, re2::RE2::UNANCHORED);
    }
    if (!found) break;
    const size_t a0 = static_cast<size_t>(groups[0].data() - text.data());
    const size_t a1 = a0 + groups[0].size();
    out.append(text.substr(lastMatchEnd, a0 - lastMatchEnd));
    if (plainTemplate && (a1 > lastMatchEnd || a0 == 0)) {
      out.append(templ);
    } else if (a1 > lastMatchEnd || a0 == 0) {
      std::string repl = expandTemplate(re, templ, groups.data(), ngroups);
      if (transform) {
        auto t = transform(repl);
        if (!t.ok()) return t.error();
        repl = std::move(*t);
      }
      out += repl;
    }
    if (out.size() > maxBytes) return tooLarge();
    lastMatchEnd = a1;
    // The width of the character at searchPos; an invalid byte counts as one.
    const size_t width = searchPos < text.size()
                             ? std::max<size_t>(strings::decodeRune(text, searchPos).first, 1)
                             : 0;
    if (searchPos + width > a1) {
      searchPos += width;
    } else if (searchPos + 1 > a1) {
      searchPos++;
    } else {
      searchPos = a1;
    }
  }
  out.append(text.substr(std::min(lastMatchEnd, text.size())));
  if (out.size() > maxBytes) return tooLarge();
  return out;
}

namespace {

// The glob matcher works chunk by chunk: a chunk is the run of pattern after any stars up to the
// next star outside a class. A starred chunk may start anywhere up to the next '/'; the first
// place it matches is taken, except that the last chunk must reach the end of the text.

enum class GlobResult { NoMatch, Match, Bad };

constexpr char kSeparator = '/';

// Splits off the leading stars and the chunk after them.
void scanChunk(std::string_view& pattern, bool& star, std::string_view& chunk) {
  star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool inRange = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;  // a trailing '\' is refused by matchChunk
    } else if (c == '[') {
      inRange = true;
    } else if (c == ']') {
      inRange = false;
    } else if (c == '*' && !inRange) {
      break;
    }
  }
  chunk = pattern.substr(0, i);
  pattern.remove_prefix(i);
}

// One possibly escaped character of a class; false when the class is malformed there.
bool classChar(std::string_view& chunk, uint32_t& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const auto [n, cp] = strings::decodeRune(chunk, 0);
  if (n == 0) return false;
  r = cp;
  chunk.remove_prefix(n);
  return !chunk.empty();  // the class must still be closed
}

// Matches `chunk` at the start of `s`; on a match `rest` is what follows. The whole chunk is
// always read, so a malformed chunk is reported whatever the text.
GlobResult matchChunk(std::string_view chunk, std::string_view s, std::string_view& rest) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        uint32_t r = 0;
        if (!failed) {
          size_t i = 0;
          r = strings::nextRune(s, i);
          s.remove_prefix(i);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int ranges = 0;
        while (true) {
          if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          uint32_t lo = 0, hi = 0;
          if (!classChar(chunk, lo)) return GlobResult::Bad;
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (!classChar(chunk, hi)) return GlobResult::Bad;
          }
          if (lo <= r && r <= hi) match = true;
          ++ranges;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == kSeparator) failed = true;
          size_t i = 0;
          strings::nextRune(s, i);
          s.remove_prefix(i);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return GlobResult::Bad;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
    }
  }
  if (failed) return GlobResult::NoMatch;
  rest = s;
  return GlobResult::Match;
}

GlobResult globMatch(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    bool star = false;
    std::string_view chunk;
    scanChunk(pattern, star, chunk);
    if (star && chunk.empty()) {
      // A trailing star takes the rest of the text unless it holds a separator.
      return name.find(kSeparator) == std::string_view::npos ? GlobResult::Match
                                                             : GlobResult::NoMatch;
    }
    std::string_view rest;
    GlobResult r = matchChunk(chunk, name, rest);
    // The last chunk must use up the text; an earlier one may leave some for what follows.
    if (r == GlobResult::Match && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (r == GlobResult::Bad) return r;
    bool advanced = false;
    if (star) {
      // Try the chunk further on, skipping characters up to the next separator.
      for (size_t i = 0; i < name.size() && name[i] != kSeparator; ++i) {
        r = matchChunk(chunk, name.substr(i + 1), rest);
        if (r == GlobResult::Match) {
          if (pattern.empty() && !rest.empty()) continue;
          name = rest;
          advanced = true;
          break;
        }
        if (r == GlobResult::Bad) return r;
      }
    }
    if (advanced) continue;
    // No match; the rest of the pattern must still be well formed.
    while (!pattern.empty()) {
      scanChunk(pattern, star, chunk);
      if (matchChunk(chunk, "", rest) == GlobResult::Bad) return GlobResult::Bad;
    }
    return GlobResult::NoMatch;
  }
  return name.empty() ? GlobResult::Match : GlobResult::NoMatch;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  // Every chunk is read in full whatever the text, so matching the empty text checks the syntax.
  if (globMatch(pattern, "") == GlobResult::Bad) return errors::make("syntax error in pattern");
  return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
  return globMatch(pattern_, text) == GlobResult::Match;
}

}  // namespace platform::ottl
