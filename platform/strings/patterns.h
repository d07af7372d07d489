// Compiled RE2 patterns and pattern sets shared through the process-wide CompiledCache: each copy
// handed out is used by its holder alone until dropped, then goes back for the next holder, so a
// processor built for every request does not compile its patterns again.
#pragma once

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"

namespace platform::strings {

// A compiled copy of `pattern` with `options`, never null. A pattern that does not compile comes
// back uncached with ok() false, its error() telling why.
std::shared_ptr<const re2::RE2> sharedRegexp(std::string_view pattern,
                                             const re2::RE2::Options& options);

// The patterns compiled together as one set with `options` and `anchor`, each at its index in
// `patterns`; nullptr when one of them does not compile or the set cannot be built.
std::shared_ptr<const re2::RE2::Set> sharedRegexpSet(const std::vector<std::string>& patterns,
                                                     const re2::RE2::Options& options,
                                                     re2::RE2::Anchor anchor);

// RE2's matches, the ones to use: each runs in a memory::UnrefusedScope. A match builds its
// automaton's states as it goes, allocating, and is not made to be left by an exception: a
// request's budget refusing one of those allocations would leak what the match had built and could
// leave the shared compiled pattern broken. What the match takes is still counted, and the request
// past its hard stop is refused at its next allocation outside.
template <class... A>
inline bool partialMatch(re2::StringPiece text, const re2::RE2& re, A&&... groups) {
  memory::UnrefusedScope scope;
  return re2::RE2::PartialMatch(text, re, std::forward<A>(groups)...);
}
template <class... A>
inline bool fullMatch(re2::StringPiece text, const re2::RE2& re, A&&... groups) {
  memory::UnrefusedScope scope;
  return re2::RE2::FullMatch(text, re, std::forward<A>(groups)...);
}
// re.Match(text, start, end, anchor, groups, n).
inline bool match(const re2::RE2& re, re2::StringPiece text, size_t start, size_t end,
                  re2::RE2::Anchor anchor, re2::StringPiece* groups, int n) {
  memory::UnrefusedScope scope;
  return re.Match(text, start, end, anchor, groups, n);
}
// set.Match(text, hits, info): the indices of the set's patterns that match, into `hits` (when not
// null).
inline bool match(const re2::RE2::Set& set, re2::StringPiece text, std::vector<int>* hits,
                  re2::RE2::Set::ErrorInfo* info = nullptr) {
  memory::UnrefusedScope scope;
  return set.Match(text, hits, info);
}

// Bounds a search that cannot be interrupted, before it starts: RE2 runs in linear time, but one
// whose DFA gives out (`[ab]*a[ab]{300}c` over a long text) steps every instruction of its program
// at every byte. A search of `re` over `textBytes` bytes for `request` is let through when its
// worst case (bytes times program size, at the slowest step measured) ends before the request's
// deadline. Otherwise the request cannot be answered in time: it is ended at once as if its
// deadline had passed, and errDeadlineExceeded comes back, so that every step after the search
// stops as it would at the deadline. A request already done gives its error; no request (nullptr)
// or one without a deadline lets every search through. Small searches are let through without a
// look at the clock until those of the thread add up to about 10 ms at worst.
inline Error checkSearch(const RequestContext* request, const re2::RE2& re, size_t textBytes);

namespace internal {
// The worst-case steps (bytes times instructions) that searches on this thread have taken since
// the last look at a request, and how many they may take before the next.
extern constinit thread_local uint64_t uncheckedSteps;
inline constexpr uint64_t kUncheckedSteps = uint64_t{1} << 20;
// The look itself, for a search of `steps`.
Error lookBeforeSearch(const RequestContext& request, uint64_t steps);
}  // namespace internal

inline Error checkSearch(const RequestContext* request, const re2::RE2& re, size_t textBytes) {
  if (request == nullptr) return {};
  const uint64_t steps =
      (uint64_t{textBytes} + 1) * static_cast<uint64_t>(std::max(re.ProgramSize(), 1));
  internal::uncheckedSteps += steps;
  if (internal::uncheckedSteps < internal::kUncheckedSteps) return {};
  return internal::lookBeforeSearch(*request, steps);
}

// The text every match of `re` begins with, as far as its pattern says so plainly: the leading
// literal characters, less the last one when a quantifier that may leave it out follows (`ab*`
// gives "a", `ab+` gives "ab"). Empty when nothing is told: a pattern with a `|` anywhere, one that
// begins with a special character (a flag group, an anchor, a class, an escape), or one compiled
// case-insensitively or as Latin-1. A search may pass over a text that does not hold it.
std::string_view requiredPrefix(const re2::RE2& re);

// A range of byte values, from `low` to `high` (every byte by default).
struct ByteRange {
  unsigned char low = 0;
  unsigned char high = 0xFF;
  bool all() const { return low == 0 && high == 0xFF; }
  bool holds(unsigned char c) const { return static_cast<unsigned char>(c - low) <= high - low; }
};

// The bytes every match of `re` begins with, whatever precedes it: RE2's range of the texts that
// match from where a match begins, asked for each kind of character that may come before it (none,
// a word character, another one, a line's end), as the assertions at a match's start (`\b`, `^`)
// see it. Every byte when nothing is told: a match may be empty, the pattern is a literal text or
// holds a `\Q` quote, or RE2 tells no range. It compiles the pattern again for each kind: read it
// from the pattern's screen (PatternScreen::firstBytes), which makes it once.
ByteRange firstBytes(const re2::RE2& re);

// A pattern that is a literal text and then one class of ASCII characters repeated greedily,
// read from the pattern's text: "/user/\d+", "s-[0-9]+", "id=[0-9a-f]{8,16}", "[a-z]+". Its
// leftmost match is a search for the text and a run over the class, found without the regex engine,
// whose setting up costs most of a short text's search. Only a pattern compiled with the default
// options (case-sensitive, UTF-8, Perl syntax, leftmost-first) is read; a class is `\d`, `\w`,
// `\s` or a bracketed list of printable ASCII characters, ranges and those escapes (not negated);
// the quantifier is `+`, `*` or a count (`{n}`, `{n,}`, `{n,m}`) with nothing after it; a pattern
// of only the class repeats it at least once. Any other pattern has no plan.
class LiteralThenRun {
 public:
  static std::optional<LiteralThenRun> of(const re2::RE2& re);

  // The leftmost match that begins at `from` or after it (only at `from` when `anchored`), as
  // re.Match(text, from, text.size(), UNANCHORED or ANCHOR_START) finds it: [begin, end).
  bool find(std::string_view text, size_t from, bool anchored, size_t& begin, size_t& end) const;

 private:
  LiteralThenRun() = default;
  // The run of class bytes at `at`, at most max_ long.
  size_t runAt(std::string_view text, size_t at) const {
    size_t i = at;
    while (i < text.size() && i - at < max_ && in_[static_cast<unsigned char>(text[i])]) ++i;
    return i - at;
  }

  std::string literal_;
  std::array<bool, 256> in_{};
  size_t min_ = 1;
  size_t max_ = SIZE_MAX;
};

// The leftmost match of `re` in `text` that begins at `from` or after, as re.Match(text, from,
// text.size(), UNANCHORED, groups, n) finds it (the text before `from` is its context). `prefix`
// is requiredPrefix(re), `first` firstBytes(re), read once by the caller. No match begins before
// the prefix's first occurrence, or before the first byte in `first` when there is no prefix: a
// search anchored there (one pass, where an unanchored search takes a second, backwards, to find
// where the match began) finds the match when one begins there, and only otherwise does the
// unanchored search run, from the next place a match may begin after it. The two read the rest of
// the text twice at most: a bound on the search (checkSearch) weighs twice the bytes then
// (leftmostPasses).
// With `run`, the pattern's LiteralThenRun (PatternScreen::run), the match is the plan's.
bool leftmostMatch(const re2::RE2& re, std::string_view prefix, ByteRange first,
                   std::string_view text, size_t from, re2::StringPiece* groups, int n,
                   const LiteralThenRun* run = nullptr);
// The passes over the text that leftmostMatch makes at most with `prefix` and `first`.
inline size_t leftmostPasses(std::string_view prefix, ByteRange first) {
  return prefix.empty() && first.all() ? 1 : 2;
}

// Whether every match of `re` is exactly its required prefix: the pattern is one literal text, and
// an unanchored search is a search for that text.
bool isLiteral(const re2::RE2& re);

// A set of bytes as the screens see them, in one word: each lower-case letter, digit and most
// punctuation characters have a bit of their own; a few pairs of punctuation characters share one
// ("()", "[]", "{}", "<>", "'`", "^~", "!?"), so do the control characters and DEL, and so do all
// bytes past ASCII. An upper-case letter is its lower-case one.
using ByteClasses = uint64_t;
namespace internal {
inline constexpr int kPastAsciiClass = 63;
struct ByteClassTable {
  ByteClasses of[256];
  constexpr ByteClassTable() : of() {
    int next = 0;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = ByteClasses{1} << next++;
    for (int c = '0'; c <= '9'; ++c) of[c] = ByteClasses{1} << next++;
    of[' '] = ByteClasses{1} << next++;
    const char* shared[] = {"()", "[]", "{}", "<>", "'`", "^~", "!?"};
    for (const char* pair : shared) {
      of[static_cast<unsigned char>(pair[0])] = of[static_cast<unsigned char>(pair[1])] =
          ByteClasses{1} << next++;
    }
    for (const char c : "\"#$%&*+,-./:;=@\\_|") {
      if (c != 0) of[static_cast<unsigned char>(c)] = ByteClasses{1} << next++;
    }
    const ByteClasses control = ByteClasses{1} << next++;
    for (int c = 0; c < 0x20; ++c) of[c] = control;
    of[0x7F] = control;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = of[c - 'A' + 'a'];
    for (int c = 0x80; c < 0x100; ++c) of[c] = ByteClasses{1} << kPastAsciiClass;
  }
};
inline constexpr ByteClassTable kByteClasses;
}  // namespace internal
inline constexpr ByteClasses byteClass(unsigned char c) { return internal::kByteClasses.of[c]; }

// A text made ready for PatternScreen: the classes of the bytes it holds, read in one pass that
// writes nothing; the count of its digits, and its ASCII lower case in a buffer of its own, each
// made only when a screen asks for it (the classes alone pass over most texts). A text with a byte
// past ASCII is not screened (every screen lets it through but for the digits it must hold): the
// prefilter's literals are in Unicode lower case, and some characters past ASCII fold to ASCII
// ones. The text must outlive the ScreenText.
class ScreenText {
 public:
  explicit ScreenText(std::string_view text);
  // A text whose bytes are known to be of the classes `atMost` at most (those of the text it was
  // made from and of what was put in): screened as if it held each of them, without a pass over
  // it. A screen then passes over fewer texts, never one that holds a match.
  ScreenText(std::string_view text, ByteClasses atMost)
      : text_(text), classes_(atMost), screened_((atMost >> internal::kPastAsciiClass & 1) == 0) {}
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;

  bool screened() const { return screened_; }
  // The length of the text in bytes, screened or not.
  size_t size() const { return text_.size(); }
  // How many ASCII digits the text holds, screened or not (counted once asked for).
  size_t digits() const {
    if (digits_ == kUncounted) digits_ = countDigits();
    return digits_;
  }
  // Whether it holds an ASCII digit.
  bool holdsDigit() const { return (classes_ & kDigitClasses) != 0; }
  // The lower-case text (empty when not screened).
  std::string_view lowered() const;
  // Whether the lower-case text may hold the byte `c`: false only when it does not (it holds no
  // upper-case letter; the bytes of a class go together).
  bool holds(unsigned char c) const {
    return !(c >= 'A' && c <= 'Z') && (classes_ & byteClass(c)) != 0;
  }
  // The classes of its bytes (or of more, see above).
  ByteClasses classes() const { return classes_; }
  // Whether it holds a byte of one of the classes of `set`.
  bool holdsAny(ByteClasses set) const { return (classes_ & set) != 0; }
  // Whether it holds a byte of each class of `set`.
  bool holdsAll(ByteClasses set) const { return (set & ~classes_) == 0; }

 private:
  static constexpr size_t kUncounted = SIZE_MAX;
  static constexpr ByteClasses kDigitClasses = [] {
    ByteClasses set = 0;
    for (int c = '0'; c <= '9'; ++c) set |= byteClass(static_cast<unsigned char>(c));
    return set;
  }();
  size_t countDigits() const;

  std::string_view text_;
  ByteClasses classes_ = 0;  // of the bytes of the text
  mutable size_t digits_ = kUncounted;
  bool screened_ = true;
  // The lower-case text once asked for.
  mutable bool lowerMade_ = false;
  mutable std::string_view lowered_;
  mutable char small_[128];
  mutable std::string large_;
};

// A cheap and exact test that a text holds no match of a pattern, run before its search: RE2's
// prefilter tells literal texts (atoms) of which any match of the pattern holds some in lower
// case. A text is passed over when it lacks an atom that every match holds (the "/user/" of
// `/user/[0-9]+`), or holds none of the others where a match needs one of them too. A pattern the
// prefilter tells nothing of (one that matches the empty text, or `[0-9]+`) lets every text
// through.
class PatternScreen {
 public:
  // The screen of `re` (never null), built once for each pattern text and options and shared: it
  // never changes.
  static std::shared_ptr<const PatternScreen> of(const re2::RE2& re);

  // False only when no match of the pattern lies in the text, or in its part from `from` on (a
  // search from `from` then finds none, whatever precedes it). The length and the bytes of the
  // whole text are looked at first, here; the lower-case text only when they let it through.
  bool mayMatch(const ScreenText& text, size_t from = 0) const {
    const size_t rest = from < text.size() ? text.size() - from : 0;
    if (rest < minLength_) return false;
    if (minDigits_ > 0 && !text.holdsDigit()) return false;
    if (atoms_.empty() || !text.screened()) return enoughDigits(text);
    if (!text.holdsAll(requiredClasses_)) return false;
    if (!any_.empty() && !text.holdsAny(anyFirst_)) return false;
    return enoughDigits(text) && mayMatchLowered(text, from);
  }
  // Whether every text gets through.
  bool passesAll() const { return atoms_.empty() && minLength_ == 0 && minDigits_ == 0; }
  // The characters every match holds at least (so many bytes at least); 0 when not told.
  size_t minLength() const { return minLength_; }
  // The ASCII digits every match holds at least (`[0-9]{4}` four); 0 when not told.
  size_t minDigits() const { return minDigits_; }
  // The bytes every match begins with (strings::firstBytes).
  ByteRange firstBytes() const { return firstBytes_; }
  // The pattern as a literal text and a class repeated (LiteralThenRun); null when it is not one.
  const LiteralThenRun* run() const { return run_ ? &*run_ : nullptr; }
  // The lower-case texts of which a match holds one at least; empty for passesAll.
  const std::vector<std::string>& atoms() const { return atoms_; }
  // Those of them that every match holds.
  const std::vector<std::string>& required() const { return required_; }
  // Adds to `set` classes of bytes of which a text that gets through holds one; false, and `set`
  // untouched, when no atom is told.
  bool addNeededBytes(ByteClasses& set) const;

 private:
  // mayMatch past the bytes: the atoms looked for in the lower-case text.
  bool mayMatchLowered(const ScreenText& text, size_t from) const;
  // Whether the text holds the digits every match does (those of the whole text bound those from
  // any place on); counted only for a pattern that needs more than one.
  bool enoughDigits(const ScreenText& text) const {
    return minDigits_ <= 1 || text.digits() >= minDigits_;
  }

  size_t minLength_ = 0;
  size_t minDigits_ = 0;
  ByteRange firstBytes_;
  std::optional<LiteralThenRun> run_;
  std::vector<std::string> atoms_;
  std::vector<std::string> required_;
  // Atoms of which a match holds one besides the required ones (empty: no such condition).
  std::vector<std::string> any_;
  // The first bytes of the atoms of any_, and their classes: a text that gets through holds one.
  std::string anyBytes_;
  ByteClasses anyFirst_ = 0;
  // Whether every atom of any_ is one byte, and whether, besides, each has a class of its own (a
  // text that holds one of the classes then holds one of the atoms).
  bool bytesOnly_ = false;
  bool bytesExact_ = false;
  // Whether the classes the whole text holds tell all that the atoms do: every atom is one byte
  // with a class of its own.
  bool classesExact_ = false;
  // The classes of every byte of the required atoms: a text that gets through holds them all.
  ByteClasses requiredClasses_ = 0;
};

// Pattern texts the single-pattern cache holds right now.
size_t cachedRegexps();

}  // namespace platform::strings
