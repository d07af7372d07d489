#include "platform/pdata/value_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::pdata {
namespace {

TEST(FormatValue, WritesGoDefaultForm) {
  const std::pair<DynamicValue, std::string_view> cases[] = {
      {DynamicValue(), "<nil>"},
      {DynamicValue::ofString("a b"), "a b"},
      {DynamicValue::ofBool(false), "false"},
      {DynamicValue::ofInt64(-7), "-7"},
      {DynamicValue::ofInt(42), "42"},
      {DynamicValue::ofInt32(3), "3"},
      {DynamicValue::ofDouble(1e6), "1e+06"},
      {DynamicValue::ofDouble(0.5), "0.5"},
      {DynamicValue::ofDouble(std::nan("")), "NaN"},
      {DynamicValue::ofBytes("hi"), "[104 105]"},
      {DynamicValue::ofBytes(""), "[]"},
      {DynamicValue::ofList({DynamicValue::ofInt(1), DynamicValue::ofString("x"), DynamicValue()}),
       "[1 x <nil>]"},
      {DynamicValue::ofMap({{"b", DynamicValue::ofInt(2)},
                            {"a", DynamicValue::ofList({DynamicValue::ofBool(true)})}}),
       "map[a:[true] b:2]"},
      {DynamicValue::ofMap({}), "map[]"},
      {DynamicValue::ofTime(absl::FromUnixMillis(1704164645678)),
       "2024-01-02 03:04:05.678 +0000 UTC"},
      {DynamicValue::ofDuration(absl::Seconds(90)), "1m30s"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatValue(v), want) << want;
  std::string out = "v=";
  appendValue(out, DynamicValue::ofInt(1));
  EXPECT_EQ(out, "v=1");
}

TEST(FormatGoTime, WritesTimeString) {
  const absl::TimeZone utcZone = absl::UTCTimeZone();
  absl::TimeZone ny;
  ASSERT_TRUE(absl::LoadTimeZone("America/New_York", &ny));
  // Civil times in UTC, shown in `zone`.
  struct Case {
    absl::CivilSecond civil;
    int64_t nanos;
    absl::TimeZone zone;
    std::string_view want;
  };
  const Case cases[] = {
      {absl::CivilSecond(1970, 1, 1, 0, 0, 0), 0, utcZone, "1970-01-01 00:00:00 +0000 UTC"},
      {absl::CivilSecond(2024, 1, 2, 15, 4, 5), 1, utcZone,
       "2024-01-02 15:04:05.000000001 +0000 UTC"},
      {absl::CivilSecond(2024, 1, 2, 15, 4, 5), 120000000, utcZone,
       "2024-01-02 15:04:05.12 +0000 UTC"},
      {absl::CivilSecond(2024, 1, 2, 15, 4, 5), 0, ny, "2024-01-02 10:04:05 -0500 EST"},
      {absl::CivilSecond(2024, 7, 2, 15, 4, 5), 0, ny, "2024-07-02 11:04:05 -0400 EDT"},
      {absl::CivilSecond(5, 3, 4, 0, 0, 0), 0, utcZone, "0005-03-04 00:00:00 +0000 UTC"},
      {absl::CivilSecond(-1, 3, 4, 0, 0, 0), 0, utcZone, "-0001-03-04 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    const absl::Time t = absl::FromCivil(c.civil, utcZone) + absl::Nanoseconds(c.nanos);
    EXPECT_EQ(formatGoTime(t, c.zone), c.want) << c.want;
  }
  EXPECT_EQ(formatGoTime(absl::InfiniteFuture()), "infinite-future");
  EXPECT_EQ(formatGoTime(absl::InfinitePast()), "infinite-past");
}

}  // namespace
}  // namespace platform::pdata
