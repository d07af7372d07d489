#include "platform/json/numbers.h"

#include <gtest/gtest.h>

namespace platform::json {
namespace {

TEST(WidenLongIntegers, MarksOnlyIntegersBeyondTheRangeOfTheirSign) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"d":100000000000000000000})", R"({"d":100000000000000000000.0})"},
      {"[18446744073709551616,-9223372036854775809]",
       "[18446744073709551616.0,-9223372036854775809.0]"},
      {"[1,-2,3.5,1e400,18446744073709551615,-9223372036854775808]",
       ""},  // in range, or no integer
      {"[100000000000000000000e1,100000000000000000000.5]", ""},
      {R"({"s":"100000000000000000000","k\"100000000000000000000":1})", ""},  // inside strings
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    auto got = widenLongIntegers(in);
    if (want.empty()) {
      EXPECT_FALSE(got.has_value()) << in << " -> " << *got;
    } else {
      ASSERT_TRUE(got.has_value()) << in;
      EXPECT_EQ(*got, want);
    }
  }
}

TEST(PastString, StepsOverEscapesAndStopsAtTheEnd) {
  const std::pair<std::string_view, size_t> cases[] = {
      {R"("ab",1)", 4},  {R"("a\"b",1)", 6},  // an escaped quote does not close it
      {R"("a\\",1)", 5},                      // an escaped backslash does not escape the quote
      {R"("",1)", 2},    {R"("abc)", 5},      // unclosed: past the end
      {R"("ab\)", 6},                         // unclosed on a lone backslash
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(pastString(text, 0), want) << text;
}

}  // namespace
}  // namespace platform::json
