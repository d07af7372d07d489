#include "platform/strings/patterns.h"

#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <re2/filtered_re2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/memory/unrefused.h"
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

// The characters every match of a pattern (RE2's syntax with its Perl extensions) holds at least,
// read from its text: each character, class, "." or escape that stands for one counts one, an
// alternation its shortest branch, a repetition its least count; anchors, word boundaries and
// flag groups count nothing. A construct it does not know gives up: the answer is then 0. Beside
// the characters, the ASCII digits every match holds at least: a digit, "\d", or a class of digits
// alone ("[0-9]", "[1-9\d]") counts one, the rest none.
struct Least {
  size_t chars = 0;
  size_t digits = 0;
};

class MinLength {
 public:
  static Least of(std::string_view pattern) {
    MinLength m(pattern);
    const Least n = m.alternation();
    return m.ok_ && m.i_ == pattern.size() ? n : Least{};
  }

 private:
  static constexpr size_t kMax = size_t{1} << 20;
  explicit MinLength(std::string_view p) : p_(p) {}

  bool more() const { return ok_ && i_ < p_.size(); }
  char peek() const { return p_[i_]; }
  Least fail() {
    ok_ = false;
    return {};
  }
  static Least one(bool isDigit) { return {1, isDigit ? size_t{1} : 0}; }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Each count its least over the branches (each alone is a bound).
  Least alternation() {
    Least best = concatenation();
    while (more() && peek() == '|') {
      ++i_;
      const Least n = concatenation();
      best.chars = std::min(best.chars, n.chars);
      best.digits = std::min(best.digits, n.digits);
    }
    return best;
  }

  Least concatenation() {
    Least total;
    while (more() && peek() != '|' && peek() != ')') {
      Least n = atom();
      if (!ok_) return {};
      while (more()) {
        const char c = peek();
        if (c == '*' || c == '?') {
          ++i_;
          n = {};
        } else if (c == '+') {
          ++i_;
        } else if (c == '{') {
          size_t lo = 0;
          if (!repeat(&lo)) break;  // a "{" that is no repetition is a character of its own
          n.chars = std::min(kMax, n.chars * lo);
          n.digits = std::min(kMax, n.digits * lo);
        } else {
          break;
        }
        if (more() && peek() == '?') ++i_;  // the non-greedy form
      }
      total.chars = std::min(kMax, total.chars + n.chars);
      total.digits = std::min(kMax, total.digits + n.digits);
    }
    return total;
  }

  // "{n}", "{n,}" or "{n,m}" at i_: its least count, i_ past it; false (i_ kept) for anything else.
  bool repeat(size_t* lo) {
    size_t j = i_ + 1;
    size_t n = 0;
    const size_t start = j;
    while (j < p_.size() && digit(p_[j])) n = std::min(kMax, n * 10 + (p_[j++] - '0'));
    if (j == start) return false;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      while (j < p_.size() && digit(p_[j])) ++j;
    }
    if (j >= p_.size() || p_[j] != '}') return false;
    i_ = j + 1;
    *lo = n;
    return true;
  }

  // Past "{...}" at i_ (as in \x{41} or \p{Greek}).
  void braces() {
    const size_t close = p_.find('}', i_);
    if (close == std::string_view::npos) {
      ok_ = false;
      return;
    }
    i_ = close + 1;
  }

  // One escape after its backslash (i_ at the letter): the characters it stands for (0 or 1).
  Least escape() {
    if (!more()) return fail();
    const char c = p_[i_++];
    switch (c) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return {};
      case 'd':
        return one(true);
      case 'p':
      case 'P':
        if (more() && peek() == '{') {
          braces();
        } else if (more()) {
          ++i_;
        }
        return one(false);
      case 'x':
        if (more() && peek() == '{') {
          braces();
        } else {
          i_ += 2;
          if (i_ > p_.size()) return fail();
        }
        return one(false);
      case 'C':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
      case 'a':
      case 'f':
      case 't':
      case 'n':
      case 'r':
      case 'v':
        return one(false);
      default:
        break;
    }
    if (c >= '0' && c <= '7') {
      for (int k = 0; k < 2 && more() && peek() >= '0' && peek() <= '7'; ++k) ++i_;
      return one(false);
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) return one(false);  // an escaped punctuation character
    return fail();
  }

  // A class, i_ just past its "[": one character, a digit when the class holds digits alone (not
  // negated, each item a digit, a range of digits or "\d").
  Least cls() {
    bool digits = true;
    if (more() && peek() == '^') {
      ++i_;
      digits = false;
    }
    if (more() && peek() == ']') {
      ++i_;
      digits = false;
    }
    const size_t first = i_;
    while (more() && peek() != ']') {
      if (peek() == '\\') {
        digits = digits && i_ + 1 < p_.size() && p_[i_ + 1] == 'd';
        i_ += 2;
        if (i_ <= p_.size() && (p_[i_ - 1] == 'x' || p_[i_ - 1] == 'p' || p_[i_ - 1] == 'P') &&
            i_ < p_.size() && p_[i_] == '{') {
          braces();
        }
      } else if (peek() == '[' && i_ + 1 < p_.size() && p_[i_ + 1] == ':') {
        const size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return fail();
        i_ = close + 2;
        digits = false;
      } else if (digit(peek())) {
        ++i_;
        // A range "a-b" of digits (a "-" before the "]" is a character of its own).
        if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
          digits = digits && digit(p_[i_ + 1]);
          i_ += 2;
        }
      } else {
        ++i_;
        digits = false;
      }
    }
    if (!more()) return fail();
    ++i_;  // the "]"
    return one(digits && i_ - 1 > first);
  }

  // A group, i_ just past its "(".
  Least group() {
    if (more() && peek() == '?') {
      ++i_;
      if (more() && peek() == 'P') ++i_;
      if (more() && peek() == '<') {
        const size_t close = p_.find('>', i_);
        if (close == std::string_view::npos) return fail();
        i_ = close + 1;
      } else {
        while (more() && (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '-')) {
          ++i_;
        }
        if (!more()) return fail();
        if (peek() == ')') {  // flags alone: nothing to match
          ++i_;
          return {};
        }
        if (peek() != ':') return fail();
        ++i_;
      }
    }
    const Least n = alternation();
    if (!more() || peek() != ')') return fail();
    ++i_;
    return n;
  }

  Least atom() {
    const char c = p_[i_++];
    switch (c) {
      case '(':
        return group();
      case '[':
        return cls();
      case '\\':
        return escape();
      case '.':
        return one(false);
      case '^':
      case '$':
        return {};
      case '*':
      case '+':
      case '?':
        return fail();
      default:
        break;
    }
    // One character, all its bytes.
    while (more() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++i_;
    return one(digit(c));
  }

  std::string_view p_;
  size_t i_ = 0;
  bool ok_ = true;
};

// Whether no other byte a lower-case text may hold shares the class of `c`.
bool ownClass(unsigned char c) {
  for (int b = 0; b < 0x100; ++b) {
    if (b != c && !(b >= 'A' && b <= 'Z') &&
        byteClass(static_cast<unsigned char>(b)) == byteClass(c))
      return false;
  }
  return true;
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

ByteRange firstBytes(const re2::RE2& re) {
  const re2::RE2::Options& o = re.options();
  if (!re.ok() || o.literal() || re.pattern().find("\\Q") != std::string::npos) return {};
  // The probes compile and search as sharedRegexp's patterns do: unrefused.
  memory::UnrefusedScope unrefused;
  // The kinds of character before and after a place that the assertions tell apart: none (the
  // text's start or end), a word character, another one, a line's end.
  constexpr std::string_view kKinds[] = {"", "_", " ", "\n"};
  for (const std::string_view before : kKinds) {
    for (const std::string_view after : kKinds) {
      const std::string text = std::string(before) + std::string(after);
      if (re.Match(text, before.size(), before.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0)) {
        return {};  // an empty match
      }
    }
  }
  ByteRange range{0xFF, 0};
  for (const std::string_view before : kKinds) {
    // The texts matching `before` and then the pattern begin with `before`; the byte after it
    // begins the pattern's match.
    std::unique_ptr<re2::RE2> probe;
    if (!before.empty()) {
      probe = std::make_unique<re2::RE2>(std::string(before) + "(?:" + re.pattern() + ")", o);
      if (!probe->ok()) return {};
    }
    std::string min;
    std::string max;
    const size_t at = before.size();
    if (!(probe ? *probe : re).PossibleMatchRange(&min, &max, static_cast<int>(at) + 2)) return {};
    // The least text is `before` alone only where no match begins after it (none is empty).
    if (min.size() <= at) continue;
    if (std::string_view(min).substr(0, at) != before) return {};
    const auto low = static_cast<unsigned char>(min[at]);
    const auto high = max.size() > at && std::string_view(max).substr(0, at) == before
                          ? static_cast<unsigned char>(max[at])
                          : static_cast<unsigned char>(0xFF);
    range.low = std::min(range.low, low);
    range.high = std::max(range.high, high);
  }
  return range;
}

namespace {

// The first place from `from` on whose byte is in `first`, or npos: sixteen bytes at a time, a
// byte less the range's low end being in the range when it is at most the range's span.
size_t nextStart(std::string_view text, size_t from, ByteRange first) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(first.low));
  const __m128i span = _mm_set1_epi8(static_cast<char>(first.high - first.low));
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i shifted =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), low);
    const auto held = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted)));
    if (held != 0) return i + static_cast<size_t>(__builtin_ctz(held));
  }
#endif
  for (; i < text.size(); ++i) {
    if (first.holds(static_cast<unsigned char>(text[i]))) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool leftmostMatch(const re2::RE2& re, std::string_view prefix, ByteRange first,
                   std::string_view text, size_t from, re2::StringPiece* groups, int n,
                   const LiteralThenRun* run) {
  if (run != nullptr && n >= 1) {
    size_t begin = 0;
    size_t end = 0;
    if (!run->find(text, from, false, begin, end)) return false;
    groups[0] = re2::StringPiece(text.data() + begin, end - begin);
    // The plan's patterns capture nothing.
    for (int g = 1; g < n; ++g) groups[g] = re2::StringPiece();
    return true;
  }
  const re2::StringPiece src(text.data(), text.size());
  if (!prefix.empty()) {
    const size_t at = text.find(prefix, from);
    if (at == std::string_view::npos) return false;
    if (match(re, src, at, text.size(), re2::RE2::ANCHOR_START, groups, n)) return true;
    from = text.find(prefix, at + 1);
    if (from == std::string_view::npos) return false;
  } else if (!first.all()) {
    const size_t at = nextStart(text, from, first);
    if (at == std::string_view::npos) return false;
    if (match(re, src, at, text.size(), re2::RE2::ANCHOR_START, groups, n)) return true;
    from = nextStart(text, at + 1, first);
    if (from == std::string_view::npos) return false;
  }
  return match(re, src, from, text.size(), re2::RE2::UNANCHORED, groups, n);
}

bool isLiteral(const re2::RE2& re) {
  const auto run = literalRun(re);
  return run && run->length > 0 && run->length == re.pattern().size();
}

namespace {

// Reads a LiteralThenRun's class and quantifier from a pattern's text, after its literal run.
class RunReader {
 public:
  explicit RunReader(std::string_view p) : p_(p) {}

  // The class's bytes into `in`; false when the text there is not one this reader knows.
  bool readClass(std::array<bool, 256>& in) {
    if (take('\\')) return perlClass(in);
    if (!take('[')) return false;
    if (peek() == '^' || peek() == ']') return false;  // negated, or a ']' that is a member
    for (bool first = true; !take(']'); first = false) {
      if (i_ >= p_.size()) return false;
      if (take('\\')) {
        if (i_ >= p_.size()) return false;
        const char c = p_[i_];
        if (c == 'd' || c == 'w' || c == 's') {
          if (!perlClass(in)) return false;
        } else if (std::ispunct(static_cast<unsigned char>(c))) {
          in[static_cast<unsigned char>(c)] = true;
          ++i_;
        } else {
          return false;
        }
        continue;
      }
      const char low = p_[i_++];
      if (!member(low)) return false;
      // A '-' stands for itself first and last; elsewhere it makes a range.
      if (low == '-' && !first && peek() != ']') return false;
      if (peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        const char high = p_[i_ + 1];
        if (!member(high) || high == '-' || high < low) return false;
        for (int c = low; c <= high; ++c) in[static_cast<unsigned char>(c)] = true;
        i_ += 2;
        continue;
      }
      in[static_cast<unsigned char>(low)] = true;
    }
    return true;
  }

  // The quantifier's counts, which must end the pattern; false when there is none or more follows.
  bool readQuantifier(size_t& min, size_t& max) {
    if (take('+')) {
      min = 1;
      max = SIZE_MAX;
    } else if (take('*')) {
      min = 0;
      max = SIZE_MAX;
    } else if (take('{')) {
      if (!number(min)) return false;
      max = min;
      if (take(',')) {
        max = SIZE_MAX;
        if (peek() != '}' && !number(max)) return false;
      }
      if (!take('}') || max < min) return false;
    } else {
      return false;
    }
    return i_ == p_.size();
  }

 private:
  char peek() const { return i_ < p_.size() ? p_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c || i_ >= p_.size()) return false;
    ++i_;
    return true;
  }
  // A printable ASCII character that stands for itself in a class.
  static bool member(char c) { return c >= 0x20 && c <= 0x7E && c != '\\' && c != '[' && c != ']'; }
  // RE2's \d, \w and \s (ASCII only), the letter at i_.
  bool perlClass(std::array<bool, 256>& in) {
    const char c = peek();
    ++i_;
    const auto set = [&](int low, int high) {
      for (int b = low; b <= high; ++b) in[static_cast<size_t>(b)] = true;
    };
    switch (c) {
      case 'd':
        set('0', '9');
        return true;
      case 'w':
        set('0', '9');
        set('A', 'Z');
        set('a', 'z');
        set('_', '_');
        return true;
      case 's':
        for (char b : {'\t', '\n', '\f', '\r', ' '}) in[static_cast<unsigned char>(b)] = true;
        return true;
      default:
        return false;
    }
  }
  bool number(size_t& n) {
    const size_t start = i_;
    n = 0;
    while (i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '9' && i_ - start < 4) {
      n = n * 10 + static_cast<size_t>(p_[i_++] - '0');
    }
    return i_ > start && (i_ >= p_.size() || p_[i_] < '0' || p_[i_] > '9');
  }

  std::string_view p_;
  size_t i_ = 0;
};

}  // namespace

std::optional<LiteralThenRun> LiteralThenRun::of(const re2::RE2& re) {
  const re2::RE2::Options& o = re.options();
  if (!re.ok() || o.literal() || o.posix_syntax() || o.longest_match() || o.never_nl()) {
    return std::nullopt;
  }
  const auto run = literalRun(re);
  if (!run) return std::nullopt;
  const std::string& pattern = re.pattern();
  LiteralThenRun plan;
  plan.literal_ = pattern.substr(0, run->length);
  RunReader reader(std::string_view(pattern).substr(run->length));
  if (!reader.readClass(plan.in_) || !reader.readQuantifier(plan.min_, plan.max_)) {
    return std::nullopt;
  }
  // A pattern of the class alone that may match nothing is left to the engine (empty matches).
  if (plan.literal_.empty() && plan.min_ == 0) return std::nullopt;
  return plan;
}

bool LiteralThenRun::find(std::string_view text, size_t from, bool anchored, size_t& begin,
                          size_t& end) const {
  if (from > text.size()) return false;
  if (literal_.empty()) {
    // A match begins at the first class byte whose run is long enough; a shorter run is passed
    // whole, as a match beginning inside it would be shorter still.
    for (size_t at = from; at < text.size();) {
      const size_t n = runAt(text, at);
      if (n >= min_) {
        begin = at;
        end = at + n;
        return true;
      }
      if (anchored) return false;
      at += std::max<size_t>(n, 1);
    }
    return false;
  }
  for (size_t at = from;; ++at) {
    if (anchored) {
      if (text.substr(from).substr(0, literal_.size()) != literal_) return false;
    } else {
      at = text.find(literal_, at);
      if (at == std::string_view::npos) return false;
    }
    const size_t n = runAt(text, at + literal_.size());
    if (n >= min_) {
      begin = at;
      end = at + literal_.size() + n;
      return true;
    }
    if (anchored) return false;
  }
}

std::shared_ptr<const re2::RE2> sharedRegexp(std::string_view pattern,
                                             const re2::RE2::Options& options) {
  std::unique_ptr<re2::RE2> failed;
  auto re =
      regexpCache().take(optionsKey(options).append(pattern), [&]() -> std::unique_ptr<re2::RE2> {
        // RE2 is not built for exceptions: a refusal inside its compiler would leak what it made.
        memory::UnrefusedScope unrefused;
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
    memory::UnrefusedScope unrefused;
    auto set = std::make_unique<re2::RE2::Set>(options, anchor);
    for (const auto& p : patterns) {
      if (set->Add(p, nullptr) < 0) return nullptr;
    }
    if (!set->Compile()) return nullptr;
    return set;
  });
}

ScreenText::ScreenText(std::string_view text) : text_(text) {
  // Four bytes at a time into two words, so that the loop carries no chain from byte to byte.
  ByteClasses a = 0;
  ByteClasses b = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (; end - p >= 4; p += 4) {
    a |= byteClass(p[0]) | byteClass(p[1]);
    b |= byteClass(p[2]) | byteClass(p[3]);
  }
  for (; p != end; ++p) a |= byteClass(*p);
  classes_ = a | b;
  screened_ = (classes_ >> internal::kPastAsciiClass & 1) == 0;
}

size_t ScreenText::countDigits() const {
  // Eight bytes at a time: of each byte, with its top bit cleared, adding 0x50 sets the top bit
  // from '0' on and adding 0x46 from past '9' on; a digit is a byte between whose own top bit is
  // clear.
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = kOnes * 0x80;
  size_t n = 0;
  size_t i = 0;
  for (; i + 8 <= text_.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, text_.data() + i, 8);
    const uint64_t low = x & ~kTops;
    const uint64_t fromZero = low + kOnes * (0x80 - '0');
    const uint64_t pastNine = low + kOnes * (0x80 - '9' - 1);
    // One bit a digit at the bottom of its byte, summed into the top byte.
    const uint64_t digits = (fromZero & ~pastNine & ~x & kTops) >> 7;
    n += static_cast<size_t>((digits * kOnes) >> 56);
  }
  for (; i < text_.size(); ++i) n += static_cast<unsigned char>(text_[i] - '0') < 10 ? 1 : 0;
  return n;
}

std::string_view ScreenText::lowered() const {
  if (!screened_) return {};
  if (!lowerMade_) {
    char* out = small_;
    if (text_.size() > sizeof(small_)) {
      large_.resize(text_.size());
      out = large_.data();
    }
    // Eight bytes at a time: every byte is below 0x80 (the text is screened), so adding to each
    // carries into no other, and the top bit of each sum tells where it stands against 'A' and
    // 'Z'; the upper-case letters get 0x20 added.
    constexpr uint64_t kOnes = 0x0101010101010101;
    size_t i = 0;
    for (; i + 8 <= text_.size(); i += 8) {
      uint64_t x;
      std::memcpy(&x, text_.data() + i, 8);
      const uint64_t fromA = x + kOnes * (0x80 - 'A');
      const uint64_t pastZ = x + kOnes * (0x80 - 'Z' - 1);
      x |= ((fromA ^ pastZ) & kOnes * 0x80) >> 2;
      std::memcpy(out + i, &x, 8);
    }
    for (; i < text_.size(); ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    lowered_ = std::string_view(out, text_.size());
    lowerMade_ = true;
  }
  return lowered_;
}

bool PatternScreen::mayMatchLowered(const ScreenText& text, size_t from) const {
  if (classesExact_ && from == 0) return true;
  const std::string_view lowered = text.lowered();
  const std::string_view t = lowered.substr(std::min(from, lowered.size()));
  for (const std::string& atom : required_) {
    if (t.find(atom) == std::string_view::npos) return false;
  }
  if (any_.empty()) return true;
  if (bytesOnly_) {
    if (bytesExact_ && from == 0) return true;
    return t.find_first_of(anyBytes_) != std::string_view::npos;
  }
  for (const std::string& atom : any_) {
    if (t.find(atom) != std::string_view::npos) return true;
  }
  return false;
}

bool PatternScreen::addNeededBytes(ByteClasses& set) const {
  if (atoms_.empty()) return false;
  if (!required_.empty()) {
    set |= byteClass(static_cast<unsigned char>(required_.front()[0]));
  } else {
    for (const std::string& atom : atoms_) set |= byteClass(static_cast<unsigned char>(atom[0]));
  }
  return true;
}

std::shared_ptr<const PatternScreen> PatternScreen::of(const re2::RE2& re) {
  // Never destroyed, like the caches above; bounded by forgetting every screen when full (a
  // holder keeps its own).
  static auto* mu = new std::mutex;
  static auto* screens = new std::unordered_map<std::string, std::shared_ptr<const PatternScreen>>;
  constexpr size_t kMaxScreens = 1024;
  std::string key = optionsKey(re.options()).append(re.pattern());
  {
    std::lock_guard lock(*mu);
    auto it = screens->find(key);
    if (it != screens->end()) return it->second;
  }
  auto screen = std::make_shared<PatternScreen>();
  // Single characters count as literals too. A pattern screens only when the prefilter holds it
  // back with no literal found: its literals are then those that let it through.
  const auto& o = re.options();
  if (re.ok() && !o.literal() && !o.posix_syntax()) {
    const Least least = MinLength::of(re.pattern());
    screen->minLength_ = least.chars;
    screen->minDigits_ = least.digits;
  }
  screen->firstBytes_ = strings::firstBytes(re);
  screen->run_ = LiteralThenRun::of(re);
  re2::FilteredRE2 filter(1);
  int id = 0;
  if (re.ok() && re.options().encoding() == re2::RE2::Options::EncodingUTF8 &&
      filter.Add(re.pattern(), re.options(), &id) == re2::RE2::NoError) {
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    std::vector<int> passed;
    filter.AllPotentials({}, &passed);
    if (passed.empty() && !atoms.empty()) {
      // The prefilter's condition only grows true with more atoms found: an atom is in every
      // match when all the others together do not let the pattern through.
      std::vector<int> others;
      for (size_t a = 0; a < atoms.size(); ++a) {
        others.clear();
        for (size_t b = 0; b < atoms.size(); ++b) {
          if (b != a) others.push_back(static_cast<int>(b));
        }
        filter.AllPotentials(others, &passed);
        if (passed.empty()) {
          screen->required_.push_back(atoms[a]);
        } else {
          screen->any_.push_back(atoms[a]);
        }
      }
      // Whether the required atoms alone let the pattern through; if not, a match holds one of
      // the others too.
      if (!screen->required_.empty()) {
        others.clear();
        for (size_t a = 0; a < atoms.size(); ++a) {
          if (std::find(screen->required_.begin(), screen->required_.end(), atoms[a]) !=
              screen->required_.end()) {
            others.push_back(static_cast<int>(a));
          }
        }
        filter.AllPotentials(others, &passed);
        if (!passed.empty()) screen->any_.clear();
      }
      for (const std::string& atom : screen->required_) {
        for (const char c : atom)
          screen->requiredClasses_ |= byteClass(static_cast<unsigned char>(c));
      }
      screen->bytesOnly_ = !screen->any_.empty();
      screen->bytesExact_ = true;
      for (const std::string& atom : screen->any_) {
        if (atom.size() != 1) screen->bytesOnly_ = false;
        if (!atom.empty()) {
          const auto c = static_cast<unsigned char>(atom[0]);
          screen->anyFirst_ |= byteClass(c);
          screen->anyBytes_.push_back(static_cast<char>(c));
          if (!ownClass(c)) screen->bytesExact_ = false;
        }
      }
      screen->bytesExact_ = screen->bytesExact_ && screen->bytesOnly_;
      screen->classesExact_ = screen->any_.empty() || screen->bytesExact_;
      for (const std::string& atom : screen->required_) {
        if (atom.size() != 1 || !ownClass(static_cast<unsigned char>(atom[0])))
          screen->classesExact_ = false;
      }
      screen->atoms_ = std::move(atoms);
    }
  }
  std::lock_guard lock(*mu);
  if (screens->size() >= kMaxScreens) screens->clear();
  return screens->try_emplace(std::move(key), std::move(screen)).first->second;
}

size_t cachedRegexps() { return regexpCache().texts(); }

namespace {

// The slowest search step measured, per byte of text and instruction of the program: RE2's NFA
// over `[ab]*a[ab]{300}c` took 8-9 ns on the build machine; a DFA search takes under 1 ns a byte.
constexpr double kWorstNanosPerStep = 10;
}  // namespace

namespace internal {

// Searches of a thread add their worst cases up (kUncheckedSteps, about 10 ms) between two looks
// at a request; the one that passes it looks.
constinit thread_local uint64_t uncheckedSteps = 0;

Error lookBeforeSearch(const RequestContext& request, uint64_t steps) {
  uncheckedSteps = 0;
  if (Error done = request.err()) return done;
  const std::optional<absl::Time> deadline = request.deadline();
  if (!deadline) return {};
  const absl::Duration worst = absl::Nanoseconds(static_cast<double>(steps) * kWorstNanosPerStep);
  if (absl::Now() + worst <= *deadline) return {};
  request.cancel(context::errDeadlineExceeded);
  return request.err();
}

}  // namespace internal

}  // namespace platform::strings
