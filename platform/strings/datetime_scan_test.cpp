#include "platform/strings/datetime_scan.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

TEST(DatetimeScan, ScansDigitsAndCharacters) {
  struct Case {
    std::string_view in;
    size_t n;
    std::optional<int64_t> want;
    size_t pos;  // after the scan
  } cases[] = {
      {"2024-", 4, 2024, 4},      {"07", 2, 7, 2}, {"7", 2, std::nullopt, 0},
      {"1a", 2, std::nullopt, 0}, {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(scanDigits(c.in, pos, c.n), c.want) << c.in;
    EXPECT_EQ(pos, c.pos) << c.in;
  }
  size_t pos = 0;
  EXPECT_TRUE(scanChar("-x", pos, '-'));
  EXPECT_FALSE(scanChar("-x", pos, '-'));
  EXPECT_EQ(pos, 1u);
  EXPECT_TRUE(scanChar("-x", pos, 'x'));
  EXPECT_EQ(pos, 2u);
}

TEST(DatetimeScan, ScansFractionsAndMonths) {
  struct Case {
    std::string_view in;
    int64_t nanos;
    size_t count;
  } cases[] = {
      {"5Z", 500000000, 1},
      {"123456789", 123456789, 9},
      {"1234567899999", 123456789, 13},  // digits past the ninth are dropped
      {"Z", 0, 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    size_t count = 99;
    EXPECT_EQ(scanFractionNanos(c.in, pos, count), c.nanos) << c.in;
    EXPECT_EQ(count, c.count) << c.in;
    EXPECT_EQ(pos, c.count) << c.in;
  }
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 12), 31);
  EXPECT_EQ(daysInMonth(2023, 4), 30);
}

}  // namespace
}  // namespace platform::strings
