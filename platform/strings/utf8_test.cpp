#include "platform/strings/utf8.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

TEST(Utf8, DecodesAndRefusesInvalidSequences) {
  struct Case {
    std::string in;
    size_t len;
    uint32_t cp;
  } cases[] = {
      {"a", 1, 'a'},
      {"\xc3\xa9", 2, 0xE9},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xc0\xaf", 0, 0},          // overlong
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xe2\x82", 0, 0},          // cut short
      {"\x80", 0, 0},
  };
  for (const auto& c : cases) {
    auto [n, cp] = decodeRune(c.in, 0);
    EXPECT_EQ(n, c.len) << c.in;
    if (n) EXPECT_EQ(cp, c.cp);
  }
}

TEST(Utf8, EncodesAndRepairs) {
  std::string out;
  for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u, 0xD800u}) appendRune(out, cp);
  EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd");
  EXPECT_TRUE(validUtf8(out));
  EXPECT_FALSE(validUtf8("a\xffz"));
  EXPECT_EQ(toValidUtf8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_TRUE(isSpace(0x3000));
  EXPECT_TRUE(isSpace('\v'));
  EXPECT_FALSE(isSpace(0x200B));
}

}  // namespace
}  // namespace platform::strings
