#include "platform/strings/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace platform::strings {
namespace {

struct ParseCase {
  std::string_view text;
  int64_t nanos;
};

TEST(ParseDurationTest, AcceptsTheTextForms) {
  constexpr int64_t kMs = 1000 * 1000;
  constexpr int64_t kS = 1000 * kMs;
  constexpr int64_t kM = 60 * kS;
  constexpr int64_t kH = 60 * kM;
  const ParseCase cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"5s", 5 * kS},
      {"+5s", 5 * kS},
      {"-5s", -5 * kS},
      {"5.6s", 5 * kS + 600 * kMs},
      {"5.s", 5 * kS},
      {".5s", 500 * kMs},
      {"1.004s", kS + 4 * kMs},
      {"100.00100s", 100 * kS + kMs},
      {"10ns", 10},
      {"11us", 11000},
      {"12\u00b5s", 12000},
      {"12\u03bcs", 12000},
      {"300ms", 300 * kMs},
      {"15m", 15 * kM},
      {"1h", kH},
      {"2h45m", 2 * kH + 45 * kM},
      {"1m30s", 90 * kS},
      {"-1.5h", -kH - 30 * kM},
      {"10.5s4m", 4 * kM + 10 * kS + 500 * kMs},
      {"-2m3.4s", -(2 * kM + 3 * kS + 400 * kMs)},
      {"1h2m3s4ms5us6ns", kH + 2 * kM + 3 * kS + 4 * kMs + 5000 + 6},
      {"1h2m3.5s", kH + 2 * kM + 3 * kS + 500 * kMs},
      {"-1.5m", -90 * kS},
      {"1.5\u00b5s", 1500},
      {"2us", 2000},
      {"7ns", 7},
      {"0.3333333333333333333h", 20 * kM},
      {"0.100000000000000000000h", 6 * kM},
      {"0.830103483285477580700h", 49 * kM + 48 * kS + 372539827},
      {"9007199254740993ns", 9007199254740993},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
      {"9223372036854775.807us", std::numeric_limits<int64_t>::max()},
      {"9223372036s854ms775us807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775.808us", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().text();
    EXPECT_EQ(absl::ToInt64Nanoseconds(*d), c.nanos) << c.text;
  }
}

TEST(ParseDurationTest, RefusesMalformedTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "time: invalid duration \"\""},
      {"3", "time: missing unit in duration \"3\""},
      {"1", "time: missing unit in duration \"1\""},
      {"-", "time: invalid duration \"-\""},
      {"s", "time: invalid duration \"s\""},
      {"h", "time: invalid duration \"h\""},
      {".h", "time: invalid duration \".h\""},
      {"--1s", "time: invalid duration \"--1s\""},
      {".", "time: invalid duration \".\""},
      {"-.", "time: invalid duration \"-.\""},
      {".s", "time: invalid duration \".s\""},
      {"+.s", "time: invalid duration \"+.s\""},
      {"abc", "time: invalid duration \"abc\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1.5 s", "time: unknown unit \" s\" in duration \"1.5 s\""},
      {"1s2", "time: missing unit in duration \"1s2\""},
      {"\x85\x85", "time: invalid duration \"\\x85\\x85\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"9223372036854775.808us", "time: invalid duration \"9223372036854775.808us\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"9999999999h", "time: invalid duration \"9999999999h\""},
      {"99999999999999999999999s", "time: invalid duration \"99999999999999999999999s\""},
  };
  for (const auto& [text, message] : cases) {
    auto d = parseDuration(text);
    ASSERT_FALSE(d.ok()) << text;
    EXPECT_EQ(d.error().text(), message);
  }
}

TEST(FormatDurationTest, WritesTheCanonicalText) {
  const std::pair<absl::Duration, std::string_view> cases[] = {
      {absl::ZeroDuration(), "0s"},
      {absl::Nanoseconds(1), "1ns"},
      {absl::Nanoseconds(7), "7ns"},
      {absl::Nanoseconds(1500), "1.5\u00b5s"},
      {absl::Microseconds(2), "2\u00b5s"},
      {absl::Milliseconds(300), "300ms"},
      {absl::Milliseconds(500), "500ms"},
      {absl::Nanoseconds(1100), "1.1\u00b5s"},
      {absl::Microseconds(2200), "2.2ms"},
      {absl::Milliseconds(3300), "3.3s"},
      {absl::Milliseconds(1500), "1.5s"},
      {absl::Minutes(4) + absl::Seconds(5), "4m5s"},
      {absl::Minutes(4) + absl::Milliseconds(5001), "4m5.001s"},
      {absl::Hours(5) + absl::Minutes(6) + absl::Milliseconds(7001), "5h6m7.001s"},
      {absl::Minutes(8) + absl::Nanoseconds(1), "8m0.000000001s"},
      {absl::Seconds(90), "1m30s"},
      {absl::Hours(2), "2h0m0s"},
      {absl::Hours(1), "1h0m0s"},
      {absl::Hours(1) + absl::Minutes(2) + absl::Milliseconds(3500), "1h2m3.5s"},
      {-absl::Seconds(90), "-1m30s"},
      {-absl::Minutes(90), "-1h30m0s"},
      {-absl::Milliseconds(1), "-1ms"},
      {absl::Nanoseconds(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {absl::Nanoseconds(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
      {absl::InfiniteDuration(), "2562047h47m16.854775807s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(formatDuration(d), text);
}

TEST(FormatDurationTest, ReadsBackWhatItWrites) {
  for (int64_t ns : {int64_t{1}, int64_t{999}, int64_t{1001}, int64_t{123456789},
                     int64_t{3600} * 1000000000 + 1, int64_t{-987654321012}}) {
    auto d = parseDuration(formatDuration(absl::Nanoseconds(ns)));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(absl::ToInt64Nanoseconds(*d), ns);
  }
}

}  // namespace
}  // namespace platform::strings
