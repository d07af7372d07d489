#include "platform/strings/growth.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::strings {
namespace {

TEST(ResizeForOverwrite, KeepsTheTextBeforeTheNewLengthAndEndsTheString) {
  struct Case {
    std::string name;
    std::string text;
    size_t reserve;  // capacity taken before the resize
    size_t length;
  };
  const std::string long_text(1000, 'x');
  const Case cases[] = {
      {"empty to empty", "", 0, 0},
      {"empty to long", "", 0, 100000},
      {"short within its own room", "abc", 0, 10},
      {"short past its own room", "abc", 0, 70},
      {"within reserved room", "abc", 4096, 4000},
      {"long grown", long_text, 0, 1 << 20},
      {"cut shorter", long_text, 0, 10},
      {"same length", long_text, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.text;
    s.reserve(c.reserve);
    resizeForOverwrite(s, c.length);
    ASSERT_EQ(s.size(), c.length);
    EXPECT_GE(s.capacity(), c.length);
    EXPECT_EQ(s.data()[c.length], '\0');
    const size_t kept = std::min(c.text.size(), c.length);
    EXPECT_EQ(s.substr(0, kept), c.text.substr(0, kept));
    // The room opened is the caller's to write.
    for (size_t i = kept; i < c.length; ++i) s[i] = 'y';
    EXPECT_EQ(s.substr(kept), std::string(c.length - kept, 'y'));
  }
}

TEST(ResizeForOverwrite, GrowsAsAppendingDoes) {
  // Steps of a few bytes past the capacity each time must not reallocate at every step, and the
  // length is the one asked for even where the storage grew by more.
  std::string s;
  size_t reallocations = 0;
  for (size_t n = 1; n <= 100000; n += 7) {
    const char* before = s.data();
    resizeForOverwrite(s, n);
    ASSERT_EQ(s.size(), n);
    if (s.data() != before) ++reallocations;
    s[n - 1] = 'z';
  }
  EXPECT_LT(reallocations, 20u);
  EXPECT_LE(s.capacity(), 2 * 100000u + 64);
}

}  // namespace
}  // namespace platform::strings
