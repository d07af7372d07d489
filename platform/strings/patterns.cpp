#include "platform/strings/patterns.h"

#include <absl/strings/str_cat.h>

#include <optional>
#include <string>

#include "platform/strings/compiled_cache.h"

namespace platform::strings {

namespace {

// Never destroyed: copies may come back from threads that outlive static destruction.
CompiledCache<re2::RE2>& regexpCache() {
  static auto* cache = new CompiledCache<re2::RE2>;
  return *cache;
}
CompiledCache<re2::RE2::Set>& setCache() {
  static auto* cache = new CompiledCache<re2::RE2::Set>;
  return *cache;
}

// Every setting that changes what a pattern compiles to, so that one text compiled two ways gives
// two keys.
std::string optionsKey(const re2::RE2::Options& o) {
  return absl::StrCat(static_cast<int>(o.encoding()), o.posix_syntax(), o.longest_match(),
                      o.log_errors(), o.literal(), o.never_nl(), o.dot_nl(), o.never_capture(),
                      o.case_sensitive(), o.perl_classes(), o.word_boundary(), o.one_line(), ":",
                      o.max_mem(), ":");
}

// The characters that are not themselves in a pattern (outside a class).
bool isSpecial(char c) {
  switch (c) {
    case '\\':
    case '.':
    case '+':
    case '*':
    case '?':
    case '(':
    case ')':
    case '|':
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '$':
      return true;
    default:
      return false;
  }
}

// The length of the leading literal run of `re`'s pattern, and whether a quantifier follows it.
struct LiteralRun {
  size_t length = 0;
  char next = 0;  // the special character after the run, 0 at the end of the pattern
};

std::optional<LiteralRun> literalRun(const re2::RE2& re) {
  const auto& o = re.options();
  if (!o.case_sensitive() || o.encoding() != re2::RE2::Options::EncodingUTF8) return std::nullopt;
  const std::string& p = re.pattern();
  if (o.literal()) return LiteralRun{p.size(), 0};
  if (p.find('|') != std::string::npos) return std::nullopt;
  LiteralRun run;
  while (run.length < p.size() && !isSpecial(p[run.length])) ++run.length;
  if (run.length < p.size()) run.next = p[run.length];
  return run;
}

}  // namespace

std::string_view requiredPrefix(const re2::RE2& re) {
  const auto run = literalRun(re);
  if (!run) return {};
  std::string_view prefix(re.pattern().data(), run->length);
  if (run->next == '*' || run->next == '?' || run->next == '{') {
    // The quantifier may leave out the last character (all of its bytes).
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) {
      prefix.remove_suffix(1);
    }
    if (!prefix.empty()) prefix.remove_suffix(1);
  }
  return prefix;
}

bool isLiteral(const re2::RE2& re) {
  const auto run = literalRun(re);
  return run && run->length > 0 && run->length == re.pattern().size();
}

std::shared_ptr<const re2::RE2> sharedRegexp(std::string_view pattern,
                                             const re2::RE2::Options& options) {
  std::unique_ptr<re2::RE2> failed;
  auto re =
      regexpCache().take(optionsKey(options).append(pattern), [&]() -> std::unique_ptr<re2::RE2> {
        auto r =
            std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
        if (r->ok()) return r;
        failed = std::move(r);
        return nullptr;
      });
  if (re) return re;
  return std::shared_ptr<const re2::RE2>(std::move(failed));
}

std::shared_ptr<const re2::RE2::Set> sharedRegexpSet(const std::vector<std::string>& patterns,
                                                     const re2::RE2::Options& options,
                                                     re2::RE2::Anchor anchor) {
  // Each text after its length, so that no two lists give one key.
  std::string key = absl::StrCat(optionsKey(options), static_cast<int>(anchor), ":");
  for (const auto& p : patterns) absl::StrAppend(&key, p.size(), ":", p);
  return setCache().take(key, [&]() -> std::unique_ptr<re2::RE2::Set> {
    auto set = std::make_unique<re2::RE2::Set>(options, anchor);
    for (const auto& p : patterns) {
      if (set->Add(p, nullptr) < 0) return nullptr;
    }
    if (!set->Compile()) return nullptr;
    return set;
  });
}

size_t cachedRegexps() { return regexpCache().texts(); }

}  // namespace platform::strings
