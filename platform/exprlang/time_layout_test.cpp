#include "platform/exprlang/time_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::exprlang {
namespace {

absl::Time utc(int y, int mo, int d, int h, int mi, int s, int ns = 0) {
  return absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), absl::UTCTimeZone()) +
         absl::Nanoseconds(ns);
}

TEST(TimeLayouts, Format) {
  const absl::Time t = utc(2024, 1, 2, 15, 4, 5, 678000000);
  absl::TimeZone ny;
  ASSERT_TRUE(loadTimeZone("America/New_York").ok());
  ny = *loadTimeZone("America/New_York");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2006-01-02T15:04:05Z07:00", "2024-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05.999999999Z07:00", "2024-01-02T15:04:05.678Z"},
      {"2006-01-02 15:04:05.000000", "2024-01-02 15:04:05.678000"},
      {"Mon Jan _2 3:04:05 PM MST 2006", "Tue Jan  2 3:04:05 PM UTC 2024"},
      {"Monday, January 2, 06", "Tuesday, January 2, 24"},
      {"002 __2 1/2 03 pm", "002   2 1/2 03 pm"},
      {"-07:00 -0700 -07 Z0700", "+00:00 +0000 +00 Z"},
      {"05,000 .9 .99", "05,678 .6 .67"},
      {"literal text", "literal text"},
  };
  for (const auto& [layout, want] : cases)
    EXPECT_EQ(formatTime(t, absl::UTCTimeZone(), layout), want);
  EXPECT_EQ(formatTime(t, ny, "2006-01-02 15:04 MST -07:00"), "2024-01-02 10:04 EST -05:00");
  EXPECT_EQ(formatTime(utc(2024, 1, 2, 3, 4, 5), absl::UTCTimeZone(), kDefaultTimeLayout),
            "2024-01-02 03:04:05 +0000 UTC");
}

TEST(TimeLayouts, Parse) {
  struct Case {
    const char* layout;
    const char* value;
    absl::Time want;
  };
  const std::vector<Case> cases = {
      {"2006-01-02T15:04:05Z07:00", "2024-01-02T15:04:05Z", utc(2024, 1, 2, 15, 4, 5)},
      {"2006-01-02T15:04:05Z07:00", "2024-01-02T15:04:05.25+01:00",
       utc(2024, 1, 2, 14, 4, 5, 250000000)},
      {"2006-01-02 15:04:05.000", "2024-01-02 15:04:05.123", utc(2024, 1, 2, 15, 4, 5, 123000000)},
      {"Jan _2 2006 3:04PM", "feb  9 2024 3:04PM", utc(2024, 2, 9, 15, 4, 0)},
      {"02/01/06 15:04 -0700", "09/02/24 10:00 -0230", utc(2024, 2, 9, 12, 30, 0)},
      {"2006 002", "2024 060", utc(2024, 2, 29, 0, 0, 0)},
      {"Mon, 02 Jan 2006 15:04:05 MST", "Fri, 09 Feb 2024 10:00:00 UTC", utc(2024, 2, 9, 10, 0, 0)},
      {"15:04", "23:59", utc(0, 1, 1, 23, 59, 0)},
      {"2006-01-02   15", "2024-01-02 7", utc(2024, 1, 2, 7, 0, 0)},
  };
  for (const auto& c : cases) {
    Result<absl::Time> t = parseTime(c.layout, c.value, absl::UTCTimeZone());
    ASSERT_TRUE(t.ok()) << c.value << ": " << t.error().text();
    EXPECT_EQ(*t, c.want) << c.value;
  }
  absl::TimeZone shown;
  Result<absl::Time> withZone =
      parseTime("2006-01-02 15:04", "2024-07-01 12:00", *loadTimeZone("Europe/Paris"), &shown);
  ASSERT_TRUE(withZone.ok());
  EXPECT_EQ(*withZone, utc(2024, 7, 1, 10, 0, 0));

  EXPECT_EQ(parseTime("2006-01-02", "2024-13-01", absl::UTCTimeZone()).error().text(),
            "parsing time \"2024-13-01\": month out of range");
  EXPECT_EQ(parseTime("2006-01-02", "2023-02-29", absl::UTCTimeZone()).error().text(),
            "parsing time \"2023-02-29\": day out of range");
  EXPECT_EQ(parseTime("2006-01-02", "2024-01-02x", absl::UTCTimeZone()).error().text(),
            "parsing time \"2024-01-02x\": extra text: \"x\"");
  EXPECT_EQ(parseTime("2006-01-02", "24-01-02", absl::UTCTimeZone()).error().text(),
            "parsing time \"24-01-02\" as \"2006-01-02\": cannot parse \"24-01-02\" as \"2006\"");
}

TEST(TimeLayouts, ZoneNames) {
  EXPECT_TRUE(loadTimeZone("UTC").ok());
  EXPECT_TRUE(loadTimeZone("Asia/Kolkata").ok());
  for (const char* bad : {"/etc/passwd", "../zoneinfo/UTC", "Nowhere/City", "a b", "/dev/stdin"}) {
    EXPECT_FALSE(loadTimeZone(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace platform::exprlang
