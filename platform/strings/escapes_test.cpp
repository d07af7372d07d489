#include "platform/strings/escapes.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

// Each case is the text after a backslash; `at` is where `i` is left (the sequence's last
// character on success, where it went wrong on failure).
TEST(Escapes, DecodesGoEscapes) {
  struct Case {
    std::string_view in;
    std::string_view quotes;
    bool ok;
    std::string_view out;
    size_t at;
  } cases[] = {
      {"n", "\"", true, "\n", 0},
      {"a", "", true, "\a", 0},
      {"v", "", true, "\v", 0},
      {"\\", "", true, "\\", 0},
      {"x41rest", "", true, "A", 2},
      {"xff", "", true, "\xff", 2},
      {"x4", "", false, "", 0},
      {"xg1", "", false, "", 0},
      {"u00e9", "", true, "\xc3\xa9", 4},
      {"U0001F600", "", true, "\xf0\x9f\x98\x80", 8},
      {"ud800", "", false, "", 4},      // a surrogate names no character
      {"U00110000", "", false, "", 8},  // past U+10FFFF
      {"u12", "", false, "", 0},
      {"101", "", true, "A", 2},
      {"377", "", true, "\xff", 2},
      {"400", "", false, "", 0},
      {"18", "", false, "", 0},
      {"7", "", false, "", 0},
      {"\"", "\"'", true, "\"", 0},
      {"'", "\"'", true, "'", 0},
      {"'", "\"", false, "", 0},
      {"\"", "'", false, "", 0},
      {"q", "\"'", false, "", 0},
  };
  for (const auto& c : cases) {
    // What was there before stays.
    std::string out = "<";
    std::string want = out;
    want.append(c.out);
    size_t i = 0;
    EXPECT_EQ(decodeGoEscape(c.in, i, c.quotes, out), c.ok) << c.in;
    EXPECT_EQ(out, want) << c.in;
    EXPECT_EQ(i, c.at) << c.in;
  }
}

}  // namespace
}  // namespace platform::strings
