#include "platform/ottl/funcs/patterns.h"

#include <gtest/gtest.h>

namespace platform::ottl {
namespace {

TEST(Glob, MatchesAsGoFilepathMatch) {
  enum Want { No, Yes, Bad };
  struct Case {
    std::string_view pattern, text;
    Want want;
  };
  const Case cases[] = {
      {"abc", "abc", Yes},
      {"*", "abc", Yes},
      {"*c", "abc", Yes},
      {"a*", "a", Yes},
      {"a*", "abc", Yes},
      {"a*", "ab/c", No},
      {"a*/b", "abc/b", Yes},
      {"a*/b", "a/c/b", No},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", Yes},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", Yes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", No},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", No},
      {"a*b?c*x", "abxbbxdbxebxczzx", Yes},
      {"a*b?c*x", "abxbbxdbxebxczzy", No},
      {"ab[c]", "abc", Yes},
      {"ab[b-d]", "abc", Yes},
      {"ab[e-g]", "abc", No},
      {"ab[^c]", "abc", No},
      {"ab[^b-d]", "abc", No},
      {"ab[^e-g]", "abc", Yes},
      {"ab[!c]", "abc", Yes},  // '!' is an ordinary class member
      {"a\\*b", "a*b", Yes},
      {"a\\*b", "ab", No},
      {"a?b",
       "a\xe2\x98\xba"
       "b",
       Yes},
      {"a[^a]b",
       "a\xe2\x98\xba"
       "b",
       Yes},
      {"a???b",
       "a\xe2\x98\xba"
       "b",
       No},
      {"a[^a][^a][^a]b",
       "a\xe2\x98\xba"
       "b",
       No},
      {"[a-\xce\xb6]*", "\xce\xb1", Yes},
      {"*[a-\xce\xb6]", "A", No},
      {"a?b", "a/b", No},
      {"a*b", "a/b", No},
      {"a[^x]b", "a/b", Yes},  // a class may match the separator
      {"[\\]a]", "]", Yes},
      {"[\\-]", "-", Yes},
      {"[x\\-]", "x", Yes},
      {"[x\\-]", "-", Yes},
      {"[x\\-]", "z", No},
      {"[\\-x]", "-", Yes},
      {"[\\-x]", "a", No},
      {"*x", "xxx", Yes},
      {"{a,b}", "a", No},
      {"{a,b}", "{a,b}", Yes},
      {"", "", Yes},
      {"", "a", No},
      {"[]a]", "]", Bad},
      {"[-]", "-", Bad},
      {"[x-]", "x", Bad},
      {"[-x]", "x", Bad},
      {"\\", "a", Bad},
      {"[a-b-c]", "a", Bad},
      {"[", "a", Bad},
      {"[^", "a", Bad},
      {"[^bc", "a", Bad},
      {"a[", "a", Bad},
      {"a[", "x", Bad},
      {"a/b[", "x", Bad},
      {"*x[", "yx", Bad},
      {"[\xff]", "a", Bad},
  };
  for (const auto& c : cases) {
    Result<Glob> glob = Glob::compile(c.pattern);
    if (c.want == Bad) {
      ASSERT_FALSE(glob.ok()) << c.pattern;
      EXPECT_EQ(glob.error().text(), "syntax error in pattern");
      continue;
    }
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.want == Yes) << c.pattern << " ~ " << c.text;
  }
}

TEST(RegexReplaceAll, EveryLeftmostMatchAsGoReplacesIt) {
  struct Case {
    std::string_view pattern, text, templ, want;
  };
  const Case cases[] = {
      {R"(/user/\d+)", "/user/12/list/7", "/user/{id}", "/user/{id}/list/7"},
      // The first place of the leading text holds no match; later ones do.
      {R"(/user/\d+)", "/user/x/user/12/user/3", "{id}", "/user/x{id}{id}"},
      {"aab", "aaab", "X", "aX"},
      {"a+b", "xaaabyab", "<$0>", "x<aaab>y<ab>"},
      {"ab*", "abbcab", "-", "-c-"},
      {"(a)(b)?", "acab", "[$2$1]", "[a]c[ba]"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"missing", "abc", "-", "abc"},
      {"", "", "-", "-"},
  };
  for (const auto& c : cases) {
    auto re = compileRegex(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern;
    auto out = regexReplaceAll(nullptr, *re, c.text, c.templ, {}, 1 << 20);
    ASSERT_TRUE(out.ok()) << c.pattern;
    EXPECT_EQ(*out, c.want) << c.pattern << " in " << c.text;
  }
}

TEST(RegexMatches, UnanchoredSearch) {
  struct Case {
    std::string_view pattern, text;
    bool want;
  };
  const Case cases[] = {
      {"failed", "request failed: timeout", true},
      {"failed", "request served", false},
      {"fail(ed)+", "it fails", false},
      {"fail(ed)+", "it failed", true},
      {"^failed", "request failed", false},
      {"(?i)FAILED", "request failed", true},
  };
  for (const auto& c : cases) {
    auto re = compileRegex(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern;
    auto got = regexMatches(nullptr, *re, c.text);
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " in " << c.text;
  }
}

TEST(RegexSearches, NotRunWhenTheyCouldPassTheRequestsDeadline) {
  auto slow = compileRegex("[ab]*a[ab]{300}c");
  ASSERT_TRUE(slow.ok());
  std::string text(size_t{4} << 20, 'a');
  for (size_t i = 0; i < text.size(); i += 3) text[i] = 'b';
  {
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto m = regexMatches(&request, *slow, text);
    ASSERT_FALSE(m.ok());
    EXPECT_TRUE(errors::is(m.error(), context::errDeadlineExceeded));
    EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded));
  }
  {
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto r = regexReplaceAll(&request, *slow, text, "x", {}, size_t{64} << 20);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(errors::is(r.error(), context::errDeadlineExceeded));
  }
  // The same searches over a short text, or with time enough, run as before.
  const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
  auto m = regexMatches(&request, *slow, text.substr(0, 100));
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(*m);
  auto fast = compileRegex("ab+a");
  ASSERT_TRUE(fast.ok());
  const RequestContext later = RequestContext::background().withTimeout(absl::Hours(1));
  auto r = regexReplaceAll(&later, *fast, text, "-", {}, size_t{64} << 20);
  ASSERT_TRUE(r.ok());
  std::string want = text;
  re2::RE2::GlobalReplace(&want, **fast, "-");
  EXPECT_EQ(*r, want);
  EXPECT_FALSE(later.done());
}

}  // namespace
}  // namespace platform::ottl
