#include "components/processor/metricstatsprocessor/internal/stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace morvex::components::metricstatsprocessor::stats {
namespace {

using Value = std::variant<int64_t, double>;

pdata::NumberDataPoint point(Value v, uint64_t time = 0) {
  pdata::NumberDataPoint p;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    p.set_as_int(*i);
  } else {
    p.set_as_double(std::get<double>(v));
  }
  p.set_time_unix_nano(time);
  return p;
}

// The statistic over the points, as "i:<n>" or "d:<x>".
std::string over(const StatType& t, const std::vector<pdata::NumberDataPoint>& points) {
  auto s = New(t, points.at(0));
  EXPECT_TRUE(s.ok()) << s.error().text();
  for (size_t i = 1; i < points.size(); ++i) s->AddDatapoint(points[i]);
  pdata::NumberDataPoint out;
  s->SetDatapointValue(out);
  return out.value_case() == pdata::NumberDataPoint::kAsInt
             ? "i:" + std::to_string(out.as_int())
             : "d:" + std::to_string(out.as_double());
}

TEST(Stats, Table) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    StatType type;
    std::vector<pdata::NumberDataPoint> points;
    std::string want;
  };
  const Case cases[] = {
      {"integer min truncates a later double", "min", {point(int64_t{5}), point(2.9)}, "i:2"},
      {"integer avg truncates", "avg", {point(int64_t{5}), point(2.9)}, "i:3"},
      {"negative integer avg truncates toward zero",
       "avg",
       {point(int64_t{-5}), point(int64_t{-2})},
       "i:-3"},
      {"double avg converts integers", "avg", {point(1.5), point(int64_t{2})}, "d:1.750000"},
      {"max", "max", {point(1.0), point(3.5), point(2.0)}, "d:3.500000"},
      {"a NaN never replaces max", "max", {point(1.0), point(nan)}, "d:1.000000"},
      {"a NaN never replaces min", "min", {point(1.0), point(nan)}, "d:1.000000"},
      {"first takes the earliest time",
       "first",
       {point(int64_t{30}, 30), point(int64_t{10}, 10), point(int64_t{20}, 20)},
       "i:10"},
      {"first ignores a point without time",
       "first",
       {point(int64_t{30}, 30), point(int64_t{0}, 0)},
       "i:30"},
      {"first keeps the earlier-added on equal times",
       "first",
       {point(int64_t{1}, 10), point(int64_t{2}, 10)},
       "i:1"},
      {"last takes the latest time",
       "last",
       {point(int64_t{10}, 10), point(int64_t{30}, 30), point(int64_t{20}, 20)},
       "i:30"},
      {"last takes the later-added on equal times",
       "last",
       {point(int64_t{1}, 10), point(int64_t{2}, 10)},
       "i:2"},
      {"an integer statistic reads a NaN as the lowest integer",
       "last",
       {point(int64_t{1}, 1), point(nan, 2)},
       "i:" + std::to_string(std::numeric_limits<int64_t>::min())},
  };
  for (const auto& c : cases) EXPECT_EQ(over(c.type, c.points), c.want) << c.name;
}

TEST(Stats, ConstructionErrors) {
  for (const char* t : {"min", "max", "avg", "first", "last"}) {
    EXPECT_TRUE(Valid(t));
    auto s = New(t, pdata::NumberDataPoint());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(),
              std::string("cannot create ") + t + " statistic from empty datapoint");
  }
  EXPECT_FALSE(Valid("median"));
  EXPECT_EQ(New("median", point(1.0)).error().text(), "invalid statistic type: median");
}

}  // namespace
}  // namespace morvex::components::metricstatsprocessor::stats
