#include "platform/strings/patterns.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"

namespace platform::strings {
namespace {

re2::RE2::Options quiet() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  return o;
}

TEST(SharedRegexp, OneCopyPerHolderGivenBackWhenDropped) {
  const re2::RE2* held[2] = {};
  {
    auto a = sharedRegexp(R"(id-\d+)", quiet());
    auto b = sharedRegexp(R"(id-\d+)", quiet());
    ASSERT_TRUE(a->ok());
    ASSERT_TRUE(b->ok());
    EXPECT_NE(a.get(), b.get());  // held at once: two copies
    held[0] = a.get();
    held[1] = b.get();
  }
  auto again = sharedRegexp(R"(id-\d+)", quiet());
  EXPECT_TRUE(again.get() == held[0] || again.get() == held[1]);
  EXPECT_TRUE(re2::RE2::FullMatch("id-42", *again));
}

TEST(SharedRegexp, OptionsAreOfTheKey) {
  re2::RE2::Options folded = quiet();
  folded.set_case_sensitive(false);
  auto exact = sharedRegexp("abc", quiet());
  auto anyCase = sharedRegexp("abc", folded);
  EXPECT_FALSE(re2::RE2::FullMatch("ABC", *exact));
  EXPECT_TRUE(re2::RE2::FullMatch("ABC", *anyCase));
  re2::RE2::Options literal = quiet();
  literal.set_literal(true);
  EXPECT_TRUE(re2::RE2::FullMatch("a.c", *sharedRegexp("a.c", literal)));
  EXPECT_FALSE(re2::RE2::FullMatch("abc", *sharedRegexp("a.c", literal)));
}

TEST(SharedRegexp, BadPatternComesBackWithItsError) {
  for (int i = 0; i < 2; ++i) {
    auto bad = sharedRegexp("a(b", quiet());
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->ok());
    EXPECT_EQ(bad->error(), "missing ): a(b");
  }
}

TEST(SharedRegexp, HoldsABoundedNumberOfPatterns) {
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(sharedRegexp(absl::StrCat("x", i, "y"), quiet())->ok());
  EXPECT_LE(cachedRegexps(), 256u);
  EXPECT_GT(cachedRegexps(), 0u);
  // Copies still held when their pattern is dropped stay valid.
  auto held = sharedRegexp("held", quiet());
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(sharedRegexp(absl::StrCat("z", i), quiet())->ok());
  EXPECT_TRUE(re2::RE2::FullMatch("held", *held));
}

TEST(CheckSearch, LetsThroughWhatEndsBeforeTheDeadlineAndEndsTheRequestOtherwise) {
  // A pattern whose DFA gives out over a long a/b text: its NFA steps every instruction at every
  // byte (seconds a megabyte).
  const auto slow = sharedRegexp("[ab]*a[ab]{300}c", quiet());
  const auto small = sharedRegexp("abc", quiet());
  constexpr size_t kLong = size_t{8} << 20;
  const RequestContext cancelled = RequestContext::background().withCancel();
  cancelled.cancel();
  struct Case {
    const char* name;
    std::optional<RequestContext> request;  // none: no request
    const re2::RE2* re;
    size_t textBytes;
    Error want;
    bool endsRequest;
  };
  const Case cases[] = {
      {"no request", std::nullopt, slow.get(), kLong, {}, false},
      {"background", RequestContext::background(), slow.get(), kLong, {}, false},
      {"no deadline", RequestContext::background().withCancel(), slow.get(), kLong, {}, false},
      {"far deadline",
       RequestContext::background().withTimeout(absl::Hours(100)),
       slow.get(),
       kLong,
       {},
       false},
      {"near deadline, short text",
       RequestContext::background().withTimeout(absl::Seconds(1)),
       slow.get(),
       1000,
       {},
       false},
      {"near deadline, small program",
       RequestContext::background().withTimeout(absl::Seconds(1)),
       small.get(),
       1 << 20,
       {},
       false},
      {"near deadline, long text", RequestContext::background().withTimeout(absl::Seconds(1)),
       slow.get(), kLong, context::errDeadlineExceeded, true},
      {"cancelled, long text", cancelled, slow.get(), kLong, context::errCanceled, false},
      // Too small for a look at the clock (after a look, by the case before): the loops around it
      // check the request.
      {"cancelled, tiny search", cancelled, small.get(), 10, {}, false},
  };
  for (const Case& c : cases) {
    const RequestContext* request = c.request ? &*c.request : nullptr;
    const bool doneBefore = request != nullptr && request->done();
    Error got = checkSearch(request, *c.re, c.textBytes);
    EXPECT_EQ(got.text(), c.want.text()) << c.name;
    if (c.endsRequest) {
      ASSERT_FALSE(doneBefore) << c.name;
      EXPECT_TRUE(errors::is(request->err(), context::errDeadlineExceeded)) << c.name;
    } else if (request != nullptr) {
      EXPECT_EQ(request->done(), doneBefore) << c.name;
    }
  }
}

TEST(CheckSearch, SmallSearchesAddUpToALook) {
  const auto small = sharedRegexp("abc", quiet());
  const RequestContext cancelled = RequestContext::background().withCancel();
  cancelled.cancel();
  // Each search is too small for a look, but together they reach one: at most about 2^20 steps.
  const size_t bound = (size_t{1} << 20) / (11 * static_cast<size_t>(small->ProgramSize())) + 1;
  size_t searches = 0;
  Error got;
  while (!got && searches <= bound) {
    got = checkSearch(&cancelled, *small, 10);
    ++searches;
  }
  EXPECT_TRUE(errors::is(got, context::errCanceled)) << searches << " searches";
}

TEST(SharedRegexpSet, MatchesByIndexAndRefusesABadMember) {
  const std::vector<std::string> patterns = {R"(id-\d+)", "w[a-z]+", "x"};
  {
    auto a = sharedRegexpSet(patterns, quiet(), re2::RE2::UNANCHORED);
    auto b = sharedRegexpSet(patterns, quiet(), re2::RE2::UNANCHORED);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
  }
  auto set = sharedRegexpSet(patterns, quiet(), re2::RE2::UNANCHORED);
  ASSERT_NE(set, nullptr);
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"id-7 wig", {0, 1}}, {"x", {2}}, {"none", {}}, {"wx id-1", {0, 1, 2}}};
  for (const auto& [text, want] : cases) {
    std::vector<int> hits;
    set->Match(text, &hits);
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, want) << text;
  }
  // Anchored both ends, the same texts make another set.
  auto anchored = sharedRegexpSet(patterns, quiet(), re2::RE2::ANCHOR_BOTH);
  ASSERT_NE(anchored, nullptr);
  std::vector<int> hits;
  anchored->Match("id-7 wig", &hits);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(sharedRegexpSet({"ok", "a(b"}, quiet(), re2::RE2::UNANCHORED), nullptr);
}

TEST(RequiredPrefix, TheLeadingLiteralTextEveryMatchBeginsWith) {
  struct Case {
    const char* pattern;
    const char* prefix;
    bool literal;
  };
  const Case cases[] = {
      {"failed", "failed", true},
      {R"(/user/\d+)", "/user/", false},
      {"ab+", "ab", false},
      {"ab*", "a", false},
      {"ab?c", "a", false},
      {"ab{0,2}", "a", false},
      {"caf\xc3\xa9*", "caf", false},  // the quantifier takes the whole character
      {"abc(?i)def", "abc", false},
      {"(?i)abc", "", false},
      {"^abc", "", false},
      {"abc$", "abc", false},
      {"[a]bc", "", false},
      {"abc|xyz", "", false},
      {"a.c", "a", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    auto re = sharedRegexp(c.pattern, quiet());
    ASSERT_TRUE(re->ok()) << c.pattern;
    EXPECT_EQ(requiredPrefix(*re), c.prefix) << c.pattern;
    EXPECT_EQ(isLiteral(*re), c.literal) << c.pattern;
    // Wherever the pattern matches, the match begins with the prefix.
    for (const char* text : {"request failed", "/user/12/list", "xabbbc", "acaf\xc3\xa9", "ABCdef",
                             "abcDEF", "xyz", "abc"}) {
      re2::StringPiece match;
      if (re->Match(text, 0, std::strlen(text), re2::RE2::UNANCHORED, &match, 1)) {
        EXPECT_TRUE(std::string_view(match.data(), match.size()).starts_with(c.prefix))
            << c.pattern << " in " << text;
      }
    }
  }

  // Compiled ignoring case, the pattern says nothing of the text's bytes; compiled as a literal,
  // all of it is the text.
  auto folded = quiet();
  folded.set_case_sensitive(false);
  EXPECT_EQ(requiredPrefix(*sharedRegexp("abc", folded)), "");
  EXPECT_FALSE(isLiteral(*sharedRegexp("abc", folded)));
  auto literal = quiet();
  literal.set_literal(true);
  EXPECT_EQ(requiredPrefix(*sharedRegexp("a|b*", literal)), "a|b*");
  EXPECT_TRUE(isLiteral(*sharedRegexp("a|b*", literal)));
}

// The bytes a match begins with, whatever comes before it: the assertions at the start (`\b`,
// `\B`, `^`) let through bytes there that they refuse at the text's start; nothing is told of a
// pattern that may match the empty text.
TEST(FirstBytes, HoldEveryByteAMatchBeginsWith) {
  struct Case {
    std::string pattern;
    std::string held;     // bytes in the range
    std::string outside;  // bytes out of it
  };
  const std::vector<Case> cases = {
      {"\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b", "09", "a. "},
      {"[c-e]x|[x-z]", "cz", "ab{"},
      {"\\b-|a", "-a", ",b"},
      {"\\B0", "0", "/1"},
      {"(?m)^x|y", "xy", "wz"},
      {"(?i)k+", "Kk\xe2", "J\xe3"},
      {"\xc3\xa9|a", "a\xc3", "\xc4"},
  };
  for (const Case& c : cases) {
    const ByteRange range = firstBytes(*sharedRegexp(c.pattern, quiet()));
    for (const char b : c.held) EXPECT_TRUE(range.holds(b)) << c.pattern << " " << b;
    for (const char b : c.outside) EXPECT_FALSE(range.holds(b)) << c.pattern << " " << b;
  }
  for (const std::string pattern : {"x*", "a|", "\\b", "^", "\\Qab"}) {
    EXPECT_TRUE(firstBytes(*sharedRegexp(pattern, quiet())).all()) << pattern;
  }
  re2::RE2::Options literal;
  literal.set_literal(true);
  EXPECT_TRUE(firstBytes(*sharedRegexp("a|b", literal)).all());
}

// The search from where a match may begin (the prefix's first occurrence, else the first byte
// that may begin one) finds what the unanchored search finds, groups and all, from every start:
// where the first such place begins no match (a later one does, or none does), where occurrences
// overlap, and where the text before the start is the context.
TEST(LeftmostMatch, AsTheUnanchoredSearch) {
  const std::vector<std::string> patterns = {"/user/[0-9]+",
                                             "ab+",
                                             "a.*b",
                                             "ab*c?",
                                             "s-(?P<n>[0-9]+)(x)?",
                                             "ab\\b",
                                             "aa(a|b)",
                                             "aa[bc]",
                                             "caf\xc3\xa9+",
                                             "x(a|ab)(c|bcd)",
                                             "[0-9]+",
                                             "\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b",
                                             "\\b-|a",
                                             "\\B0",
                                             "(?m)^x|y",
                                             "^ab",
                                             "[c-e]x|[x-z]",
                                             "(?i)k+b"};
  const std::vector<std::string> texts = {
      "",
      "/user/x then /user/12 and /user/345",
      "/user//user/7",
      "aab abbb cab",
      "ababab",
      "aaab aaaa",
      "xaaab aaac",
      "s-x s-12x s-7",
      "abc ab_ ab",
      "caf caf\xc3\xa9\xc3\xa9 caf\xc3\xa9",
      "xabcd xac",
      "no match here at all",
      "10.0.1.2 a 1.2.3.4 1.2.3",
      "-a- b- a0 0 x\nx yx",
      "Kkb kKB kx",
      "a longer text, past sixteen bytes, before 10.0.1.2 or 1.2.3.4; x\ny -a- 0 kb /user/9",
  };
  for (const std::string& pattern : patterns) {
    auto re = sharedRegexp(pattern, quiet());
    ASSERT_TRUE(re->ok()) << pattern;
    const std::string_view prefix = requiredPrefix(*re);
    const ByteRange first = firstBytes(*re);
    const int n = 1 + re->NumberOfCapturingGroups();
    const auto screen = PatternScreen::of(*re);
    const LiteralThenRun* plan = screen->run();
    EXPECT_EQ(plan != nullptr, pattern == "/user/[0-9]+" || pattern == "[0-9]+") << pattern;
    for (const std::string& text : texts) {
      for (size_t from = 0; from <= text.size(); ++from) {
        SCOPED_TRACE(absl::StrCat(pattern, " in \"", text, "\" from ", from));
        std::vector<re2::StringPiece> want(n), got(n);
        const bool found = re->Match(text, from, text.size(), re2::RE2::UNANCHORED, want.data(), n);
        // As the callers search, from the first byte alone where there is a prefix too, and by
        // the pattern's plan where it has one.
        for (const std::string_view p : {prefix, std::string_view()}) {
          for (const LiteralThenRun* run : {static_cast<const LiteralThenRun*>(nullptr), plan}) {
            ASSERT_EQ(leftmostMatch(*re, p, first, text, from, got.data(), n, run), found);
            if (!found) continue;
            for (int g = 0; g < n; ++g) {
              EXPECT_EQ(got[g].data(), want[g].data()) << "group " << g;
              EXPECT_EQ(got[g].size(), want[g].size()) << "group " << g;
            }
          }
        }
      }
    }
  }
}

// Patterns of a literal text and one class repeated, and their neighbours that are not: the plan's
// matches are RE2's, from every place in texts of the classes' edges, and anything the plan does
// not read has none.
TEST(LiteralThenRun, FindsWhatTheEngineFinds) {
  const std::vector<std::string> planned = {"/user/\\d+",
                                            "s-[0-9]+",
                                            "id=[0-9a-f]{2,3}",
                                            "[a-z]+",
                                            "x\\w*",
                                            "\\s{2}",
                                            "k[-a]{1,}",
                                            "k[a-]+",
                                            "k[--/]+",
                                            "k[\\.\\-_]+",
                                            "k[\\d\\s]{0,2}",
                                            "\\d{3,}",
                                            "caf\xc3\xa9[a-c]+",
                                            "=[ -~]+"};
  const std::vector<std::string> unplanned = {
      "ab",      "ab+",       "a[^b]+",        "a[b]+?",    "a\\d+b",       "(a)\\d+",
      "a|b\\d+", "^a\\d+",    "a\\d+$",        "a\\b\\d+",  "\\d*",         "[a-z]*",
      "a\\D+",   "(?i)a\\d+", "a[[:alpha:]]+", "a[\\x41]+", "a[\xc3\xa9]+", "a[]b]+",
      "a.+",     "a\\pN+",    "a[a-c-e]+",     "a[\\w]+x"};
  const std::vector<std::string> texts = {
      "",
      "/user/x then /user/12 and /user/345",
      "s-x s-12x s-7s-",
      "id=1 id=ab12 id=abcd id=",
      "ABC abc a_b x xx_1 x",
      " a  b   c\t\n d",
      "k- ka-a k--/ k._- k1 2 k",
      "12 123 1234 x12345",
      "caf caf\xc3\xa9 caf\xc3\xa9"
      "abcz",
      "a=b =~ == =\x7f",
      "\xff\x80/user/9\xc3",
  };
  for (const std::string& pattern : planned) {
    auto re = sharedRegexp(pattern, quiet());
    ASSERT_TRUE(re->ok()) << pattern;
    const auto plan = LiteralThenRun::of(*re);
    ASSERT_TRUE(plan.has_value()) << pattern;
    for (const std::string& text : texts) {
      for (size_t from = 0; from <= text.size(); ++from) {
        for (const auto anchor : {re2::RE2::UNANCHORED, re2::RE2::ANCHOR_START}) {
          SCOPED_TRACE(absl::StrCat(pattern, " in \"", text, "\" from ", from, " anchored ",
                                    anchor == re2::RE2::ANCHOR_START));
          re2::StringPiece want;
          const bool found = re->Match(text, from, text.size(), anchor, &want, 1);
          size_t begin = 0;
          size_t end = 0;
          ASSERT_EQ(plan->find(text, from, anchor == re2::RE2::ANCHOR_START, begin, end), found);
          if (!found) continue;
          EXPECT_EQ(begin, static_cast<size_t>(want.data() - text.data()));
          EXPECT_EQ(end - begin, want.size());
        }
      }
    }
  }
  for (const std::string& pattern : unplanned) {
    auto re = sharedRegexp(pattern, quiet());
    ASSERT_TRUE(re->ok()) << pattern;
    EXPECT_FALSE(LiteralThenRun::of(*re).has_value()) << pattern;
  }
  // Options other than the default leave the pattern to the engine.
  for (const auto set :
       {+[](re2::RE2::Options& o) { o.set_case_sensitive(false); },
        +[](re2::RE2::Options& o) { o.set_longest_match(true); },
        +[](re2::RE2::Options& o) { o.set_never_nl(true); },
        +[](re2::RE2::Options& o) { o.set_literal(true); },
        +[](re2::RE2::Options& o) { o.set_encoding(re2::RE2::Options::EncodingLatin1); },
        +[](re2::RE2::Options& o) {
          o.set_posix_syntax(true);
          o.set_perl_classes(true);
        }}) {
    re2::RE2::Options o = quiet();
    set(o);
    auto re = sharedRegexp("/user/\\d+", o);
    ASSERT_TRUE(re->ok());
    EXPECT_FALSE(LiteralThenRun::of(*re).has_value());
  }
}

// Generated patterns of the plan's form over generated texts (the same seed each run): every one
// has a plan, and its matches from every place are RE2's.
TEST(LiteralThenRun, GeneratedPatternsFindWhatTheEngineFinds) {
  std::mt19937 rng(20261228);
  const auto pick = [&](std::string_view from) { return from[rng() % from.size()]; };
  const std::vector<std::string> classes = {"\\d",      "\\w",   "\\s",  "[a-c]",
                                            "[0-9a-f]", "[-x]",  "[x-]", "[ab\\-]",
                                            "[\\d.]",   "[ -/]", "[b]"};
  const std::vector<std::string> quantifiers = {"+", "*", "{1}", "{2}", "{1,2}", "{0,1}", "{2,}"};
  const std::vector<std::string> literals = {"", "a", "ab", "/u/", "=", "\xc3\xa9", "a-b"};
  for (int p = 0; p < 400; ++p) {
    std::string literal = literals[rng() % literals.size()];
    std::string quantifier = quantifiers[rng() % quantifiers.size()];
    if (literal.empty() && (quantifier == "*" || quantifier == "{0,1}")) quantifier = "+";
    const std::string pattern = literal + classes[rng() % classes.size()] + quantifier;
    auto re = sharedRegexp(pattern, quiet());
    ASSERT_TRUE(re->ok()) << pattern;
    const auto plan = LiteralThenRun::of(*re);
    ASSERT_TRUE(plan.has_value()) << pattern;
    for (int t = 0; t < 20; ++t) {
      std::string text;
      const size_t n = rng() % 24;
      for (size_t i = 0; i < n; ++i) {
        if (rng() % 8 == 0) {
          text += (rng() % 2 == 0) ? "\xc3\xa9" : "\xff";
        } else {
          text += pick("ab/u=-x09f .\t_c");
        }
      }
      for (size_t from = 0; from <= text.size(); ++from) {
        for (const auto anchor : {re2::RE2::UNANCHORED, re2::RE2::ANCHOR_START}) {
          re2::StringPiece want;
          const bool found = re->Match(text, from, text.size(), anchor, &want, 1);
          size_t begin = 0;
          size_t end = 0;
          ASSERT_EQ(plan->find(text, from, anchor == re2::RE2::ANCHOR_START, begin, end), found)
              << pattern << " in \"" << text << "\" from " << from;
          if (!found) continue;
          ASSERT_EQ(begin, static_cast<size_t>(want.data() - text.data())) << pattern;
          ASSERT_EQ(end - begin, want.size()) << pattern << " in \"" << text << "\"";
        }
      }
    }
  }
}

// A match on a request's thread past its budget's hard stop: the states RE2 builds as it searches
// are not refused inside the match (they would be, and the match left by a bad_alloc, without the
// wrappers' scope); the request's next allocation outside is.
TEST(Matches, AreNotRefusedInsideByTheHardStop) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += static_cast<char>('a' + (i * 7) % 26);
  const std::string hit = text + "abcdefghijx";
  using Run = std::function<bool(const re2::RE2&, const re2::RE2::Set&)>;
  const struct {
    const char* name;
    Run run;
  } cases[] = {
      {"partialMatch", [&](const re2::RE2& re, const auto&) { return partialMatch(hit, re); }},
      {"partialMatch with a group",
       [&](const re2::RE2& re, const auto&) {
         std::string group;  // short: held in place
         return partialMatch(hit, re, &group) && group == "abcdefghij";
       }},
      {"fullMatch",
       [&](const re2::RE2& re, const auto&) {
         return !fullMatch(text, re) && fullMatch("abcdefghijx", re);
       }},
      {"match",
       [&](const re2::RE2& re, const auto&) {
         re2::StringPiece groups[2];
         return match(re, hit, 0, hit.size(), re2::RE2::UNANCHORED, groups, 2) &&
                groups[1] == "abcdefghij";
       }},
      {"match of a set",
       [&](const auto&, const re2::RE2::Set& set) {
         std::vector<int> hits;
         return match(set, hit, &hits) && hits.size() == 1 && hits[0] == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh patterns, not searched yet: the search builds their automata.
    const re2::RE2 re(R"(([a-q][^u-z]{9})x)", quiet());
    re2::RE2::Set set(quiet(), re2::RE2::UNANCHORED);
    ASSERT_EQ(set.Add(R"([a-q][^u-z]{9}x)", nullptr), 0);
    ASSERT_EQ(set.Add("zz+y", nullptr), 1);
    ASSERT_TRUE(set.Compile());
    memory::InjectedRefusal refusal(1);
    memory::Budget budget(size_t{1} << 20, {.cancels = {}, .hardStop = true});
    bool matched = false, refusedInside = false, refusedAfter = false, countedInside = true;
    {
      // Nothing but the match and the next allocation under the budget: a failure's report
      // allocates, and would be refused.
      memory::BudgetScope scope(&budget);
      try {
        matched = c.run(re, set);
      } catch (const std::bad_alloc&) {
        refusedInside = true;
      }
      countedInside = refusal.allocations() != 0;
      try {
        auto after = std::make_unique<int>(1);
        asm volatile("" : : "r"(after.get()) : "memory");
      } catch (const std::bad_alloc&) {
        refusedAfter = true;
      }
    }
    EXPECT_FALSE(refusedInside);
    EXPECT_TRUE(matched);
    EXPECT_FALSE(countedInside);
    EXPECT_TRUE(refusedAfter);
    EXPECT_TRUE(refusal.refused());
  }
}

}  // namespace
}  // namespace platform::strings
