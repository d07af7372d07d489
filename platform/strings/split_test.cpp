#include "platform/strings/split.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

TEST(Split, SplitsOutsideQuotes) {
  struct Case {
    std::string_view in;
    std::string_view delim;
    std::vector<std::string> want;
  } cases[] = {
      {"a=1 b=2", " ", {"a=1", "b=2"}},
      {"a=\"x y\" b='p q'", " ", {"a=\"x y\"", "b='p q'"}},
      {"a=\"it's\"|b=2", "|", {"a=\"it's\"", "b=2"}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"", ",", {""}},
      {"a,", ",", {"a", ""}},
      {"x=\"never closed, b", ",", {"x=\"never closed, b"}},
      // No delimiter: runs of white space, and no empty pieces.
      {"  a=1 \t b=\"2 3\"\n", "", {"a=1", "b=\"2 3\""}},
      {"", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitOutsideQuotes(c.in, c.delim), c.want) << c.in;
}

}  // namespace
}  // namespace platform::strings
