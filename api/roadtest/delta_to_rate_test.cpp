// The delta_to_rate processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "api/roadtest/metric_cases.h"
#include "platform/processors/delta_to_rate/factory.h"

namespace morvex::api::roadtest {
namespace {

using namespace metricjson;

constexpr auto road = apitest::roadOf<platform::processors::delta_to_rate::NewFactory>;

std::string d2r(const std::string& params) { return chain("delta_to_rate", params); }

TEST(DeltaToRateRoad, Cases) {
  const std::string both = R"({"metrics":["metric_1","metric_2"]})";
  const std::string others = gauge("g", {dpoint(0, 10, 1)}) + "," +
                             histogram("h", kDelta, {hpoint(0, 10, 1, "2", {1, 0, 0})}) + "," +
                             expo("e", kDelta, {epoint(0, 10, 1, 0, {1})}) + "," +
                             summary("s", {spoint(1, 10, 1, 2)});
  expectCases<metricsAPI>(
      road(),
      {
          {"named delta sums become gauges of their rate per second", d2r(both),
           batch({sum("metric_1", kDelta, true,
                      {dpoint(100, 220, 120), dpoint(100, 220, 240, attrs("k", "v"))}),
                  sum("metric_2", kDelta, false, {dpoint(100, 110, 5)}),
                  sum("metric_3", kDelta, true, {dpoint(100, 220, 120)})}),
           batch({gauge("metric_1", {dpoint(100, 220, 1), dpoint(100, 220, 2, attrs("k", "v"))}),
                  gauge("metric_2", {dpoint(100, 110, 0.5)}),
                  sum("metric_3", kDelta, true, {dpoint(100, 220, 120)})})},
          {"integer values give a double rate", d2r(both),
           batch({sum("metric_1", kDelta, true, {point(100, 220, asInt(360))})}),
           batch({gauge("metric_1", {dpoint(100, 220, 3)})})},
          {"a point without a time span has rate 0", d2r(both),
           batch({sum("metric_1", kDelta, true, {dpoint(100, 100, 120)})}),
           batch({gauge("metric_1", {dpoint(100, 100, 0)})})},
          {"cumulative sums stay as they are", d2r(both),
           batch({sum("metric_1", kCumulative, true, {dpoint(100, 220, 120)}),
                  sum("metric_2", kCumulative, false, {dpoint(100, 220, -120)})}),
           batch({sum("metric_1", kCumulative, true, {dpoint(100, 220, 120)}),
                  sum("metric_2", kCumulative, false, {dpoint(100, 220, -120)})})},
          {"no names are refused", d2r("{}"),
           batch({sum("metric_1", kDelta, true, {dpoint(100, 220, 120)})}), 400,
           "metric names are missing"},
          {"other kinds pass even when named", d2r(R"({"metrics":["g","h","e","s"]})"),
           batch({others}), batch({others})},
          {"the older name answers", chain("deltatorate", both),
           batch({sum("metric_1", kDelta, true, {dpoint(100, 220, 120)})}),
           batch({gauge("metric_1", {dpoint(100, 220, 1)})})},
          {"an undeclared key", d2r(R"({"time_unit":"s"})"), batch({}), 400,
           "has invalid keys: time_unit"},
      });
}

TEST(DeltaToRateRoad, OddPointsAreTakenWithoutHarm) {
  apitest::Answer a =
      road().transform<metricsAPI>(oddMetrics(kDelta), d2r(R"({"metrics":["e","h","s","x"]})"));
  EXPECT_EQ(a.status, 200) << a.message;
}

}  // namespace
}  // namespace morvex::api::roadtest
