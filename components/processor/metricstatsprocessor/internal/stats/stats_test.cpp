#include "components/processor/metricstatsprocessor/internal/stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/pdata/scratch.h"

namespace morvex::components::metricstatsprocessor::stats {
namespace {

using Value = std::variant<int64_t, double>;

// A point's value and time.
struct Point {
  Value v;
  uint64_t time = 0;
};

Point point(Value v, uint64_t time = 0) { return {v, time}; }

void fill(const Point& from, pdata::NumberDataPoint* p) {
  if (const auto* i = std::get_if<int64_t>(&from.v)) {
    p->set_as_int(*i);
  } else {
    p->set_as_double(std::get<double>(from.v));
  }
  p->set_time_unix_nano(from.time);
}

// The statistic over the points, as "i:<n>" or "d:<x>".
std::string over(const StatType& t, const std::vector<Point>& points) {
  pdata::Scratch<pdata::List<pdata::NumberDataPoint>> list;
  for (const auto& p : points) fill(p, list->Add());
  auto s = New(t, list->Get(0));
  EXPECT_TRUE(s.ok()) << s.error().text();
  for (int i = 1; i < list->size(); ++i) s->AddDatapoint(list->Get(i));
  pdata::Scratch<pdata::NumberDataPoint> out;
  s->SetDatapointValue(*out);
  return out->value_case() == pdata::NumberDataPoint::kAsInt
             ? "i:" + std::to_string(out->as_int())
             : "d:" + std::to_string(out->as_double());
}

TEST(Stats, Table) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    StatType type;
    std::vector<Point> points;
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
  pdata::Scratch<pdata::NumberDataPoint> empty, one;
  fill(point(1.0), one.get());
  for (const char* t : {"min", "max", "avg", "first", "last"}) {
    EXPECT_TRUE(Valid(t));
    auto s = New(t, *empty);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(),
              std::string("cannot create ") + t + " statistic from empty datapoint");
  }
  EXPECT_FALSE(Valid("median"));
  EXPECT_EQ(New("median", *one).error().text(), "invalid statistic type: median");
}

}  // namespace
}  // namespace morvex::components::metricstatsprocessor::stats
