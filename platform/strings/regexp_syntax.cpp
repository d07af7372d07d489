#include "platform/strings/regexp_syntax.h"

#include "platform/memory/unrefused.h"
#include "platform/strings/patterns.h"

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

namespace {

// `compile` given the text RE2 reads for `pattern`; the refusal of \C without it. A pattern that
// holds neither a named group's "(?<" nor a "\C" reads the same in both syntaxes, and is handed
// on as it is.
template <class Compile>
auto inRE2(std::string_view pattern, const Compile& compile) -> decltype(compile(pattern)) {
  if (pattern.find("(?<") == std::string_view::npos &&
      pattern.find("\\C") == std::string_view::npos) {
    return compile(pattern);
  }
  const std::optional<std::string> translated = goRegexpToRE2(pattern);
  if (!translated) return errors::make("invalid escape sequence: `\\C`");
  return compile(*translated);
}

}  // namespace

re2::RE2::Options goRegexpOptions() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

Result<std::shared_ptr<const re2::RE2>> compileGoRegexp(std::string_view pattern) {
  return inRE2(pattern, [](std::string_view text) -> Result<std::shared_ptr<const re2::RE2>> {
    auto re = sharedRegexp(text, goRegexpOptions());
    if (!re->ok()) return errors::make(re->error());
    return re;
  });
}

Result<std::unique_ptr<const re2::RE2>> compileGoRegexpOnce(std::string_view pattern) {
  return inRE2(pattern, [](std::string_view text) -> Result<std::unique_ptr<const re2::RE2>> {
    std::unique_ptr<const re2::RE2> re;
    {
      // RE2 is not built for exceptions: a refusal inside its compiler would leak what it made.
      memory::UnrefusedScope unrefused;
      re = std::make_unique<const re2::RE2>(re2::StringPiece(text.data(), text.size()),
                                            goRegexpOptions());
    }
    if (!re->ok()) return errors::make(re->error());
    return re;
  });
}

std::shared_ptr<const re2::RE2::Set> goRegexpSet(const std::vector<const re2::RE2*>& compiled,
                                                 re2::RE2::Anchor anchor) {
  std::vector<std::string> patterns;
  patterns.reserve(compiled.size());
  for (const re2::RE2* re : compiled) patterns.push_back(re->pattern());
  return sharedRegexpSet(patterns, goRegexpOptions(), anchor);
}

}  // namespace platform::strings
