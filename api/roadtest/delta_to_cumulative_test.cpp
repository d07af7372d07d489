// The delta_to_cumulative processor through the service's transform road.
#include "api/roadtest/budget_cases.h"
#include "api/roadtest/cases.h"
#include "api/roadtest/metric_cases.h"
#include "platform/processors/delta_to_cumulative/factory.h"

namespace morvex::api::roadtest {
namespace {

using namespace metricjson;

constexpr auto road = apitest::roadOf<platform::processors::delta_to_cumulative::NewFactory>;

std::string d2c(const std::string& params = "{}") { return chain("delta_to_cumulative", params); }

// A point of a new stream's zero value, just before its start (times in nanoseconds).
std::string zeroAt(uint64_t startSeconds, const std::string& value, const std::string& extra = "") {
  const std::string t = std::to_string(startSeconds * 1000000000ull - 1);
  std::string out = R"({"startTimeUnixNano":")" + t + R"(","timeUnixNano":")" + t + R"(",)" + value;
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

TEST(DeltaToCumulativeRoad, Sums) {
  expectCases<metricsAPI>(
      road(),
      {
          {"deltas add up from the stream's start; a zero point marks the start", d2c(),
           batch({sum("m", kDelta, true,
                      {dpoint(100, 110, 1), dpoint(110, 120, 2), dpoint(120, 130, 4)})}),
           batch({sum("m", kCumulative, true,
                      {dpoint(100, 110, 1), dpoint(100, 120, 3), dpoint(100, 130, 7),
                       zeroAt(100, asDouble("0"))})})},
          {"points without a start time: no zero point; integers stay integers", d2c(),
           batch({sum("m", kDelta, false, {point(0, 10, asInt(5)), point(0, 20, asInt(-2))})}),
           batch({sum("m", kCumulative, false, {point(0, 10, asInt(5)), point(0, 20, asInt(3))})})},
          {"a gap is accepted; points not newer than the last are dropped", d2c(),
           batch({sum("m", kDelta, true,
                      {dpoint(100, 110, 1), dpoint(110, 120, 1), dpoint(130, 140, 1),
                       dpoint(120, 130, 1), dpoint(50, 55, 1)})}),
           batch({sum("m", kCumulative, true,
                      {dpoint(100, 110, 1), dpoint(100, 120, 2), dpoint(100, 140, 3),
                       zeroAt(100, asDouble("0"))})})},
          {"each attribute set adds up on its own", d2c(),
           batch({sum("m", kDelta, true,
                      {dpoint(0, 10, 1, attrs("k", "a")), dpoint(0, 10, 5, attrs("k", "b")),
                       dpoint(0, 20, 2, attrs("k", "a")), dpoint(0, 20, 5, attrs("k", "b"))})}),
           batch({sum("m", kCumulative, true,
                      {dpoint(0, 10, 1, attrs("k", "a")), dpoint(0, 10, 5, attrs("k", "b")),
                       dpoint(0, 20, 3, attrs("k", "a")), dpoint(0, 20, 10, attrs("k", "b"))})})},
          {"max_streams drops the points of streams beyond it", d2c(R"({"max_streams":1})"),
           batch({sum("m", kDelta, true,
                      {dpoint(0, 10, 1, attrs("k", "a")), dpoint(0, 10, 5, attrs("k", "b"))}),
                  sum("n", kDelta, true, {dpoint(0, 10, 1)})}),
           batch({sum("m", kCumulative, true, {dpoint(0, 10, 1, attrs("k", "a"))})})},
      });
}

// Buckets 2e9 and -2e9 at scale 0 seen at scale -18: the first and the last of 15260.
std::string farApartBuckets() {
  std::string out = R"("1")";
  for (int i = 1; i < 15259; ++i) out += R"(,"0")";
  return out + R"(,"1")";
}

TEST(DeltaToCumulativeRoad, EveryKind) {
  const std::string gaugeM = gauge("g", {dpoint(0, 10, 1), dpoint(0, 20, 3)});
  const std::string cumulativeM =
      sum("c", kCumulative, true, {dpoint(0, 10, 4), dpoint(0, 20, 5)}) + "," +
      sum("cn", kCumulative, false, {dpoint(0, 10, 4), dpoint(0, 20, 2)});
  const std::string summaryM = summary("s", {spoint(0, 10, 3, 6), spoint(0, 20, 5, 9)});
  expectCases<metricsAPI>(
      road(),
      {
          {"gauges, cumulative sums and (by default) summaries pass", d2c(),
           batch({gaugeM, cumulativeM, summaryM}), batch({gaugeM, cumulativeM, summaryM})},
          {"accumulate_summaries adds count and sum and keeps the latest quantiles",
           d2c(R"({"accumulate_summaries":true})"), batch({summaryM}),
           batch({summary("s", {spoint(0, 10, 3, 6), spoint(0, 20, 8, 15)})})},
          {"histograms add counts, sums and buckets and keep the extremes; new bounds start over",
           d2c(),
           batch({histogram("h", kDelta,
                            {hpoint(0, 10, 2, "3", {1, 1, 0}, R"("min":1,"max":2)"),
                             hpoint(0, 20, 3, "30", {0, 1, 2}, R"("min":5,"max":20)"),
                             hpoint(0, 30, 1, "1", {1, 0})})}),
           batch({histogram("h", kCumulative,
                            {hpoint(0, 10, 2, "3", {1, 1, 0}, R"("min":1,"max":2)"),
                             hpoint(0, 20, 5, "33", {1, 2, 2}, R"("min":1,"max":20)"),
                             hpoint(0, 30, 1, "1", {1, 0})})})},
          {"exponential histograms of two scales add up at the coarser one", d2c(),
           batch(
               {R"({"name":"e","exponentialHistogram":{"aggregationTemporality":1,"dataPoints":[)"
                R"({"timeUnixNano":"10","count":"15","scale":2,"zeroCount":"1","positive":{"bucketCounts":["1","2","3","4","5"]}},)"
                R"({"timeUnixNano":"20","count":"2","scale":1,"zeroCount":"1","positive":{"offset":3,"bucketCounts":["1","1"]}}]}})"}),
           batch(
               {R"({"name":"e","exponentialHistogram":{"aggregationTemporality":2,"dataPoints":[)"
                R"({"timeUnixNano":"10","count":"15","scale":2,"zeroCount":"1","positive":{"bucketCounts":["1","2","3","4","5"]}},)"
                R"({"timeUnixNano":"20","count":"17","scale":1,"zeroCount":"2","positive":{"bucketCounts":["3","7","5","1","1"]}}]}})"})},
          {"buckets far apart are added at a scale coarse enough to hold them", d2c(),
           batch(
               {R"({"name":"e","exponentialHistogram":{"aggregationTemporality":1,"dataPoints":[)"
                R"({"timeUnixNano":"10","count":"1","scale":0,"positive":{"offset":2000000000,"bucketCounts":["1"]}},)"
                R"({"timeUnixNano":"20","count":"1","scale":0,"positive":{"offset":-2000000000,"bucketCounts":["1"]}}]}})"}),
           batch(
               {R"({"name":"e","exponentialHistogram":{"aggregationTemporality":2,"dataPoints":[)"
                R"({"timeUnixNano":"10","count":"1","scale":0,"positive":{"offset":2000000000,"bucketCounts":["1"]}},)"
                R"({"timeUnixNano":"20","count":"2","scale":-18,"positive":{"offset":-7630,"bucketCounts":[)" +
                farApartBuckets() + "]}}]}}"})},
          {"a new histogram stream with a start time is marked by a zero point", d2c(),
           batch({histogram("h", kDelta, {hpoint(100, 110, 2, "3", {1, 1, 0})}),
                  expo("e", kDelta, {epoint(100, 110, 3, 1, {1, 1})})}),
           batch(
               {histogram("h", kCumulative,
                          {hpoint(100, 110, 2, "3", {1, 1, 0}),
                           zeroAt(100, R"("explicitBounds":[1,10],"bucketCounts":["0","0","0"])")}),
                expo("e", kCumulative,
                     {epoint(100, 110, 3, 1, {1, 1}), zeroAt(100, R"("scale":0)")})})},
      });
}

TEST(DeltaToCumulativeRoad, KeysAndAlias) {
  const std::string in = batch({sum("m", kDelta, true, {dpoint(0, 10, 1), dpoint(0, 20, 2)})});
  expectCases<metricsAPI>(
      road(), {
                  {"max_stale is a duration", d2c(R"({"max_stale":"1m"})"), in,
                   batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 3)})})},
                  {"the older name answers", chain("deltatocumulative"), in,
                   batch({sum("m", kCumulative, true, {dpoint(0, 10, 1), dpoint(0, 20, 3)})})},
                  {"a bad duration", d2c(R"({"max_stale":"soon"})"), in, 400,
                   "'max_stale' expected a duration"},
                  {"an undeclared key", d2c(R"({"max_series":1})"), in, 400,
                   "has invalid keys: max_series"},
              });
}

TEST(DeltaToCumulativeRoad, OddPointsAreTakenWithoutHarm) {
  apitest::Answer a = road().transform<metricsAPI>(oddMetrics(kDelta), d2c());
  EXPECT_EQ(a.status, 200) << a.message;
}

// Streams whose totals pass a small budget: the refusal may meet any allocation of the streams'
// table (a new key, the table grown, a total's storage), and the request is answered with it.
// Streams whose totals pass a small budget, each with its own long attribute value: the refusal
// meets an allocation of the streams' table (a new key, the table grown, a total's storage), and
// the request is answered with it.
TEST(DeltaToCumulativeRoad, StreamsPastTheBudgetAreRefused) {
  struct Case {
    int streams;
    size_t valueLength;
    size_t budget;
  };
  for (const Case& c : {Case{10000, 200, size_t{4} << 20}, Case{6000, 200, size_t{1} << 20},
                        Case{6000, 1000, size_t{4} << 20}}) {
    SCOPED_TRACE(std::to_string(c.streams) + " streams of " + std::to_string(c.valueLength) +
                 "-byte values under " + std::to_string(c.budget) + " bytes");
    std::vector<std::string> points;
    for (int i = 0; i < c.streams; ++i) {
      std::string value = std::to_string(i);
      value.resize(c.valueLength, 'v');
      points.push_back(dpoint(0, 10, 1, attrs("k", value)));
    }
    expectBudgetRefusal<metricsAPI>(road(), batch({sum("m", kDelta, true, points)}), d2c(),
                                    c.budget);
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
