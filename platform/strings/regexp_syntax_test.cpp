#include "platform/strings/regexp_syntax.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform::strings
