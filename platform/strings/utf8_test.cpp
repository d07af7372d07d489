#include "platform/strings/utf8.h"

#include <gtest/gtest.h>

#include <vector>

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
    if (n) {
      EXPECT_EQ(cp, c.cp);
    }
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

TEST(Utf8, StepsOverInvalidBytesOneAtATime) {
  const std::string s = "a\xc3\xa9\xff\xe2\x82";
  std::vector<uint32_t> got;
  for (size_t i = 0; i < s.size();) got.push_back(nextRune(s, i));
  EXPECT_EQ(got, (std::vector<uint32_t>{'a', 0xE9, kReplacementChar, kReplacementChar,
                                        kReplacementChar}));
}

TEST(Utf8, MapsCase) {
  struct Case {
    std::string in, lower, upper;
  } cases[] = {
      {"Hello World 42", "hello world 42", "HELLO WORLD 42"},
      {"\xc3\x89t\xc3\xa9 \xc3\x9f\xc3\xbf", "\xc3\xa9t\xc3\xa9 \xc3\x9f\xc3\xbf",
       "\xc3\x89T\xc3\x89 \xc3\x9f\xc5\xb8"},  // Latin-1, ß kept
      {"\xc4\x80\xc5\x81\xc5\xb9", "\xc4\x81\xc5\x82\xc5\xba",
       "\xc4\x80\xc5\x81\xc5\xb9"},                                  // Latin Extended-A
      {"\xce\xa3\xcf\x83", "\xcf\x83\xcf\x83", "\xce\xa3\xce\xa3"},  // Greek
      {"\xd0\x81\xd0\x96\xd1\x91", "\xd1\x91\xd0\xb6\xd1\x91",
       "\xd0\x81\xd0\x96\xd0\x81"},                    // Cyrillic
      {"\xc4\xb0\xc4\xb1", "i\xc4\xb1", "\xc4\xb0I"},  // İ ı, one character each way
      {"\xe2\x84\xaa", "k", "\xe2\x84\xaa"},           // Kelvin sign
      {"\xe1\xba\x9e\xc7\x85", "\xc3\x9f\xc7\x86", "\xe1\xba\x9e\xc7\x84"},  // ẞ, ǅ
      {"\xd4\xb1\xf0\x90\x90\x80", "\xd5\xa1\xf0\x90\x90\xa8",
       "\xd4\xb1\xf0\x90\x90\x80"},  // Armenian, Deseret
      {"a\xff-b", "a\xef\xbf\xbd-b", "A\xef\xbf\xbd-B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLower(c.in), c.lower) << c.in;
    EXPECT_EQ(toUpper(c.in), c.upper) << c.in;
  }
}

TEST(Utf8, TrimSpaceUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a b \t\n", "a b"},
      {"\xe3\x80\x80x\xc2\xa0", "x"},      // ideographic and no-break spaces
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // a zero-width space is no white space
      {" \xff ", "\xff"},                  // invalid bytes are kept
      {"\xc2 ", "\xc2"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform::strings
