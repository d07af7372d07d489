// The cumulative_to_delta processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "api/roadtest/metric_cases.h"
#include "platform/processors/cumulative_to_delta/factory.h"

namespace morvex::api::roadtest {
namespace {

using namespace metricjson;

constexpr auto road = apitest::roadOf<platform::processors::cumulative_to_delta::NewFactory>;

std::string c2d(const std::string& params = "{}") { return chain("cumulative_to_delta", params); }

// A start time later than the processor's start (2096), as a counter that has just begun.
constexpr uint64_t kFuture = 4000000000;

TEST(CumulativeToDeltaRoad, Sums) {
  const std::string one = R"({"include":{"metrics":["metric_1"],"match_type":"strict"}})";
  expectCases<metricsAPI>(
      road(),
      {
          {"the first point seeds the stream; later points are differences from the one before",
           c2d(one),
           batch(
               {sum("metric_1", kCumulative, true,
                    {dpoint(0, 10, 0), dpoint(0, 20, 100), dpoint(0, 30, 200), dpoint(0, 40, 500)}),
                sum("metric_2", kCumulative, true, {dpoint(0, 10, 4)})}),
           batch({sum("metric_1", kDelta, true,
                      {dpoint(10, 20, 100), dpoint(20, 30, 100), dpoint(30, 40, 300)}),
                  sum("metric_2", kCumulative, true, {dpoint(0, 10, 4)})})},
          {"integer sums stay integers", c2d(),
           batch({sum("m", kCumulative, true,
                      {point(0, 10, asInt(5)), point(0, 20, asInt(12)), point(0, 30, asInt(20))})}),
           batch({sum("m", kDelta, true, {point(10, 20, asInt(7)), point(20, 30, asInt(8))})})},
          {"a smaller value is a restart: dropped, and the next point counts from it",
           c2d(R"({"include":{"metrics":[".*"],"match_type":"regexp"}})"),
           batch({sum("m", kCumulative, true,
                      {dpoint(0, 10, 100), dpoint(0, 20, 105), dpoint(0, 30, 120),
                       dpoint(0, 40, 100), dpoint(0, 50, 110)})}),
           batch({sum("m", kDelta, true,
                      {dpoint(10, 20, 5), dpoint(20, 30, 15), dpoint(40, 50, 10)})})},
          {"points flagged without a value are dropped and leave the state", c2d(),
           batch({sum("m", kCumulative, true,
                      {dpoint(0, 10, 0), dpoint(0, 20, 100), dpoint(0, 30, 0, R"("flags":1)"),
                       dpoint(0, 40, 400)})}),
           batch({sum("m", kDelta, true, {dpoint(10, 20, 100), dpoint(20, 40, 300)})})},
          {"a point older than the one before is dropped", c2d(),
           batch({sum("m", kCumulative, true,
                      {dpoint(0, 10, 1), dpoint(0, 30, 5), dpoint(0, 20, 3), dpoint(0, 40, 9)})}),
           batch({sum("m", kDelta, true, {dpoint(10, 30, 4), dpoint(30, 40, 4)})})},
          {"each attribute set is a stream of its own", c2d(),
           batch({sum("m", kCumulative, true,
                      {dpoint(0, 10, 1, attrs("k", "a")), dpoint(0, 10, 10, attrs("k", "b")),
                       dpoint(0, 20, 3, attrs("k", "a")), dpoint(0, 20, 15, attrs("k", "b"))})}),
           batch({sum("m", kDelta, true,
                      {dpoint(10, 20, 2, attrs("k", "a")), dpoint(10, 20, 5, attrs("k", "b"))})})},
          {"initial_value keep sends the first value as it is", c2d(R"({"initial_value":"keep"})"),
           batch({sum("m", kCumulative, true, {dpoint(5, 10, 7), dpoint(5, 20, 9)})}),
           batch({sum("m", kDelta, true, {dpoint(5, 10, 7), dpoint(10, 20, 2)})})},
          {"auto keeps the first point of a counter started after the processor", c2d(),
           batch({sum("m", kCumulative, true,
                      {dpoint(kFuture, kFuture + 10, 7), dpoint(kFuture, kFuture + 20, 9)})}),
           batch({sum("m", kDelta, true,
                      {dpoint(kFuture, kFuture + 10, 7), dpoint(kFuture + 10, kFuture + 20, 2)})})},
          {"drop drops even a newly started counter's first point",
           c2d(R"({"initial_value":"drop"})"),
           batch({sum("m", kCumulative, true,
                      {dpoint(kFuture, kFuture + 10, 7), dpoint(kFuture, kFuture + 20, 9)})}),
           batch({sum("m", kDelta, true, {dpoint(kFuture + 10, kFuture + 20, 2)})})},
          {"a metric left without points goes, with its scope and resource", c2d(),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 7)})}), "{}"},
          {"exclude wins over include",
           c2d(R"({"include":{"metrics":[".*"],"match_type":"regexp"},)"
               R"("exclude":{"metrics":[".*"],"match_type":"regexp"}})"),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)})}),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)})})},
          {"the deprecated metrics list selects by exact name", c2d(R"({"metrics":["a"]})"),
           batch({sum("a", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)}),
                  sum("ab", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)})}),
           batch({sum("a", kDelta, true, {dpoint(10, 20, 1)}),
                  sum("ab", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)})})},
      });
}

TEST(CumulativeToDeltaRoad, EveryKind) {
  const std::string gaugeM = gauge("g", {dpoint(0, 10, 1), dpoint(0, 20, 3)});
  const std::string nonMonotonic =
      sum("up_down", kCumulative, false, {dpoint(0, 10, 4), dpoint(0, 20, 5)});
  const std::string deltaSum = sum("d", kDelta, true, {dpoint(0, 10, 4), dpoint(10, 20, 5)}) + "," +
                               sum("dn", kDelta, false, {dpoint(0, 10, 4), dpoint(10, 20, -5)});
  const std::string expoM =
      expo("e", kCumulative, {epoint(0, 10, 3, 1, {1, 1}), epoint(0, 20, 5, 1, {2, 2})});
  const std::string summaryM = summary("s", {spoint(1, 10, 3, 6), spoint(1, 20, 5, 9)});
  expectCases<metricsAPI>(
      road(),
      {
          {"gauges, non-monotonic and delta sums, exponential histograms and summaries pass", c2d(),
           batch({gaugeM, nonMonotonic, deltaSum, expoM, summaryM}),
           batch({gaugeM, nonMonotonic, deltaSum, expoM, summaryM})},
          {"histograms: counts, sum and buckets become differences; min and max go", c2d(),
           batch({histogram("h", kCumulative,
                            {hpoint(0, 10, 0, "0", {0, 0, 0}),
                             hpoint(0, 20, 100, "100", {50, 25, 25}, R"("min":1,"max":80)"),
                             hpoint(0, 30, 200, "\"NaN\"", {100, 50, 50}),
                             hpoint(0, 40, 500, "500", {250, 125, 125})})}),
           batch({histogram("h", kDelta,
                            {hpoint(10, 20, 100, "100", {50, 25, 25}),
                             hpoint(20, 30, 100, "\"NaN\"", {50, 25, 25}),
                             hpoint(30, 40, 300, "400", {150, 75, 75})})})},
          {"a histogram whose buckets change is restarted", c2d(),
           batch({histogram("h", kCumulative,
                            {hpoint(0, 10, 1, "", {1, 0, 0}), hpoint(0, 20, 4, "", {1, 3}),
                             hpoint(0, 30, 6, "", {2, 4})})}),
           batch({histogram("h", kDelta, {hpoint(20, 30, 2, "", {1, 1})})})},
          {"histogram_fields turns only the listed fields into differences",
           c2d(R"({"histogram_fields":["count"]})"),
           batch(
               {histogram("h", kCumulative,
                          {hpoint(0, 10, 2, "5", {1, 1, 0}), hpoint(0, 20, 6, "15", {2, 3, 1})})}),
           batch({histogram("h", kDelta, {hpoint(10, 20, 4, "15", {2, 3, 1})})})},
          {"metric_types narrows the include section to the listed kinds",
           c2d(R"({"include":{"metric_types":["histogram"]}})"),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)}),
                  histogram("h", kCumulative,
                            {hpoint(0, 10, 1, "", {1, 0, 0}), hpoint(0, 20, 2, "", {1, 1, 0})})}),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)}),
                  histogram("h", kDelta, {hpoint(10, 20, 1, "", {0, 1, 0})})})},
      });
}

TEST(CumulativeToDeltaRoad, RefusalsAndAlias) {
  const std::string in = batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 3)})});
  expectCases<metricsAPI>(
      road(),
      {
          {"an unknown initial_value", c2d(R"({"initial_value":"sometimes"})"), in, 400,
           "unknown initial_value: sometimes"},
          {"metrics without a match_type", c2d(R"({"include":{"metrics":["m"]}})"), in, 400,
           "match_type must be set if metrics are supplied"},
          {"a bad pattern", c2d(R"({"exclude":{"metrics":["("],"match_type":"regexp"}})"), in, 400,
           "error parsing regexp: missing ): "},
          {"an unknown metric type", c2d(R"({"include":{"metric_types":["gauge"]}})"), in, 400,
           "found invalid metric type in include.metric_types: gauge. Valid values are "
           "[sum histogram]"},
          {"an undeclared key", c2d(R"({"max_stale":"1m"})"), in, 400,
           "has invalid keys: max_stale"},
          {"the older name answers", chain("cumulativetodelta"), in,
           batch({sum("m", kDelta, true, {dpoint(10, 20, 2)})})},
      });
  expectCase<logsAPI>(road(), {"logs are not taken", c2d(),
                               R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{}]}]}]})", 400,
                               "telemetry type is not supported"});
}

TEST(CumulativeToDeltaRoad, OddPointsAreTakenWithoutHarm) {
  apitest::Answer a = road().transform<metricsAPI>(oddMetrics(kCumulative), c2d());
  EXPECT_EQ(a.status, 200) << a.message;
}

}  // namespace
}  // namespace morvex::api::roadtest
