// PatternScreen against the plain search: a screen may only pass over a text that holds no match.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/strings/patterns.h"

namespace platform::strings {
namespace {

struct Case {
  std::string pattern;
  std::vector<std::string> matching;  // each holds a match: the screen lets it through
  std::vector<std::string> skipped;   // each holds none, and the screen passes over it
};

// The screened road (screen, then search) and the plain one (search) agree on every text; the
// texts of `matching` match and those of `skipped` are passed over by the screen itself.
TEST(PatternScreen, PassesOverOnlyTextsWithoutAMatch) {
  const std::vector<Case> cases = {
      {"/user/[0-9]+",
       {"/user/12", "GET /user/7/list", "tail /user/9"},
       {"/users/12", "user/12", "/user/", "", "login"}},
      {"s-[0-9]+", {"s-1", "abcs-99"}, {"s_1", "s-", "12-s", "session"}},
      {"[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}",
       {"mail a@b.io now", "x.y@host.example.com", "at the end: z@q.de"},
       {"no at sign here.", "a@b", "@", "plain"}},
      // Case-folded: the literals are told in lower case; the text is compared in lower case.
      {"(?i)Secret",
       {"secret", "SECRET", "my sEcReT!", "...the end SECRET"},
       {"secre", "sec ret", "SCRT"}},
      // Anchors and word boundaries tell no literal of their own.
      {"^token=[a-f0-9]+$", {"token=abc123"}, {"tokens=1", "tok=1", "x"}},
      {"\\bcard\\b", {"card", "a card here", "end card"}, {"crd", "dra c"}},
      // An alternation gets through when one of its arms' literals is there.
      {"password|passwd|pwd", {"my password", "passwd", "set pwd"}, {"pass", "word"}},
      {"(?:key|secret)=[^&]+", {"a=1&key=2", "secret=x"}, {"keys", "secret", "=x"}},
      // Classes: small ones are expanded into literals, large ones tell nothing.
      {"[0-9]{3}-[0-9]{2}-[0-9]{4}",
       {"123-45-6789", "ssn 000-00-0000 end"},
       {"123456789", "abc-de-fghi", "no digits - here -"}},
      {"4[0-9]{12}(?:[0-9]{3})?",
       {"4111111111111111", "card 4000000000000"},
       {"no digits", "", "----"}},
      {"user[0-9]+", {"user12", "the user0"}, {"user", "users", "usr1"}},
      {"[0-9]+", {"5", "abc 42"}, {}},
      // Patterns that match the empty text let every text through.
      {"a*", {"", "bbb", "aaa"}, {}},
      {"(?:x|)", {"", "y"}, {}},
      {"\\b", {"word"}, {}},
      // UTF-8: a text past ASCII is never passed over (U+212A KELVIN SIGN folds to k).
      {"(?i)k", {"K", "k", "\xE2\x84\xAA"}, {"x"}},
      {"(?i)straße", {"STRASSE straße", "Straße"}, {"strasse", "strae"}},
      {"é+t", {"été", "caf\xC3\xA9t"}, {"ete", "et"}},
      {"\\p{Greek}+", {"\xCE\xB1\xCE\xB2"}, {}},
      // Shorter than every match: repetitions count their least number, alternations their
      // shortest branch, anchors, boundaries and flag groups nothing.
      {"4[0-9]{12}(?:[0-9]{3})?", {"4111111111111"}, {"4111", "411111111111", "user4"}},
      {"[0-9]{2,}x|ab", {"ab", "12x"}, {"a", "b"}},
      {"(?i)(?:ab){3}\\b", {"ABABAB", "x abababab"}, {"ababa", "ab ab"}},
      {"(?P<id>[0-9]{4})-\\d\\s?\\x{41}+", {"2024-1A", "2024-1 AA"}, {"2024-A", "202-1A"}},
      {"[^]]{3}|[[:digit:]]{5}", {"abc", "12345"}, {"ab", "]]"}},
      {"a{,3}b", {"a{,3}b"}, {"ab", "aaab"}},
      {"\\101{2}\\.", {"AA."}, {"A.", "AA"}},
      // Fewer digits than every match holds: digits, "\d" and classes of digits alone count,
      // whatever else the text holds (past ASCII too); other classes and escapes do not.
      {"\\b(?:[0-9]{4}[- ]?){3}[0-9]{4}\\b",
       {"card 4111 1111 1111 1111", "4111-1111-1111-1111", "é 1234123412341234"},
       {"user=alice src=10.0.0.1 msg=<ok> & done", "req-00000001 and more text", "été 12345"}},
      {"\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b", {"src=10.0.0.1", "1.2.3.4"}, {"1.2.3", "a.b.c.d"}},
      {"\\d{3}-[0-9]{2}|[1-9]{4}", {"123-45", "9999", "é123-45"}, {"12-4", "a-b-c", "1é2é3"}},
      {"[0-9-]{3}|[^0-9]{3}|[[:digit:]]{3}|[0-9a]{3}", {"---", "abc", "aaa"}, {"", "ab"}},
      {"\\x30{3}|\\060{3}|[0-\\x39]{3}", {"000"}, {"00"}},
      // The literal at the very end of the text.
      {"end$", {"the end", "ends with the end"}, {"en", "the En"}},
      {"[.]com", {"example.com", "at a.com"}, {"examplecom", "com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    re2::RE2::Options o;
    o.set_log_errors(false);
    const re2::RE2 re(c.pattern, o);
    ASSERT_TRUE(re.ok()) << re.error();
    const auto screen = PatternScreen::of(re);
    auto screenedMatch = [&](const std::string& text) {
      const ScreenText t(text);
      return screen->mayMatch(t) && re2::RE2::PartialMatch(text, re);
    };
    for (const std::string& text : c.matching) {
      SCOPED_TRACE("matching: " + text);
      EXPECT_TRUE(re2::RE2::PartialMatch(text, re));
      EXPECT_TRUE(screenedMatch(text));
    }
    for (const std::string& text : c.skipped) {
      SCOPED_TRACE("skipped: " + text);
      const ScreenText t(text);
      EXPECT_FALSE(screen->mayMatch(t));
      EXPECT_EQ(screenedMatch(text), re2::RE2::PartialMatch(text, re));
    }
  }
}

// From a position on, a screen looks only at the rest: a search from there finds no match that
// the rest does not hold, whatever comes before it.
TEST(PatternScreen, RestOfTheText) {
  const re2::RE2 re("/user/[0-9]+");
  const auto screen = PatternScreen::of(re);
  const std::string text = "/user/1 then /user/22";
  const ScreenText t(text);
  const size_t second = text.find("/user/", 1);
  EXPECT_TRUE(screen->mayMatch(t, second));
  EXPECT_FALSE(screen->mayMatch(t, second + 1));
  EXPECT_FALSE(screen->mayMatch(t, text.size()));
  EXPECT_FALSE(screen->mayMatch(t, text.size() + 5));
}

// What a screen is made of, and that one pattern's screen is built once.
TEST(PatternScreen, LiteralsRequiredAndShared) {
  const re2::RE2 route("/user/[0-9]+");
  const auto a = PatternScreen::of(route);
  EXPECT_EQ(a->required(), std::vector<std::string>{"/user/"});
  EXPECT_FALSE(a->passesAll());
  const re2::RE2 again("/user/[0-9]+");
  EXPECT_EQ(PatternScreen::of(again).get(), a.get());

  const re2::RE2 mail("[a-z]+@[a-z]+\\.[a-z]{2,}");
  const auto m = PatternScreen::of(mail);
  std::vector<std::string> required = m->required();
  std::sort(required.begin(), required.end());
  EXPECT_EQ(required, (std::vector<std::string>{".", "@"}));

  EXPECT_TRUE(PatternScreen::of(re2::RE2("x*"))->passesAll());
  EXPECT_EQ(PatternScreen::of(re2::RE2("4[0-9]{12}(?:[0-9]{3})?"))->minLength(), 13u);
  EXPECT_EQ(PatternScreen::of(re2::RE2("(?:ab|c)+d*\\b$"))->minLength(), 1u);
  EXPECT_EQ(PatternScreen::of(re2::RE2("\\b(?:[0-9]{4}[- ]?){3}[0-9]{4}\\b"))->minDigits(), 16u);
  EXPECT_EQ(PatternScreen::of(re2::RE2("(?:\\d{2}|x)[1-9\\d]"))->minDigits(), 1u);
  EXPECT_EQ(PatternScreen::of(re2::RE2("[^0-9][0-9-][[:digit:]]\\D\\060"))->minDigits(), 0u);
  // What it does not read tells no length.
  EXPECT_EQ(PatternScreen::of(re2::RE2("\\Qabc\\E"))->minLength(), 0u);
  EXPECT_TRUE(PatternScreen::of(re2::RE2(".*", re2::RE2::Latin1))->passesAll());
  // Compiled another way, the same text is another screen.
  re2::RE2::Options folded;
  folded.set_case_sensitive(false);
  EXPECT_NE(PatternScreen::of(re2::RE2("/user/[0-9]+", folded)).get(), a.get());
}

// The lower-case text and its bytes; a text past ASCII is not screened.
TEST(ScreenText, LowerCaseAsciiOnly) {
  const ScreenText t("GET /Index.HTML");
  ASSERT_TRUE(t.screened());
  EXPECT_EQ(t.lowered(), "get /index.html");
  EXPECT_TRUE(t.holds('g'));
  EXPECT_FALSE(t.holds('G'));
  const std::string longText(300, 'Q');
  const ScreenText l(longText);
  EXPECT_EQ(l.lowered(), std::string(300, 'q'));
  EXPECT_FALSE(ScreenText("caf\xC3\xA9").screened());
  EXPECT_FALSE(ScreenText("\xFF").screened());
  EXPECT_TRUE(ScreenText("").screened());
}

// The digits of a text are its bytes '0' to '9', whatever the bytes around them, past ASCII too.
TEST(ScreenText, CountsTheDigits) {
  std::string every;
  for (int c = 0; c < 0x100; ++c) every.push_back(static_cast<char>(c));
  for (size_t start = 0; start < 20; ++start) {
    for (const std::string& text : {every, every + every, std::string(every.rbegin(), every.rend())}) {
      const std::string part = text.substr(start, text.size() - 2 * start);
      const size_t expected = static_cast<size_t>(
          std::count_if(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }));
      const ScreenText t(part);
      EXPECT_EQ(t.digits(), expected) << start;
      EXPECT_EQ(t.holdsDigit(), expected > 0);
    }
  }
  EXPECT_EQ(ScreenText("").digits(), 0u);
  EXPECT_EQ(ScreenText("9").digits(), 1u);
  EXPECT_EQ(ScreenText("/\xB0\xB9:0123456789").digits(), 10u);
}

// Made with more classes than its bytes have, a text gets through where they would let it, and
// the lower-case text still tells.
TEST(ScreenText, WithMoreClassesThanItsBytes) {
  const re2::RE2 re("user=[a-z]+");
  const auto screen = PatternScreen::of(re);
  const std::string text = "[masked_ip] usr=x";
  EXPECT_FALSE(screen->mayMatch(ScreenText(text)));
  const ScreenText more(text, ScreenText("user=").classes() | ScreenText(text).classes());
  EXPECT_TRUE(more.screened());
  EXPECT_TRUE(more.holds('e'));
  EXPECT_FALSE(screen->mayMatch(more));
  EXPECT_TRUE(screen->mayMatch(ScreenText("user=x", ScreenText("user=x").classes())));
  EXPECT_FALSE(ScreenText("x", ScreenText("\xC3\xA9").classes()).screened());
}

// Every byte has a class; a letter's two cases share one, as do the pairs of punctuation named
// and the bytes past ASCII; the other ASCII characters have one each. A text that holds only the
// partner of a byte a screen needs gets past the classes, and the lower-case text passes it over.
TEST(ScreenText, ByteClasses) {
  for (int c = 0; c < 0x100; ++c) EXPECT_NE(byteClass(static_cast<unsigned char>(c)), 0u) << c;
  EXPECT_EQ(byteClass('Q'), byteClass('q'));
  EXPECT_EQ(byteClass('('), byteClass(')'));
  EXPECT_EQ(byteClass(0x80), byteClass(0xFF));
  EXPECT_EQ(byteClass('\t'), byteClass(0x7F));
  for (const char* distinct : {"az09 @.-/_:=", "\"#$%&*+,;\\|", "([{<'^!"}) {
    for (const char* a = distinct; *a != 0; ++a) {
      for (const char* b = a + 1; *b != 0; ++b) EXPECT_NE(byteClass(*a), byteClass(*b)) << *a << *b;
    }
  }
  const re2::RE2 re("f\\(x\\)");
  const auto screen = PatternScreen::of(re);
  EXPECT_FALSE(screen->mayMatch(ScreenText("fx")));
  const ScreenText partner("f)x)");
  EXPECT_TRUE(partner.holds('('));
  EXPECT_FALSE(screen->mayMatch(partner));  // the lower-case text itself lacks "f(x)"
  EXPECT_TRUE(screen->mayMatch(ScreenText("F(X)")));
}

}  // namespace
}  // namespace platform::strings
