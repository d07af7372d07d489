#include "components/pkg/counter/counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvex::components::counter {
namespace {

using platform::pdata::DynamicValue;

DynamicValue str(const char* s) { return DynamicValue::ofString(s); }

TEST(MapKey, IsTheCanonicalJsonText) {
  const std::pair<DynamicMap, std::string> cases[] = {
      {{}, "{}"},
      {{{"b", DynamicValue::ofInt64(1)}, {"a", str("x<y")}}, R"({"a":"x\u003cy","b":1})"},
      {{{"d", DynamicValue::ofDouble(1.0)}, {"e", DynamicValue::ofDouble(0.5)}},
       R"({"d":1,"e":0.5})"},
      {{{"m", DynamicValue::ofMap({{"z", DynamicValue::ofBool(true)}, {"y", DynamicValue()}})},
        {"l", DynamicValue::ofList({DynamicValue::ofInt32(-2), str("q")})}},
       R"({"l":[-2,"q"],"m":{"y":null,"z":true}})"},
      {{{"b", DynamicValue::ofBytes("hi")}}, R"({"b":"aGk="})"},
      {{{"n", DynamicValue::ofDouble(std::nan(""))}}, ""},
      {{{"i", DynamicValue::ofMap(
                  {{"x", DynamicValue::ofDouble(std::numeric_limits<double>::infinity())}})}},
       ""},
  };
  for (const auto& [m, want] : cases) EXPECT_EQ(mapKey(m), want) << want;
}

TEST(TelemetryCounter, CountsByResourceAndAttributeSet) {
  TelemetryCounter c;
  const DynamicMap r1{{"host", str("a")}, {"env", str("p")}};
  const DynamicMap r1Reordered{{"env", str("p")}, {"host", str("a")}};
  const DynamicMap r2{{"host", str("b")}};
  const DynamicMap intOne{{"k", DynamicValue::ofInt64(1)}};
  const DynamicMap doubleOne{{"k", DynamicValue::ofDouble(1.0)}};
  const DynamicMap bytes{{"k", DynamicValue::ofBytes("hi")}};
  const DynamicMap base64{{"k", str("aGk=")}};
  const DynamicMap nan{{"k", DynamicValue::ofDouble(std::nan(""))}};
  const DynamicMap inf{{"j", DynamicValue::ofDouble(-std::numeric_limits<double>::infinity())}};

  c.Add(r1, intOne);
  c.Add(r1Reordered, doubleOne);  // same resource; 1 and 1.0 have one text
  c.Add(r1, bytes);
  c.Add(r1, base64);
  c.Add(r1, {});
  c.Add(r2, nan);
  c.Add(r2, inf);  // cannot be written as JSON either: the same empty key

  ASSERT_EQ(c.Resources().size(), 2u);
  const ResourceCounter& a = c.Resources().at(mapKey(r1));
  EXPECT_EQ(a.Values(), r1);
  ASSERT_EQ(a.Attributes().size(), 3u);
  const AttributeCounter& one = a.Attributes().at(R"({"k":1})");
  EXPECT_EQ(one.Count(), 2);
  EXPECT_EQ(one.Values(), intOne);  // the map first seen is kept
  const AttributeCounter& hi = a.Attributes().at(R"({"k":"aGk="})");
  EXPECT_EQ(hi.Count(), 2);
  EXPECT_EQ(hi.Values(), bytes);
  EXPECT_EQ(a.Attributes().at("{}").Count(), 1);

  const ResourceCounter& b = c.Resources().at(mapKey(r2));
  ASSERT_EQ(b.Attributes().size(), 1u);
  EXPECT_EQ(b.Attributes().at("").Count(), 2);

  c.Reset();
  EXPECT_TRUE(c.Resources().empty());
  c.Add(r2, {});
  EXPECT_EQ(c.Resources().at(mapKey(r2)).Attributes().at("{}").Count(), 1);
}

}  // namespace
}  // namespace morvex::components::counter
