#include "platform/strings/regexp_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/strings/patterns.h"

namespace platform::strings {
namespace {

TEST(GoRegexpToRE2, RewritesNamedGroupsOnlyWhereTheyOpenAGroup) {
  const std::pair<std::string, std::string> cases[] = {
      {"(?<user>\\w+)@(?<host>[a-z.]+)", "(?P<user>\\w+)@(?P<host>[a-z.]+)"},
      {"(?P<user>\\w+)", "(?P<user>\\w+)"},
      {"\\(?<x>)", "\\(?<x>)"},                 // an escaped parenthesis opens no group
      {"[(?<x>]", "[(?<x>]"},                   // inside a class
      {"[](?<x>](?<y>a)", "[](?<x>](?P<y>a)"},  // ']' first in a class is a member
      {"[^](?<x>]", "[^](?<x>]"},
      {"[[:alpha:](?<x>]", "[[:alpha:](?<x>]"},
      {"\\Q(?<x>)\\E(?<y>b)", "\\Q(?<x>)\\E(?P<y>b)"},  // quoted text is literal
      {"(?<=a)b", "(?<=a)b"},                           // look-behind stays (and is refused)
      {"(?i)abc", "(?i)abc"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    auto got = goRegexpToRE2(in);
    ASSERT_TRUE(got.has_value()) << in;
    EXPECT_EQ(*got, want) << in;
  }
}

TEST(GoRegexpToRE2, RefusesTheAnyByteEscape) {
  for (const char* p : {"a\\Cb", "[\\C]", "\\C"}) EXPECT_FALSE(goRegexpToRE2(p)) << p;
  for (const char* p : {"a\\\\Cb", "\\QC\\E", "\\Q\\C\\E"}) EXPECT_TRUE(goRegexpToRE2(p)) << p;
}

// What `compile` (compileGoRegexp or compileGoRegexpOnce, which read a pattern alike) makes of
// named groups, of patterns valid in both syntaxes, of \C and of patterns RE2 refuses.
template <class Compile>
void expectGoSyntax(const Compile& compile) {
  auto named = compile("(?<user>\\w+)@(?<host>[a-z.]+)");
  ASSERT_TRUE(named.ok()) << named.error().text();
  std::string user, host;
  EXPECT_TRUE(partialMatch("mail bob@example.org", **named, &user, &host));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(host, "example.org");
  EXPECT_EQ((*named)->NamedCapturingGroups().at("host"), 2);

  // A pattern valid in both syntaxes is handed to RE2 as it is.
  for (const char* p : {"(?P<a>x)[(?<]\\\\C", "^a.*b$", "\\Q\\C\\E", ""}) {
    auto re = compile(p);
    ASSERT_TRUE(re.ok()) << p;
    EXPECT_EQ((*re)->pattern(), p);
  }

  for (const char* p : {"a\\C", "(?<n>a)\\C"}) {
    auto refused = compile(p);
    ASSERT_FALSE(refused.ok()) << p;
    EXPECT_EQ(refused.error().text(), "invalid escape sequence: `\\C`");
  }
  for (const auto& [p, why] : std::vector<std::pair<const char*, const char*>>{
           {"(", "missing ): ("}, {"(?<=a)b", "invalid perl operator: (?<"}}) {
    auto refused = compile(p);
    ASSERT_FALSE(refused.ok()) << p;
    EXPECT_EQ(refused.error().text(), why);
  }
}

TEST(CompileGoRegexp, ReadsNamedGroupsAndRefusesTheAnyByteEscape) {
  expectGoSyntax(compileGoRegexp);
  expectGoSyntax(compileGoRegexpOnce);
}

TEST(CompileGoRegexp, SharesCompiledCopiesAndSetsThem) {
  auto first = compileGoRegexp("(?<n>a)b+");
  ASSERT_TRUE(first.ok());
  const re2::RE2* held = first->get();
  first = compileGoRegexp("x");  // the first copy goes back to the cache
  auto again = compileGoRegexp("(?<n>a)b+");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), held);

  auto other = compileGoRegexp("c(?<m>d)");
  ASSERT_TRUE(other.ok());
  auto set = goRegexpSet({again->get(), other->get()}, re2::RE2::UNANCHORED);
  ASSERT_NE(set, nullptr);
  std::vector<int> hits;
  EXPECT_TRUE(match(*set, "xcd abb", &hits));
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace platform::strings
